// Composition of the tile window into MapImage, checked by its pixels, and the requests it
// queues for missing tiles.
#include "map/compose.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QtTest>

#include "app/window_parts.h"
#include "map/map_view.h"
#include "map/tile_fetcher.h"
#include "tests/map/map_fixture.h"

// A colour of its own for each tile of the world at zoom 2.
static QColor TileColour(int x, int y) {
    // Coordinates 0 to 3 give channel values from 40 to 190. Tile (3, 1), for instance, is (190,
    // 90, 120). From 5 upwards a channel would pass 255 and the colour would be invalid.
    return QColor(40 + 50 * x, 40 + 50 * y, 120);
}

// Writes a one-colour tile file into the cache, encoded as format (by default the format its
// name ends in).
static bool WriteTile(int zoom, int x, int y, const QColor &colour, const char *ext = "png",
                      const char *format = nullptr) {
    // The path comes from the same function the cache uses, so the tile lies where composition
    // looks for it.
    const QString path = TileCachePath(g_fetcher.cacheRoot, zoom, x, y, ext);
    if (!QDir().mkpath(QFileInfo(path).path()))
        return false;
    QImage image(kTileSize, kTileSize, QImage::Format_RGB32);
    image.fill(colour);
    // A format given explicitly overrides the extension, which is how a file gets a name that
    // doesn't match its content. The quality of 95 keeps JPEG colours close to the original, and
    // PNG stays lossless.
    return image.save(path, format ? format : ext, 95);
}

// Leaves out only the tile where both coordinates match, so WriteWorld(1, 2) writes 15 of the 16.
// The defaults match none. A failed QVERIFY marks the test as failed but returns only from this
// helper.
static void WriteWorld(int except_x = -1, int except_y = -1) {
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 4; ++y)
            if (x != except_x || y != except_y)
                QVERIFY(WriteTile(2, x, y, TileColour(x, y)));
}

