// Composition with the tiles kept decoded paints what decoding every file paints, and decodes
// a file again as soon as its bytes change.
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QtTest>

#include "app/window_parts.h"
#include "map/compose.h"
#include "map/map_view.h"
#include "map/tile_fetcher.h"
#include "tests/map/map_fixture.h"

namespace {

QString Path(int x, int y, const char *ext = "png") {
    return TileCachePath(g_fetcher.cacheRoot, 2, x, y, ext);
}

// A tile of noise in a colour of its own, so that decoding has work and every tile differs.
bool WriteTile(int x, int y, quint32 seed) {
    QImage image(kTileSize, kTileSize, QImage::Format_RGB32);
    QRandomGenerator rng(seed);
    for (int j = 0; j < kTileSize; ++j)
        for (int i = 0; i < kTileSize; ++i)
            image.setPixel(i, j, qRgb(40 * x + rng.bounded(30), 40 * y + rng.bounded(30), 100));
    return QDir().mkpath(QFileInfo(Path(x, y)).path()) && image.save(Path(x, y), "png");
}

// The 16 tiles of zoom 2 but three, which are missing (in the view and beyond it).
bool WriteTilesSomeMissing() {
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 4; ++y)
            if ((x + 2 * y) % 5 != 3 && !WriteTile(x, y, quint32(x * 4 + y)))
                return false;
    return true;
}

// Writes bytes as a file of the cache.
bool WriteBytes(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    return QDir().mkpath(QFileInfo(path).path()) && file.open(QIODevice::WriteOnly) &&
           file.write(bytes) == bytes.size();
}

QByteArray Encoded(const QImage &image, const char *format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// MapImage as a full composition paints it when it decodes every file itself, one cell after
// the other: the .png, else the .jpg, each read by ReadTileImage there and then, else the
// placeholder. Sets missing, when given, for the cells that show the placeholder.
QImage PlainComposition(bool (*missing)[kWindowTiles] = nullptr) {
    QImage map(kMapImageSize, kMapImageSize, QImage::Format_RGB32);
    map.fill(Qt::black);
    QPainter p(&map);
    for (int i = 0; i < kWindowTiles; ++i)
        for (int j = 0; j < kWindowTiles; ++j) {
            const QPoint cell(i * kTileSize, j * kTileSize);
            const int x = g_view.tileX0 + i, y = g_view.tileY0 + j;
            if (missing)
                missing[i][j] = false;
            if (x < 0 || y < 0 || x >= 4 || y >= 4) {
                p.drawPixmap(cell, *g_parts.outsideTile);
                continue;
            }
            QImage tile;
            bool read = false;
            for (const char *ext : {"png", "jpg"}) {
                QFile file(Path(x, y, ext));
                if (!read && file.open(QIODevice::ReadOnly))
                    read = ReadTileImage(&file, ext, &tile);
            }
            if (read) {
                p.drawImage(cell, tile, QRect(0, 0, kTileSize, kTileSize));
            } else {
                p.drawPixmap(cell, *g_parts.missingTile);
                if (missing)
                    missing[i][j] = true;
            }
        }
    return map;
}

QImage Composed() { return g_parts.mapTiles->toImage().convertToFormat(QImage::Format_RGB32); }


}  // namespace

class TestTileMemo : public QObject {
    Q_OBJECT

private slots:
    void init() { ForgetDecodedTiles(); }

    void keptTilesPaintAsDecodedOnes() {
        MapFixture fixture;
        MakePlaceholderTiles();
        for (int x = 0; x < 4; ++x)
            for (int y = 0; y < 4; ++y) QVERIFY(WriteTile(x, y, quint32(x * 4 + y)));
        g_view.zoom = 2;
        g_parts.mapTiles->fill(Qt::black);
        ComposeMap(false);
        const QImage first = Composed();
        QCOMPARE(first, PlainComposition());
        // Again from the kept tiles, over a map painted over meanwhile.
        g_parts.mapTiles->fill(Qt::magenta);
        ComposeMap(false);
        QCOMPARE(Composed(), first);
        // The window moved by a tile: some cells kept, some new.
        g_view.tileX0 = -1;
        g_parts.mapTiles->fill(Qt::black);
        ComposeMap(false);
        QCOMPARE(Composed(), PlainComposition());
    }

