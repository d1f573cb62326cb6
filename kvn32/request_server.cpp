/*
 * Listens on a local socket and turns each connection into at most one decoded request for the
 * handler, driven by the Qt event loop. Listen sets up the descriptor and a notifier whose signal
 * runs Accept, which takes waiting connections until none is left and passes them to Serve. Serve
 * ties the rest of a connection's life to its socket object, whose destruction gives back its
 * share of open_ and pending_ and calls Resume. Accept disables the notifier when the house is
 * full or accept fails; Resume, called on such a destruction or by the pause timer, turns it on
 * again.
 */
#include "request_server.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QLocalSocket>
#include <cerrno>
#include <cstdio>
#include <cstring>

// A client that neither finishes its request nor goes away is dropped after this long.
static constexpr int kIdleMs = 3000;
// What Qt buffers of one connection before the bytes are taken into its request.
static constexpr qint64 kReadBufferBytes = 64 * 1024;

RequestServer::RequestServer(Handler handler, QObject *parent)
    : QObject(parent), handler_(std::move(handler)) {
    pause_.setSingleShot(true);
    connect(&pause_, &QTimer::timeout, this, [this] {
        failing_ = false;
        Resume();
    });
}

RequestServer::~RequestServer() {
    // With notifier_ gone after Close, the Resume that each deleted socket sets off does nothing.
    Close();
    // The open connections go before the members their clean-up touches.
    for (QLocalSocket *s : findChildren<QLocalSocket *>(QString(), Qt::FindDirectChildrenOnly))
        delete s;
}

void RequestServer::Report(const QString &text) {
    if (report_)
        report_(text);
    else
        fprintf(stderr, "kvn32-host: %s\n", qPrintable(text));
}

static bool FillAddress(const QByteArray &path, sockaddr_un *addr) {
    memset(addr, 0, sizeof *addr);
    addr->sun_family = AF_UNIX;
    // The path must be shorter than sun_path, because the zeroed byte after it serves as its
    // terminator.
    if (path.isEmpty() || size_t(path.size()) >= sizeof addr->sun_path)
        return false;
    memcpy(addr->sun_path, path.constData(), size_t(path.size()));
    return true;
}

bool RequestServer::Listen(const QString &path, QString *error) {
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un addr;
    if (!FillAddress(name, &addr)) {
        *error = "socket path too long: " + path;
        return false;
    }
    struct stat st;
    if (lstat(name.constData(), &st) == 0) {
        // In a shared directory another user may have put something under our name first.
        if (!S_ISSOCK(st.st_mode)) {
            *error = path + " exists and is not a socket; not replacing it";
            return false;
        }
        if (st.st_uid != geteuid()) {
            *error = QString("%1 belongs to another user (uid %2); not using it")
                         .arg(path)
                         .arg(st.st_uid);
            return false;
        }
        // Only a connection attempt tells a live host from a leftover file: bind would fail on
        // both, since the name exists.
        QLocalSocket probe;
        probe.connectToServer(path);
        if (probe.waitForConnected(300)) {
            *error = "another host is listening at " + path;
            return false;
        }
        unlink(name.constData());
    }
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *error = QString("cannot make a socket: %1").arg(strerror(errno));
        return false;
    }
    // Created owner-only from the start, so no other user can connect in between.
    const mode_t mask = umask(0177);
    // umask holds for the whole process, so the old one is restored right after bind; 0777 without
    // 0177 leaves 0600.
    const int bound = bind(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr);
    const int bindError = errno;
    umask(mask);
    if (bound != 0 || listen(fd, 128) != 0) {
        *error = QString("cannot listen at %1: %2").arg(path, strerror(bound ? bindError : errno));
        close(fd);
        if (bound == 0)
            unlink(name.constData());
        return false;
    }
    listenFd_ = fd;
    path_ = path;
    notifier_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &RequestServer::Accept);
    return true;
}

void RequestServer::Close() {
    pause_.stop();
    // The notifier goes before its descriptor is closed, so it never watches a closed one. A
    // second call, as from the destructor, finds nothing left to do.
    notifier_.reset();
    if (listenFd_ >= 0)
        close(listenFd_);
    listenFd_ = -1;
    if (!path_.isEmpty())
        QFile::remove(path_);
    path_.clear();
}

