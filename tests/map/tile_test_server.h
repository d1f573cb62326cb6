// A small HTTP tile server on loopback for the map tests and benchmarks: it answers every
// request in one chosen way and records the paths it was asked for.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTcpServer>

class QTcpSocket;

class TileTestServer : public QObject {
    Q_OBJECT

public:
    enum class Answer {
        Png,            // 200 with a real PNG
        Html,           // 200 with an HTML error page
        TruncatedPng,   // 200 with the first half of a real PNG
        NotFoundPng,    // 404 with a real PNG as body
        Silent,         // accepts and reads the request, never answers (see AnswerHeld)
        HugeDeclared,   // 200 declaring 100 MB, then streaming PNG-like data
        HugeStream,     // 200 without a length, streaming PNG-like data until closed
        EndlessStatus,  // a status line that goes on for the stream limit, then silence
        EndlessHeader,  // likewise a header line
    };

    explicit TileTestServer(Answer answer = Answer::Png, QObject *parent = nullptr);
    ~TileTestServer() override;

    // Listens on 127.0.0.1 at a free port; false when that fails.
    bool Listen();
    // Stops listening; the port then refuses connections.
    void Close() { server_.close(); }
    // "127.0.0.1:port", the form of a tile server setting.
    QString Address() const;
    void SetAnswer(Answer answer) { answer_ = answer; }

    // The PNG the server sends; by default a 256 x 256 tile of one colour.
    void SetPng(const QByteArray &png) { png_ = png; }
    QByteArray Png() const { return png_; }
    static QByteArray TilePng(const QColor &colour, int side = 256);

    // Request paths in order of arrival.
    QStringList Requests() const { return requests_; }
    // Requests held unanswered by a Silent server.
    int Held() const { return held_.size(); }
    // Answers the oldest held request with the PNG; false when none is held.
    bool AnswerHeld();

    // Bytes of streamed bodies that the server stops at.
    static constexpr qint64 kStreamLimit = 8 * 1024 * 1024;

private:
    struct HeldRequest {
        QPointer<QTcpSocket> socket;
        QString path;
    };
    void OnConnection();
    void OnReadable(QTcpSocket *socket);
    void Respond(QTcpSocket *socket, const QString &path);
    void StreamMore(QTcpSocket *socket);

    QTcpServer server_;
    Answer answer_;
    QByteArray png_;
    QStringList requests_;
    QList<HeldRequest> held_;
    QHash<QTcpSocket *, QByteArray> buffers_;
    QHash<QTcpSocket *, qint64> streamed_;  // bytes of a streamed body sent so far
};
