// bench_compose [--runs N] [--own-server] [--tileserver PATH] [--data DIR]
//
// Times a full ComposeMap(false) of 64 cached tiles with no tile decoded in memory against
// decoding the same 64 files alone, cold (what such a composition cannot go below), and the
// same composition with every tile already decoded in memory (a repeat: no decode at all); and
// the time to fill an empty cache of 64 tiles from a local tile server: vozedidaz-tileserver
// with the map data given (--data, else VZ_MAPDATA) when built, else a built-in server of one
// fixed PNG. Prints a table; exits 1 when a fill or a composition left tiles missing.
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "app/window_parts.h"
#include "map/compose.h"
#include "map/map_view.h"
#include "map/tile_fetcher.h"
#include "tests/map/map_fixture.h"
#include "tests/map/tile_test_server.h"

#ifndef VZ_TILESERVER
#define VZ_TILESERVER ""
#endif

// The window the bench composes: zoom 5 over Europe, all 64 cells inside the world.
constexpr int kZoom = 5, kTileX0 = 12, kTileY0 = 6;

struct Stats {
    const char *step;
    int runs = 0;
    double median = 0, min = 0, max = 0;
};

static Stats Measure(const char *step, int runs, const std::function<void()> &body) {
    std::vector<double> ms;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer timer;
        timer.start();
        body();
        ms.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    return {step, runs, ms[ms.size() / 2], ms.front(), ms.back()};
}

static void PlaceWindow() {
    g_view.zoom = kZoom;
    g_view.tileX0 = kTileX0;
    g_view.tileY0 = kTileY0;
}

static int CachedTiles(const QString &root) {
    int n = 0;
    for (int i = 0; i < kWindowTiles; ++i)
        for (int j = 0; j < kWindowTiles; ++j)
            n += QFileInfo(TileCachePath(root, kZoom, kTileX0 + i, kTileY0 + j)).isFile();
    return n;
}

static int PendingCells() {
    int n = 0;
    for (const auto &column : g_view.tilePending)
        for (bool pending : column)
            n += pending;
    return n;
}

// Queues the window's 64 tiles through a full composition of an empty cache, then lets the
// fetcher run until the queue is empty and nothing is in flight. Returns the tiles stored.
static int FillCache(MapFixture &fixture) {
    PlaceWindow();
    ComposeMap(false);
    PumpTiles(-1);
    QTimer wake;  // so that the wait below always returns to check
    wake.start(50);
    QElapsedTimer guard;
    guard.start();
    while ((g_fetcher.inFlight > 0 || g_fetcher.queuedTiles > 0) && guard.elapsed() < 120000) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (g_fetcher.inFlight == 0)
            PumpTiles(-1);  // what the tick would do
    }
    return CachedTiles(fixture.CacheRoot());
}

// Starts the tile server on a free port; its address, or empty when it did not come up.
static QString StartTileServer(QProcess &process, const QString &program, const QString &data) {
    process.setProgram(program);
    process.setArguments({"--port", "0", "--data", data});
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start();
    if (!process.waitForStarted(10000))
        return QString();
    QByteArray err;
    const QRegularExpression listening("listening on (127\\.0\\.0\\.1:\\d+)");
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 120000 && process.state() == QProcess::Running) {
        process.waitForReadyRead(1000);
        err += process.readAllStandardError();
        const QRegularExpressionMatch m = listening.match(QString::fromUtf8(err));
        if (m.hasMatch())
            return m.captured(1);
    }
    std::fprintf(stderr, "bench_compose: tile server did not start: %s\n", err.constData());
    process.kill();
    process.waitForFinished();
    return QString();
}

