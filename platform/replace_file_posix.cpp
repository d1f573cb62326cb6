/*
 * Fills a sibling file that open created exclusively, then renames it over the target, which swaps
 * the two in one step because both share a directory.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "replace_file.h"

namespace {

bool WriteAll(int fd, const char *bytes, size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, bytes, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        size -= size_t(n);
    }
    return true;
}

// A new file beside path that no one else has: its descriptor, or -1.
int CreateBeside(const std::string &path, std::string *name) {
    static unsigned serial = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[48];
        snprintf(suffix, sizeof suffix, ".%ld-%u.new", long(getpid()), serial++);
        *name = path + suffix;
        // 0666 lets the umask decide, as for any new file.
        const int fd = open(name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        // Only a name already taken is worth another serial; any other error ends the loop at
        // once.
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

}  // namespace

Replaced ReplaceFileWith(const std::string &path, const char *bytes, size_t size) {
    std::string name;
    const int fd = CreateBeside(path, &name);
    if (fd < 0)
        return Replaced::kNotCreated;
    struct stat old;
    // When stat finds no old file, the mode open gave stays; fchmod is needed otherwise because
    // the umask does not cut its bits.
    bool ok = stat(path.c_str(), &old) != 0 || fchmod(fd, old.st_mode & 07777) == 0;
    ok = ok && WriteAll(fd, bytes, size);
    // Placed before ok so that the descriptor is closed even after a failed write.
    ok = close(fd) == 0 && ok;
    ok = ok && rename(name.c_str(), path.c_str()) == 0;
    if (ok)
        return Replaced::kDone;
    unlink(name.c_str());
    return Replaced::kNotWritten;
}
