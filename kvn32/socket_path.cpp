#include "socket_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

// A runtime directory is used only when it is what it should be: this user's, and closed to
// everyone else.
static bool PrivateDirectory(const char *dir) {
    struct stat st;
    return stat(dir, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
           (st.st_mode & 077) == 0;
}

std::string Kvn32SocketPath() {
    const char *env = getenv("VZ_KVN32_SOCKET");
    if (env && *env)
        return env;
    const char *runtime = getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime && PrivateDirectory(runtime))
        return std::string(runtime) + "/kvn32.sock";
    return "/tmp/kvn32-" + std::to_string(getuid()) + ".sock";
}
