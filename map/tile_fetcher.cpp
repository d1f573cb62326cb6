// The tile fetcher. Everything runs on the GUI thread: the tick, composition and the network
// manager's signals.
#include "tile_fetcher.h"

#include <QDir>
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
#include <QTimer>
#include <QUrl>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "app/window_parts.h"
#include "map/map_credit.h"
#include "map/map_view.h"
#include "platform/replace_file.h"

FetcherState g_fetcher;
int g_tileTransferTimeoutMs = kTileTransferTimeoutMs;
int g_tileDownloadDeadlineMs = kTileDownloadDeadlineMs;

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

// A cache file that decodes holds its tile. A broken one (left by an older version, a crash or
// a damaged disk) is fetched again and replaced: composition cannot show it, so skipping it
// would leave the cell missing for ever.
static bool HaveTile(const QString &path) {
    if (!QFileInfo(path).isFile())
        return false;
    QImageReader reader(path, "png");
    QImage image;
    return reader.read(&image);
}

void PumpTiles(int server) {
    if (!g_parts.network)
        return;
    while (g_fetcher.inFlight < kMaxTilesInFlight) {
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
        const int s = server < 0 ? g_fetcher.nextServer : ServerIndex(server);
        DebugPrintf("Getting %s from Server %d No %d", Utf8(path).constData(), s,
                    g_fetcher.inFlight);
        FetchTile(request.zoom, request.x, request.y, s, 0);
        if (server < 0)
            g_fetcher.nextServer ^= 1;
    }
}

int FetchTile(int zoom, int x, int y, int server, int attempt) {
    if (!g_parts.network)
        return 0;
    server = ServerIndex(server);
    ++g_fetcher.inFlight;
    const QString url = QString::asprintf("http://%s/styles/klokantech-basic/%d/%d/%d.png",
                                          Utf8(g_fetcher.servers[server]).constData(), zoom, x, y);
    QNetworkRequest request{QUrl(url)};
    request.setTransferTimeout(g_tileTransferTimeoutMs);
    QNetworkReply *reply = g_parts.network->get(request);
    reply->setProperty("Server", server);
    reply->setProperty("Count", attempt);
    reply->setProperty("Zoom", zoom);
    reply->setProperty("x", x);
    reply->setProperty("y", y);
    QObject::connect(reply, &QNetworkReply::errorOccurred, reply,
                     [reply](QNetworkReply::NetworkError) { OnTileError(reply); });
    // The body comes from outside: never hold more of it than a tile can need. Checked as
    // the headers and each piece of data arrive (downloadProgress is rate-limited and can
    // come only at the end).
    const auto abortIfTooLarge = [reply] {
        if (reply->bytesAvailable() > kMaxTileBytes ||
            reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() > kMaxTileBytes)
            reply->abort();
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, abortIfTooLarge);
    QObject::connect(reply, &QNetworkReply::readyRead, reply, abortIfTooLarge);
    // Bound in time as well, so that a trickling server cannot hold the download slots.
    QTimer::singleShot(g_tileDownloadDeadlineMs, reply, [reply] {
        if (reply->isRunning())
            reply->abort();
    });
    return 0;
}

void OnTileError(QNetworkReply *reply) {
    const int server = ServerIndex(reply->property("Server").toInt());
    const int count = reply->property("Count").toInt();
    const int zoom = reply->property("Zoom").toInt();
    const int x = reply->property("x").toInt();
    const int y = reply->property("y").toInt();
    DebugPrintf("%s %s", Utf8(reply->url().toString()).constData(),
                Utf8(reply->errorString()).constData());
    if (count < 2) {
        const int other = server ^ 1;
        DebugPrintf("Getting %d %d %d from Server %d No %d", zoom, x, y, other, g_fetcher.inFlight);
        FetchTile(zoom, x, y, other, count + 1);
    } else {
        DebugPrintf("Getting %d %d %d Failed", zoom, x, y);
    }
}

// A body is a tile when it looks like a PNG and decodes as an image: a truncated or wrong
// body must never reach the cache, where it would be taken as present for ever.
static bool IsTile(const QByteArray &body) {
    if (body.size() < 10 || body.at(1) != 'P')
        return false;
    QImage image;
    return image.loadFromData(body, "PNG");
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
    if (!serverProperty.isValid())
        return;
    const int server = ServerIndex(serverProperty.toInt());
    QByteArray body;
    if (reply->error() == QNetworkReply::NoError && reply->bytesAvailable() <= kMaxTileBytes)
        body = reply->readAll();
    bool stored = false;
    if (IsTile(body)) {
        NoteTileCredit(server, reply->rawHeader("X-Map-Credit"));
        // The path comes from the request itself, not from the URL the reply ended at.
        const QString path =
            TileCachePath(g_fetcher.cacheRoot, reply->property("Zoom").toInt(),
                          reply->property("x").toInt(), reply->property("y").toInt());
        stored = StoreTile(path, body, server);
    }
    --g_fetcher.inFlight;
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