// Column and row count cells of the window, not tiles of the world. The fixed format lets images
// be compared whatever format the pixmap uses.
static QImage Cell(int column, int row) {
    return g_parts.mapTiles->copy(column * kTileSize, row * kTileSize, kTileSize, kTileSize)
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

static QImage Rgb32(const QPixmap &p) {
    return p.toImage().convertToFormat(QImage::Format_RGB32);
}

// True when every pixel of the cell is within tolerance of colour.
static bool CellIs(int column, int row, const QColor &colour, int tolerance = 0) {
    // Format_RGB32 stores one QRgb per pixel, which is what allows a scan line to be read through
    // that pointer below.
    const QImage cell = Cell(column, row);
    for (int y = 0; y < cell.height(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(cell.constScanLine(y));
        for (int x = 0; x < cell.width(); ++x)
            if (qAbs(qRed(line[x]) - colour.red()) > tolerance ||
                qAbs(qGreen(line[x]) - colour.green()) > tolerance ||
                qAbs(qBlue(line[x]) - colour.blue()) > tolerance)
                return false;
    }
    return true;
}

// Compares with the placeholder pixmap itself, so MakePlaceholderTiles must have run before.
static bool CellIsOutside(int column, int row) {
    return Cell(column, row) == Rgb32(*g_parts.outsideTile);
}
static bool CellIsMissing(int column, int row) {
    return Cell(column, row) == Rgb32(*g_parts.missingTile);
}

// Paints a mark over a cell, to see whether a pass repaints it.
static void MarkCell(int column, int row) {
    // The painter ends with this function, so the pixmap is free again before ComposeMap paints on
    // it. Magenta can't be mistaken for a tile, as every TileColour has a blue of 120.
    QPainter painter(g_parts.mapTiles);
    painter.fillRect(column * kTileSize, row * kTileSize, kTileSize, kTileSize, Qt::magenta);
}

// Gives each request as "zoom x y" with the next one out first, so a whole queue can be compared
// as one string.
static QString QueueText() {
    QStringList parts;
    for (const TileRequest &r : TileQueue())
        parts.append(QString("%1 %2 %3").arg(r.zoom).arg(r.x).arg(r.y));
    return parts.join("; ");
}

// The tests work on the globals g_view, g_parts and g_fetcher. Each therefore creates a MapFixture
// first, then the placeholders, then any cached tiles and the view, and calls ComposeMap last.
class ComposeTest : public QObject {
    Q_OBJECT

private slots:
    void placeholders();
    void fullPassAtZoom2_data();
    void fullPassAtZoom2();
    void cacheFileChoice_data();
    void cacheFileChoice();
    void missingTilesQueuedCentreLast();
    void incrementalPassWithoutPendingChangesNothing();
    void stillMissingTile();
    void arrivedTileInIncrementalPass();
    void zoomWithoutTiles_data();
    void zoomWithoutTiles();
    void scrollBars_data();
    void scrollBars();
};

// Light grey with the text in one short line from (100, 128), one text per placeholder.
void ComposeTest::placeholders() {
    MapFixture fixture;
    MakePlaceholderTiles();
    for (QPixmap *tile : {g_parts.missingTile, g_parts.outsideTile}) {
        QCOMPARE(tile->size(), QSize(256, 256));
        const QImage image = Rgb32(*tile);
        const QRgb grey = QColor(Qt::lightGray).rgb();
        // Starts as a null rectangle and grows by every pixel that isn't the background, ending as
        // the bounding box of the text.
        QRect ink;
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x)
                if (image.pixel(x, y) != grey)
                    ink |= QRect(x, y, 1, 1);
        QVERIFY(!ink.isEmpty());
        // The first letter may begin a pixel or two right of the pen position, depending on the
        // font.
        QVERIFY2(ink.left() >= 100 && ink.left() <= 102, qPrintable(QString::number(ink.left())));
        // The text stands on a baseline at 128, so the ink ends near it, with a few pixels allowed
        // for letters that reach below.
        QVERIFY(ink.bottom() <= 131 && ink.bottom() >= 124);
        QVERIFY(ink.top() >= 108);
        QVERIFY(ink.width() > 40);
    }
    QVERIFY(Rgb32(*g_parts.missingTile) != Rgb32(*g_parts.outsideTile));
}

// Column i shows tile tileX0 + i, and at zoom 2 only tiles 0 to 3 exist. From -2, columns 2 to 5
// hold the world. From row -3, rows 3 to 6 do, so rows 0, 1, 2 and 7 are outside.
void ComposeTest::fullPassAtZoom2_data() {
    QTest::addColumn<int>("tileX0");
    QTest::addColumn<int>("tileY0");
    QTest::addColumn<QList<int>>("outsideColumns");
    QTest::addColumn<QList<int>>("outsideRows");
    QTest::newRow("origin (0,0): the world and beyond it east and south")
        << 0 << 0 << QList<int>{4, 5, 6, 7} << QList<int>{4, 5, 6, 7};
    QTest::newRow("origin (-2,0): beyond the world west too")
        << -2 << 0 << QList<int>{0, 1, 6, 7} << QList<int>{4, 5, 6, 7};
    QTest::newRow("origin (1,-3): north and east")
        << 1 << -3 << QList<int>{3, 4, 5, 6, 7} << QList<int>{0, 1, 2, 7};
}

void ComposeTest::fullPassAtZoom2() {
    QFETCH(int, tileX0);
    QFETCH(int, tileY0);
    QFETCH(QList<int>, outsideColumns);
    QFETCH(QList<int>, outsideRows);
    MapFixture fixture;
    MakePlaceholderTiles();
    WriteWorld();
    g_view.zoom = 2;
    g_view.tileX0 = tileX0;
    g_view.tileY0 = tileY0;
    ComposeMap(false);
    for (int i = 0; i < 8; ++i) {
        for (int j = 0; j < 8; ++j) {
            // QVERIFY2 takes a C string, and this one names the failing cell, which the loop would
            // otherwise hide.
            const QByteArray where = QString("cell %1 %2").arg(i).arg(j).toLatin1();
            if (outsideColumns.contains(i) || outsideRows.contains(j))
                QVERIFY2(CellIsOutside(i, j), where);
            else
                QVERIFY2(CellIs(i, j, TileColour(tileX0 + i, tileY0 + j)), where);
            // Cells outside the world must not be pending either, or later passes would look for
            // tiles that can't exist.
            QVERIFY(!g_view.tilePending[i][j]);
        }
    }
    QCOMPARE(g_fetcher.queuedTiles, 0);
}

void ComposeTest::cacheFileChoice_data() {
    QTest::addColumn<bool>("png");
    QTest::addColumn<bool>("jpg");
    QTest::addColumn<QString>("shown");
    // What the files hold: a file loads by its content, whatever its name ends in.
    QTest::addColumn<bool>("pngHoldsJpeg");
    QTest::addColumn<bool>("jpgHoldsPng");
    QTest::newRow("png only") << true << false << "png" << false << false;
    QTest::newRow("jpg only is used and not queued") << false << true << "jpg" << false << false;
    QTest::newRow("png before jpg") << true << true << "png" << false << false;
    QTest::newRow("neither: placeholder and request")
        << false << false << "missing" << false << false;
    // Here "shown" names the data found in the file and not its extension, since it selects the
    // colour to expect.
    QTest::newRow("png name holding JPEG data is used") << true << false << "jpg" << true << false;
    QTest::newRow("jpg name holding PNG data is used") << false << true << "png" << false << true;
}

void ComposeTest::cacheFileChoice() {
    QFETCH(bool, png);
    QFETCH(bool, jpg);
    QFETCH(QString, shown);
    QFETCH(bool, pngHoldsJpeg);
    QFETCH(bool, jpgHoldsPng);
    MapFixture fixture;
    MakePlaceholderTiles();
    // Leaves out the one tile under test, so the files written below are the only ones it can load
    // from.
    WriteWorld(1, 2);
    // Each colour goes with its data format: lossy JPEG data is compared with a tolerance.
    const QColor pngColour(200, 30, 30), jpgColour(30, 200, 30);
    if (png)
        QVERIFY(pngHoldsJpeg ? WriteTile(2, 1, 2, jpgColour, "png", "jpg")
                             : WriteTile(2, 1, 2, pngColour, "png"));
    if (jpg)
        QVERIFY(jpgHoldsPng ? WriteTile(2, 1, 2, pngColour, "jpg", "png")
                            : WriteTile(2, 1, 2, jpgColour, "jpg"));
    g_view.zoom = 2;
    ComposeMap(false);
    if (shown == "png")
        QVERIFY(CellIs(1, 2, pngColour));
    if (shown == "jpg")
        QVERIFY(CellIs(1, 2, jpgColour, 8));  // lossy
    if (shown == "missing") {
        // A missing file has three effects that belong together: the placeholder is drawn, the
        // cell is marked pending and one request is queued.
        QVERIFY(CellIsMissing(1, 2));
        QVERIFY(g_view.tilePending[1][2]);
        QCOMPARE(QueueText(), QString("2 1 2"));
    } else {
        QVERIFY(!g_view.tilePending[1][2]);
        QCOMPARE(QueueText(), QString());
    }
    // A neighbouring tile is still drawn as usual, whatever happened at (1, 2).
    QVERIFY(CellIs(0, 0, TileColour(0, 0)));
}

// The request list is a stack: the cells visited last, in the middle, come out first.
void ComposeTest::missingTilesQueuedCentreLast() {
    MapFixture fixture;
    MakePlaceholderTiles();
    // At zoom 4 the world has 16 tiles each way, and the window covers x 2 to 9 and y 5 to 12. All
    // 64 cells are inside it, so each one queues a request.
    g_view.zoom = 4;
    g_view.tileX0 = 2;
    g_view.tileY0 = 5;
    ComposeMap(false);
    const QVector<TileRequest> queue = TileQueue();
    QCOMPARE(queue.size(), 64);
    QCOMPARE(g_fetcher.queuedTiles, 64);
    // The cells expected first, as column and row: all of column 3 from its middle outwards, then
    // column 4 beginning at its middle. The very first is tile (2 + 3, 5 + 3) = (5, 8).
    const int firstOut[][2] = {{3, 3}, {3, 4}, {3, 2}, {3, 5}, {3, 1},
                               {3, 6}, {3, 0}, {3, 7}, {4, 3}};
    for (int k = 0; k < 9; ++k) {
        QCOMPARE(queue[k].zoom, 4);
        QCOMPARE(queue[k].x, 2 + firstOut[k][0]);
        QCOMPARE(queue[k].y, 5 + firstOut[k][1]);
    }
    // The bottom of the stack is the cell visited first, the corner (7, 7).
    QCOMPARE(queue.last().x, 2 + 7);
    QCOMPARE(queue.last().y, 5 + 7);
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j) {
            QVERIFY(g_view.tilePending[i][j]);
            QVERIFY(CellIsMissing(i, j));
        }
}

