// The client's files as outside input: a settings file with garbage, extreme numbers, long and
// binary texts; a tile cache that is read-only, full, or holds a broken tile; a snapshot path
// in a missing, read-only or full directory. The client must start with usable values, show
// the map, and never leave a broken file behind.
//
// The read-only and full file systems are small tmpfs mounts in a mount namespace of this
// process (so nothing outlives it); without the right to make them those cases are skipped.
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <QApplication>
#include <QDirIterator>
#include <QScreen>
#include <QImage>
#include <QPainter>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <cmath>
#include <random>

#include "app/options.h"
#include "app/settings.h"
#include "app/station_pass.h"
#include "app/vozedidaz.h"
#include "app/window_parts.h"
#include "map/compose.h"
#include "map/map_view.h"
#include "map/navigation.h"
#include "map/overlay.h"
#include "map/tile_fetcher.h"
#include "tests/map/tile_test_server.h"
#include "tests/reliability/reliability_support.h"
#include "tests/support/region_fixture.h"

namespace {

constexpr int kSettleMs = 60000;  // bound for loopback downloads under the sanitizers

bool g_privateMounts = false;

// A tile of noise: its PNG is about 200 KB, so that a nearly full disk runs out in mid-write.
QByteArray NoisyTilePng() {
    QImage image(256, 256, QImage::Format_RGB32);
    std::mt19937 rng(7);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            image.setPixel(x, y, rng() | 0xFF000000u);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

quint32 Crc32(const QByteArray &bytes) {
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        crc ^= quint8(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

QByteArray BigEndian32(quint32 v) {
    const char bytes[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    return QByteArray(bytes, 4);
}

// A whole-looking PNG whose header declares side x side grey pixels; it holds a few rows only,
// so it is small, and a reader that believed the header would set aside side * side bytes.
QByteArray DeclaredGreyPng(quint32 side) {
    const auto chunk = [](const char *type, const QByteArray &data) {
        const QByteArray body = QByteArray(type, 4) + data;
        return BigEndian32(quint32(data.size())) + body + BigEndian32(Crc32(body));
    };
    const QByteArray ihdr = BigEndian32(side) + BigEndian32(side) + QByteArray("\x08\0\0\0\0", 5);
    const QByteArray idat = qCompress(QByteArray(16 * int(side + 1), '\0')).mid(4);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", idat) +
           chunk("IEND", QByteArray());
}

void ComposeEverything() {
    ReleaseMapImageCopies();
    ComposeMap(false);
    RedrawStations(true);
}

QImage Cell(int i, int j) {
    return g_parts.mapImage->toImage()
        .convertToFormat(QImage::Format_RGB32)
        .copy(i * kTileSize, j * kTileSize, kTileSize, kTileSize);
}

// Every cell shows its tile from the cache (in the world) or the "Outside Map" placeholder.
QString MapProblem() {
    const QImage outside = g_parts.outsideTile->toImage().convertToFormat(QImage::Format_RGB32);
    for (int i = 0; i < kWindowTiles; ++i) {
        for (int j = 0; j < kWindowTiles; ++j) {
            const QImage cell = Cell(i, j);
            if (!InWorld(i, j)) {
                if (cell != outside)
                    return QString("cell %1,%2 outside the world is not Outside Map").arg(i).arg(j);
                continue;
            }
            const QImage tile(TileCachePath(g_fetcher.cacheRoot, g_view.zoom, g_view.tileX0 + i,
                                            g_view.tileY0 + j));
            if (tile.isNull() || cell != tile.convertToFormat(QImage::Format_RGB32))
                return QString("cell %1,%2 does not show its tile").arg(i).arg(j);
        }
    }
    return QString();
}

bool ValidUtf8(const char *text) {
    const QByteArray bytes(text);
    return QString::fromUtf8(bytes).toUtf8() == bytes;
}

// Files whose names a reader would take for tiles or snapshots but that do not decode, and
// leftovers of interrupted writes.
QStringList BrokenOrLeftover(const QString &dir) {
    const CacheCheck check = CheckImageFiles(dir);
    QStringList bad;
    for (const QString &f : check.broken)
        if (!f.endsWith("/filler"))
            bad << f;
    for (const QString &f : check.files) {
        const QString suffix = QFileInfo(f).suffix().toLower();
        if (suffix != "png" && suffix != "jpg" && !f.endsWith("/filler"))
            bad << f + " (leftover)";
    }
    return bad;
}

}  // namespace

class TestBadFiles : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    RegionFixture *region_ = nullptr;
    VoZEDIDAZ *window_ = nullptr;
    TileTestServer server_;

    QStringList mounts_;  // taken down after each case, whatever its outcome
    QString cacheRoot_;   // the window's cache while a case uses another, given back after it

    QString WorkDir() const { return dir_.path() + "/work"; }

    void StartWindow() {
        window_ = new VoZEDIDAZ;
        window_->show();
        QTest::qWait(50);  // the start-up zoom steps
    }
    void StopWindow() {
        if (!window_)
            return;
        window_->close();
        delete window_;
        window_ = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(FetcherIdle(), kSettleMs);
    }

    // Fills the cache with the tile the server sends for every cell of the window in the world.
    void FillCacheForWindow() {
        for (int i = 0; i < kWindowTiles; ++i) {
            for (int j = 0; j < kWindowTiles; ++j) {
                if (!InWorld(i, j))
                    continue;
                const QString path = TileCachePath(g_fetcher.cacheRoot, g_view.zoom,
                                                   g_view.tileX0 + i, g_view.tileY0 + j);
                QDir().mkpath(QFileInfo(path).path());
                QFile f(path);
                QVERIFY(f.open(QIODevice::WriteOnly));
                f.write(server_.Png());
            }
        }
    }

    // A tmpfs of size bytes at path (read-only when asked); false when mounts are not allowed.
    bool Mount(const QString &path, const char *options, bool readOnly) {
        if (!g_privateMounts)
            return false;
        QDir().mkpath(path);
        if (mount("tmpfs", path.toLocal8Bit().constData(), "tmpfs", readOnly ? MS_RDONLY : 0,
                  options) != 0)
            return false;
        mounts_ << path;
        return true;
    }
    void Remount(const QString &path, bool readOnly, const char *options) {
        QCOMPARE(mount(nullptr, path.toLocal8Bit().constData(), nullptr,
                       MS_REMOUNT | (readOnly ? MS_RDONLY : 0), options),
                 0);
    }
    // Fills the file system at dir until about leave bytes are free.
    void Fill(const QString &dir, qint64 leave) {
        QFile filler(dir + "/filler");
        QVERIFY(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'x');
        for (;;) {
            QStorageInfo info(dir);
            info.refresh();
            if (info.bytesAvailable() <= leave)
                break;
            if (filler.write(block) != block.size() || !filler.flush())
                break;
        }
    }

private slots:
    void initTestCase() {
        g_previousHandler = qInstallMessageHandler(RecordMessages);
        server_.SetPng(NoisyTilePng());
        QVERIFY(server_.Listen());
        qputenv("XDG_CONFIG_HOME", dir_.path().toUtf8());
        QVERIFY(QDir().mkpath(WorkDir()));
        QVERIFY(QDir::setCurrent(WorkDir()));
        {
            QSettings host(QSettings::NativeFormat, QSettings::UserScope, "Dorwick", "KVN32");
            host.setValue("KVN Directory", dir_.path() + "/host");
        }
        region_ = new RegionFixture(8, 8, "N0CALL-9", 0, 0);
        g_tileTransferTimeoutMs = 2000;
    }
    void cleanup() {
        if (!cacheRoot_.isEmpty())
            g_fetcher.cacheRoot = cacheRoot_;
        cacheRoot_.clear();
        for (const QString &m : mounts_)
            umount(m.toLocal8Bit().constData());
        mounts_.clear();
    }
    void cleanupTestCase() {
        StopWindow();
        delete region_;
        qInstallMessageHandler(g_previousHandler);
    }

    void damagedSettings_data() {
        QTest::addColumn<QByteArray>("ini");
        std::mt19937 rng(11);
        QByteArray garbage(4096, 0);
        for (char &c : garbage)
            c = char(rng());
        QTest::newRow("binary garbage") << garbage;
        QTest::newRow("negative sizes")
            << QByteArray("[General]\nWindowWidth=-5\nWindowHeight=-5\nstnWinWidth=-1\n"
                          "msgWinHeight=-100\nJPEGInterval=-1\nSplit=-7\nZoom=-3\n");
        QTest::newRow("huge numbers")
            << QByteArray("[General]\nZoom=2147483647\nWindowWidth=2147483647\n"
                          "WindowHeight=2147483647\nWindowX=-2147483648\nWindowY=2147483647\n"
                          "Lat=1e308\nLon=-1e308\nJPEGInterval=2147483647\nstnWinX=2147483647\n"
                          "stnWinWidth=2147483647\nmsgWinY=2147483647\nmsgWinHeight=2147483647\n");
        QTest::newRow("numbers beyond int")
            << QByteArray("[General]\nZoom=99999999999999999999\nWindowWidth=1e400\nLat=nan\n"
                          "Lon=inf\n");
        QTest::newRow("100 KB texts")
            << "[General]\nISFilter=" + QByteArray(100 * 1024, 'a') + "\nJPEGFileName=" +
                   QByteArray(30 * 1024, 'b') + QByteArray("\xc3\xa9", 2).repeated(20000) + "\n";
        static const char invalid[] =
            "[General]\nISFilter=\xff\xfe\xc3\x00m/50\nJPEGFileName=\xc3\nZoom=1\x00" "0\n";
        QTest::newRow("invalid UTF-8 and NUL bytes") << QByteArray(invalid, sizeof invalid - 1);
        QTest::newRow("serialized values")
            << QByteArray("[General]\nZoom=@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\xbQByteArray"
                          "\\xff\\xff\\xff\\xf0)\nLat=@Rect(1 2 3)\nWindowWidth=@Size(-5 -5)\n"
                          "ISFilter=@ByteArray(\\xff\\xff)\nJPEGInterval=@Variant(\\0\\0\\0\\x2)\n");
        QTest::newRow("one line of 1 MB") << QByteArray(1024 * 1024, '[');
        QTest::newRow("broken sections") << QByteArray("[General\n===\n[[[]]]\n=Zoom\nZoom\n");
        QTest::newRow("windows far off screen")
            << QByteArray("[General]\nWindowX=30000\nWindowY=-30000\nstnWinX=-20000\n"
                          "stnWinY=20000\nmsgWinX=32767\nmsgWinY=32767\n");
        QTest::newRow("zoom 0") << QByteArray("[General]\nZoom=0\nLat=51.5\nLon=-0.12\n");
    }
    void damagedSettings() {
        QFETCH(QByteArray, ini);
        {
            QFile f(SettingsFileName());
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(ini);
            f.write("\n[General]\nTileServer0=" + server_.Address().toLatin1() +
                    "\nTileServer1=" + server_.Address().toLatin1() + "\n");
        }
        StartWindow();
        QVERIFY(window_->isVisible());
        QVERIFY2(window_->width() > 0 && window_->height() > 0,
                 qPrintable(QString("%1 x %2").arg(window_->width()).arg(window_->height())));
        QVERIFY2(g_view.zoom >= 0 && g_view.zoom <= 29, qPrintable(QString::number(g_view.zoom)));
        QVERIFY(strlen(g_options.ISFilter) < sizeof g_options.ISFilter);
        QVERIFY(strlen(g_options.JPEGFileName) < sizeof g_options.JPEGFileName);
        QVERIFY(ValidUtf8(g_options.ISFilter));
        QVERIFY(ValidUtf8(g_options.JPEGFileName));
        // The station list and the messages window open at their stored places, or on a
        // screen where those are off every one.
        QVERIFY(QMetaObject::invokeMethod(window_, "Stations"));
        QVERIFY(QMetaObject::invokeMethod(window_, "Messages"));
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (w->isVisible())
                QVERIFY2(w->geometry().intersects(screen),
                         qPrintable(w->windowTitle() + " off the screen"));
        }

        // The map shows: with its tiles in the cache, every cell of the window shows one.
        QTRY_VERIFY_WITH_TIMEOUT(FetcherIdle(), kSettleMs);
        FillCacheForWindow();
        ComposeEverything();
        for (int tick = 0; tick < 3; ++tick)
            QVERIFY(QMetaObject::invokeMethod(window_, "MyTimer"));
        const QString problem = MapProblem();
        QVERIFY2(problem.isEmpty(), qPrintable(problem));

        // Closing writes a settings file that reads back whole.
        StopWindow();
        QSettings s(SettingsFileName(), QSettings::IniFormat);
        QCOMPARE(s.status(), QSettings::NoError);
        // What it wrote is a view the map can show: the zoom between the levels it zooms
        // between, the centre a finite latitude and longitude.
        const int zoom = s.value("Zoom").toInt();
        QVERIFY2(zoom >= kMinZoomStep && zoom <= MapView().maxZoom, qPrintable(QString::number(zoom)));
        bool latOk = false, lonOk = false;
        const double lat = s.value("Lat").toString().toDouble(&latOk);
        const double lon = s.value("Lon").toString().toDouble(&lonOk);
        QVERIFY2(latOk && std::isfinite(lat) && std::fabs(lat) < 90, qPrintable(s.value("Lat").toString()));
        QVERIFY2(lonOk && std::isfinite(lon) && std::fabs(lon) <= 180, qPrintable(s.value("Lon").toString()));
        QFile::remove(SettingsFileName());
        QVERIFY(QDir(g_fetcher.cacheRoot).removeRecursively());
    }

    // The cases below share one window on the whole world at zoom 2, sixteen tiles.
    void startSharedWindow() {
        {
            QSettings s(SettingsFileName(), QSettings::IniFormat);
            s.setValue("Zoom", 2);
            s.setValue("CreateJPEG", 0);
            s.setValue("TileServer0", server_.Address());
            s.setValue("TileServer1", server_.Address());
        }
        StartWindow();
        CentreMapOn(0, 0);
        QTRY_VERIFY_WITH_TIMEOUT(FetcherIdle() && NonePending(), kSettleMs);
        const QString problem = MapProblem();
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }

    // A cached file that is no 256 x 256 image is fetched again and replaced, and one that
    // declares a huge image is never decoded.
    void wrongTileInCacheIsFetchedAgain_data() {
        QTest::addColumn<QByteArray>("content");
        const QByteArray png = server_.Png();
        // as an older version or a crash left it
        QTest::newRow("truncated to half") << png.left(png.size() / 2);
        QTest::newRow("an image of 1 x 1") << TileTestServer::TilePng(Qt::red, 1);
        QTest::newRow("an image of 4096 x 4096") << TileTestServer::TilePng(Qt::red, 4096);
        QTest::newRow("a PNG declaring 30000 x 30000") << DeclaredGreyPng(30000);
    }
    void wrongTileInCacheIsFetchedAgain() {
        QFETCH(QByteArray, content);
        QVERIFY(window_);
        const QString path = TileCachePath(g_fetcher.cacheRoot, g_view.zoom, 1, 1);
        {
            QFile f(path);
            QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate),
                     qPrintable(path + ": " + f.errorString()));
            f.write(content);
        }
        ComposeEverything();
        QTRY_VERIFY_WITH_TIMEOUT(FetcherIdle() && NonePending(), kSettleMs);
        QVERIFY(BrokenOrLeftover(g_fetcher.cacheRoot).isEmpty());
        const QString problem = MapProblem();
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), server_.Png());
        QVERIFY2(PeakResidentBytes() < 600LL * 1024 * 1024,
                 qPrintable(QString("peak RSS %1 MB").arg(PeakResidentBytes() >> 20)));
    }

    void readOnlyCache() {
        QVERIFY(window_);
        const QString mnt = dir_.path() + "/ro-cache";
        if (!Mount(mnt, "size=8m", false))
            QSKIP("no permission to mount a tmpfs here: read-only cache not tried");
        const QString root = mnt + "/VUVERER/OSMTiles";
        QVERIFY(QDir().mkpath(root + "/02/0"));
        Remount(mnt, true, "size=8m");
        cacheRoot_ = g_fetcher.cacheRoot;
        g_fetcher.cacheRoot = root;
        g_log.clear();
        ComposeEverything();
        QTRY_VERIFY_WITH_TIMEOUT(FetcherIdle(), kSettleMs);
        QVERIFY2(!g_log.filter("Write failed").isEmpty(), qPrintable(g_log.join('\n')));
        QVERIFY(CheckImageFiles(root).files.isEmpty());
        QVERIFY(window_->isVisible());
        // Writable again: the next full recomposition completes the map.
        Remount(mnt, false, "size=8m");
        g_log.clear();
        ComposeEverything();
        QTRY_VERIFY2_WITH_TIMEOUT(FetcherIdle() && NonePending(),
                                  qPrintable(g_log.mid(g_log.size() - 20).join('\n')), kSettleMs);
        const QString problem = MapProblem();
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }

    void fullCache() {
        QVERIFY(window_);
        const QString mnt = dir_.path() + "/full-cache";
        if (!Mount(mnt, "size=4m", false))
            QSKIP("no permission to mount a tmpfs here: full cache not tried");
        const QString root = mnt + "/VUVERER/OSMTiles";
        // Room for one tile and part of the next.
        Fill(mnt, server_.Png().size() * 3 / 2);
        cacheRoot_ = g_fetcher.cacheRoot;
        g_fetcher.cacheRoot = root;
        g_log.clear();
        ComposeEverything();
        QTRY_VERIFY_WITH_TIMEOUT(FetcherIdle(), kSettleMs);
        QVERIFY2(!g_log.filter("Write failed").isEmpty(), qPrintable(g_log.join('\n')));
        const QStringList bad = BrokenOrLeftover(mnt);
        QVERIFY2(bad.isEmpty(), qPrintable(bad.join(", ")));
        QVERIFY(CheckImageFiles(root).files.size() < 16);
        // Space again: the next full recomposition completes the map.
        QVERIFY(QFile::remove(mnt + "/filler"));
        ComposeEverything();
        QTRY_VERIFY_WITH_TIMEOUT(FetcherIdle() && NonePending(), kSettleMs);
        const QString problem = MapProblem();
        QCOMPARE(CheckImageFiles(root).files.size(), 16);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }

    void snapshotPath_data() {
        QTest::addColumn<QString>("where");  // missing, readonly, full
        QTest::newRow("missing directory") << "missing";
        QTest::newRow("read-only directory") << "readonly";
        QTest::newRow("full disk") << "full";
    }
    void snapshotPath() {
        QFETCH(QString, where);
        QVERIFY(window_);
        const QString mnt = dir_.path() + "/snap-" + where;
        QString file = mnt + "/map.png";
        QByteArray old;
        if (where == "missing") {
            file = dir_.path() + "/no/such/dir/map.png";
        } else {
            if (!Mount(mnt, "size=1m", false))
                QSKIP("no permission to mount a tmpfs here");
            // A snapshot from before, which a failed write must leave as it was.
            QImage small(64, 64, QImage::Format_RGB32);
            small.fill(Qt::red);
            QVERIFY(small.save(file));
            QFile f(file);
            QVERIFY(f.open(QIODevice::ReadOnly));
            old = f.readAll();
            if (where == "readonly")
                Remount(mnt, true, "size=1m");
            else
                Fill(mnt, 0);
        }
        g_options.createJPEG = 1;
        g_options.JPEGInterval = -1;  // every tick
        CopyUtf8(g_options.JPEGFileName, file.toUtf8());
        for (int tick = 0; tick < 3; ++tick)
            QVERIFY(QMetaObject::invokeMethod(window_, "MyTimer"));
        g_options.createJPEG = 0;
        g_options.JPEGFileName[0] = 0;
        QVERIFY(window_->isVisible());
        if (where == "missing") {
            QVERIFY(!QFileInfo::exists(file));
            QVERIFY(!QFileInfo::exists(dir_.path() + "/no"));
            return;
        }
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), old);
        f.close();
        const QStringList bad = BrokenOrLeftover(mnt);
        QVERIFY2(bad.isEmpty(), qPrintable(bad.join(", ")));
    }
};

// A mount namespace of this process's own, made before any thread starts, so that the test's
// tmpfs mounts vanish with it.
static void PrivateMounts() {
    if (geteuid() != 0 || unshare(CLONE_NEWNS) != 0)
        return;
    g_privateMounts = mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

int main(int argc, char **argv) {
    PrivateMounts();
    QApplication app(argc, argv);
    TestBadFiles test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_bad_files.moc"
