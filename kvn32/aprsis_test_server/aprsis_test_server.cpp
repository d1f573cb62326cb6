/*
 * Accepts APRS-IS clients, checks their logins and passes packet lines between them. Accept makes
 * a Client for each connection, Read cuts its bytes into lines, and Line handles them: the first
 * valid login line opens the session, and later lines are filters, comments or packets. The logs
 * of what was received are shared by all clients and outlive their connections. Everything runs
 * from socket signals, so an event loop is needed.
 */
#include "kvn32/aprsis_test_server/aprsis_test_server.h"

#include "kvn32/aprs/aprsis.h"

namespace {
constexpr qint64 kReadBufferBytes = 64 * 1024;
// Limit for each client: one that reads too slowly misses lines instead of growing the server's
// memory.
constexpr qint64 kMaxQueuedBytes = 256 * 1024;
constexpr size_t kMaxClients = 32;
}  // namespace

AprsIsTestServer::AprsIsTestServer(QObject *parent) : QObject(parent) {
    connect(&server_, &QTcpServer::newConnection, this, &AprsIsTestServer::Accept);
}

// Sockets still open close when server_ is destroyed, after clients_ is gone; cutting the
// connections keeps the disconnected handler from touching the dead list.
AprsIsTestServer::~AprsIsTestServer() {
    for (auto &c : clients_)
        c->socket->disconnect(this);
}

bool AprsIsTestServer::Listen(quint16 port, const QHostAddress &address) {
    return server_.listen(address, port);
}

int AprsIsTestServer::clients() const {
    return int(clients_.size());
}

// Example: "user N0CALL pass -1 vers x 1 filter m/50 t/p" gives N0CALL, -1 and "m/50 t/p". Only
// the first four words are required, and runs of blanks count as one.
bool AprsIsTestServer::ParseLogin(const QByteArray &line, QByteArray *call, int *passcode,
                                  QByteArray *filter) {
    const QList<QByteArray> w = line.simplified().split(' ');
    if (w.size() < 4 || w[0] != "user" || w[2] != "pass")
        return false;
    bool good = false;
    *passcode = w[3].toInt(&good);
    if (!good)
        return false;
    *call = w[1];
    filter->clear();
    const int at = w.indexOf("filter");
    if (at > 0)
        *filter = w.mid(at + 1).join(' ');
    return true;
}

void AprsIsTestServer::Accept() {
    // One newConnection signal may stand for several waiting connections, so take them until none
    // is left.
    while (QTcpSocket *s = server_.nextPendingConnection()) {
        if (clients_.size() >= kMaxClients) {
            s->close();
            s->deleteLater();
            continue;
        }
        s->setReadBufferSize(kReadBufferBytes);
        auto client = std::make_unique<Client>();
        client->socket = s;
        // The pointer stays valid while clients_ grows or shifts, because the vector holds owners
        // and not the Client objects themselves.
        Client *c = client.get();
        clients_.push_back(std::move(client));
        connect(s, &QTcpSocket::readyRead, this, [this, c] { Read(c); });
        connect(s, &QTcpSocket::disconnected, this, [this, s] {
            for (size_t i = 0; i < clients_.size(); ++i) {
                if (clients_[i]->socket == s) {
                    clients_.erase(clients_.begin() + long(i));
                    break;
                }
            }
            // This runs inside the socket's own signal, so deletion has to wait for the event
            // loop.
            s->deleteLater();
        });
        s->write("# kvn32 test server 1.0\r\n");
    }
}

void AprsIsTestServer::Read(Client *c) {
    for (const QByteArray &line : c->lines.Feed(c->socket->readAll()))
        Line(c, line);
}

void AprsIsTestServer::Line(Client *c, const QByteArray &line) {
    if (!c->loggedIn) {
        QByteArray call, filter;
        int passcode = 0;
        if (!ParseLogin(line, &call, &passcode, &filter)) {
            // The connection stays open, and the client's next line is tried as a login again.
            c->socket->write("# login by user not known\r\n");
            return;
        }
        c->loggedIn = true;
        c->call = call;
        // A negative passcode means receive only and never verifies, whatever the call.
        c->verified = passcode >= 0 && passcode == AprsIsPasscode(call);
        logins_ << line;
        c->socket->write("# logresp " + call + (c->verified ? " verified" : " unverified") +
                         ", server VZTEST\r\n");
        emit loggedIn(call, c->verified);
        if (!filter.isEmpty()) {
            filters_ << filter;
            emit filterReceived(filter);
        }
        return;
    }
    static const QByteArray kFilter = "#filter ";
    // Must come before the general '#' test, which would count the command as a plain comment.
    if (line.startsWith(kFilter)) {
        const QByteArray filter = line.mid(kFilter.size()).trimmed();
        filters_ << filter;
        emit filterReceived(filter);
        return;
    }
    if (line.startsWith('#')) {
        ++comments_;
        return;
    }
    // A real server drops packets of unverified logins.
    if (!c->verified)
        return;
    packets_ << line;
    emit packetReceived(line);
    // The sender gets no copy back, but a logged-in client without a valid passcode still receives
    // the packet.
    for (auto &other : clients_) {
        if (other.get() != c && other->loggedIn && other->socket->bytesToWrite() < kMaxQueuedBytes)
            other->socket->write(line + "\r\n");
    }
}

void AprsIsTestServer::Send(const QByteArray &line) {
    for (auto &c : clients_) {
        if (c->loggedIn && c->socket->bytesToWrite() < kMaxQueuedBytes)
            c->socket->write(AprsIsLine(line));
    }
}

void AprsIsTestServer::DropClients() {
    // Closing emits disconnected, which erases the client: work on a copy of the list.
    std::vector<QTcpSocket *> sockets;
    for (auto &c : clients_)
        sockets.push_back(c->socket);
    for (QTcpSocket *s : sockets)
        s->disconnectFromHost();
}