void ComposeTest::incrementalPassWithoutPendingChangesNothing() {
    MapFixture fixture;
    MakePlaceholderTiles();
    WriteWorld();
    g_view.zoom = 2;
    ComposeMap(false);
    // One mark lies on a world tile and one on an outside cell. A pass that repainted either kind
    // would remove its mark.
    MarkCell(2, 1);
    MarkCell(6, 6);
    const QImage before = g_parts.mapTiles->toImage();
    // Read after the marks are painted, because painting on a pixmap changes its key.
    const qint64 key = g_parts.mapTiles->cacheKey();
    ComposeMap(true);
    QCOMPARE(g_parts.mapTiles->toImage(), before);
    // Not even painted on: the overlay would take the tiles for changed and paint it all.
    QCOMPARE(g_parts.mapTiles->cacheKey(), key);
    QCOMPARE(g_fetcher.queuedTiles, 0);
}

// An incremental pass leaves a still-missing tile alone; a full pass draws its placeholder
// again and queues it again, voiding the older request.
void ComposeTest::stillMissingTile() {
    MapFixture fixture;
    MakePlaceholderTiles();
    WriteWorld(2, 2);
    g_view.zoom = 2;
    ComposeMap(false);
    QVERIFY(CellIsMissing(2, 2));
    QCOMPARE(QueueText(), QString("2 2 2"));

    MarkCell(2, 2);
    // The tile is still not in the cache, so the mark must survive and no second request may be
    // added.
    ComposeMap(true);
    QVERIFY(CellIs(2, 2, Qt::magenta));
    QCOMPARE(QueueText(), QString("2 2 2"));
    QVERIFY(g_view.tilePending[2][2]);

    ComposeMap(false);
    QVERIFY(CellIsMissing(2, 2));
    // The new request is on top. The older one keeps its place in the queue with its zoom set to
    // 0, so two entries are counted.
    QCOMPARE(QueueText(), QString("2 2 2; 0 2 2"));
    QCOMPARE(g_fetcher.queuedTiles, 2);
}

