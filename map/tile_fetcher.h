// The tile cache and its HTTP fetcher: a stack of requests, at most six downloads in flight,
// alternation and failover between the two tile servers.
#pragma once

#include <QString>
#include <QtGlobal>

class QNetworkReply;

struct TileRequest {
    TileRequest *next = nullptr;
    int zoom = 0;  // 0: voided
    int x = 0;
    int y = 0;
};

struct FetcherState {
    QString cacheRoot;            // HostDirectory + "VUVERER/OSMTiles", "/" separators
    QString servers[2];           // host:port of tile servers 0 and 1
    TileRequest *head = nullptr;  // newest request first
    int queuedTiles = 0;          // entries in the list, voided ones included
    int inFlight = 0;             // downloads started and not yet finished
    int nextServer = 0;           // server of the tick's next download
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
// A reply larger than this is no tile: it is aborted and counts as a failed attempt.
constexpr qint64 kMaxTileBytes = 4 * 1024 * 1024;
// Downloads the pump keeps running at most.
constexpr int kMaxTilesInFlight = 6;

// The cache file of a tile: root/ZZ/X/Y.png (or .jpg), zoom as two digits.
QString TileCachePath(const QString &root, int zoom, int x, int y, const char *ext = "png");

// Queues a tile for download, voiding an older request for the same tile; negative x or y is
// ignored.
// Above this many entries, voided requests are dropped from the list as EnqueueTile walks it.
constexpr int kShedVoidedAbove = 512;

void EnqueueTile(int x, int y, int zoom);
// Starts downloads while requests are queued and fewer than six run; server -1 alternates
// between the servers, 0 or 1 uses that one.
void PumpTiles(int server);
// Starts one download of the tile from the server; attempt counts from 0. Returns 0.
int FetchTile(int zoom, int x, int y, int server, int attempt);
// A download failed: retries on the other server, at most three attempts in all.
void OnTileError(QNetworkReply *reply);
// A download ended: stores a good tile in the cache and pumps on with the reply's server.
void OnTileFinished(QNetworkReply *reply);

// One printf-style line to the debug log.
void DebugPrintf(const char *format, ...) __attribute__((format(printf, 1, 2)));
