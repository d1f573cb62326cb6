// Placeholder until the fetcher lands.
#include "tile_fetcher.h"

#include <QNetworkReply>

FetcherState g_fetcher;

QString TileCachePath(const QString &root, int zoom, int x, int y, const char *ext) {
    return QString::asprintf("%s/%02d/%d/%d.%s", root.toUtf8().constData(), zoom, x, y, ext);
}
void EnqueueTile(int, int, int) {}
void PumpTiles(int) {}
int FetchTile(int, int, int, int, int) { return 0; }
void OnTileError(QNetworkReply *) {}
void OnTileFinished(QNetworkReply *reply) { reply->deleteLater(); }
void DebugPrintf(const char *, ...) {}
