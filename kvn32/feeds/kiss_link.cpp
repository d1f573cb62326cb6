#include "kvn32/feeds/kiss_link.h"

namespace {
// A TNC that stops taking frames must not make the host's memory grow.
constexpr qint64 kMaxQueuedBytes = 64 * 1024;
constexpr qint64 kReadBufferBytes = 64 * 1024;
// A connection that held this long counts as up: the next failure starts over at 1 s.
constexpr qint64 kStableMs = 10000;
}  // namespace

KissLink::KissLink(const QString &host, quint16 port, QObject *parent)
    : QObject(parent), host_(host), port_(port) {
    retry_.setSingleShot(true);
    connect(&retry_, &QTimer::timeout, this, &KissLink::Connect);
    socket_.setReadBufferSize(kReadBufferBytes);
    connect(&socket_, &QTcpSocket::connected, this, [this] {
        up_.start();
        deframer_ = KissDeframer(1024);
        emit status(QString("KISS connected to %1:%2").arg(host_).arg(port_));
    });
    connect(&socket_, &QTcpSocket::readyRead, this, &KissLink::Read);
    connect(&socket_, &QTcpSocket::disconnected, this, [this] { Lost("closed"); });
    connect(&socket_, &QAbstractSocket::errorOccurred, this,
            [this](QAbstractSocket::SocketError) { Lost(socket_.errorString()); });
}

KissLink::~KissLink() {
    // The socket outlives the timers it would touch when it closes on destruction.
    socket_.disconnect(this);
    socket_.abort();
}

void KissLink::Start() {
    Connect();
}

void KissLink::Connect() {
    lost_ = false;
    socket_.abort();
    socket_.connectToHost(host_, port_);
}

void KissLink::Lost(const QString &why) {
    if (lost_)
        return;
    lost_ = true;
    if (up_.isValid() && up_.elapsed() >= kStableMs)
        backoff_.Reset();
    up_.invalidate();
    const int delay = backoff_.Next();
    emit status(
        QString("KISS %1:%2 %3; again in %4 s").arg(host_).arg(port_).arg(why).arg(delay / 1000));
    // Leave the socket's own signal handler before tearing the connection down.
    QTimer::singleShot(0, this, [this] { socket_.abort(); });
    retry_.start(delay);
}

void KissLink::Read() {
    const QByteArray bytes = socket_.readAll();
    for (const KissFrame &f : deframer_.feed(bytes)) {
        if (f.command == 0 && !f.data.isEmpty())
            emit frameReceived(f.data, f.port);
    }
}

bool KissLink::Send(const QByteArray &ax25) {
    if (!isConnected() || socket_.bytesToWrite() > kMaxQueuedBytes)
        return false;
    socket_.write(KissEncode(ax25, 0, 0));
    return true;
}
