// A small APRS-IS server of our own, for tests and trials on loopback: it takes logins and
// answers them with a logresp, records each client's login line, filter commands and packet
// lines, forwards packets from verified clients to the other clients, and sends lines of its
// own to every logged-in client.
#pragma once

#include <QByteArrayList>
#include <QHostAddress>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <memory>
#include <vector>

#include "kvn32/feeds/line_splitter.h"

class AprsIsTestServer : public QObject {
    Q_OBJECT
public:
    explicit AprsIsTestServer(QObject *parent = nullptr);
    ~AprsIsTestServer() override;

    // Listens on loopback; port 0 picks a free one. False when it cannot.
    bool Listen(quint16 port = 0, const QHostAddress &address = QHostAddress::LocalHost);
    quint16 port() const { return server_.serverPort(); }

    // Sends a line (CR LF added) to every logged-in client.
    void Send(const QByteArray &line);
    // Closes every client connection, as a server restart would.
    void DropClients();

    // What the clients sent: login lines as sent, filters (from the login line and from
    // "#filter" commands, without the word), packet lines, and other comment lines.
    const QByteArrayList &logins() const { return logins_; }
    const QByteArrayList &filters() const { return filters_; }
    const QByteArrayList &packets() const { return packets_; }
    int comments() const { return comments_; }
    int clients() const;

    // The parts of a login line "user CALL pass N vers SOFTWARE VERSION [filter F]"; false when
    // it is not one.
    static bool ParseLogin(const QByteArray &line, QByteArray *call, int *passcode,
                           QByteArray *filter);

signals:
    void loggedIn(const QByteArray &call, bool verified);
    void filterReceived(const QByteArray &filter);
    void packetReceived(const QByteArray &line);

private:
    struct Client {
        QTcpSocket *socket;
        LineSplitter lines{512};
        bool loggedIn = false;
        bool verified = false;
        QByteArray call;
    };
    void Accept();
    void Read(Client *c);
    void Line(Client *c, const QByteArray &line);

    QTcpServer server_;
    std::vector<std::unique_ptr<Client>> clients_;
    QByteArrayList logins_, filters_, packets_;
    int comments_ = 0;
};
