// Where kvn32-host listens for the host library's requests.
#pragma once

#include <string>

// The environment's VZ_KVN32_SOCKET when set, else $XDG_RUNTIME_DIR/kvn32.sock when that
// directory is this user's with no access for others (mode 0700), else /tmp/kvn32-<uid>.sock
// (where the library checks that the host behind it runs as this user).
std::string Kvn32SocketPath();
