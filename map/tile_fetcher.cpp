// The tile fetcher. Everything runs on the GUI thread: the tick, composition and the network
// manager's signals.
#include "tile_fetcher.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QMutex>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "app/window_parts.h"
#include "map/compose.h"
#include "map/map_credit.h"
#include "map/map_view.h"
#include "platform/replace_file.h"

FetcherState g_fetcher;
int g_tileTransferTimeoutMs = kTileTransferTimeoutMs;
int g_tileDownloadDeadlineMs = kTileDownloadDeadlineMs;
int g_tileStallMs = kTileStallMs;
int g_tileRetryFirstMs = kTileRetryFirstMs;
int g_tileRetryMaxMs = kTileRetryMaxMs;

// Guards the request list and queuedTiles. Only the GUI thread takes it, so it never
// contends; it keeps the list consistent should a second producer ever appear.
static QMutex g_listMutex;

static int ServerIndex(int server) {
    return server == 1 ? 1 : 0;
}

static QByteArray Utf8(const QString &s) {
    return s.toUtf8();
}

QString TileCachePath(const QString &root, int zoom, int x, int y, const char *ext) {
    return QString::asprintf("%s/%02d/%d/%d.%s", Utf8(root).constData(), zoom, x, y, ext);
}

void EnqueueTile(int x, int y, int zoom) {
    if (x < 0 || y < 0)
        return;
    QMutexLocker lock(&g_listMutex);
    // Voided requests leave the list only when the pump reaches them, and the pump stops at the
    // newest live ones while downloads fail; recompositions would then pile voided requests up
    // without end, each scanned again here. A long list sheds them as it is walked.
    const bool shed = g_fetcher.queuedTiles > kShedVoidedAbove;
    for (TileRequest **link = &g_fetcher.head; TileRequest *r = *link;) {
        if (r->zoom == zoom && r->x == x && r->y == y)
            r->zoom = 0;
        if (shed && r->zoom == 0) {
            *link = r->next;
            delete r;
            --g_fetcher.queuedTiles;
            continue;
        }
        link = &r->next;
    }
    g_fetcher.head = new TileRequest{g_fetcher.head, zoom, x, y};
    ++g_fetcher.queuedTiles;
}

// Takes the newest request off the list (nullptr when empty) and shows the new queue length.
static TileRequest *TakeRequest() {
    QMutexLocker lock(&g_listMutex);
    TileRequest *r = g_fetcher.head;
    if (!r)
        return nullptr;
    g_fetcher.head = r->next;
    --g_fetcher.queuedTiles;
    if (g_parts.tileQueueLabel)
        g_parts.tileQueueLabel->setText(QString::number(g_fetcher.queuedTiles));
    return r;
}

bool ReadTileImage(QIODevice *device, const char *format, QImage *image) {
    if (device->size() > kMaxTileBytes)
        return false;
    const QSize tile(kTileSize, kTileSize);
    const auto read = [&](QImageReader &reader) {
        return reader.size() == tile && reader.read(image) && image->size() == tile;
    };
    {
        QImageReader named(device, format);
        if (read(named))
            return true;
    }
    if (!device->seek(0))
        return false;
    QImageReader byContent(device);
    byContent.setDecideFormatFromContent(true);
    return read(byContent);
}

qint64 FetcherClockMs() {
    static QElapsedTimer clock = [] {
        QElapsedTimer c;
        c.start();
        return c;
    }();
    return clock.elapsed();
}

// A cache file that reads as a tile holds it. Anything else (a broken file left by an older
// version, a crash or a damaged disk, an image of another size) is fetched again and replaced:
// composition cannot show it, so skipping it would leave the cell missing for ever.
static bool HaveTile(const QString &path) {
    if (!QFileInfo(path).isFile())
        return false;
    QFile file(path);
    QImage image;
    return file.open(QIODevice::ReadOnly) && ReadTileImage(&file, "png", &image);
}

// Whether a new download may go to the server now.
static bool TakesNewDownload(int server, qint64 now) {
    const ServerHealth &h = g_fetcher.health[server];
    return !h.failing || (now >= h.retryAt && h.inFlight == 0);
}

