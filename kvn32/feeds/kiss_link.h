// A KISS TNC reached over TCP (a software TNC's KISS port, or a serial TNC behind a TCP
// bridge): frames heard come out as AX.25 frames with their KISS port; frames to send go out
// on KISS port 0. Reconnects with back-off while the TNC cannot be reached.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTcpSocket>
#include <QTimer>

#include "kvn32/aprs/kiss.h"
#include "kvn32/feeds/backoff.h"

class KissLink : public QObject {
    Q_OBJECT
public:
    KissLink(const QString &host, quint16 port, QObject *parent = nullptr);
    ~KissLink() override;

    // Starts connecting; runs until destroyed.
    void Start();
    // Queues one AX.25 frame for KISS port 0. False when not connected or the TNC has not taken
    // what was queued before (then the frame is dropped).
    bool Send(const QByteArray &ax25);
    bool isConnected() const { return socket_.state() == QAbstractSocket::ConnectedState; }

signals:
    void frameReceived(const QByteArray &ax25, int kissPort);
    void status(const QString &text);

private:
    void Connect();
    void Lost(const QString &why);
    void Read();

    QString host_;
    quint16 port_;
    QTcpSocket socket_;
    QTimer retry_;
    Backoff backoff_;
    QElapsedTimer up_;
    KissDeframer deframer_{1024};
    bool lost_ = false;  // the current attempt has already been given up
};
