// Composition of the 8 x 8 tile window into MapImage from the tile cache.
#include "compose.h"

#include <QBuffer>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QPixmap>
#include <QScrollArea>
#include <QScrollBar>

#include "app/window_parts.h"
#include "map/map_view.h"
#include "map/overlay.h"
#include "map/tile_fetcher.h"

void MakePlaceholderTiles() {
    const auto make = [](QPixmap *tile, const char *text) {
        if (!tile)
            return;
        *tile = QPixmap(kTileSize, kTileSize);
        tile->fill(Qt::lightGray);
        QPainter painter(tile);
        painter.drawText(100, 128, text);
    };
    make(g_parts.missingTile, "Missing Tile");
    make(g_parts.outsideTile, "Outside Map");
}

// Tiles per side of the world at zoom; 0 for a zoom no tile exists at.
static long long WorldTileCount(int zoom) {
    return zoom >= 0 && zoom <= 30 ? 1LL << zoom : 0;
}

namespace {

// Tiles decoded lately, each with the bytes it was decoded from: a zoom back to the last
// level, or a scroll that moves the window by a tile, finds most of its tiles here and reads
// only their files. A file whose bytes differ from the ones kept is decoded again.
struct DecodedTile {
    QByteArray bytes;
    QImage image;
    quint64 used = 0;
};
constexpr int kDecodedTilesKept = 2 * kWindowTiles * kWindowTiles;
QHash<QString, DecodedTile> g_decoded;
quint64 g_decodeUses = 0;

void KeepDecoded(const QString &path, const QByteArray &bytes, const QImage &image) {
    if (g_decoded.size() >= kDecodedTilesKept && !g_decoded.contains(path)) {
        auto oldest = g_decoded.begin();
        for (auto it = g_decoded.begin(); it != g_decoded.end(); ++it)
            if (it->used < oldest->used) oldest = it;
        g_decoded.erase(oldest);
    }
    g_decoded[path] = DecodedTile{bytes, image, ++g_decodeUses};
}

}  // namespace

void ForgetDecodedTiles() {
    g_decoded.clear();
    g_decoded.squeeze();
}

// The file decoded as a tile (ReadTileImage), from the tiles kept when its bytes are the ones
// decoded before.
static bool LoadTile(const QString &path, const char *format, QImage *scratch) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxTileBytes) {
        g_decoded.remove(path);
        return false;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    const auto kept = g_decoded.find(path);
    if (kept != g_decoded.end() && kept->bytes == bytes) {
        kept->used = ++g_decodeUses;
        *scratch = kept->image;
        return true;
    }
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImage image;
    if (!ReadTileImage(&buffer, format, &image)) {
        g_decoded.remove(path);
        return false;
    }
    KeepDecoded(path, bytes, image);
    *scratch = image;
    return true;
}

static void PutCell(QPainter &painter, const QPoint &cell, const QPixmap &tile) {
    painter.drawPixmap(cell, tile);
}
static void PutCell(QPainter &painter, const QPoint &cell, const QImage &tile, const QRect &part) {
    painter.drawImage(cell, tile, part);
}

void ComposeMap(bool onlyPending) {
    MapView &v = g_view;
    // The offsets follow the bars, which clamp them to their range (a centring near the north
    // or west edge asks for less than 0): what is recorded and read out is what is shown. Not
    // before the map's viewport is shown, though: until then the bars' ranges are those of
    // the scroll area as first built, not of the map in the window's real size.
    QWidget *viewport = g_parts.scrollArea ? g_parts.scrollArea->viewport() : nullptr;
    const bool laidOut = viewport && viewport->isVisible();
    if (QScrollBar *bar = HorizontalBar()) {
        v.hScrollBusy = true;
        bar->setValue(v.scrollX);
        if (laidOut)
            v.scrollX = bar->value();
        v.hScrollBusy = false;
    }
    if (QScrollBar *bar = VerticalBar()) {
        v.vScrollBusy = true;
        bar->setValue(v.scrollY);
        if (laidOut)
            v.scrollY = bar->value();
        v.vScrollBusy = false;
    }
    if (!g_parts.mapImage)
        return;

    // Outside first and the middle last: the request list is a stack, so the tiles nearest
    // the centre are the first to be downloaded.
    static const int kVisitOrder[kWindowTiles] = {7, 0, 6, 1, 5, 2, 4, 3};
    const long long n = WorldTileCount(v.zoom);
    QImage scratch;
    // Opened at the first cell drawn: a pass with nothing to draw paints nothing.
    QPainter painter;
    // The cells go into the copy of the tiles alone, when there is one: the station overlay,
    // which runs after every composition, then paints MapImage from it anew (the tiles
    // changed), so painting them into MapImage too would only be painted over. Without that
    // copy they go into MapImage itself.
    QPixmap *target = g_parts.mapTiles ? g_parts.mapTiles : g_parts.mapImage;
    const auto draw = [&](const QPoint &cell, const auto &picture, const auto &...source) {
        if (!painter.isActive()) {
            // No copy of the last picture may stay shared with MapImage: painting would
            // duplicate it.
            if (target == g_parts.mapImage)
                ReleaseMapImageCopies();
            painter.begin(target);
        }
        PutCell(painter, cell, picture, source...);
        if (target == g_parts.mapImage)
            MapImageChanged(QRect(cell, QSize(kTileSize, kTileSize)));
    };
    for (const int i : kVisitOrder) {
        for (const int j : kVisitOrder) {
            bool &pending = v.tilePending[i][j];
            if (onlyPending && !pending)
                continue;
            const QPoint cell(i * kTileSize, j * kTileSize);
            const long long x = (long long)v.tileX0 + i, y = (long long)v.tileY0 + j;
            if (x < 0 || y < 0 || x >= n || y >= n) {
                if (g_parts.outsideTile)
                    draw(cell, *g_parts.outsideTile);
                continue;
            }
            const int tx = int(x), ty = int(y);
            const QString &root = g_fetcher.cacheRoot;
            if (LoadTile(TileCachePath(root, v.zoom, tx, ty, "png"), "png", &scratch) ||
                LoadTile(TileCachePath(root, v.zoom, tx, ty, "jpg"), "jpg", &scratch)) {
                draw(cell, scratch, QRect(0, 0, kTileSize, kTileSize));
                pending = false;
                continue;
            }
            if (!pending || !onlyPending) {
                if (g_parts.missingTile)
                    draw(cell, *g_parts.missingTile);
                EnqueueTile(tx, ty, v.zoom);
                pending = true;
            }
        }
    }
}