// The server for the next new download: preferred when it takes one, else the other; -1 when
// neither does.
static int ChooseServer(int preferred, qint64 now) {
    if (TakesNewDownload(preferred, now))
        return preferred;
    return TakesNewDownload(preferred ^ 1, now) ? preferred ^ 1 : -1;
}

static void NoteServerFailed(int server, qint64 now) {
    ServerHealth &h = g_fetcher.health[server];
    h.failing = true;
    if (now >= h.retryAt) {
        h.backoffMs =
            h.backoffMs ? std::min(2 * h.backoffMs, g_tileRetryMaxMs) : g_tileRetryFirstMs;
        h.retryAt = now + h.backoffMs;
    }
}

static GivenUpTile *FindGivenUp(int zoom, int x, int y) {
    for (GivenUpTile &t : g_fetcher.givenUp)
        if (t.zoom == zoom && t.x == x && t.y == y)
            return &t;
    return nullptr;
}

// All attempts for the tile failed; it is asked for again later. A tile given up before keeps
// its back-off.
static void GiveUp(int zoom, int x, int y) {
    if (FindGivenUp(zoom, x, y))
        return;
    if (g_fetcher.givenUp.size() >= kMaxGivenUpTiles)
        g_fetcher.givenUp.removeFirst();
    const int first = g_tileRetryFirstMs;
    g_fetcher.givenUp.append(GivenUpTile{zoom, x, y, FetcherClockMs() + first, first});
}

// The server delivered a tile: it takes its full share again. When it had been failing the
// given-up tiles are due at once; when only its last download had failed (an error status, a
// body that was no tile), they are due within the first back-off.
static void NoteServerAnswered(int server, int zoom, int x, int y) {
    ServerHealth &h = g_fetcher.health[server];
    const bool wasFailing = h.failing, lastFailed = h.lastFailed;
    h.failing = h.lastFailed = false;
    h.retryAt = 0;
    h.backoffMs = 0;
    const qint64 soon = FetcherClockMs() + g_tileRetryFirstMs;
    for (int i = 0; i < g_fetcher.givenUp.size(); ++i) {
        GivenUpTile &t = g_fetcher.givenUp[i];
        if (t.zoom == zoom && t.x == x && t.y == y) {
            g_fetcher.givenUp.remove(i--);
        } else if (wasFailing || (lastFailed && t.retryAt > soon)) {
            t.retryAt = wasFailing ? 0 : soon;
            t.backoffMs = g_tileRetryFirstMs;
        }
    }
}

// The window cell of a tile at the view's zoom, or false when it is not in the window.
static bool WindowCell(const GivenUpTile &t, int *i, int *j) {
    if (t.zoom != g_view.zoom)
        return false;
    *i = t.x - g_view.tileX0;
    *j = t.y - g_view.tileY0;
    return *i >= 0 && *i < kWindowTiles && *j >= 0 && *j < kWindowTiles;
}

// Queues the given-up tiles that are due: their back-off has passed, or the view moved while
// their cell is in sight. Tiles that left the window, or whose cell shows a tile, are
// forgotten; composition asks for them when they are needed again.
static void RequeueGivenUp(qint64 now) {
    const bool moved =
        g_view.scrollX != g_fetcher.seenScrollX || g_view.scrollY != g_fetcher.seenScrollY;
    g_fetcher.seenScrollX = g_view.scrollX;
    g_fetcher.seenScrollY = g_view.scrollY;
    const QSize viewport = g_parts.scrollArea ? g_parts.scrollArea->viewport()->size()
                                              : QSize(g_view.viewWidth, g_view.viewHeight);
    const QRect inSight(g_view.scrollX, g_view.scrollY, viewport.width(), viewport.height());
    for (int k = 0; k < g_fetcher.givenUp.size(); ++k) {
        GivenUpTile &t = g_fetcher.givenUp[k];
        int i, j;
        if (!WindowCell(t, &i, &j) || !g_view.tilePending[i][j]) {
            g_fetcher.givenUp.remove(k--);
            continue;
        }
        const QRect cell(i * kTileSize, j * kTileSize, kTileSize, kTileSize);
        if (now < t.retryAt && !(moved && inSight.intersects(cell)))
            continue;
        DebugPrintf("Asking again for %d %d %d", t.zoom, t.x, t.y);
        EnqueueTile(t.x, t.y, t.zoom);
        t.retryAt = now + t.backoffMs;
        t.backoffMs = std::min(2 * t.backoffMs, g_tileRetryMaxMs);
    }
}