static void PrintRow(const Stats &s) {
    std::printf("%-56s %5d %10.2f %9.2f %9.2f\n", s.step, s.runs, s.median, s.min, s.max);
}

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser cli;
    cli.addOption({"runs", "Timed runs of each composition step.", "N", "30"});
    cli.addOption({"own-server", "Serve a fixed PNG from a built-in server."});
    cli.addOption({"tileserver", "The tile server program.", "PATH", VZ_TILESERVER});
    const QString mapData = qEnvironmentVariableIsEmpty("VZ_MAPDATA")
                                ? QDir::homePath() + "/.cache/vozedidaz/mapdata"
                                : qEnvironmentVariable("VZ_MAPDATA");
    cli.addOption({"data", "The map data the tile server renders from.", "DIR", mapData});
    cli.process(app);
    const int runs = std::max(1, cli.value("runs").toInt());
    // The fetcher's lines are not the bench's output.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
        if (type != QtDebugMsg)
            std::fprintf(stderr, "%s\n", qPrintable(text));
    });

    QProcess serverProcess;
    TileTestServer ownServer;
    QString address, source;
    const QString program = cli.value("tileserver");
    if (!cli.isSet("own-server") && !program.isEmpty() && QFileInfo(program).isExecutable()) {
        address = StartTileServer(serverProcess, program, cli.value("data"));
        source = "vozedidaz-tileserver, map data " + cli.value("data");
    }
    if (address.isEmpty()) {
        if (!ownServer.Listen())
            return 1;
        address = ownServer.Address();
        source = "built-in server, one fixed PNG";
    }

    bool ok = true;
    std::vector<Stats> rows;
    const int fills = std::max(1, std::min(runs, 5));
    std::vector<double> fillMs;
    // Each fill gets an empty cache; the last one stays for the composition runs. One fixture
    // at a time: it owns the program-wide window parts while it lives.
    std::unique_ptr<MapFixture> cached;
    for (int f = 0; f < fills; ++f) {
        cached.reset();
        cached = std::make_unique<MapFixture>();
        MakePlaceholderTiles();
        g_fetcher.servers[0] = g_fetcher.servers[1] = address;
        QElapsedTimer timer;
        timer.start();
        const int stored = FillCache(*cached);
        fillMs.push_back(timer.nsecsElapsed() / 1e6);
        if (stored != 64) {
            std::fprintf(stderr, "bench_compose: fill %d stored %d of 64 tiles\n", f + 1, stored);
            ok = false;
        }
    }
    rows.push_back({"fill empty cache, first (server cold)", 1, fillMs[0], fillMs[0], fillMs[0]});
    if (fills > 1) {
        std::vector<double> warm(fillMs.begin() + 1, fillMs.end());
        std::sort(warm.begin(), warm.end());
        rows.push_back({"fill empty cache, later (server warm)", int(warm.size()),
                        warm[warm.size() / 2], warm.front(), warm.back()});
    }

    // All 64 tiles are cached now: a composition as after a zoom to tiles not in memory
    // (each decoded from its file), and a repeat with every tile already decoded.
    PlaceWindow();
    rows.insert(rows.begin(), Measure("ComposeMap(false), no tile in memory", runs, [] {
                    ForgetDecodedTiles();
                    ComposeMap(false);
                }));
    ComposeMap(false);
    rows.insert(rows.begin() + 1, Measure("ComposeMap(false), 64 tiles decoded in memory", runs,
                                          [] { ComposeMap(false); }));
    if (PendingCells() != 0 || g_fetcher.queuedTiles != 0) {
        std::fprintf(stderr, "bench_compose: composition found tiles missing\n");
        ok = false;
    }
    QStringList files;
    for (int i = 0; i < kWindowTiles; ++i)
        for (int j = 0; j < kWindowTiles; ++j)
            files.append(TileCachePath(g_fetcher.cacheRoot, kZoom, kTileX0 + i, kTileY0 + j));
    rows.insert(rows.begin() + 2, Measure("cold decode of the 64 files (floor, no tile in memory)", runs, [&] {
                    QImage image;
                    for (const QString &file : files)
                        QImageReader(file, "png").read(&image);
                }));
    rows.insert(rows.begin() + 3,
                Measure("QPixmap::load + drawPixmap, 64 files (reference)", runs, [&] {
                    QPixmap scratch;
                    QPainter painter(g_parts.mapImage);
                    int k = 0;
                    for (const QString &file : files) {
                        scratch.load(file);
                        painter.drawPixmap((k / 8) * kTileSize, (k % 8) * kTileSize, scratch);
                        ++k;
                    }
                }));

    std::printf("bench_compose: 64 tiles at zoom %d from %s (%s)\n", kZoom, qPrintable(source),
                qPrintable(address));
    std::printf("%-56s %5s %10s %9s %9s\n", "step", "runs", "median ms", "min ms", "max ms");
    for (const Stats &s : rows)
        PrintRow(s);

    cached.reset();
    if (serverProcess.state() != QProcess::NotRunning) {
        serverProcess.terminate();
        if (!serverProcess.waitForFinished(5000))
            serverProcess.kill();
        serverProcess.waitForFinished();
    }
    return ok ? 0 : 1;
}
