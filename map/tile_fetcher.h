// The tile cache and its HTTP fetcher: a stack of requests, at most six downloads in flight,
// alternation and failover between the two tile servers.
#pragma once

#include <QString>
#include <QVector>
#include <QtGlobal>

class QIODevice;
class QImage;
class QNetworkReply;

struct TileRequest {
    TileRequest *next = nullptr;
    int zoom = 0;  // 0: voided
    int x = 0;
    int y = 0;
};

// How a tile server has been answering. A server whose last download failed without an answer
// (refused, reset, silent, trickling, cut off) gets no new download until its back-off has
// passed, then one at a time until it delivers a tile again; the other server takes the rest.
struct ServerHealth {
    bool failing = false;
    bool lastFailed = false;          // its last download failed, answered or not
    qint64 retryAt = 0;               // fetcher clock (ms): no new download before this
    int backoffMs = 0;                // the last back-off, doubled at the next failure
    int inFlight = 0;                 // its downloads started and not yet ended
    qint64 lastDeliveryStarted = -1;  // when the latest tile it delivered was asked for
};

// A tile whose attempts all failed: asked for again after its back-off, at once when a server
// answers again or when the view moves while its cell is in sight.
struct GivenUpTile {
    int zoom = 0, x = 0, y = 0;
    qint64 retryAt = 0;  // fetcher clock (ms)
    int backoffMs = 0;   // wait after the next request
};

struct FetcherState {
    QString cacheRoot;            // HostDirectory + "VUVERER/OSMTiles", "/" separators
    QString servers[2];           // host:port of tile servers 0 and 1
    TileRequest *head = nullptr;  // newest request first
    int queuedTiles = 0;          // entries in the list, voided ones included
    int inFlight = 0;             // downloads started and not yet finished
    int nextServer = 0;           // server of the tick's next download
    ServerHealth health[2];
    QVector<GivenUpTile> givenUp;          // oldest first
    int seenScrollX = 0, seenScrollY = 0;  // view position at the tick's last look
};

extern FetcherState g_fetcher;

// A download that transfers nothing for this long is ended and counts as a failed attempt.
constexpr int kTileTransferTimeoutMs = 15000;
// The time-out in use; tests shorten it.
extern int g_tileTransferTimeoutMs;
// A download still running this long after it started is ended and counts as a failed
// attempt: a server that trickles its answer restarts the transfer time-out with every byte.
constexpr int kTileDownloadDeadlineMs = 60000;
// The deadline in use; tests shorten it.
extern int g_tileDownloadDeadlineMs;
// A download that has run this long while the other server delivered a tile asked for after
// it started is ended as stalled and counts as a failed attempt.
constexpr int kTileStallMs = 5000;
extern int g_tileStallMs;
// Back-off of a failing server and of a given-up tile: the first wait, doubled up to the last.
constexpr int kTileRetryFirstMs = 5000;
constexpr int kTileRetryMaxMs = 60000;
// The back-off in use; tests shorten it.
extern int g_tileRetryFirstMs, g_tileRetryMaxMs;
// Given-up tiles remembered at most; the oldest is forgotten first.
constexpr int kMaxGivenUpTiles = 256;
// A reply larger than this is no tile: it is aborted and counts as a failed attempt. The
// network layer buffers no more than this of a reply.
constexpr qint64 kMaxTileBytes = 4 * 1024 * 1024;
// Downloads the pump keeps running at most.
constexpr int kMaxTilesInFlight = 6;

// Decodes a tile, an image of exactly kTileSize x kTileSize pixels whose size is read from its
// header before anything is decoded, so that a small file declaring a huge image costs
// nothing. The format its name ends in is tried first; a file of another format (JPEG data
// under a .png name) is read by its content. Anything else, or more than kMaxTileBytes, is no
// tile.
bool ReadTileImage(QIODevice *device, const char *format, QImage *image);

// The fetcher's clock, in milliseconds, monotonic.
qint64 FetcherClockMs();

// The cache file of a tile: root/ZZ/X/Y.png (or .jpg), zoom as two digits.
QString TileCachePath(const QString &root, int zoom, int x, int y, const char *ext = "png");

// Queues a tile for download, voiding an older request for the same tile; negative x or y is
// ignored.
// Above this many entries, voided requests are dropped from the list as EnqueueTile walks it.
constexpr int kShedVoidedAbove = 512;

void EnqueueTile(int x, int y, int zoom);
// Starts downloads while requests are queued and fewer than six run; server -1 alternates
// between the servers, 0 or 1 prefers that one. A failing server's share goes to the other;
// with both failing, requests wait in the list. Server -1 (the tick) first queues the given-up
// tiles that are due again.
void PumpTiles(int server);
// Starts one download of the tile from the server; attempt counts from 0. Returns 0.
int FetchTile(int zoom, int x, int y, int server, int attempt);
// A download failed: retries on the other server, at most three attempts in all, then the tile
// is given up.
void OnTileError(QNetworkReply *reply);
// A download ended: stores a good tile in the cache and pumps on with the reply's server; a
// body that is no tile is a failed attempt.
void OnTileFinished(QNetworkReply *reply);

// One printf-style line to the debug log.
void DebugPrintf(const char *format, ...) __attribute__((format(printf, 1, 2)));
