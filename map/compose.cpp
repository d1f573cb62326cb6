// Composition of the 8 x 8 tile window into MapImage from the tile cache.
#include "compose.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QPixmap>
#include <QScrollArea>
#include <QScrollBar>
#include <QThread>
#include <QThreadPool>
#include <QVector>
#include <algorithm>
#include <atomic>

#include "app/window_parts.h"
#include "map/label_overlay.h"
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

// Forgets the tiles used longest ago until n more fit.
void MakeRoomForDecoded(int n) {
    while (!g_decoded.isEmpty() && g_decoded.size() + n > kDecodedTilesKept) {
        auto oldest = g_decoded.begin();
        for (auto it = g_decoded.begin(); it != g_decoded.end(); ++it)
            if (it->used < oldest->used) oldest = it;
        g_decoded.erase(oldest);
    }
}

void KeepDecoded(const QString &path, const QByteArray &bytes, const QImage &image) {
    if (!g_decoded.contains(path))
        MakeRoomForDecoded(1);
    g_decoded[path] = DecodedTile{bytes, image, ++g_decodeUses};
}

// The cell files of one composition, read on the GUI thread; those whose bytes are not the
// ones kept are decoded in a pool of threads while the GUI thread waits (and decodes its share):
// the user waits for the map either way, and decoding 64 files on one core is most of a zoom
// step. Only ReadTileImage runs off the GUI thread, on bytes and an image of its own; the kept
// tiles, the files and every pixmap stay with the GUI thread.
struct TileLoad {
    QString paths[2];  // the file as .png, then as .jpg
    int tried = -1;    // the path whose bytes are read; 2 when neither gave a tile
    QByteArray bytes;
    QImage image;
    bool decoded = false;  // ReadTileImage made image from bytes
    quint64 use = 0;       // when the kept tile was used, in the order of the cells
    bool later = false;    // its cell is composed later: its files only looked for
};
constexpr const char *kTileFormats[2] = {"png", "jpg"};

// Reads the next of the load's files that opens and fits a tile; true when its bytes are
// those of a kept tile, whose image is then taken. Files that do not open drop what was kept
// for them.
bool ReadNextTileFile(TileLoad &load) {
    while (++load.tried < 2) {
        const QString &path = load.paths[load.tried];
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxTileBytes) {
            g_decoded.remove(path);
            continue;
        }
        // A cell composed later needs only to know that its file is there: its bytes are read
        // then (from the disk, when the system no longer holds them: milliseconds a file).
        if (load.later)
            return false;
        load.bytes = file.readAll();
        const auto kept = g_decoded.find(path);
        if (kept != g_decoded.end() && kept->bytes == load.bytes) {
            kept->used = load.use;
            load.image = kept->image;
            return true;
        }
        return false;
    }
    return false;
}

ComposeTimes g_composeTimes;

void DecodeTile(TileLoad &load) {
    QBuffer buffer;
    buffer.setData(load.bytes);
    buffer.open(QIODevice::ReadOnly);
    load.decoded = ReadTileImage(&buffer, kTileFormats[load.tried], &load.image);
    if (!load.decoded)
        load.image = QImage();
}

// Eight threads at most: decoding scales little further (64 tiles took 31 ms on eight threads,
// 27 on fifteen), and the machine's other work keeps the rest.
constexpr int kDecodeThreadsMax = 8;

struct DecodePool : QThreadPool {
    DecodePool() { setMaxThreadCount(std::min(QThread::idealThreadCount(), kDecodeThreadsMax)); }
};

// Decodes the loads named, on the GUI thread and as many pool threads as have work.
void DecodeTiles(QVector<TileLoad> &loads, const QVector<int> &which) {
    // Plain pointers: nothing the threads touch may detach or resize.
    TileLoad *const all = loads.data();
    const int *const named = which.constData();
    const int count = which.size();
    std::atomic<int> next{0};
    const auto work = [&] {
        for (int k; (k = next.fetch_add(1)) < count;)
            DecodeTile(all[named[k]]);
    };
    static DecodePool pool;
    const int helpers = std::min(count - 1, pool.maxThreadCount());
    for (int h = 0; h < helpers; ++h)
        pool.start(work);
    work();
    pool.waitForDone();
}

