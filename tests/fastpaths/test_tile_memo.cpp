// Composition with the tiles kept decoded paints what decoding every file paints, and decodes
// a file again as soon as its bytes change.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QRandomGenerator>
#include <QtTest>

#include "app/window_parts.h"
#include "map/compose.h"
#include "map/map_view.h"
#include "map/tile_fetcher.h"
#include "tests/map/map_fixture.h"

namespace {

QString Path(int x, int y) { return TileCachePath(g_fetcher.cacheRoot, 2, x, y, "png"); }

// A tile of noise in a colour of its own, so that decoding has work and every tile differs.
bool WriteTile(int x, int y, quint32 seed) {
    QImage image(kTileSize, kTileSize, QImage::Format_RGB32);
    QRandomGenerator rng(seed);
    for (int j = 0; j < kTileSize; ++j)
        for (int i = 0; i < kTileSize; ++i)
            image.setPixel(i, j, qRgb(40 * x + rng.bounded(30), 40 * y + rng.bounded(30), 100));
    return QDir().mkpath(QFileInfo(Path(x, y)).path()) && image.save(Path(x, y), "png");
}

// MapImage as a full composition paints it when it decodes every file itself.
QImage PlainComposition() {
    QImage map(kMapImageSize, kMapImageSize, QImage::Format_RGB32);
    map.fill(Qt::black);
    QPainter p(&map);
    for (int i = 0; i < kWindowTiles; ++i)
        for (int j = 0; j < kWindowTiles; ++j) {
            const QPoint cell(i * kTileSize, j * kTileSize);
            const int x = g_view.tileX0 + i, y = g_view.tileY0 + j;
            QImage tile;
            if (x < 0 || y < 0 || x >= 4 || y >= 4)
                p.drawPixmap(cell, *g_parts.outsideTile);
            else if (QImageReader(Path(x, y), "png").read(&tile))
                p.drawImage(cell, tile, QRect(0, 0, kTileSize, kTileSize));
            else
                p.drawPixmap(cell, *g_parts.missingTile);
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
};

QTEST_MAIN(TestTileMemo)
#include "test_tile_memo.moc"
