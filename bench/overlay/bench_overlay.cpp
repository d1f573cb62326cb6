// bench_overlay [--stations N,N,...] [--runs N] [--full-only] [--tick-only]
//
// The station overlay and navigation of the real main window, attached to a region of N
// stations (default 1,000, 10,000 and 50,000) over a cached 8 x 8 tile window:
//   - the tick's overlay step with 5% of the stations changed, against copying the same label
//     bytes into the map (what drawing them cannot go below);
//   - the tick when a zoom has moved the tile window (recomposition and all stations redrawn
//     every tick), against copying every label drawn;
//   - a full zoom step (ZoomIn or ZoomOut: composition and all stations), against decoding
//     the same 64 tiles and copying the same labels;
//   - a drag: 60 scroll bar changes 10 to 16 ms apart with a station moved before each, timed
//     to idle, including the repaints, against decoding and copying for the tile moves among
//     them;
//   - a mouse move over the map (the hover test).
//   --full-only times only the full overlay passes, for a profile of them; --tick-only only
//   ticks with 100 stations moved (the host at 100 packets a second).
// Prints a table per size and each size's figures against the goals of a zoom step and a drag
// (10,000: zoom step under 100 ms at the most, drag under 1 s; 50,000: zoom step median under
// 200 ms, drag under 2 s; 100,000: zoom step under 300 ms); exits 1 when a step found tiles
// missing from the cache.
#include <QApplication>
#include <QCommandLineParser>
#include <QCursor>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <vector>

#include "app/options.h"
#include "app/startup.h"
#include "app/station_pass.h"
#include "app/vozedidaz.h"
#include "app/window_parts.h"
#include "host/attach_core.h"
#include "map/compose.h"
#include "map/geometry.h"
#include "map/label_image.h"
#include "map/label_overlay.h"
#include "map/map_label.h"
#include "map/map_view.h"
#include "map/navigation.h"
#include "map/overlay.h"
#include "map/tile_fetcher.h"
#include "tests/support/region_fixture.h"

