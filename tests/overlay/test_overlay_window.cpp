// The overlay on the window's parts: RedrawStations on MapImage and mapLabel with the options
// of the program, the tick's snapshot step, and emptying the label slots.
#include <QDir>
#include <QImageReader>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>
#include <ctime>
#include <memory>
#include <vector>

#include "app/options.h"
#include "app/startup.h"
#include "app/station_pass.h"
#include "kvn32/region_writer.h"
#include "map/compose.h"
#include "map/geometry.h"
#include "map/label_image.h"
#include "map/label_overlay.h"
#include "map/overlay.h"
#include "map/snapshot.h"
#include "map/tile_fetcher.h"
#include "tests/map/map_fixture.h"

namespace {

struct MemoryRegion {
    explicit MemoryRegion(int n = 8) : mem(RegionWriter::SizeFor(n, 0)) {
        writer = std::make_unique<RegionWriter>(mem.data(), mem.size(), n, 0);
        g_region = writer->view();
    }
    ~MemoryRegion() { g_region = RegionView(); }
    std::vector<uint8_t> mem;
    std::unique_ptr<RegionWriter> writer;
};

void SetPixelPosition(StationRecord *s, int px, int py) {
    s->longitude = TileXToLon(g_view.tileX0 + (px + 0.5) / 256.0, g_view.zoom);
    s->latitude = TileYToLat(g_view.tileY0 + (py + 0.5) / 256.0, g_view.zoom);
}

void SetTrackPoint(StationRecord *s, int slot, int px, int py, int32_t time) {
    s->trackLon[slot] = TileXToLon(g_view.tileX0 + (px + 0.5) / 256.0, g_view.zoom);
    s->trackLat[slot] = TileYToLat(g_view.tileY0 + (py + 0.5) / 256.0, g_view.zoom);
    s->trackTime[slot] = time;
}

// What the map label paints, in the map's pixel format.
QImage Shown(MapLabel &label, const QPixmap &map) {
    return label.grab().toImage().convertToFormat(map.toImage().format());
}

}  // namespace

class TestOverlayWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<MapFixture> parts_;