static void EndStalled(qint64 now);

void PumpTiles(int server) {
    if (!g_parts.network)
        return;
    const qint64 now = FetcherClockMs();
    if (server < 0) {
        EndStalled(now);
        RequeueGivenUp(now);
    }
    while (g_fetcher.inFlight < kMaxTilesInFlight && g_fetcher.head) {
        const int s = ChooseServer(server < 0 ? g_fetcher.nextServer : ServerIndex(server), now);
        if (s < 0)
            break;  // both failing: the requests wait for a server's back-off to pass
        TileRequest *r = TakeRequest();
        if (!r)
            break;
        const TileRequest request = *r;
        delete r;
        if (request.zoom == 0)
            continue;
        const QString path = TileCachePath(g_fetcher.cacheRoot, request.zoom, request.x, request.y);
        if (HaveTile(path)) {
            DebugPrintf(" File %s Exists - skipping", Utf8(path).constData());
            continue;
        }
        DebugPrintf("Getting %s from Server %d No %d", Utf8(path).constData(), s,
                    g_fetcher.inFlight);
        FetchTile(request.zoom, request.x, request.y, s, 0);
        if (server < 0)
            g_fetcher.nextServer = s ^ 1;
    }
}

// Downloads started and not yet ended, to find the stalled ones. A reply can go with its
// network manager before it ends.
static QList<QPointer<QNetworkReply>> g_running;

// Ends a download's hold on its slot, once.
static bool ReleaseSlot(QNetworkReply *reply) {
    if (reply->property("Released").toBool())
        return false;
    reply->setProperty("Released", true);
    g_running.removeAll(QPointer<QNetworkReply>(reply));
    g_running.removeAll(QPointer<QNetworkReply>());
    --g_fetcher.inFlight;
    --g_fetcher.health[ServerIndex(reply->property("Server").toInt())].inFlight;
    return true;
}

// Each tile server has a network manager of its own, a child of the main window's: the network
// layer reads every manager's connections on one thread of its own, and a server that sends a
// status or header line without end keeps that thread busy for as long as it sends, whatever
// is aborted. The other server's downloads then still go out.
static QPointer<QNetworkAccessManager> g_managers[2];
// Managers given up on while a server held their thread, at most kMaxAbandoned per server; they
// stay children of the main window's manager and go with it.
constexpr int kMaxAbandoned = 2;
static int g_abandoned[2];
static QPointer<QNetworkAccessManager> g_managersParent;

static QNetworkAccessManager *ManagerFor(int server) {
    if (g_managersParent != g_parts.network) {  // a new main window's manager
        g_managersParent = g_parts.network;
        g_managers[0] = g_managers[1] = nullptr;
        g_abandoned[0] = g_abandoned[1] = 0;
    }
    QPointer<QNetworkAccessManager> &m = g_managers[server];
    if (!m) {
        m = new QNetworkAccessManager(g_parts.network);
        QObject::connect(m, &QNetworkAccessManager::finished, m, OnTileFinished);
    }
    return m;
}

// A download ended before its server's answer began: the manager's thread may be held by a
// line that never ends, so later downloads from that server go through a new manager.
static void RenewManager(int server) {
    if (!g_managers[server] || g_abandoned[server] >= kMaxAbandoned)
        return;
    ++g_abandoned[server];
    g_managers[server] = nullptr;
}

