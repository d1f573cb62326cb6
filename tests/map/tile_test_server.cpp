/*
 * Serves canned HTTP answers as socket signals arrive. OnConnection ties three handlers to each
 * accepted socket; OnReadable gathers bytes until a request is complete, records its path and
 * either holds it or hands it to Respond. Respond writes a whole answer, or the start of a stream
 * that StreamMore carries on at each bytesWritten. Partial requests and stream counts are kept per
 * socket and dropped at disconnection.
 */
#include "tile_test_server.h"

#include <QBuffer>
#include <QImage>
#include <QTcpSocket>

TileTestServer::TileTestServer(Answer answer, QObject *parent)
    : QObject(parent), answer_(answer), png_(TilePng(QColor(30, 120, 200))) {
    connect(&server_, &QTcpServer::newConnection, this, &TileTestServer::OnConnection);
}

// The sockets are the listening server's children and outlive the members their handlers use.
TileTestServer::~TileTestServer() {
    // server_ is the first member declared, so it and its sockets are destroyed after buffers_ and
    // streamed_; a disconnected signal from a dying socket must not reach the lambdas by then.
    for (QTcpSocket *socket : server_.findChildren<QTcpSocket *>())
        socket->disconnect(this);
}

bool TileTestServer::Listen() {
    return server_.listen(QHostAddress::LocalHost, 0);
}

// The port is 0 while the server is not listening, so this is useful only after Listen() has
// succeeded.
QString TileTestServer::Address() const {
    return QString("127.0.0.1:%1").arg(server_.serverPort());
}

QByteArray TileTestServer::TilePng(const QColor &colour, int side) {
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

void TileTestServer::OnConnection() {
    while (QTcpSocket *socket = server_.nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { OnReadable(socket); });
        connect(socket, &QTcpSocket::bytesWritten, this, [this, socket] { StreamMore(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            // The hashes are keyed by address, which a later socket may get again, so the entries
            // must go with the socket. Deletion is deferred because the socket is still emitting
            // this signal.
            buffers_.remove(socket);
            streamed_.remove(socket);
            socket->deleteLater();
        });
    }
}

void TileTestServer::OnReadable(QTcpSocket *socket) {
    QByteArray &buffer = buffers_[socket];
    buffer += socket->readAll();
    // Requests carry no body, so each ends at its blank line.
    for (int end; (end = buffer.indexOf("\r\n\r\n")) >= 0;) {
        const QByteArray head = buffer.left(end);
        buffer.remove(0, end + 4);
        // For "GET /5/1/2.png HTTP/1.1" item 1 is "/5/1/2.png"; value() yields an empty path when
        // the line is too short.
        const QList<QByteArray> requestLine = head.split('\n').value(0).trimmed().split(' ');
        const QString path = QString::fromLatin1(requestLine.value(1));
        requests_.append(path);
        if (answer_ == Answer::Silent)
            held_.append({socket, path});
        else
            Respond(socket, path);
    }
}

static QByteArray Response(const char *status, const char *type, const QByteArray &body) {
    return QByteArray("HTTP/1.1 ") + status + "\r\nContent-Type: " + type +
           "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

void TileTestServer::Respond(QTcpSocket *socket, const QString &path) {
    switch (answer_) {
        case Answer::Png:
        case Answer::Silent:
            socket->write(Response("200 OK", "image/png", png_));
            break;
        case Answer::Html:
            socket->write(Response(
                "200 OK", "text/html",
                "<html><body>Tile " + path.toLatin1() + " is not available</body></html>"));
            break;
        case Answer::TruncatedPng:
            // The declared length is that of the half, so the HTTP answer is complete and only the
            // image is cut.
            socket->write(Response("200 OK", "image/png", png_.left(png_.size() / 2)));
            break;
        case Answer::NotFoundPng:
            socket->write(Response("404 Not Found", "image/png", png_));
            break;
        case Answer::HugeDeclared:
            socket->write(
                "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\n"
                "Content-Length: 104857600\r\n\r\n");
            // The entry has to exist before StreamMore runs, which ignores sockets without one; 0
            // also marks the chunk that gets the PNG signature.
            streamed_[socket] = 0;
            StreamMore(socket);
            break;
        case Answer::HugeStream:
            socket->write(
                "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nConnection: close\r\n\r\n");
            streamed_[socket] = 0;
            StreamMore(socket);
            break;
        case Answer::EndlessStatus:
        case Answer::EndlessHeader:
            socket->write(answer_ == Answer::EndlessStatus
                              ? "HTTP/1.1 200 "
                              : "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nX-Padding: ");
            streamed_[socket] = 1;  // no PNG signature inside a line
            StreamMore(socket);
            break;
    }
}

// Streams a body a chunk at a time as the client takes it, starting like a PNG.
void TileTestServer::StreamMore(QTcpSocket *socket) {
    auto it = streamed_.find(socket);
    // Ordinary answers emit bytesWritten too, but have no entry. One 64 KB chunk per call, and
    // none above 256 KB waiting, keeps the queue within 320 KB.
    if (it == streamed_.end() || socket->bytesToWrite() > 256 * 1024)
        return;
    if (*it >= kStreamLimit) {
        // With no declared length only the close ends the body; the other streams stay open and
        // fall silent.
        if (answer_ == Answer::HugeStream)
            socket->disconnectFromHost();
        return;
    }
    QByteArray chunk(64 * 1024, 'x');
    if (*it == 0)
        chunk.replace(0, 8, png_.left(8));
    *it += chunk.size();
    socket->write(chunk);
}

bool TileTestServer::AnswerHeld() {
    while (!held_.isEmpty()) {
        const HeldRequest h = held_.takeFirst();
        // The pointer is null once a disconnected socket has been deleted; such a request is
        // dropped and the next one tried.
        if (!h.socket)
            continue;
        h.socket->write(Response("200 OK", "image/png", png_));
        return true;
    }
    return false;
}
