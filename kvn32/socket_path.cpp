#include "socket_path.h"

#include <unistd.h>

#include <cstdlib>

std::string Kvn32SocketPath() {
    const char *env = getenv("VZ_KVN32_SOCKET");
    if (env && *env)
        return env;
    const char *runtime = getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime)
        return std::string(runtime) + "/kvn32.sock";
    return "/tmp/kvn32-" + std::to_string(getuid()) + ".sock";
}