// Each load as a tile from its files (the .png, else the .jpg), each file decoded as
// ReadTileImage decodes it, from the tiles kept when its bytes are the ones decoded before.
// A load none of whose files gives a tile ends with tried == 2. A load for later is only
// looked for: it ends with the file found (tried < 2), neither read nor decoded.
void LoadTiles(QVector<TileLoad> &loads) {
    QVector<int> toDecode;
    for (int k = 0; k < loads.size(); ++k) {
        loads[k].use = ++g_decodeUses;
        if (!ReadNextTileFile(loads[k]) && loads[k].tried < 2 && !loads[k].later)
            toDecode.append(k);
    }
    // A file that does not decode gives way to the next one: rarely more than one round.
    while (!toDecode.isEmpty()) {
        // Room is made first, so that the tiles let go and the new ones are never all held at
        // once; the images are made here, in the form most tiles decode to (a decoder fills an
        // image of its size and format given to it), so that the pool's threads allocate
        // little, which each of them would hold on to in a heap of its own.
        MakeRoomForDecoded(toDecode.size());
        for (const int k : toDecode)
            loads[k].image = QImage(kTileSize, kTileSize, QImage::Format_RGB32);
        QElapsedTimer clock;
        clock.start();
        DecodeTiles(loads, toDecode);
        g_composeTimes.decodeUs += clock.nsecsElapsed() / 1000;
        g_composeTimes.decoded += toDecode.size();
        QVector<int> again;
        for (const int k : toDecode) {
            TileLoad &load = loads[k];
            const QString &path = load.paths[load.tried];
            if (load.decoded) {
                KeepDecoded(path, load.bytes, load.image);
                g_decoded[path].used = load.use;
            } else {
                g_decoded.remove(path);
                if (!ReadNextTileFile(load) && load.tried < 2)
                    again.append(k);
            }
        }
        toDecode.swap(again);
    }
}

}  // namespace

static void PutCell(QPainter &painter, const QPoint &cell, const QPixmap &tile) {
    painter.drawPixmap(cell, tile);
}
static void PutCell(QPainter &painter, const QPoint &cell, const QImage &tile, const QRect &part) {
    painter.drawImage(cell, tile, part);
}

void KeepDecodedTile(const QString &path, const QByteArray &bytes, const QImage &image) {
    KeepDecoded(path, bytes, image);
}

void ForgetDecodedTiles() {
    g_decoded.clear();
    g_decoded.squeeze();
}

const ComposeTimes &LastComposeTimes() {
    return g_composeTimes;
}

namespace {

// The cells of the window not composed yet (see ComposeShownCells).
bool g_deferred[kWindowTiles][kWindowTiles] = {};

enum class Cells { All, Pending, Shown, Deferred };

// The map's part the view shows: the viewport, and the window's size, which the snapshot
// takes, should it reach further.
QRect ShownPart(const MapView &v) {
    QSize size(v.viewWidth, v.viewHeight);
    if (g_parts.scrollArea)
        size = size.expandedTo(g_parts.scrollArea->viewport()->size());
    return QRect(QPoint(v.scrollX, v.scrollY), size);
}

// The cells of the window that part meets.
QRect CellsOf(const QRect &part) {
    return QRect(QPoint(std::max(0, part.left() / kTileSize), std::max(0, part.top() / kTileSize)),
                 QPoint(std::min(kWindowTiles - 1, part.right() / kTileSize),
                        std::min(kWindowTiles - 1, part.bottom() / kTileSize)));
}

// most: of the waiting cells (Cells::Deferred), at most this many, in the order visited.
bool Compose(Cells which, int most = kWindowTiles * kWindowTiles);

// Tiles to decode ahead, in the order asked for; the first use stamp of the last composition
// of the window's cells, whose tiles decoding ahead does not push out.
QVector<TileLoad> g_ahead;
quint64 g_windowUse = 0;

}  // namespace