namespace {

constexpr double kCentreLat = 51.5, kCentreLon = -0.12;
constexpr int kZoom = 10;

struct Row {
    QString step;
    std::vector<double> ms;
    std::vector<double> limitMs;  // empty: no limit for this step
    QString note;
};

double Median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double Elapsed(const std::function<void()> &body) {
    QElapsedTimer t;
    t.start();
    body();
    return t.nsecsElapsed() / 1e6;
}

// A tile with roads, blocks and a name on it, so that it decodes like a map tile.
QImage MakeTile(int x, int y, int zoom) {
    QImage tile(256, 256, QImage::Format_RGB32);
    tile.fill(QColor(242, 239, 233));
    QPainter p(&tile);
    p.setRenderHint(QPainter::Antialiasing);
    QRandomGenerator rng(uint32_t(x * 7919 + y * 104729 + zoom));
    for (int i = 0; i < 12; ++i) {
        p.setBrush(QColor(200 + rng.bounded(40), 200 + rng.bounded(40), 190 + rng.bounded(40)));
        p.setPen(Qt::NoPen);
        p.drawRect(rng.bounded(256), rng.bounded(256), 10 + rng.bounded(60), 10 + rng.bounded(60));
    }
    for (int i = 0; i < 10; ++i) {
        p.setPen(QPen(QColor(255, 255, 255), 2 + rng.bounded(5)));
        p.drawLine(rng.bounded(256), rng.bounded(256), rng.bounded(256), rng.bounded(256));
    }
    p.setPen(Qt::darkGray);
    p.drawText(20 + rng.bounded(150), 20 + rng.bounded(220), QString("Street %1").arg(x + y));
    return tile;
}

// Writes the tiles of columns x0.. and rows y0.. at zoom that the cache lacks.
void FillTiles(int zoom, int x0, int y0, int columns, int rows) {
    const long long n = 1LL << zoom;
    for (int x = x0; x < x0 + columns; ++x)
        for (int y = y0; y < y0 + rows; ++y) {
            if (x < 0 || y < 0 || x >= n || y >= n)
                continue;
            const QString path = TileCachePath(g_fetcher.cacheRoot, zoom, x, y);
            if (QFile::exists(path))
                continue;
            QDir().mkpath(QFileInfo(path).path());
            MakeTile(x, y, zoom).save(path, "png");
        }
}

// The same for the current window.
void FillWindowTiles() {
    FillTiles(g_view.zoom, g_view.tileX0, g_view.tileY0, kWindowTiles, kWindowTiles);
}

// Voids the queued downloads of tiles that were missing before the cache was filled, so that
// no tick of the bench starts them.
void DropQueuedTiles() {
    for (TileRequest *r = g_fetcher.head; r; r = r->next)
        r->zoom = 0;
}

int PendingCells() {
    int n = 0;
    for (const auto &column : g_view.tilePending)
        for (bool pending : column)
            n += pending;
    return n;
}

// The window's cached tiles, as composition reads them.
QStringList WindowTileFiles() {
    QStringList files;
    const long long n = 1LL << g_view.zoom;
    for (int i = 0; i < kWindowTiles; ++i)
        for (int j = 0; j < kWindowTiles; ++j) {
            const int x = g_view.tileX0 + i, y = g_view.tileY0 + j;
            if (x >= 0 && y >= 0 && x < n && y < n)
                files << TileCachePath(g_fetcher.cacheRoot, g_view.zoom, x, y);
        }
    return files;
}

double DecodeTiles(const QStringList &files) {
    return Elapsed([&] {
        QImage image;
        for (const QString &f : files)
            QImageReader(f, "png").read(&image);
    });
}

// Copies the label bytes of these stations into a map-sized image at their positions.
double CopyLabels(const std::vector<StationRecord *> &stations, QImage &target) {
    std::vector<std::pair<const QImage *, QPoint>> labels;
    for (StationRecord *s : stations) {
        const QImage *label = g_labels.Find(s->labelImage);
        if (!label || s->mapX < 12 || s->mapY < 12 || s->mapX > 2012 || s->mapY > 2012)
            continue;
        labels.push_back({label, QPoint(s->mapX, s->mapY)});
    }
    return Elapsed([&] {
        for (const auto &l : labels) {
            const int width = std::min(kLabelWidth, kMapImageSize - l.second.x());
            const int height = std::min(kLabelHeight, kMapImageSize - l.second.y());
            for (int y = 0; y < height; ++y)
                memcpy(target.scanLine(l.second.y() + y) + l.second.x() * 4,
                       l.first->constScanLine(y), size_t(width) * 4);
        }
    });
}

std::vector<StationRecord *> AllStations() {
    std::vector<StationRecord *> all;
    WalkStations(g_region, [&](StationRecord *s) {
        all.push_back(s);
        return true;
    });
    return all;
}

// A sheet whose cells all differ.
SymbolSheetData BenchSheet() {
    QImage image(21 * 16, 21 * 6, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(x * 3 % 256, y * 5 % 256, (x ^ y) % 256));
    return SymbolSheetFromImage(image);
}

// n stations spread over the tile window at zoom 10 around the centre: most fixed, with the
// track of a day of beacons at one place, a fifth mobile with a wandering track.
void AddStations(RegionWriter &w, int n, int32_t now) {
    QRandomGenerator rng(12345);
    const double lon0 = TileXToLon(LonToTileX(kCentreLon, kZoom) - 4 + 0.1, kZoom);
    const double lon1 = TileXToLon(LonToTileX(kCentreLon, kZoom) + 4 - 0.1, kZoom);
    const double lat0 = TileYToLat(LatToTileY(kCentreLat, kZoom) - 4 + 0.1, kZoom);
    const double lat1 = TileYToLat(LatToTileY(kCentreLat, kZoom) + 4 - 0.1, kZoom);
    for (int i = 0; i < n; ++i) {
        char call[12];
        snprintf(call, sizeof call, "B%06d", i);
        StationRecord *s = w.AddStation(call);
        if (!s)
            break;
        s->symbolRow = int(rng.bounded(6));
        s->symbolColumn = int(rng.bounded(16));
        s->overlayChar = i % 10 == 0 ? 'D' : 0;
        double lat = lat1 + (lat0 - lat1) * rng.generateDouble();
        double lon = lon0 + (lon1 - lon0) * rng.generateDouble();
        const bool mobile = i % 5 == 0;
        const int points = mobile ? 30 : 12;
        for (int k = 0; k < points; ++k) {
            if (mobile) {
                lat += (rng.generateDouble() - 0.5) * 0.01;
                lon += (rng.generateDouble() - 0.5) * 0.01;
            }
            w.MoveStation(s, lat, lon, now - (points - k) * 600);
        }
    }
}

void PrintRows(const std::vector<Row> &rows) {
    std::printf("%-52s %5s %10s %9s %9s %10s  %s\n", "step", "runs", "median ms", "min ms",
                "max ms", "limit ms", "");
    for (const Row &r : rows) {
        std::vector<double> sorted = r.ms;
        std::sort(sorted.begin(), sorted.end());
        const QString limit =
            r.limitMs.empty() ? QString("-") : QString::number(Median(r.limitMs), 'f', 2);
        std::printf("%-52s %5d %10.2f %9.2f %9.2f %10s  %s\n", qPrintable(r.step),
                    int(sorted.size()), Median(sorted), sorted.front(), sorted.back(),
                    qPrintable(limit), qPrintable(r.note));
    }
}

struct SizeResult {
    int stations;
    double zoomMs, zoomMaxMs, scrollBurstMs;
};

bool RunSize(int n, int runs, const QString &cacheRoot, SizeResult *out, bool fullOnly,
             bool tickOnly) {
    bool ok = true;
    RegionFixture region(n, 0, "N0CALL-9", kCentreLat, kCentreLon);
    g_view = MapView();
    g_view.zoom = kZoom;
    g_view.centreLat = kCentreLat;
    g_view.centreLon = kCentreLon;
    std::unique_ptr<VoZEDIDAZ> window(new VoZEDIDAZ);
    window->show();
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 300)
        QCoreApplication::processEvents();
    // Only what the bench calls runs: no tick, no downloads.
    for (QTimer *t : window->findChildren<QTimer *>())
        t->stop();
    window->setGeometry(50, 50, 1000, 800);
    QCoreApplication::processEvents();
    g_fetcher.cacheRoot = cacheRoot;
    SymbolSheet = BenchSheet();
    g_options.createJPEG = 0;
    g_view.zoom = kZoom;
    SetViewOrigin(g_view, kCentreLat, kCentreLon);
    FillWindowTiles();