void RequestServer::Resume() {
    // A pause after a failed accept outlasts the end of a connection: only the timer clears
    // failing_.
    if (notifier_ && !failing_ && open_ < kMaxConnections) {
        notifier_->setEnabled(true);
        Accept();  // what queued meanwhile
    }
}

void RequestServer::Accept() {
    while (listenFd_ >= 0) {
        if (open_ >= kMaxConnections) {
            if (!troubled_)
                Report(QString("%1 requests open; further ones wait").arg(open_));
            troubled_ = true;
            // A waiting connection keeps the listening socket readable, so an enabled notifier
            // would fire again and again. A destroyed connection leads to Resume.
            notifier_->setEnabled(false);
            return;
        }
        const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return;
            if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO)
                continue;
            // Out of descriptors or memory: the listening socket stays, try again shortly.
            if (!troubled_)
                Report(QString("cannot accept a request (%1); trying again every %2 ms")
                           .arg(strerror(errno))
                           .arg(kAcceptPauseMs));
            troubled_ = true;
            failing_ = true;
            notifier_->setEnabled(false);
            pause_.start(kAcceptPauseMs);
            return;
        }
        // Waiting for fewer than 16 open connections keeps the reports from alternating while the
        // count hovers about 32.
        if (troubled_ && open_ < kMaxConnections / 2) {
            troubled_ = false;
            Report("taking requests again");
        }
        // Only this user's processes can reach the socket; a peer of another is refused all
        // the same, should the socket's mode ever be widened.
        ucred peer;
        socklen_t len = sizeof peer;
        if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || peer.uid != geteuid()) {
            close(fd);
            continue;
        }
        Serve(fd);
    }
}

void RequestServer::Serve(int fd) {
    auto *socket = new QLocalSocket(this);
    if (!socket->setSocketDescriptor(fd)) {
        close(fd);
        delete socket;
        return;
    }
    ++open_;
    socket->setReadBufferSize(kReadBufferBytes);
    auto buffer = std::make_shared<QByteArray>();
    // Runs however the connection ends. The buffer is shared with the reader below, so exactly the
    // bytes still counted in pending_ are taken off.
    connect(socket, &QObject::destroyed, this, [this, buffer] {
        pending_ -= buffer->size();
        --open_;
        Resume();
    });
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    auto drop = [socket] {
        socket->abort();
        socket->deleteLater();
    };
    // Counted from the accept and not restarted by arriving bytes; the timer is void once the
    // socket is gone.
    QTimer::singleShot(kIdleMs, socket, drop);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer, drop] {
        const QByteArray bytes = socket->readAll();
        // Checked before the bytes are added, so a dropped connection takes off only what it had
        // added earlier.
        if (pending_ + bytes.size() > kMaxPendingBytes) {
            if (++dropped_ % 100 == 1)
                Report(QString("more than %1 bytes of requests waiting; %2 dropped so far")
                           .arg(kMaxPendingBytes)
                           .arg(dropped_));
            drop();
            return;
        }
        buffer->append(bytes);
        pending_ += bytes.size();
        HostRequest request;
        size_t used = 0;
        switch (DecodeRequest(buffer->constData(), size_t(buffer->size()), &request, &used)) {
            case DecodeResult::kNeedMore:
                return;
            case DecodeResult::kInvalid:
                drop();
                return;
            case DecodeResult::kComplete:
                break;
        }
        // One request per connection: whatever follows is not read.
        disconnect(socket, &QLocalSocket::readyRead, this, nullptr);
        // With the buffer emptied here, the destroyed handler later subtracts 0 and no byte is
        // taken off twice.
        pending_ -= buffer->size();
        buffer->clear();
        buffer->squeeze();
        // The handler runs to its end before the receipt byte is sent, so it holds up the event
        // loop and the client meanwhile.
        handler_(request);
        socket->write(&kRequestAccepted, 1);
        socket->disconnectFromServer();
        if (socket->state() == QLocalSocket::UnconnectedState)
            socket->deleteLater();
    });
}
