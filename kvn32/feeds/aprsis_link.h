// A connection to an APRS-IS server: logs in with the callsign, passcode and filter, hands
// on every packet line the server sends, sends our packets and server commands, keeps the
// connection alive with a comment line every 20 s, and reconnects with back-off (1, 2, 4 ...
// 60 s) when it fails, drops or goes silent.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTcpSocket>
#include <QTimer>

#include "kvn32/feeds/backoff.h"
#include "kvn32/feeds/line_splitter.h"

struct AprsIsConfig {
    QString host;
    quint16 port = 14580;
    QByteArray call;
    int passcode = -1;  // -1: receive only; never shown in logs
    QByteArray filter;  // server-side filter of the login line, empty for none
    QByteArray software = "kvn32-host";
    QByteArray version = "1.0";
};

class AprsIsLink : public QObject {
    Q_OBJECT
public:
    explicit AprsIsLink(const AprsIsConfig &config, QObject *parent = nullptr);
    ~AprsIsLink() override;

    void Start();
    // Sends one TNC2 packet line (cut at a CR or LF). False when not connected, when the login
    // is receive-only, or when the server has not taken what was queued before.
    bool SendPacket(const QByteArray &tnc2);
    // Sends a server command such as "#filter m/50"; a filter command is also remembered for
    // the login of later connections.
    void Command(const QByteArray &command);

    bool isConnected() const { return socket_.state() == QAbstractSocket::ConnectedState; }
    bool canTransmit() const { return config_.passcode >= 0; }
    const QByteArray &filter() const { return config_.filter; }

signals:
    // A packet line from the server ("#" comment lines are not handed on).
    void lineReceived(const QByteArray &line);
    void status(const QString &text);

private:
    void Connect();
    void Lost(const QString &why);
    void Read();
    bool Write(const QByteArray &line);

    AprsIsConfig config_;
    QTcpSocket socket_;
    QTimer retry_;
    QTimer keepalive_;
    QTimer silence_;
    Backoff backoff_;
    QElapsedTimer up_;
    LineSplitter lines_{512};
    bool lost_ = false;
};