    void aFileWithOtherBytesIsDecodedAgain() {
        MapFixture fixture;
        MakePlaceholderTiles();
        for (int x = 0; x < 4; ++x)
            for (int y = 0; y < 4; ++y) QVERIFY(WriteTile(x, y, 1));
        g_view.zoom = 2;
        ComposeMap(false);
        // Rewritten at once, of the same size: neither its size nor its time tells.
        QFile::remove(Path(1, 1));
        QVERIFY(WriteTile(1, 1, 99));
        g_parts.mapTiles->fill(Qt::black);
        ComposeMap(false);
        QCOMPARE(Composed(), PlainComposition());
    }

    void aRemovedOrBrokenFileIsMissing() {
        MapFixture fixture;
        MakePlaceholderTiles();
        for (int x = 0; x < 4; ++x)
            for (int y = 0; y < 4; ++y) QVERIFY(WriteTile(x, y, 7));
        g_view.zoom = 2;
        ComposeMap(false);
        QVERIFY(QFile::remove(Path(2, 1)));
        QFile broken(Path(0, 3));
        QVERIFY(broken.open(QIODevice::ReadWrite));
        QVERIFY(broken.resize(broken.size() / 3));
        broken.close();
        g_parts.mapTiles->fill(Qt::black);
        ComposeMap(false);
        QCOMPARE(Composed(), PlainComposition());
        QVERIFY(g_view.tilePending[2][1]);
        QVERIFY(g_view.tilePending[0][3]);
        QVERIFY(!g_view.tilePending[1][1]);
    }

    // Many files decoded at once, some of them broken in every way a cache file can be:
    // each cell shows what decoding the files one at a time shows, the first time and again
    // from the tiles kept, and after the files changed under the kept tiles.
    void brokenFilesAmongManyDecodedAtOnce() {
        MapFixture fixture;
        MakePlaceholderTiles();
        g_view.zoom = 2;
        g_view.tileX0 = -2;
        g_view.tileY0 = -1;
        QImage small(kTileSize / 2, kTileSize / 2, QImage::Format_RGB32);
        small.fill(Qt::red);
        const auto writeAll = [&](quint32 round) {
            for (int x = 0; x < 4; ++x)
                for (int y = 0; y < 4; ++y) {
                    QFile::remove(Path(x, y, "png"));
                    QFile::remove(Path(x, y, "jpg"));
                    QVERIFY(WriteTile(x, y, round * 16 + quint32(x * 4 + y)));
                    const QByteArray png = [&] {
                        QFile f(Path(x, y));
                        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
                    }();
                    QImage jpgImage(kTileSize, kTileSize, QImage::Format_RGB32);
                    jpgImage.fill(QColor(20 * x, 20 * y, 200 - int(round) * 50));
                    const QByteArray jpg = Encoded(jpgImage, "jpg");
                    switch ((x * 4 + y + int(round)) % 7) {
                        case 0:  // a good PNG
                            break;
                        case 1:  // cut short, with a good JPEG beside it
                            QVERIFY(WriteBytes(Path(x, y), png.left(png.size() / 2)));
                            QVERIFY(WriteBytes(Path(x, y, "jpg"), jpg));
                            break;
                        case 2:  // no PNG, a JPEG
                            QFile::remove(Path(x, y));
                            QVERIFY(WriteBytes(Path(x, y, "jpg"), jpg));
                            break;
                        case 3:  // garbage under both names
                            QVERIFY(WriteBytes(Path(x, y), QByteArray(5000, 'x')));
                            QVERIFY(WriteBytes(Path(x, y, "jpg"), QByteArray("\xff\xd8 no")));
                            break;
                        case 4:  // an image of another size, and a JPEG cut short
                            QVERIFY(WriteBytes(Path(x, y), Encoded(small, "png")));
                            QVERIFY(WriteBytes(Path(x, y, "jpg"), jpg.left(jpg.size() / 3)));
                            break;
                        case 5:  // empty
                            QVERIFY(WriteBytes(Path(x, y), QByteArray()));
                            break;
                        case 6:  // JPEG data under the PNG's name
                            QVERIFY(WriteBytes(Path(x, y), jpg));
                            break;
                    }
                }
        };
        bool missing[kWindowTiles][kWindowTiles];
        for (quint32 round = 0; round < 3; ++round) {
            writeAll(round);
            for (int pass = 0; pass < 2; ++pass) {
                g_parts.mapTiles->fill(pass ? Qt::magenta : Qt::black);
                ComposeMap(false);
                QCOMPARE(Composed(), PlainComposition(missing));
                for (int i = 0; i < kWindowTiles; ++i)
                    for (int j = 0; j < kWindowTiles; ++j)
                        QCOMPARE(g_view.tilePending[i][j], missing[i][j]);
            }
        }
    }