bool ComposeMap(bool onlyPending) {
    return Compose(onlyPending ? Cells::Pending : Cells::All);
}

bool ComposeShownCells() {
    return Compose(Cells::Shown);
}

bool ComposeDeferredCells(int most) {
    return Compose(Cells::Deferred, most);
}

int CellsWaiting() {
    int waiting = 0;
    for (const auto &column : g_deferred)
        for (bool d : column)
            waiting += d;
    return waiting;
}

long long tilesDecodedAhead = 0;

void DecodeAhead(const MapView &view) {
    const QRect cells = CellsOf(ShownPart(view));
    const long long n = WorldTileCount(view.zoom);
    for (int j = cells.top(); j <= cells.bottom(); ++j)
        for (int i = cells.left(); i <= cells.right(); ++i) {
            const long long x = (long long)view.tileX0 + i, y = (long long)view.tileY0 + j;
            if (x < 0 || y < 0 || x >= n || y >= n)
                continue;
            TileLoad load;
            for (int f = 0; f < 2; ++f)
                load.paths[f] = TileCachePath(g_fetcher.cacheRoot, view.zoom, int(x), int(y),
                                              kTileFormats[f]);
            g_ahead.append(std::move(load));
        }
}

bool DecodeAheadStep(int tiles) {
    int room = kDecodedTilesKept - g_decoded.size();
    for (const DecodedTile &t : g_decoded)
        room += t.used < g_windowUse;
    const int take = std::min({tiles, int(g_ahead.size()), room});
    if (take <= 0) {
        g_ahead.clear();
        return false;
    }
    QVector<TileLoad> loads(g_ahead.begin(), g_ahead.begin() + take);
    g_ahead.erase(g_ahead.begin(), g_ahead.begin() + take);
    // Decoded as a composition decodes them, and kept; a tile whose files are missing or
    // broken is left to the composition that needs it. The last composition's times stay.
    const ComposeTimes times = g_composeTimes;
    LoadTiles(loads);
    tilesDecodedAhead += g_composeTimes.decoded - times.decoded;
    g_composeTimes = times;
    return !g_ahead.isEmpty();
}

void StopDecodingAhead() {
    g_ahead.clear();
}

std::vector<QRect> ComposedParts() {
    std::vector<QRect> parts;
    if (CellsWaiting() == 0)
        return parts;
    // Runs of composed cells along each row of cells, a run joined to the one right above it
    // when they span the same columns.
    for (int j = 0; j < kWindowTiles; ++j) {
        for (int i = 0; i < kWindowTiles;) {
            if (g_deferred[i][j]) {
                ++i;
                continue;
            }
            int end = i;
            while (end + 1 < kWindowTiles && !g_deferred[end + 1][j])
                ++end;
            const QRect run(i * kTileSize, j * kTileSize, (end - i + 1) * kTileSize, kTileSize);
            const auto above = std::find_if(parts.begin(), parts.end(), [&](const QRect &r) {
                return r.left() == run.left() && r.right() == run.right() &&
                       r.bottom() + 1 == run.top();
            });
            if (above != parts.end())
                above->setBottom(run.bottom());
            else
                parts.push_back(run);
            i = end + 1;
        }
    }
    return parts;
}

