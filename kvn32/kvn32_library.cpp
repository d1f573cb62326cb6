// The host library: each call hands one request to kvn32-host over its local socket and
// waits for the host's receipt, all within a short deadline, so that a missing or stuck host
// never holds up the caller's GUI thread for long.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "host/kvn32_api.h"
#include "request_frame.h"
#include "socket_path.h"

#define KVN32_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr int kDeadlineMs = 400;

long long NowMs() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

// Waits for events on fd until the deadline; true when they came.
bool WaitFor(int fd, short events, long long deadline) {
    for (;;) {
        const long long left = deadline - NowMs();
        if (left <= 0)
            return false;
        pollfd p{fd, events, 0};
        const int n = poll(&p, 1, int(left));
        if (n > 0)
            return (p.revents & (events | POLLHUP | POLLERR)) != 0;
        if (n < 0 && errno != EINTR)
            return false;
    }
}

bool Connect(int fd, const sockaddr_un &addr, long long deadline) {
    for (;;) {
        if (connect(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) == 0)
            return true;
        if (errno == EINTR)
            continue;
        if (errno == EINPROGRESS) {
            if (!WaitFor(fd, POLLOUT, deadline))
                return false;
            int error = 0;
            socklen_t len = sizeof error;
            return getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0;
        }
        // A full listen queue: the host is alive but busy, so try again until the deadline.
        if (errno != EAGAIN)
            return false;
        if (NowMs() >= deadline)
            return false;
        poll(nullptr, 0, 5);
    }
}

bool SendAll(int fd, const std::string &frame, long long deadline) {
    size_t done = 0;
    while (done < frame.size()) {
        const ssize_t n = send(fd, frame.data() + done, frame.size() - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += size_t(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!WaitFor(fd, POLLOUT, deadline))
                return false;
        } else {
            return false;
        }
    }
    return true;
}

bool ReceiveReceipt(int fd, long long deadline) {
    for (;;) {
        char c = 0;
        const ssize_t n = recv(fd, &c, 1, 0);
        if (n == 1)
            return c == kRequestAccepted;
        if (n == 0)
            return false;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return false;
        if (!WaitFor(fd, POLLIN, deadline))
            return false;
    }
}

// True when the process at the other end runs as this user. The socket's name may lie in a
// directory others can write (/tmp), where another user could listen first and take the
// user's messages; nothing is sent to such a listener.
bool PeerIsThisUser(int fd, const std::string &path) {
    ucred peer;
    socklen_t len = sizeof peer;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0)
        return false;
    if (peer.uid == geteuid())
        return true;
    fprintf(stderr, "kvn32: %s is served by another user (uid %u); request not sent\n",
            path.c_str(), unsigned(peer.uid));
    return false;
}

// 0 when the host took the request, -1 otherwise.
int HandOver(const std::string &frame) {
    if (frame.empty())
        return -1;
    const std::string path = Kvn32SocketPath();
    sockaddr_un addr;
    memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof addr.sun_path)
        return -1;
    memcpy(addr.sun_path, path.data(), path.size());

    const long long deadline = NowMs() + kDeadlineMs;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const bool ok = Connect(fd, addr, deadline) && PeerIsThisUser(fd, path) &&
                    SendAll(fd, frame, deadline) && ReceiveReceipt(fd, deadline);
    close(fd);
    return ok ? 0 : -1;
}

}  // namespace

KVN32_EXPORT int APISendAPRSMessage(const char *text, const char *addressee) {
    if (!text || !addressee)
        return -1;
    return HandOver(EncodeMessageRequest(text, addressee));
}

KVN32_EXPORT int APISendBeacon(void) {
    return HandOver(EncodeBeaconRequest());
}
