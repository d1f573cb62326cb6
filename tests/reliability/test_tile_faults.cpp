// The real main window against the local tile server in each of its fault modes, then the
// same server healthy again: nothing but whole 256 x 256 tiles may reach the cache, memory
// stays bounded (a 100 MB body, an endless one, a decompression bomb are never held), and the
// map completes again by itself, through the tick alone. With two servers, an outage, a silent
// and a trickling server: the window fills by itself, and the time it takes is printed.
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPixmap>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include "app/startup.h"
#include "app/station_pass.h"
#include "app/vozedidaz.h"
#include "app/window_parts.h"
#include "map/compose.h"
#include "map/map_view.h"
#include "map/navigation.h"
#include "map/overlay.h"
#include "map/tile_fetcher.h"
#include "tests/reliability/reliability_support.h"
#include "tests/support/region_fixture.h"

namespace {

// Bounds for waiting on the loopback server under the sanitizers: far beyond what a healthy
// exchange needs, far below what a held download would take. Not a speed check.
constexpr int kSettleMs = 90000;
// The client never needs this much; a body of 100 MB held in memory would pass it.
constexpr qint64 kPeakResidentLimit = 300LL * 1024 * 1024;

// Cells of the 8 x 8 window that show a tile the world has at the view's zoom.
QVector<QPoint> WorldCells() {
    QVector<QPoint> cells;
    const long long n = 1LL << g_view.zoom;
    for (int i = 0; i < kWindowTiles; ++i)
        for (int j = 0; j < kWindowTiles; ++j)
            if (g_view.tileX0 + i < n && g_view.tileY0 + j < n)
                cells << QPoint(i, j);
    return cells;
}

}  // namespace

class TestTileFaults : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    TileServerProcess server_;
    TileServerProcess second_;  // for the runs with two servers
    RegionFixture *region_ = nullptr;
    VoZEDIDAZ *window_ = nullptr;

    // A full recomposition, as a zoom or a scroll makes: every missing tile is queued again.
    void ComposeEverything() {
        ReleaseMapImageCopies();
        ComposeMap(false);
        RedrawStations(true);
    }

    void ClearCache() { QVERIFY(QDir(g_fetcher.cacheRoot).removeRecursively()); }

    // A silent or trickling server is given up on soon, and a failing one tried again soon; a
    // healthy answer takes far less.
    static void ShortTimes() {
        g_tileTransferTimeoutMs = 1500;
        g_tileDownloadDeadlineMs = 3000;
        g_tileStallMs = 1500;
        g_tileRetryFirstMs = 500;
        g_tileRetryMaxMs = 4000;
    }
    static void ProductionTimes() {
        g_tileTransferTimeoutMs = kTileTransferTimeoutMs;
        g_tileDownloadDeadlineMs = kTileDownloadDeadlineMs;
        g_tileStallMs = kTileStallMs;
        g_tileRetryFirstMs = kTileRetryFirstMs;
        g_tileRetryMaxMs = kTileRetryMaxMs;
    }

    void VerifyCacheWhole(int *files) {
        const CacheCheck check = CheckImageFiles(g_fetcher.cacheRoot);
        QVERIFY2(check.broken.isEmpty(), qPrintable("broken: " + check.broken.join(", ")));
        *files = check.files.size();
    }

    // Every world cell shows its cached tile (the first difference, or empty).
    QString MapDifference() {
        const QImage map = g_parts.mapImage->toImage().convertToFormat(QImage::Format_RGB32);
        for (const QPoint &c : WorldCells()) {
            const QImage cell =
                map.copy(c.x() * kTileSize, c.y() * kTileSize, kTileSize, kTileSize);
            QImage tile(TileCachePath(g_fetcher.cacheRoot, g_view.zoom, g_view.tileX0 + c.x(),
                                      g_view.tileY0 + c.y()));
            if (tile.isNull() || cell != tile.convertToFormat(QImage::Format_RGB32))
                return QString("cell %1,%2").arg(c.x()).arg(c.y());
        }
        return QString();
    }

    // The map complete by itself: the tick fetches and recomposes, nothing else is called.
    void WaitForMapComplete() {
        QTRY_VERIFY_WITH_TIMEOUT(NonePending() && MapDifference().isEmpty(), kSettleMs);
    }

    // Every world cell shows its cached tile, none the placeholder.
    void VerifyMapComplete() {
        const QImage map = g_parts.mapImage->toImage().convertToFormat(QImage::Format_RGB32);
        const QImage missing = g_parts.missingTile->toImage().convertToFormat(QImage::Format_RGB32);
        for (const QPoint &c : WorldCells()) {
            const QImage cell = map.copy(c.x() * kTileSize, c.y() * kTileSize, kTileSize, kTileSize);
            const QString where = QString("cell %1,%2").arg(c.x()).arg(c.y());
            QVERIFY2(cell != missing, qPrintable(where + " shows Missing Tile"));
            QImage tile(TileCachePath(g_fetcher.cacheRoot, g_view.zoom, g_view.tileX0 + c.x(),
                                      g_view.tileY0 + c.y()));
            QVERIFY2(!tile.isNull(), qPrintable(where + " has no cached tile"));
            QVERIFY2(cell == tile.convertToFormat(QImage::Format_RGB32),
                     qPrintable(where + " differs from its tile"));
        }
    }