namespace {

bool Compose(Cells which, int most) {
    const bool onlyPending = which == Cells::Pending;
    if (which == Cells::All || which == Cells::Shown)
        g_windowUse = g_decodeUses + 1;
    QElapsedTimer clock;
    clock.start();
    g_composeTimes = ComposeTimes();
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
        return false;

    if (which == Cells::Deferred && CellsWaiting() == 0)
        return false;
    // The cells the view shows, in whole tiles; those beyond it wait for ComposeDeferredCells.
    const QRect shownCells = CellsOf(ShownPart(v));
    // Outside first and the middle last: the request list is a stack, so the tiles nearest
    // the centre are the first to be downloaded.
    static const int kVisitOrder[kWindowTiles] = {7, 0, 6, 1, 5, 2, 4, 3};
    const long long n = WorldTileCount(v.zoom);
    // Opened at the first cell drawn: a pass with nothing to draw paints nothing.
    QPainter painter;
    // The cells go into the copy of the tiles alone, when there is one: the station overlay,
    // which runs after every composition, then paints MapImage from it anew (the tiles
    // changed), so painting them into MapImage too would only be painted over. Without that
    // copy they go into MapImage itself.
    QPixmap *target = g_parts.mapTiles ? g_parts.mapTiles : g_parts.mapImage;
    const qint64 keyBefore = target ? target->cacheKey() : 0;
    std::vector<QRect> painted;
    const auto draw = [&](const QPoint &cell, const auto &picture, const auto &...source) {
        if (!painter.isActive()) {
            // No copy of the last picture may stay shared with MapImage: painting would
            // duplicate it.
            if (target == g_parts.mapImage)
                ReleaseMapImageCopies();
            painter.begin(target);
        }
        PutCell(painter, cell, picture, source...);
        g_deferred[cell.x() / kTileSize][cell.y() / kTileSize] = false;
        painted.push_back(QRect(cell, QSize(kTileSize, kTileSize)));
        if (target == g_parts.mapImage)
            MapImageChanged(QRect(cell, QSize(kTileSize, kTileSize)));
    };
    // The cells to draw, in the order they are visited: first every file is read (and the
    // new ones decoded), then the cells are drawn.
    struct Cell {
        int i, j, load;  // load: index into loads, -1 outside the world
    };
    QVector<Cell> cells;
    QVector<TileLoad> loads;
    for (const int i : kVisitOrder) {
        for (const int j : kVisitOrder) {
            if (onlyPending && !v.tilePending[i][j])
                continue;
            if (which == Cells::Deferred && (!g_deferred[i][j] || most-- <= 0))
                continue;
            if (which != Cells::Pending)
                g_deferred[i][j] = false;
            const long long x = (long long)v.tileX0 + i, y = (long long)v.tileY0 + j;
            if (x < 0 || y < 0 || x >= n || y >= n) {
                cells.append({i, j, -1});
                continue;
            }
            TileLoad load;
            for (int f = 0; f < 2; ++f)
                load.paths[f] = TileCachePath(g_fetcher.cacheRoot, v.zoom, int(x), int(y),
                                              kTileFormats[f]);
            load.later = which == Cells::Shown && !shownCells.contains(i, j);
            cells.append({i, j, int(loads.size())});
            loads.append(std::move(load));
        }
    }
    LoadTiles(loads);
    g_composeTimes.loadUs = clock.nsecsElapsed() / 1000;
    for (const Cell &c : cells) {
        const QPoint cell(c.i * kTileSize, c.j * kTileSize);
        if (c.load < 0) {
            if (g_parts.outsideTile)
                draw(cell, *g_parts.outsideTile);
            continue;
        }
        bool &pending = v.tilePending[c.i][c.j];
        const TileLoad &load = loads[c.load];
        if (load.later) {
            // Composed when the view may show it, or in a quiet moment; a missing tile is asked
            // for now, in the order of the cells.
            g_deferred[c.i][c.j] = true;
            pending = load.tried == 2;
            if (pending)
                EnqueueTile(v.tileX0 + c.i, v.tileY0 + c.j, v.zoom);
            continue;
        }
        if (load.tried < 2) {
            draw(cell, load.image, QRect(0, 0, kTileSize, kTileSize));
            pending = false;
            continue;
        }
        if (which == Cells::Deferred && pending) {
            // Asked for when its composition was put off, and not here yet.
            if (g_parts.missingTile)
                draw(cell, *g_parts.missingTile);
            continue;
        }
        if (!pending || !onlyPending) {
            if (g_parts.missingTile)
                draw(cell, *g_parts.missingTile);
            EnqueueTile(v.tileX0 + c.i, v.tileY0 + c.j, v.zoom);
            pending = true;
        }
    }
    if (!painter.isActive())
        return false;
    painter.end();
    // Cells that arrived in a window the overlay drew are repainted by its next pass alone.
    if (target == g_parts.mapTiles)
        TilesRepainted(*target, keyBefore, painted);
    return true;
}

}  // namespace