// Ends a download that has run too long or grown too large; it counts as a failed attempt
// without an answer from its server.
static void EndDownload(QNetworkReply *reply, const char *why) {
    if (reply->property("Released").toBool() || reply->property("Ended").isValid())
        return;
    reply->setProperty("Ended", QString(why));
    const int server = ServerIndex(reply->property("Server").toInt());
    if (!reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid() &&
        reply->manager() == g_managers[server])
        RenewManager(server);
    reply->abort();
    if (reply->property("Released").toBool())
        return;
    // The network layer did not end it: free its slot all the same, and never hear of it again.
    QObject::disconnect(reply, nullptr, nullptr, nullptr);
    if (!reply->property("Failed").toBool())
        OnTileError(reply);
    ReleaseSlot(reply);
    reply->deleteLater();
    PumpTiles(server);
}

int FetchTile(int zoom, int x, int y, int server, int attempt) {
    if (!g_parts.network)
        return 0;
    server = ServerIndex(server);
    ++g_fetcher.inFlight;
    ++g_fetcher.health[server].inFlight;
    const QString url = QString::asprintf("http://%s/styles/klokantech-basic/%d/%d/%d.png",
                                          Utf8(g_fetcher.servers[server]).constData(), zoom, x, y);
    QNetworkRequest request{QUrl(url)};
    request.setTransferTimeout(g_tileTransferTimeoutMs);
    QNetworkReply *reply = ManagerFor(server)->get(request);
    // The body comes from outside: the network layer holds no more of it than a tile may be
    // (it stops reading from the socket instead), and a larger one is ended as it arrives.
    reply->setReadBufferSize(kMaxTileBytes + 1);
    reply->setProperty("Server", server);
    reply->setProperty("Count", attempt);
    reply->setProperty("Zoom", zoom);
    reply->setProperty("x", x);
    reply->setProperty("y", y);
    reply->setProperty("Started", FetcherClockMs());
    g_running.append(reply);
    QObject::connect(reply, &QNetworkReply::errorOccurred, reply,
                     [reply](QNetworkReply::NetworkError) { OnTileError(reply); });
    const auto endIfTooLarge = [reply] {
        if (reply->bytesAvailable() > kMaxTileBytes ||
            reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() > kMaxTileBytes)
            EndDownload(reply, "larger than a tile");
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, endIfTooLarge);
    QObject::connect(reply, &QNetworkReply::readyRead, reply, endIfTooLarge);
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, endIfTooLarge);
    // A deadline from the start, whatever the server does (silent, trickling, a line that
    // never ends), so that no server holds a download slot for longer.
    QTimer::singleShot(g_tileDownloadDeadlineMs, reply,
                       [reply] { EndDownload(reply, "past its deadline"); });
    return 0;
}

// Ends as stalled every download that has run for the stall time while the other server
// delivered a tile asked for no earlier: that server answers, this one does not. Run when a
// tile arrives and at every tick.
static void EndStalled(qint64 now) {
    const QList<QPointer<QNetworkReply>> running = g_running;
    for (const QPointer<QNetworkReply> &reply : running) {
        if (!reply)
            continue;
        const int other = ServerIndex(reply->property("Server").toInt()) ^ 1;
        const qint64 started = reply->property("Started").toLongLong();
        if (g_fetcher.health[other].lastDeliveryStarted >= started &&
            now - started >= g_tileStallMs)
            EndDownload(reply, "stalled");
    }
}

void OnTileError(QNetworkReply *reply) {
    if (reply->property("Failed").toBool())
        return;
    reply->setProperty("Failed", true);
    const int server = ServerIndex(reply->property("Server").toInt());
    const int count = reply->property("Count").toInt();
    const int zoom = reply->property("Zoom").toInt();
    const int x = reply->property("x").toInt();
    const int y = reply->property("y").toInt();
    // Ended here (too long, too large, stalled), answered with a body that is no tile, or an
    // error of the network layer.
    const QVariant ended = reply->property("Ended");
    const bool noTile = reply->property("NoTile").toBool();
    const QString why = noTile            ? QString("answered with no tile")
                        : ended.isValid() ? ended.toString()
                                          : reply->errorString();
    DebugPrintf("%s %s", Utf8(reply->url().toString()).constData(), Utf8(why).constData());
    // A server that gave no answer is failing; one that answered with an error status or a
    // body that is no tile is there, and only this tile failed on it.
    const QNetworkReply::NetworkError error = reply->error();
    const bool answered =
        noTile || (!ended.isValid() && ((error >= QNetworkReply::ContentAccessDenied &&
                                         error <= QNetworkReply::UnknownContentError) ||
                                        error >= QNetworkReply::InternalServerError));
    g_fetcher.health[server].lastFailed = true;
    if (!answered)
        NoteServerFailed(server, FetcherClockMs());
    if (count < 2) {
        const int other = server ^ 1;
        DebugPrintf("Getting %d %d %d from Server %d No %d", zoom, x, y, other, g_fetcher.inFlight);
        FetchTile(zoom, x, y, other, count + 1);
    } else {
        DebugPrintf("Getting %d %d %d Failed", zoom, x, y);
        GiveUp(zoom, x, y);
    }
}