    // A zoom step composes the cells the view shows and leaves the others for later: the
    // shown cells, and in the end every cell, paint what a full composition paints; every
    // missing tile is asked for at once, in the full composition's order; the parts named
    // composed are those painted.
    void shownCellsFirstThenTheRest_data() {
        QTest::addColumn<QPoint>("tile0");
        QTest::addColumn<QPoint>("scroll");
        QTest::addColumn<QSize>("view");
        QTest::newRow("middle, world's corner out") << QPoint(-2, -1) << QPoint(600, 700) << QSize(1000, 800);
        QTest::newRow("top left") << QPoint(-1, -3) << QPoint(0, 0) << QSize(1000, 800);
        QTest::newRow("bottom right, cells off the view") << QPoint(0, 0) << QPoint(1048, 1248) << QSize(1000, 800);
        QTest::newRow("aligned to the cells") << QPoint(-4, -2) << QPoint(512, 256) << QSize(768, 512);
        QTest::newRow("a view wider than the map") << QPoint(-1, -1) << QPoint(0, 300) << QSize(2100, 400);
        QTest::newRow("wide, the world's rows above it") << QPoint(-1, -1) << QPoint(0, 1200) << QSize(2100, 300);
    }
    void shownCellsFirstThenTheRest() {
        QFETCH(QPoint, tile0);
        QFETCH(QPoint, scroll);
        QFETCH(QSize, view);
        MapFixture fixture;
        MakePlaceholderTiles();
        QVERIFY(WriteTilesSomeMissing());
        g_view.zoom = 2;
        g_view.tileX0 = tile0.x();
        g_view.tileY0 = tile0.y();
        g_view.viewWidth = view.width();
        g_view.viewHeight = view.height();
        g_view.scrollX = scroll.x();
        g_view.scrollY = scroll.y();
        bool missing[kWindowTiles][kWindowTiles];
        const QImage plain = PlainComposition(missing);
        ComposeMap(false);
        const QVector<TileRequest> asked = TileQueue();
        ResetFetcher();
        QCOMPARE(Composed(), plain);

        g_parts.mapTiles->fill(Qt::magenta);
        ComposeShownCells();
        QCOMPARE(TileQueue().size(), asked.size());
        for (int k = 0; k < asked.size(); ++k) {
            QCOMPARE(TileQueue()[k].x, asked[k].x);
            QCOMPARE(TileQueue()[k].y, asked[k].y);
        }
        // The view shows the viewport, or the window's size where that is larger; the cells
        // outside the world take their placeholder at once.
        const QRect shown(QPoint(g_view.scrollX, g_view.scrollY),
                          view.expandedTo(g_parts.scrollArea->viewport()->size()));
        const std::vector<QRect> parts = ComposedParts();
        QRegion composed;
        for (const QRect &part : parts) {
            QVERIFY(!composed.intersects(part));
            composed += part;
        }
        const QImage first = Composed();
        bool waiting = false;
        for (int i = 0; i < kWindowTiles; ++i)
            for (int j = 0; j < kWindowTiles; ++j) {
                const QRect cell(i * kTileSize, j * kTileSize, kTileSize, kTileSize);
                const int x = tile0.x() + i, y = tile0.y() + j;
                const bool done = cell.intersects(shown) || x < 0 || y < 0 || x >= 4 || y >= 4;
                waiting |= !done;
                QCOMPARE(first.copy(cell) == plain.copy(cell), done);
                if (!parts.empty())
                    QCOMPARE(composed.contains(cell), done);
                QCOMPARE(g_view.tilePending[i][j], missing[i][j]);
            }
        QCOMPARE(parts.empty(), !waiting);
        QVERIFY(waiting || QTest::currentDataTag() == QByteArray("a view wider than the map"));

        QVERIFY(ComposeDeferredCells() != parts.empty());
        QCOMPARE(Composed(), plain);
        QVERIFY(ComposedParts().empty());
        QVERIFY(!ComposeDeferredCells());
        for (int i = 0; i < kWindowTiles; ++i)
            for (int j = 0; j < kWindowTiles; ++j) QCOMPARE(g_view.tilePending[i][j], missing[i][j]);
        QCOMPARE(TileQueue().size(), asked.size());  // none asked for twice

        // The rest in parts, as the resting map composes it: a few cells at a time; after each
        // part the cells composed are what a full composition paints, the others not painted
        // yet and still waiting; in the end the whole is a full composition's.
        g_parts.mapTiles->fill(Qt::magenta);
        ResetFetcher();
        ComposeShownCells();
        for (int left = CellsWaiting(); left > 0;) {
            QVERIFY(ComposeDeferredCells(5));
            QCOMPARE(CellsWaiting(), std::max(0, left - 5));
            left = CellsWaiting();
            QRegion done;
            for (const QRect &part : ComposedParts())
                done += part;
            const QImage now = Composed();
            for (int i = 0; i < kWindowTiles; ++i)
                for (int j = 0; j < kWindowTiles; ++j) {
                    const QRect cell(i * kTileSize, j * kTileSize, kTileSize, kTileSize);
                    if (left == 0 || done.contains(cell))
                        QCOMPARE(now.copy(cell), plain.copy(cell));
                    else
                        QCOMPARE(now.pixel(cell.center()), QColor(Qt::magenta).rgb());
                }
        }
        QCOMPARE(Composed(), plain);
        QVERIFY(!ComposeDeferredCells(5));
        for (int i = 0; i < kWindowTiles; ++i)
            for (int j = 0; j < kWindowTiles; ++j) QCOMPARE(g_view.tilePending[i][j], missing[i][j]);
        QCOMPARE(TileQueue().size(), asked.size());
    }