    const int32_t now = int32_t(time(nullptr));
    AddStations(region.writer(), n, now);
    // The region in large pages where the host filled it, as the program asks within a minute.
    for (size_t at = 0; RegionLargePagesStep(&at);) {
    }
    const std::vector<StationRecord *> all = AllStations();
    // The cursor rests over the middle of the map, as it does while zooming with the wheel.
    const QPoint topLeft = window->geometry().topLeft();
    QCursor::setPos(topLeft + QPoint(6 + 490, 40 + 370));

    std::vector<Row> rows;
    QImage copyTarget(kMapImageSize, kMapImageSize, QImage::Format_RGB32);
    copyTarget.fill(Qt::white);
    CentreMapOn(kCentreLat, kCentreLon);  // builds the tiles' picture
    ClearLabelImages();
    rows.push_back({"first full draw, every label built",
                    {Elapsed([] { RedrawStations(true); })},
                    {},
                    QString("%1 labels").arg(g_labels.size())});
    const int inside =
        int(std::count_if(all.begin(), all.end(), [](StationRecord *s) { return s->mapX >= 0; }));
    if (tickOnly) {
        // The tick as the host at 100 packets a second leaves it: 100 stations moved.
        Row tick{"tick overlay step, 100 changed", {}, {}, {}};
        Row repaint{"  of it the repaint of the damage", {}, {}, {}};
        QRandomGenerator rng(778);
        for (int r = 0; r < runs; ++r) {
            for (int k = 0; k < 100; ++k) {
                StationRecord *s = all[rng.bounded(int(all.size()))];
                region.writer().MoveStation(s, s->latitude + 0.0005, s->longitude + 0.0005,
                                            now + r + 1);
            }
            tick.ms.push_back(Elapsed([] { RedrawStations(false); }));
            repaint.ms.push_back(LastRedraw().repaintMicros / 1000.0);
        }
        PrintRows({tick, repaint});
        window.reset();
        g_parts = WindowParts();
        return ok;
    }

    // The parts of a step: composition alone, a full overlay pass, and a full pass that finds
    // nothing changed since the last one (a scroll bar change away from the ends).
    Row compose{"  ComposeMap(false) alone", {}, {}, {}};
    Row full{"  RedrawStations(true), labels built", {}, {}, {}};
    Row reuse{"  RedrawStations(true), nothing changed", {}, {}, {}};
    for (int r = 0; r < runs; ++r) {
        if (!fullOnly) {
            compose.ms.push_back(Elapsed([] { ComposeMap(false); }));
            compose.limitMs.push_back(DecodeTiles(WindowTileFiles()));
        }
        ForgetOverlayPass();
        full.ms.push_back(Elapsed([] { RedrawStations(true); }));
        if (fullOnly)
            continue;
        full.limitMs.push_back(CopyLabels(all, copyTarget));
        reuse.ms.push_back(Elapsed([] { RedrawStations(true); }));
    }
    rows.push_back(compose);
    rows.push_back(full);
    rows.push_back(reuse);
    if (fullOnly) {
        PrintRows({full});
        window.reset();
        g_parts = WindowParts();
        return ok;
    }