private slots:
    void init() {
        parts_ = std::make_unique<MapFixture>();
        parts_->mapImage.fill(Qt::white);
        parts_->mapTiles.fill(Qt::white);
        g_view.zoom = 10;
        g_view.viewWidth = g_view.viewHeight = 788;
        SetViewOrigin(g_view, 51.5, -0.12);
        g_options = Options();
        SymbolSheet = SymbolSheetData();
        SymbolSheet.pixels = QByteArray(343740, char(0xFF));
        g_labels.Clear();
        ForgetOverlayPass();
        snapshotTicks = 0;
    }
    void cleanup() {
        ForgetOverlayPass();
        parts_.reset();
    }

    void redrawShowsTheMap() {
        MemoryRegion r;
        StationRecord *a = r.writer->AddStation("G0AAA");
        StationRecord *b = r.writer->AddStation("G0BBB");
        StationRecord *hidden = r.writer->AddStation("G0HID");
        SetPixelPosition(a, 1000, 1000);
        SetPixelPosition(b, 1100, 1050);
        hidden->status = '_';
        RedrawStations(true);
        QCOMPARE(stationCount, 3);
        QCOMPARE(a->changed, 0);
        QCOMPARE(b->changed, 0);
        QCOMPARE(QPoint(a->mapX, a->mapY), QPoint(1000, 1000));
        const QImage map = parts_->mapImage.toImage();
        QCOMPARE(Shown(parts_->mapLabel, parts_->mapImage), map);
        // The fallback sheet gives a white symbol box.
        QCOMPARE(map.pixel(1000 + 8, 1000 + 8), qRgb(255, 255, 255));
        QCOMPARE(map.pixel(1000, 1000), qRgb(0, 0, 0));
    }

    void changedStationsOnly() {
        MemoryRegion r;
        StationRecord *a = r.writer->AddStation("G0AAA");
        SetPixelPosition(a, 1000, 1000);
        RedrawStations(true);
        const qint64 key = parts_->mapImage.cacheKey();
        RedrawStations(false);
        QCOMPARE(parts_->mapImage.cacheKey(), key);
        SetPixelPosition(a, 1200, 1000);
        a->changed = 1;
        RedrawStations(false);
        QCOMPARE(QPoint(a->mapX, a->mapY), QPoint(1200, 1000));
        QCOMPARE(a->changed, 0);
        QCOMPARE(Shown(parts_->mapLabel, parts_->mapImage), parts_->mapImage.toImage());
        QVERIFY(parts_->mapImage.cacheKey() != key);
    }

    void options_data() {
        QTest::addColumn<int>("expireMinutes");
        QTest::addColumn<int>("suppress");
        QTest::addColumn<bool>("joined");
        QTest::addColumn<bool>("labelled");
        QTest::newRow("point 30 minutes old, expiry 40 minutes: joined") << 40 << 0 << true << true;
        QTest::newRow("point 30 minutes old, expiry 20 minutes: not joined")
            << 20 << 0 << false << true;
        QTest::newRow("suppress on, latitude 0.0: not drawn") << 40 << 1 << false << false;
    }
    void options() {
        QFETCH(int, expireMinutes);
        QFETCH(int, suppress);
        QFETCH(bool, joined);
        QFETCH(bool, labelled);
        g_options.trackExpireTime = expireMinutes;
        g_options.suppressNoPosn = suppress;
        // A window at zoom 2 from (0, 0), where latitude 0.0 is on the map.
        g_view.zoom = 2;
        g_view.tileX0 = g_view.tileY0 = 0;
        MemoryRegion r;
        StationRecord *s = r.writer->AddStation("EA1AA");
        s->latitude = 0.0;
        s->longitude = 100.0;
        const int32_t now = int32_t(time(nullptr));
        SetTrackPoint(s, 0, 100, 300, now - 30 * 60);
        SetTrackPoint(s, 1, 300, 300, now - 60);
        RedrawStations(true);
        const QImage map = parts_->mapImage.toImage();
        QCOMPARE(map.pixel(200, 300) == qRgb(0, 0, 0), joined);
        QCOMPARE(s->labelImage != 0, labelled);
    }

    void snapshotEvery301Ticks() {
        QTemporaryDir dir;
        const QByteArray name = dir.filePath("view.jpg").toUtf8();
        CopyUtf8(g_options.JPEGFileName, name);
        g_options.createJPEG = 1;
        g_options.JPEGInterval = 300;
        g_view.scrollX = 1900;
        g_view.scrollY = 100;
        for (int tick = 1; tick <= 300; ++tick)
            SnapshotStep();
        QVERIFY(!QFile::exists(dir.filePath("view.jpg")));
        SnapshotStep();
        QTRY_VERIFY_WITH_TIMEOUT(!SnapshotEncoding(), 60000);
        QImageReader first(dir.filePath("view.jpg"));
        QCOMPARE(first.format(), QByteArray("jpeg"));
        // The view reaches past the map's right end: the copy is cut there.
        QCOMPARE(first.size(), QSize(148, 788));
        QVERIFY(QFile::remove(dir.filePath("view.jpg")));
        for (int tick = 1; tick <= 300; ++tick)
            SnapshotStep();
        QVERIFY(!QFile::exists(dir.filePath("view.jpg")));
        SnapshotStep();
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(dir.filePath("view.jpg")), 60000);
    }

    // The snapshot written is always the view's pixels as they are now, whether they were
    // encoded anew or not; a change outside the view leaves the file as it was.
    void snapshotFollowsThePixels_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("differs");
        // PNG is encoded in the step, JPEG in slices after it.
        for (const char *name : {"view.png", "view.jpg"}) {
            const auto row = [&](const char *what) {
                return &(QTest::newRow(qPrintable(QString("%1, %2").arg(name, what))) << name);
            };
            *row("station in the view moved") << "inside" << true;
            *row("station outside the view moved") << "outside" << false;
            *row("nothing changed") << "none" << false;
            *row("map painted without naming it") << "unnamed" << true;
            *row("view scrolled") << "scroll" << true;
        }
    }
    void snapshotFollowsThePixels() {
        QFETCH(QString, name);
        QFETCH(QString, change);
        QFETCH(bool, differs);
        QTemporaryDir dir;
        CopyUtf8(g_options.JPEGFileName, dir.filePath(name).toUtf8());
        g_options.createJPEG = 1;
        g_options.JPEGInterval = 0;
        g_view.scrollX = 400;
        g_view.scrollY = 300;
        g_view.viewWidth = g_view.viewHeight = 500;
        MemoryRegion r;
        StationRecord *in = r.writer->AddStation("G0IN");
        StationRecord *out = r.writer->AddStation("G0OUT");
        SetPixelPosition(in, 500, 400);
        SetPixelPosition(out, 1500, 1500);
        RedrawStations(true);
        const auto written = [&] {
            QFile f(dir.filePath(name));
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        SnapshotStep();
        QTRY_VERIFY_WITH_TIMEOUT(!SnapshotEncoding(), 60000);
        const QByteArray before = written();
        QVERIFY(!before.isEmpty());
        if (change == "inside" || change == "outside") {
            StationRecord *s = change == "inside" ? in : out;
            SetPixelPosition(s, s->mapX + 40, s->mapY + 30);
            s->changed = 1;
        } else if (change == "scroll") {
            g_view.scrollX += 16;
        }
        if (change == "unnamed")  // (a pass would paint over it again)
            QPainter(&parts_->mapImage).fillRect(600, 500, 20, 20, Qt::red);
        else
            RedrawStations(false);
        SnapshotStep();
        QTRY_VERIFY_WITH_TIMEOUT(!SnapshotEncoding(), 60000);
        const QByteArray after = written();
        QCOMPARE(after != before, differs);
        const QRect rect = SnapshotRect(g_view.scrollX, g_view.scrollY, g_view.viewWidth,
                                        g_view.viewHeight, parts_->mapImage);
        QCOMPARE(after, EncodeSnapshot(parts_->mapImage, rect, dir.filePath(name)));
    }

    // A JPEG encoded in slices is of the view as it was at its tick, whatever is painted while
    // it is encoded, after any number of slices, whether the painter lets the encode copy what
    // it has still to read first (the program's painters do; then the map is painted in place,
    // not copied) or not (then painting copies the map); the file is replaced only when it is
    // complete.
    void snapshotIsOfItsTick_data() {
        QTest::addColumn<int>("slices");
        QTest::addColumn<QString>("painter");
        for (int slices : {0, 3}) {
            const auto row = [&](const char *what) {
                return &(QTest::newRow(qPrintable(QString("%1 slices, %2").arg(slices).arg(what)))
                         << slices);
            };
            *row("painted after letting go") << "let go";
            *row("painted by a redraw") << "redraw";
            *row("painted with nothing let go") << "unnamed";
        }
    }
    void snapshotIsOfItsTick() {
        QFETCH(int, slices);
        QFETCH(QString, painter);
        QTemporaryDir dir;
        const QString file = dir.filePath("view.jpg");
        CopyUtf8(g_options.JPEGFileName, file.toUtf8());
        g_options.createJPEG = 1;
        g_options.JPEGInterval = 0;
        g_view.scrollX = 400;
        g_view.scrollY = 300;
        g_view.viewWidth = 500;
        g_view.viewHeight = 400;
        MemoryRegion r;
        StationRecord *in = r.writer->AddStation("G0IN");
        SetPixelPosition(in, 500, 400);
        RedrawStations(true);
        const QRect rect(400, 300, 500, 400);
        QFile old(file);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old");
        old.close();
        const QByteArray expected = EncodeSnapshot(parts_->mapImage, rect, file);
        SnapshotStep();
        for (int i = 0; i < slices && SnapshotEncoding(); ++i)
            QCoreApplication::processEvents();
        QVERIFY(SnapshotEncoding());
        const uchar *pixels = parts_->mapImage.toImage().constBits();
        const QImage before = parts_->mapImage.toImage().copy(rect);
        if (painter == "redraw") {
            SetPixelPosition(in, in->mapX + 60, in->mapY + 200);  // into rows not yet encoded
            in->changed = 1;
            RedrawStations(false);
        } else {
            if (painter == "let go")
                ReleaseMapImageCopies();
            QPainter(&parts_->mapImage).fillRect(rect, Qt::red);
            MapImageChanged(QRegion(rect));
        }
        QVERIFY(parts_->mapImage.toImage().copy(rect) != before);
        // The program's painters paint the map in place: the encode copied what it needed.
        if (painter != "unnamed")
            QCOMPARE(parts_->mapImage.toImage().constBits(), pixels);
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("old"));
        f.close();
        QTRY_VERIFY_WITH_TIMEOUT(!SnapshotEncoding(), 60000);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), expected);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"view.jpg"});
    }

    void snapshotIntoMissingDirectory() {
        QTemporaryDir dir;
        CopyUtf8(g_options.JPEGFileName, dir.filePath("missing/view.jpg").toUtf8());
        g_options.JPEGInterval = 0;
        SnapshotStep();
        QTRY_VERIFY_WITH_TIMEOUT(!SnapshotEncoding(), 60000);
        QCOMPARE(snapshotTicks, 0);
        QVERIFY(!QDir(dir.filePath("missing")).exists());
        QVERIFY(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
    }

    void snapshotOff() {
        QTemporaryDir dir;
        CopyUtf8(g_options.JPEGFileName, dir.filePath("view.png").toUtf8());
        g_options.JPEGInterval = 0;
        g_options.createJPEG = 0;
        for (int tick = 0; tick < 5; ++tick)
            SnapshotStep();
        QCOMPARE(snapshotTicks, 5);
        QVERIFY(!QFile::exists(dir.filePath("view.png")));
        g_options.createJPEG = 1;
        SnapshotStep();
        QVERIFY(QFile::exists(dir.filePath("view.png")));
    }

    // A zoom step composes the cells the view shows and draws the stations over them; the
    // other cells, and the stations over those, come when the map rests, all at once or a few
    // cells at a time with a pass after each part (and a tick between two parts). What the view
    // shows after the step and a tick, and the whole map once the rest came, are what a full
    // composition and a pass from scratch paint.
    void zoomStepPaintsTheViewFirst_data() {
        QTest::addColumn<QPoint>("scroll");
        QTest::addColumn<int>("restCells");
        QTest::newRow("top left") << QPoint(0, 0) << 64;
        QTest::newRow("middle, across cells") << QPoint(600, 700) << 64;
        QTest::newRow("bottom right") << QPoint(1260, 1260) << 64;
        QTest::newRow("top left, the rest in parts") << QPoint(0, 0) << 7;
        QTest::newRow("middle, the rest in parts") << QPoint(600, 700) << 7;
        QTest::newRow("bottom right, the rest in parts of 20") << QPoint(1260, 1260) << 20;
    }
    void zoomStepPaintsTheViewFirst() {
        QFETCH(QPoint, scroll);
        QFETCH(int, restCells);
        for (int i = 0; i < kWindowTiles; ++i)
            for (int j = 0; j < kWindowTiles; ++j) {
                if ((i + 3 * j) % 7 == 2)
                    continue;  // missing: the placeholder, and asked for
                QImage tile(kTileSize, kTileSize, QImage::Format_RGB32);
                tile.fill(qRgb(30 * i, 30 * j, 128));
                const QString path = TileCachePath(g_fetcher.cacheRoot, g_view.zoom,
                                                   g_view.tileX0 + i, g_view.tileY0 + j);
                QVERIFY(QDir().mkpath(QFileInfo(path).path()));
                QVERIFY(tile.save(path, "png"));
            }
        MakePlaceholderTiles();
        MemoryRegion r(300);
        QRandomGenerator rng(7);
        const int32_t now = int32_t(time(nullptr));
        std::vector<StationRecord *> stations;
        for (int k = 0; k < 300; ++k) {
            StationRecord *s = r.writer->AddStation(qPrintable(QString("G%1").arg(k)));
            // Crowds about the cells' corners, where labels cross from a cell to the next.
            const QPoint corner(256 * rng.bounded(1, 8), 256 * rng.bounded(1, 8));
            const QPoint at = corner + QPoint(rng.bounded(-90, 40), rng.bounded(-30, 20));
            SetPixelPosition(s, at.x(), at.y());
            if (k % 5 == 0) {
                SetTrackPoint(s, 0, rng.bounded(20, 2000), rng.bounded(20, 2000), now - 120);
                SetTrackPoint(s, 1, at.x(), at.y(), now - 60);
            }
            stations.push_back(s);
        }
        g_view.scrollX = scroll.x();
        g_view.scrollY = scroll.y();
        const QRect shown(scroll, QSize(g_view.viewWidth, g_view.viewHeight));
        ReleaseMapImageCopies();
        ComposeMap(false);
        RedrawStations(true);
        // Another picture under the step's, as the level zoomed from leaves.
        ReleaseMapImageCopies();
        parts_->mapImage.fill(Qt::magenta);
        parts_->mapTiles.fill(Qt::cyan);
        ComposeShownCells();
        RedrawStations(true);
        QVERIFY(!ComposedParts().empty());
        // A tick: stations move, in the view, beyond it, and from beyond it into it.
        for (int k = 0; k < 300; k += 7) {
            SetPixelPosition(stations[size_t(k)], rng.bounded(20, 2000), rng.bounded(20, 2000));
            stations[size_t(k)]->changed = 1;
        }
        RedrawStations(false);
        const QImage afterTick = parts_->mapImage.toImage();
        int parts = 0;
        for (; ComposeDeferredCells(restCells); ++parts) {
            RedrawStations(true);
            if (parts == 0 && restCells < 64) {
                // A tick between two parts: stations move within, out of and into the cells
                // still waiting.
                for (int k = 3; k < 300; k += 11) {
                    SetPixelPosition(stations[size_t(k)], rng.bounded(20, 2000), rng.bounded(20, 2000));
                    stations[size_t(k)]->changed = 1;
                }
                RedrawStations(false);
            }
        }
        QVERIFY(parts >= (restCells < 64 ? 2 : 1));
        const QImage rested = parts_->mapImage.toImage();
        ReleaseMapImageCopies();
        ComposeMap(false);
        ForgetOverlayPass();
        RedrawStations(true);
        const QImage plain = parts_->mapImage.toImage();
        if (restCells == 64)  // (the tick between two parts moves stations the view shows)
            QCOMPARE(afterTick.copy(shown), plain.copy(shown));
        QCOMPARE(rested, plain);
    }

    void clearLabelImages() {
        MemoryRegion r;
        StationRecord *a = r.writer->AddStation("G0AAA");
        SetPixelPosition(a, 1000, 1000);
        RedrawStations(true);
        QCOMPARE(a->labelImage, 1u);
        a->labelImage = 77;
        ClearLabelImages();
        QCOMPARE(a->labelImage, 0u);
        QCOMPARE(g_labels.size(), size_t(0));
        // The picture is drawn again, with a label built anew.
        a->symbolRow = 1;
        RedrawStations(true);
        QCOMPARE(a->labelImage, 1u);
    }
};

QTEST_MAIN(TestOverlayWindow)
#include "test_overlay_window.moc"