void ComposeTest::arrivedTileInIncrementalPass() {
    MapFixture fixture;
    MakePlaceholderTiles();
    WriteWorld(3, 1);
    g_view.zoom = 2;
    ComposeMap(false);
    QVERIFY(g_view.tilePending[3][1]);
    // This tile is already loaded and not pending, so its mark shows whether the pass touches more
    // than the arrived tile.
    MarkCell(0, 0);
    QVERIFY(WriteTile(2, 3, 1, TileColour(3, 1)));
    ComposeMap(true);
    QVERIFY(CellIs(3, 1, TileColour(3, 1)));
    QVERIFY(!g_view.tilePending[3][1]);
    QVERIFY(CellIs(0, 0, Qt::magenta));
    // The pass draws the tile but doesn't take its request off the queue, so the count stays at 1.
    QCOMPARE(g_fetcher.queuedTiles, 1);
}

void ComposeTest::zoomWithoutTiles_data() {
    QTest::addColumn<int>("zoom");
    QTest::newRow("negative zoom") << -1;
    // 2^40 doesn't fit in a 32-bit int, so the number of tiles per side can't simply be computed
    // as one at this zoom.
    QTest::newRow("zoom beyond the int range of 2^zoom") << 40;
}

// A zoom no tile can exist at shows nothing but "Outside Map" and asks for nothing.
void ComposeTest::zoomWithoutTiles() {
    QFETCH(int, zoom);
    MapFixture fixture;
    MakePlaceholderTiles();
    g_view.zoom = zoom;
    ComposeMap(false);
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j)
            QVERIFY(CellIsOutside(i, j));
    QCOMPARE(g_fetcher.queuedTiles, 0);
}

void ComposeTest::scrollBars_data() {
    QTest::addColumn<int>("scrollX");
    QTest::addColumn<int>("scrollY");
    QTest::newRow("inside the ranges") << 118 << 630;
    QTest::newRow("negative offsets stop at 0") << -394 << -20;
    QTest::newRow("beyond the ends stop at the maximum") << 5000 << 2048;
}

// The bars end at the view's offsets within their ranges, and their handlers see the guards
// raised while composition moves them.
void ComposeTest::scrollBars() {
    QFETCH(int, scrollX);
    QFETCH(int, scrollY);
    MapFixture fixture;
    MakePlaceholderTiles();
    QScrollBar *h = HorizontalBar(), *v = VerticalBar();
    // Makes sure that 118 and 630 really lie inside the ranges, so that the first row isn't cut
    // off at the maximum.
    QVERIFY(h->maximum() > 630);
    QVERIFY(v->maximum() > 630);
    // valueChanged is sent only when the value changes. No row ends at 300, so each bar has to
    // move and its handler runs.
    h->setValue(300);
    v->setValue(300);
    QList<bool> hGuard, vGuard;
    // The handler records the guard at the moment of the signal, as it is lowered again by the
    // time ComposeMap returns.
    connect(h, &QScrollBar::valueChanged, this, [&] { hGuard.append(g_view.hScrollBusy); });
    connect(v, &QScrollBar::valueChanged, this, [&] { vGuard.append(g_view.vScrollBusy); });
    g_view.zoom = 2;
    g_view.scrollX = scrollX;
    g_view.scrollY = scrollY;
    // An incremental pass is enough here, as the bars are set in that kind of pass too.
    ComposeMap(true);
    QCOMPARE(h->value(), qBound(h->minimum(), scrollX, h->maximum()));
    QCOMPARE(v->value(), qBound(v->minimum(), scrollY, v->maximum()));
    // A single entry means that the bar moved once, straight to its final value, with the guard
    // raised.
    QCOMPARE(hGuard, QList<bool>{true});
    QCOMPARE(vGuard, QList<bool>{true});
    QVERIFY(!g_view.hScrollBusy);
    QVERIFY(!g_view.vScrollBusy);
    // The handlers refer to lists local to this function, while the connections are tied to the
    // test object, which lives on. They are cut before the lists go.
    h->disconnect(this);
    v->disconnect(this);
}

// Pixmaps and scroll bars need a full GUI application, which this macro creates before the tests
// run.
QTEST_MAIN(ComposeTest)
#include "compose_test.moc"
