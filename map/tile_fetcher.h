// The tile cache and its HTTP fetcher: a stack of requests, at most six downloads in flight,
// alternation and failover between the two tile servers.
#pragma once

#include <QString>

class QNetworkReply;

struct TileRequest {
    TileRequest *next = nullptr;
    int zoom = 0;  // 0: voided
    int x = 0;
    int y = 0;
};

struct FetcherState {
    QString cacheRoot;      // HostDirectory + "VUVERER/OSMTiles", "/" separators
    QString servers[2];     // host:port of tile servers 0 and 1
    TileRequest *head = nullptr;
    int queuedTiles = 0;
    int inFlight = 0;
    int nextServer = 0;
};

extern FetcherState g_fetcher;

// The cache file of a tile: root/ZZ/X/Y.png (or .jpg), zoom as two digits.
QString TileCachePath(const QString &root, int zoom, int x, int y, const char *ext = "png");

void EnqueueTile(int x, int y, int zoom);
void PumpTiles(int server);
int FetchTile(int zoom, int x, int y, int server, int attempt);
void OnTileError(QNetworkReply *reply);
void OnTileFinished(QNetworkReply *reply);

// One printf-style line to the debug log.
void DebugPrintf(const char *format, ...) __attribute__((format(printf, 1, 2)));
