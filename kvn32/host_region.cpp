#include "host_region.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

static std::string Failure(const char *what, const std::string &name) {
    return std::string(what) + " " + name + ": " + strerror(errno);
}

bool CreateHostRegion(const std::string &name, size_t size, HostRegion *region,
                      std::string *error) {
    const std::string n = !name.empty() && name[0] == '/' ? name : "/" + name;
    // A host that died without cleaning up leaves its object behind; start afresh.
    if (shm_unlink(n.c_str()) != 0 && (errno == EPERM || errno == EACCES)) {
        // Another user made an object under this name first (the directory is shared and
        // sticky): not ours to remove, and a client must not be led to it.
        *error = "shared memory " + n + " belongs to another user; not using it";
        return false;
    }
    const int fd = shm_open(n.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = Failure("cannot create shared memory", n);
        return false;
    }
    if (ftruncate(fd, off_t(size)) != 0) {
        *error = Failure("cannot size shared memory", n);
        close(fd);
        shm_unlink(n.c_str());
        return false;
    }
    void *memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (memory == MAP_FAILED) {
        *error = Failure("cannot map shared memory", n);
        shm_unlink(n.c_str());
        return false;
    }
    region->memory = memory;
    region->size = size;
    region->name = n;
    return true;
}

void DestroyHostRegion(HostRegion *region) {
    if (region->memory)
        munmap(region->memory, region->size);
    if (!region->name.empty())
        shm_unlink(region->name.c_str());
    *region = HostRegion();
}