    // The tick's overlay step: 5% of the stations moved by the host.
    Row tick{"tick overlay step, 5% changed", {}, {}, {}};
    QRandomGenerator rng(777);
    const int changedPerTick = std::max(1, n / 20);
    for (int r = 0; r < runs; ++r) {
        std::vector<StationRecord *> changed;
        for (int k = 0; k < changedPerTick; ++k) {
            StationRecord *s = all[rng.bounded(int(all.size()))];
            region.writer().MoveStation(s, s->latitude + 0.0005, s->longitude + 0.0005,
                                        now + r + 1);
            changed.push_back(s);
        }
        tick.ms.push_back(Elapsed([] { RedrawStations(false); }));
        tick.limitMs.push_back(CopyLabels(changed, copyTarget));
    }
    tick.note = QString("%1 stations per tick").arg(changedPerTick);
    rows.push_back(tick);

    // Zoom steps, in and out around the point under the cursor. The first rounds fill the
    // cache for the windows they reach; the timed ones must find every tile.
    auto zoomStep = [&](bool in) {
        QMetaObject::invokeMethod(window.get(), in ? "ZoomIn" : "ZoomOut");
    };
    for (int warm = 0; warm < 3; ++warm) {
        zoomStep(true);
        FillWindowTiles();
        zoomStep(false);
        FillWindowTiles();
    }
    Row zoom{"zoom step (ZoomIn / ZoomOut), all stations", {}, {}, {}};
    int missing = 0;
    for (int r = 0; r < runs; ++r) {
        const bool in = r % 2 == 0;
        zoom.ms.push_back(Elapsed([&] { zoomStep(in); }));
        missing += PendingCells();
        QImage target(kMapImageSize, kMapImageSize, QImage::Format_RGB32);
        zoom.limitMs.push_back(DecodeTiles(WindowTileFiles()) + CopyLabels(all, target));
    }
    if (runs % 2)
        zoomStep(false);
    zoom.note = QString("at zoom %1/%2").arg(kZoom).arg(kZoom + 1);
    if (missing) {
        zoom.note += QString(", %1 cells missing").arg(missing);
        ok = false;
    }
    rows.push_back(zoom);

    // The tick once a zoom step has moved the tile window: it recomposes and redraws every
    // station on every tick.
    Row shifted{"tick after the window moved (shiftRecompose)", {}, {}, {}};
    DropQueuedTiles();
    g_view.shiftRecompose = true;
    for (int r = 0; r < runs; ++r) {
        std::vector<StationRecord *> changed;
        for (int k = 0; k < changedPerTick; ++k) {
            StationRecord *s = all[rng.bounded(int(all.size()))];
            region.writer().MoveStation(s, s->latitude, s->longitude + 0.0002, now + 100 + r);
        }
        shifted.ms.push_back(Elapsed([&] { QMetaObject::invokeMethod(window.get(), "MyTimer"); }));
        QImage target(kMapImageSize, kMapImageSize, QImage::Format_RGB32);
        shifted.limitMs.push_back(CopyLabels(all, target));
    }
    g_view.shiftRecompose = false;
    shifted.note = QString("%1 changed per tick").arg(changedPerTick);
    rows.push_back(shifted);

    // A drag: 60 scroll bar changes of 25 pixels, east and south by turns, one every 10 to 16
    // ms as a hand makes them, with a station moved before each (the host sends about 1.3
    // packets in that time at 100 a second), each change's work and repaint done before the
    // next is due; timed from the first change until the last one's work is done (the changes
    // alone span about 780 ms). The tiles of every window the drag reaches are cached first.
    Row burst{"60 scroll changes 10-16 ms apart, to idle", {}, {}, {}};
    CentreMapOn(kCentreLat, kCentreLon);
    FillTiles(kZoom, g_view.tileX0, g_view.tileY0, kWindowTiles + 5, kWindowTiles + 5);
    int tileMoves = 0;
    missing = 0;
    for (int r = 0; r < std::max(1, runs / 4); ++r) {
        CentreMapOn(kCentreLat, kCentreLon);
        QCoreApplication::processEvents();
        int moved = 0;
        QElapsedTimer drag;
        drag.start();
        double due = 0;
        for (int i = 0; i < 60; ++i) {
            while (drag.nsecsElapsed() / 1e6 < due)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            due += 10 + rng.bounded(7);
            StationRecord *s = all[rng.bounded(int(all.size()))];
            region.writer().MoveStation(s, s->latitude, s->longitude + 0.0003, now + 200 + i);
            QScrollBar *bar = i % 2 ? VerticalBar() : HorizontalBar();
            const QPoint tile(g_view.tileX0, g_view.tileY0);
            bar->setValue(bar->value() + 25);
            QCoreApplication::processEvents();
            moved += QPoint(g_view.tileX0, g_view.tileY0) != tile;
        }
        const double ms = drag.nsecsElapsed() / 1e6;
        missing += PendingCells();
        QImage target(kMapImageSize, kMapImageSize, QImage::Format_RGB32);
        double limit = 0;
        for (int m = 0; m < moved; ++m)
            limit += DecodeTiles(WindowTileFiles()) + CopyLabels(all, target);
        burst.ms.push_back(ms);
        burst.limitMs.push_back(limit);
        tileMoves = moved;
    }
    burst.note = QString("%1 tile moves among them").arg(tileMoves);
    if (missing) {
        burst.note += QString(", %1 cells missing").arg(missing);
        ok = false;
    }
    rows.push_back(burst);

