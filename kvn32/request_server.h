// The host's end of the host library's socket: accepts connections, reads one framed request
// from each, hands it on and answers with the receipt byte.
#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>
#include <functional>

#include "request_frame.h"

class RequestServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(const HostRequest &)>;

    explicit RequestServer(Handler handler, QObject *parent = nullptr);
    ~RequestServer() override;

    // Listens at path (owner-only access). A socket file left by a host that is gone is
    // replaced; one with a live host behind it is not. False with *error set on failure.
    bool Listen(const QString &path, QString *error);
    // Stops listening and removes the socket file.
    void Close();

private:
    void Accept();

    Handler handler_;
    QLocalServer server_;
    QString path_;
};