private slots:
    void initTestCase() {
        g_previousHandler = qInstallMessageHandler(RecordMessages);
        const QString data = MapDataDirectory();
        if (data.isEmpty())
            QSKIP("no map data (tools/fetch-map-data fetches it)");
        QString why;
        QVERIFY2(server_.Start(VZ_TILESERVER_BIN, data, &why), qPrintable(why));
        QVERIFY2(second_.Start(VZ_TILESERVER_BIN, data, &why), qPrintable(why));

        qputenv("XDG_CONFIG_HOME", dir_.path().toUtf8());
        QVERIFY(QDir::setCurrent(dir_.path()));
        {
            QSettings host(QSettings::NativeFormat, QSettings::UserScope, "Dorwick", "KVN32");
            host.setValue("KVN Directory", dir_.path() + "/host");
        }
        {
            QSettings s("VoZEDIDAZ.ini", QSettings::IniFormat);
            s.setValue("Zoom", 2);
            s.setValue("Lat", 0);
            s.setValue("Lon", 0);
            s.setValue("CreateJPEG", 0);
            s.setValue("TileServer0", server_.Address());
            s.setValue("TileServer1", server_.Address());
        }
        region_ = new RegionFixture(8, 8, "N0CALL-9", 0, 0);
        ShortTimes();
        window_ = new VoZEDIDAZ;
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_));
        QTest::qWait(50);  // the start-up zoom steps
        // The whole world at zoom 2: sixteen tiles in the window's top-left cells.
        CentreMapOn(0, 0);
        QCOMPARE(g_view.zoom, 2);
        QCOMPARE(WorldCells().size(), 16);
        QTRY_VERIFY_WITH_TIMEOUT(FetcherIdle() && NonePending(), kSettleMs);
        VerifyMapComplete();
        qInfo("peak RSS after the first map: %lld MB", PeakResidentBytes() >> 20);
    }
    void cleanupTestCase() {
        delete window_;
        delete region_;
        qInstallMessageHandler(g_previousHandler);
    }

    void faultThenRecovery_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("storesNothing");  // no answer of this mode is a tile

        QTest::newRow("silent") << "silent" << true;
        QTest::newRow("slow drip") << "drip:50" << true;
        QTest::newRow("connection reset") << "reset" << true;
        QTest::newRow("status 500") << "error:500" << true;
        QTest::newRow("status 404") << "error:404" << true;
        QTest::newRow("HTML with status 200") << "html" << true;
        QTest::newRow("truncated PNG") << "truncated" << true;
        QTest::newRow("corrupt PNG") << "corrupt" << true;
        QTest::newRow("body of 100 MB") << "huge" << true;
        QTest::newRow("endless chunked body") << "chunked" << true;
        QTest::newRow("endless status line") << "endless-status" << true;
        QTest::newRow("endless header line") << "endless-header" << true;
        QTest::newRow("decompression bomb") << "bomb" << true;
        QTest::newRow("tile of 1 x 1") << "size:1" << true;
        QTest::newRow("tile of 4096 x 4096") << "size:4096" << true;
        QTest::newRow("slow answer") << "delay:400" << false;
    }
    void faultThenRecovery() {
        QFETCH(QString, mode);
        QFETCH(bool, storesNothing);
        // The fault first, then no download left from before it, then an empty cache.
        QVERIFY(server_.SetFault(mode));
        QTRY_VERIFY_WITH_TIMEOUT(FetcherIdle(), kSettleMs);
        ClearCache();
        g_log.clear();
        const long long served = server_.Stat("tiles");

        // Under the fault: every tile is asked for, or both servers (here one process) are
        // taken as failing and wait out their back-off.
        ComposeEverything();
        QTRY_VERIFY_WITH_TIMEOUT(server_.Stat("tiles") >= served + 16 ||
                                     (g_fetcher.health[0].failing && g_fetcher.health[1].failing),
                                 kSettleMs);
        QVERIFY(g_fetcher.givenUp.size() <= kMaxGivenUpTiles);
        int files = 0;
        VerifyCacheWhole(&files);
        if (storesNothing)
            QVERIFY2(files == 0, qPrintable(g_log.filter("Writing file").join('\n')));
        QVERIFY2(PeakResidentBytes() < kPeakResidentLimit,
                 qPrintable(QString("peak RSS %1 MB").arg(PeakResidentBytes() >> 20)));

        // A good server again: the faulty one goes away (its connections with it) and comes
        // back healthy. The tick alone completes the map.
        QElapsedTimer back;
        back.start();
        QVERIFY(server_.SetFault("none"));
        QVERIFY(server_.SetFault("outage:100"));
        WaitForMapComplete();
        qInfo("after %s: full window again in %lld ms, peak RSS %lld MB", qPrintable(mode),
              back.elapsed(), PeakResidentBytes() >> 20);
        VerifyCacheWhole(&files);
        QCOMPARE(files, 16);
        VerifyMapComplete();
    }

    // Two servers, one of them failing: the time from an empty cache to a full window, with the
    // time-outs and back-off the client has in use. Each run starts as a fresh client would.
    void windowFillsByItself_data() {
        QTest::addColumn<bool>("twoServers");  // else both settings name the first server
        QTest::addColumn<QString>("firstMode");
        QTest::addColumn<QString>("secondMode");
        QTest::newRow("two healthy servers") << true << "none" << "none";
        QTest::newRow("one server alone") << false << "none" << QString();
        QTest::newRow("outage of a second") << false << "outage:1000" << QString();
        QTest::newRow("one of two silent") << true << "silent" << "none";
        QTest::newRow("one of two trickling") << true << "drip:50" << "none";
    }
    void windowFillsByItself() {
        QFETCH(bool, twoServers);
        QFETCH(QString, firstMode);
        QFETCH(QString, secondMode);
        ProductionTimes();
        QTRY_VERIFY_WITH_TIMEOUT(FetcherIdle(), kSettleMs);
        g_fetcher.health[0] = g_fetcher.health[1] = ServerHealth();
        g_fetcher.servers[0] = server_.Address();
        g_fetcher.servers[1] = twoServers ? second_.Address() : server_.Address();
        ClearCache();
        QElapsedTimer fill;
        fill.start();
        QVERIFY(server_.SetFault(firstMode));
        if (twoServers)
            QVERIFY(second_.SetFault(secondMode));
        ComposeEverything();
        WaitForMapComplete();
        qInfo("%s: full window in %lld ms", QTest::currentDataTag(), fill.elapsed());
        QVERIFY(server_.SetFault("none"));
        QVERIFY(second_.SetFault("none"));
        int files = 0;
        VerifyCacheWhole(&files);
        QCOMPARE(files, 16);
        g_fetcher.servers[0] = g_fetcher.servers[1] = server_.Address();
        ShortTimes();
    }

    void hugeBodyIsAbortedNotHeld() {
        g_log.clear();
        QTRY_VERIFY_WITH_TIMEOUT(FetcherIdle(), kSettleMs);
        ClearCache();
        const long long huge = server_.Stat("huge");
        QVERIFY(server_.SetFault("huge", 1));
        ComposeEverything();
        QTRY_VERIFY_WITH_TIMEOUT(FetcherIdle() && NonePending(), kSettleMs);
        QCOMPARE(server_.Stat("huge"), huge + 1);
        QVERIFY2(!g_log.filter("larger than a tile").isEmpty(), qPrintable(g_log.join('\n')));
        QVERIFY2(PeakResidentBytes() < kPeakResidentLimit,
                 qPrintable(QString("peak RSS %1 MB").arg(PeakResidentBytes() >> 20)));
        VerifyMapComplete();
        qInfo("peak RSS after every fault: %lld MB", PeakResidentBytes() >> 20);
    }
};

QTEST_MAIN(TestTileFaults)
#include "test_tile_faults.moc"