    // The tiles decoded ahead for a view are the ones a zoom step to it takes: it decodes none
    // of the tiles it shows, and paints what decoding them paints.
    void decodedAheadForTheStep() {
        MapFixture fixture;
        MakePlaceholderTiles();
        QVERIFY(WriteTilesSomeMissing());
        g_view.zoom = 2;
        g_view.tileX0 = -2;
        g_view.tileY0 = -1;
        g_view.viewWidth = 1000;
        g_view.viewHeight = 800;
        g_view.scrollX = 600;
        g_view.scrollY = 700;
        const QImage plain = PlainComposition();
        ComposeShownCells();
        QVERIFY(LastComposeTimes().decoded > 0);
        ForgetDecodedTiles();
        DecodeAhead(g_view);
        int steps = 1;
        while (DecodeAheadStep(3))
            ++steps;
        QVERIFY(steps > 1);
        g_parts.mapTiles->fill(Qt::magenta);
        ComposeShownCells();
        QCOMPARE(LastComposeTimes().decoded, 0);
        const QImage shown = Composed();
        for (const QRect &part : ComposedParts())
            QCOMPARE(shown.copy(part), plain.copy(part));
        QVERIFY(!ComposedParts().empty());
    }
};

QTEST_MAIN(TestTileMemo)
#include "test_tile_memo.moc"
