/*
 * Keeps one APRS-IS connection going through a cycle of Connect, login, Read and Lost. Errors,
 * closes and silence all end in Lost, which stops the connection's timers and starts retry_, and
 * that calls Connect again. Outgoing lines all pass through Write, which refuses them when the
 * link is down or backed up.
 */
#include "kvn32/feeds/aprsis_link.h"

#include "kvn32/aprs/aprsis.h"

namespace {
constexpr qint64 kMaxQueuedBytes = 64 * 1024;
constexpr qint64 kReadBufferBytes = 64 * 1024;
// A connection must last this long to reset the back-off, so a server that accepts and soon drops
// us still meets growing delays.
constexpr qint64 kStableMs = 10000;
constexpr int kKeepaliveMs = 20000;
// Servers send a comment line at least every 20 s; this much silence means a dead link.
constexpr int kSilenceMs = 120000;
}  // namespace

AprsIsLink::AprsIsLink(const AprsIsConfig &config, QObject *parent)
    : QObject(parent), config_(config) {
    retry_.setSingleShot(true);
    connect(&retry_, &QTimer::timeout, this, &AprsIsLink::Connect);
    keepalive_.setInterval(kKeepaliveMs);
    connect(&keepalive_, &QTimer::timeout, this,
            [this] { Write("#" + config_.software + " keepalive\r\n"); });
    silence_.setSingleShot(true);
    silence_.setInterval(kSilenceMs);
    connect(&silence_, &QTimer::timeout, this, [this] { Lost("silent"); });
    socket_.setReadBufferSize(kReadBufferBytes);
    connect(&socket_, &QTcpSocket::connected, this, [this] {
        up_.start();
        // Drops a half line left from the previous connection, which would otherwise be joined to
        // the first new one.
        lines_.Reset();
        Write(AprsIsLoginLine(config_.call, config_.passcode, config_.software, config_.version,
                              config_.filter));
        keepalive_.start();
        silence_.start();
        // The login line holds the passcode: the log says only whether one was given.
        emit status(QString("APRS-IS connected to %1:%2 as %3, %4")
                        .arg(config_.host)
                        .arg(config_.port)
                        .arg(QString::fromLatin1(config_.call))
                        .arg(canTransmit() ? "with passcode" : "receive only"));
    });
    connect(&socket_, &QTcpSocket::readyRead, this, &AprsIsLink::Read);
    connect(&socket_, &QTcpSocket::disconnected, this, [this] { Lost("closed"); });
    connect(&socket_, &QAbstractSocket::errorOccurred, this,
            [this](QAbstractSocket::SocketError) { Lost(socket_.errorString()); });
}

AprsIsLink::~AprsIsLink() {
    // The socket outlives the timers it would touch when it closes on destruction.
    socket_.disconnect(this);
    socket_.abort();
}

void AprsIsLink::Start() {
    Connect();
}

void AprsIsLink::Connect() {
    // Lets Lost act again for this attempt.
    lost_ = false;
    socket_.abort();
    socket_.connectToHost(config_.host, config_.port);
}

// One failure can arrive as both errorOccurred and disconnected; lost_ lets only the first
// through, so the delay doubles once per failure. Failures in a row wait 1, 2, then 4 s.
void AprsIsLink::Lost(const QString &why) {
    if (lost_)
        return;
    lost_ = true;
    keepalive_.stop();
    silence_.stop();
    if (up_.isValid() && up_.elapsed() >= kStableMs)
        backoff_.Reset();
    // An attempt that never connects must not be judged by the time of an older connection.
    up_.invalidate();
    const int delay = backoff_.Next();
    emit status(QString("APRS-IS %1:%2 %3; again in %4 s")
                    .arg(config_.host)
                    .arg(config_.port)
                    .arg(why)
                    .arg(delay / 1000));
    // Waits until the socket's own signal handler has returned. After a silence the socket is
    // still open and this closes it; the disconnected signal that follows is ignored because lost_
    // is set.
    QTimer::singleShot(0, this, [this] { socket_.abort(); });
    retry_.start(delay);
}

void AprsIsLink::Read() {
    // Whatever arrives, comment lines included, proves the link alive and restarts the full wait.
    silence_.start();
    for (const QByteArray &line : lines_.Feed(socket_.readAll())) {
        if (line.startsWith('#')) {
            if (line.startsWith("# logresp"))
                emit status("APRS-IS " + QString::fromLatin1(line.mid(2)));
            continue;
        }
        emit lineReceived(line);
    }
}

bool AprsIsLink::Write(const QByteArray &line) {
    // The queue is checked before the line is added, so it can pass the limit by one line.
    if (!isConnected() || socket_.bytesToWrite() > kMaxQueuedBytes)
        return false;
    socket_.write(line);
    return true;
}

bool AprsIsLink::SendPacket(const QByteArray &tnc2) {
    return canTransmit() && Write(AprsIsLine(tnc2));
}

// The filter is stored even when Write fails, so a command given while offline takes effect at the
// next login. It is taken from the prepared line, not the raw command: "#filter m/50" leaves
// "m/50" once trimmed() removes the line end.
void AprsIsLink::Command(const QByteArray &command) {
    static const QByteArray kFilter = "#filter ";
    const QByteArray line = AprsIsLine(command);
    if (command.startsWith(kFilter))
        config_.filter = line.mid(kFilter.size()).trimmed();
    Write(line);
}
