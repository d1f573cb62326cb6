#include "request_server.h"

#include <sys/un.h>

#include <QByteArray>
#include <QFile>
#include <QLocalSocket>
#include <QTimer>

// A client that neither finishes its request nor goes away is dropped after this long.
static constexpr int kIdleMs = 3000;

RequestServer::RequestServer(Handler handler, QObject *parent)
    : QObject(parent), handler_(std::move(handler)) {
    connect(&server_, &QLocalServer::newConnection, this, &RequestServer::Accept);
}

RequestServer::~RequestServer() {
    Close();
}

bool RequestServer::Listen(const QString &path, QString *error) {
    if (QFile::encodeName(path).size() >= int(sizeof(sockaddr_un{}.sun_path))) {
        *error = "socket path too long: " + path;
        return false;
    }
    if (QFile::exists(path)) {
        QLocalSocket probe;
        probe.connectToServer(path);
        if (probe.waitForConnected(300)) {
            *error = "another host is listening at " + path;
            return false;
        }
        QLocalServer::removeServer(path);
    }
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_.listen(path)) {
        *error = "cannot listen at " + path + ": " + server_.errorString();
        return false;
    }
    path_ = path;
    return true;
}

void RequestServer::Close() {
    if (server_.isListening())
        server_.close();
    if (!path_.isEmpty())
        QFile::remove(path_);
    path_.clear();
}

void RequestServer::Accept() {
    while (QLocalSocket *socket = server_.nextPendingConnection()) {
        auto *buffer = new QByteArray;
        connect(socket, &QObject::destroyed, [buffer] { delete buffer; });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        auto drop = [socket] {
            socket->abort();
            socket->deleteLater();
        };
        QTimer::singleShot(kIdleMs, socket, drop);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer, drop] {
            buffer->append(socket->readAll());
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
            buffer->clear();
            handler_(request);
            socket->write(&kRequestAccepted, 1);
            socket->disconnectFromServer();
            if (socket->state() == QLocalSocket::UnconnectedState)
                socket->deleteLater();
        });
    }
}
