#pragma once

#include <QByteArray>
#include <QCache>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QThreadPool>
#include <QVector>
#include <functional>
#include <map>

#include "fault_mode.h"
#include "tile_path.h"

class TileRenderer;

// PNG tiles on demand: rendered in a thread pool, kept in memory and optionally on disk.
// Fetch and its callbacks run on the thread that owns the object.
class TileSource : public QObject {
public:
    // cacheDir: where rendered tiles are kept across runs; empty for none.
    TileSource(TileRenderer *renderer, const QString &cacheDir, QObject *parent = nullptr);
    ~TileSource() override;

    // Calls done with the tile's PNG bytes, at once when it is in memory, else once rendered.
    // Nothing is called when context is destroyed first.
    void Fetch(const TileKey &key, QObject *context, std::function<void(QByteArray)> done);

private:
    struct Waiter {
        QPointer<QObject> context;
        std::function<void(QByteArray)> done;
    };
    void Finished(quint64 id, const QByteArray &png);

    TileRenderer *renderer_;
    QString cacheDir_;
    QThreadPool pool_;
    QCache<quint64, QByteArray> memory_;
    QHash<quint64, QVector<Waiter>> waiting_;
};

// What the server has answered, for /_stats.
struct TileServerStats {
    qint64 tiles = 0;                     // tile requests, whatever their fault
    std::map<FaultKind, qint64> byFault;  // tile requests per fault mode
    qint64 notFound = 0;
    qint64 badRequests = 0;
    qint64 connections = 0;
};

// HTTP/1.1 on loopback: tiles at /styles/klokantech-basic/Z/X/Y.png, the counters at /_stats
// and, for tests only, the fault control /_fault?token=TOKEN&mode=MODE[&count=N]. One request
// at a time per connection, kept alive between requests; malformed requests get 400 and the
// connection is closed.
class TileServer : public QObject {
public:
    // faultControlToken: the token /_fault asks for; empty for no fault control at all (the
    // path is then unknown), so that nothing but a test that started the server can make it
    // misbehave.
    TileServer(TileSource *tiles, const FaultMode &standing, const QByteArray &faultControlToken,
               QObject *parent = nullptr);

    // Listens on 127.0.0.1:port (0: any free port). Returns false with a reason on failure.
    bool Listen(quint16 port, QString *error);
    quint16 Port() const { return port_; }

    TileSource *Tiles() const { return tiles_; }
    FaultSchedule &Faults() { return faults_; }
    TileServerStats &Stats() { return stats_; }
    QByteArray StatsText() const;
    const QByteArray &FaultControlToken() const { return faultControlToken_; }

    // Stops listening and drops every connection but asking's for ms milliseconds, as a server
    // that went away and came back; then listens on the same port again.
    void StartOutage(int ms, QObject *asking);

private:
    void Relisten();

    QTcpServer server_;
    quint16 port_ = 0;
    TileSource *tiles_;
    QByteArray faultControlToken_;
    FaultSchedule faults_;
    TileServerStats stats_;
};