    Row hover{"mouse move over the map (hover test)", {}, {}, {}};
    for (int r = 0; r < runs; ++r) {
        QMouseEvent move(QEvent::MouseMove, QPointF(700 + r, 600), QPointF(900, 700), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        hover.ms.push_back(Elapsed([&] { QCoreApplication::sendEvent(g_parts.mapLabel, &move); }));
    }
    rows.push_back(hover);

    std::printf(
        "\nbench_overlay: %d stations, %d inside the tile window at zoom %d, view 1000 x 800\n", n,
        inside, kZoom);
    PrintRows(rows);
    out->stations = n;
    out->zoomMs = Median(zoom.ms);
    out->zoomMaxMs = *std::max_element(zoom.ms.begin(), zoom.ms.end());
    out->scrollBurstMs = burst.ms.empty() ? 0 : Median(burst.ms);
    window.reset();
    g_parts = WindowParts();
    return ok;
}

}  // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir dir;
    // The window reads its host directory and settings file; keep both in the bench's own.
    qputenv("XDG_CONFIG_HOME", dir.filePath("config").toUtf8());
    QDir::setCurrent(dir.path());
    QApplication app(argc, argv);
    QCommandLineParser cli;
    cli.addOption({"stations", "Station counts, comma-separated.", "N,...", "1000,10000,50000"});
    cli.addOption({"runs", "Timed runs of each step.", "N", "20"});
    cli.addOption({"full-only", "Only the full overlay passes (for a profile of them)."});
    cli.addOption({"tick-only", "Only ticks with 100 stations changed (for a profile of them)."});
    cli.process(app);
    const int runs = std::max(1, cli.value("runs").toInt());
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
        if (type != QtDebugMsg && type != QtWarningMsg)
            std::fprintf(stderr, "%s\n", qPrintable(text));
    });
    const QString cacheRoot = dir.filePath("VUVERER/OSMTiles");
    bool ok = true;
    std::vector<SizeResult> results;
    for (const QString &count : cli.value("stations").split(',', Qt::SkipEmptyParts)) {
        SizeResult r{};
        ok = RunSize(std::max(1, count.toInt()), runs, cacheRoot, &r, cli.isSet("full-only"),
                     cli.isSet("tick-only")) && ok;
        results.push_back(r);
    }
    // The goals of a real window with the host sending (bench_fullscale --window judges those);
    // here the same steps offscreen, without the host's tick.
    std::printf("\n");
    const auto verdict = [](double ms, double goal) { return ms < goal ? "met" : "NOT met"; };
    for (const SizeResult &r : results) {
        if (r.stations == 10000)
            std::printf("at 10,000: zoom step max %.1f ms (goal 100): %s; 60 scroll changes %.1f ms "
                        "(goal 1000): %s\n",
                        r.zoomMaxMs, verdict(r.zoomMaxMs, 100), r.scrollBurstMs,
                        verdict(r.scrollBurstMs, 1000));
        if (r.stations == 50000)
            std::printf("at 50,000: zoom step median %.1f ms (goal 200): %s; 60 scroll changes "
                        "%.1f ms (goal 2000): %s\n",
                        r.zoomMs, verdict(r.zoomMs, 200), r.scrollBurstMs,
                        verdict(r.scrollBurstMs, 2000));
        if (r.stations == 100000)
            std::printf("at 100,000: zoom step max %.1f ms (goal 300): %s\n", r.zoomMaxMs,
                        verdict(r.zoomMaxMs, 300));
    }
    return ok ? 0 : 1;
}