// A body is a tile when it looks like a PNG and reads as a tile: a truncated or wrong body, or
// an image of another size, must never reach the cache, where it would be taken as present.
// The tile is decoded into image.
static bool IsTile(const QByteArray &body, QImage *image) {
    if (body.size() < 10 || body.at(1) != 'P')
        return false;
    QBuffer buffer;
    buffer.setData(body);
    buffer.open(QIODevice::ReadOnly);
    return ReadTileImage(&buffer, "png", image);
}

// Writes the tile through a new file renamed into place, so that an interrupted write never
// leaves a partial file under the tile's name; the GUI thread does not wait for the disk.
static bool StoreTile(const QString &path, const QByteArray &body, int server) {
    const QByteArray name = Utf8(path);
    const std::string local = QFile::encodeName(path).toStdString();
    Replaced stored = ReplaceFileWith(local, body.constData(), size_t(body.size()));
    if (stored == Replaced::kNotCreated) {
        QDir().mkpath(QFileInfo(path).path());
        stored = ReplaceFileWith(local, body.constData(), size_t(body.size()));
    }
    if (stored == Replaced::kNotCreated) {
        DebugPrintf("Write failed %s", name.constData());
        return false;
    }
    DebugPrintf("Writing file %s Count %d Server %d", name.constData(), g_fetcher.inFlight, server);
    if (stored != Replaced::kDone) {
        DebugPrintf("Write failed %s", name.constData());
        return false;
    }
    return true;
}

void OnTileFinished(QNetworkReply *reply) {
    reply->deleteLater();
    // Replies of other users of the network manager carry none of the tile properties.
    const QVariant serverProperty = reply->property("Server");
    if (!serverProperty.isValid() || reply->property("Released").toBool())
        return;
    const int server = ServerIndex(serverProperty.toInt());
    const int zoom = reply->property("Zoom").toInt();
    const int x = reply->property("x").toInt();
    const int y = reply->property("y").toInt();
    QByteArray body;
    if (reply->error() == QNetworkReply::NoError && reply->bytesAvailable() <= kMaxTileBytes)
        body = reply->readAll();
    bool stored = false;
    QImage image;
    if (reply->error() == QNetworkReply::NoError) {
        if (IsTile(body, &image)) {
            NoteServerAnswered(server, zoom, x, y);
            NoteTileCredit(server, reply->rawHeader("X-Map-Credit"));
            g_fetcher.health[server].lastDeliveryStarted =
                std::max(g_fetcher.health[server].lastDeliveryStarted,
                         reply->property("Started").toLongLong());
            EndStalled(FetcherClockMs());
            // The path comes from the request itself, not from the URL the reply ended at.
            const QString path = TileCachePath(g_fetcher.cacheRoot, zoom, x, y);
            stored = StoreTile(path, body, server);
            if (stored)
                KeepDecodedTile(path, body, image);  // the composition it causes decodes nothing
            else
                GiveUp(zoom, x, y);
        } else {
            // Counted as a failed attempt, not dropped: the other server may have the tile.
            reply->setProperty("NoTile", true);
            OnTileError(reply);
        }
    } else {
        OnTileError(reply);  // when the error signal has not already told it
    }
    ReleaseSlot(reply);
    if (stored)
        g_view.tilesArrived = true;
    PumpTiles(server);
}

void DebugPrintf(const char *format, ...) {
    char line[10000];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    qDebug("%s", line);
}
