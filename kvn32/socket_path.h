// Where kvn32-host listens for the host library's requests.
#pragma once

#include <string>

// The environment's VZ_KVN32_SOCKET when set, else $XDG_RUNTIME_DIR/kvn32.sock, else
// /tmp/kvn32-<uid>.sock.
std::string Kvn32SocketPath();
