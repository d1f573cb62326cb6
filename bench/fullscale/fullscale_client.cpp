// fullscale_client [--zooms N] [--scroll N] [--rate R] [--timeout S]
//
// The client's main window, built as the program builds it, run in the working directory
// (settings file there) against a running kvn32-host, with the same environment hooks
// (VZ_OPEN_WINDOWS, VZ_TICK_LOG). bench_fullscale runs it after the real program to time what
// needs a hand inside the process:
//   - zoom steps (ZoomIn, ZoomOut) on a warm cache, the slot alone and with the repaint that
//     follows, beside decoding the new window's tiles and copying the labels drawn; then the
//     same steps with no tile kept decoded in memory;
//   - a drag: scroll bar changes 10 to 16 ms apart with the event loop running between them,
//     timed per change and from the first change to the last one's work done, beside decoding
//     and copying for the tile moves among them;
//   - the floors of the tick's steps: copying R labels (the changed stations of a tick at R
//     packets a second), walking every record, decoding the 64 tiles of a full map.
// Prints "result KEY=VALUE ..." lines for bench_fullscale; exits 1 when the map never filled.
#include <QApplication>
#include <QCommandLineParser>
#include <QCursor>
#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "app/station_pass.h"
#include "app/vozedidaz.h"
#include "app/window_parts.h"
#include "host/attach.h"
#include "host/region.h"
#include "map/compose.h"
#include "map/label_image.h"
#include "map/label_overlay.h"
#include "map/map_view.h"
#include "map/overlay.h"
#include "map/snapshot.h"
#include "map/tile_fetcher.h"
#include "messages/messages.h"
#include "stations/station_list.h"

namespace {

double Elapsed(const std::function<void()> &body) {
    QElapsedTimer t;
    t.start();
    body();
    return t.nsecsElapsed() / 1e6;
}

int PendingCells() {
    int n = 0;
    for (const auto &column : g_view.tilePending)
        for (bool pending : column) n += pending;
    return n;
}

bool MapFull() {
    return PendingCells() == 0 && g_fetcher.inFlight == 0 && g_fetcher.head == nullptr;
}

// Runs the event loop for ms milliseconds.
void Pump(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::usleep(1000);
    }
}

// Runs the event loop until the map is full (and one tick more, so that the cells that came
// last are composed), or timeoutMs passed. Returns whether it filled.
bool WaitFull(int timeoutMs) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        Pump(50);
        if (MapFull() && !g_view.tilesArrived) return true;
    }
    return false;
}

// Delivers what a step posted (layout, repaints) as the event loop would right after it.
void Settle() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

QStringList WindowTileFiles() {
    QStringList files;
    const long long n = 1LL << g_view.zoom;
    for (int i = 0; i < kWindowTiles; ++i)
        for (int j = 0; j < kWindowTiles; ++j) {
            const long long x = (long long)g_view.tileX0 + i, y = (long long)g_view.tileY0 + j;
            if (x >= 0 && y >= 0 && x < n && y < n)
                files << TileCachePath(g_fetcher.cacheRoot, g_view.zoom, int(x), int(y));
        }
    return files;
}

double DecodeTiles(const QStringList &files) {
    return Elapsed([&] {
        QImage image;
        for (const QString &f : files) QImageReader(f, "png").read(&image);
    });
}

struct PlacedLabel {
    QImage image;  // a copy of its own, laid out as the label images are
    QPoint at;
};

// The labels a full pass draws now: stations with a label inside the drawing margins.
std::vector<PlacedLabel> DrawnLabels() {
    std::vector<PlacedLabel> labels;
    WalkStations(g_region, [&](StationRecord *s) {
        const QImage *label = g_labels.Find(s->labelImage);
        if (label && s->mapX >= 12 && s->mapY >= 12 && s->mapX <= kMapImageSize - 36 &&
            s->mapY <= kMapImageSize - 36)
            labels.push_back({label->copy(), QPoint(s->mapX, s->mapY)});
        return true;
    });
    return labels;
}

// Copies the label bytes into a map-sized image at their positions.
double CopyLabels(const std::vector<PlacedLabel> &labels, QImage &target) {
    return Elapsed([&] {
        for (const PlacedLabel &l : labels)
            for (int y = 0; y < kLabelHeight; ++y)
                memcpy(target.scanLine(l.at.y() + y) + l.at.x() * 4, l.image.constScanLine(y),
                       size_t(kLabelWidth) * 4);
    });
}

// Reads what a station list refresh must read of every record: the shown fields.
double WalkRecords(int *count) {
    volatile uint64_t sink = 0;
    const double ms = Elapsed([&] {
        uint64_t h = 0;
        *count = WalkStations(g_region, [&](StationRecord *s) {
            char call[sizeof s->callsign];
            memcpy(call, s->callsign, sizeof call);
            double lat = s->latitude, lon = s->longitude;
            uint64_t a, b;
            memcpy(&a, &lat, sizeof a);
            memcpy(&b, &lon, sizeof b);
            h += a ^ b ^ uint32_t(s->lastHeard) ^ uint8_t(call[0]) ^
                 strnlen(s->lastMessage, sizeof s->lastMessage);
            return true;
        });
        sink = h;
    });
    (void)sink;
    return ms;
}

QString Join(const std::vector<double> &v) {
    QStringList parts;
    for (double d : v) parts << QString::number(d, 'f', 3);
    return parts.join(',');
}

void Result(const QString &text) {
    printf("result %s\n", text.toUtf8().constData());
    fflush(stdout);
}

}  // namespace

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    QFont font = app.font();
    font.setPixelSize(11);
    app.setFont(font);

    QCommandLineParser parser;
    parser.addOption({"zooms", "Zoom in and out pairs to time.", "N", "5"});
    parser.addOption({"scroll", "Scroll bar changes in a burst.", "N", "60"});
    parser.addOption({"rate", "Packets a second of the host (labels changed per tick).", "R", "100"});
    parser.addOption({"timeout", "Seconds to wait for a full map.", "S", "120"});
    parser.process(app);
    const int zooms = parser.value("zooms").toInt();
    const int scrollChanges = parser.value("scroll").toInt();
    const int rate = parser.value("rate").toInt();
    const int timeoutMs = parser.value("timeout").toInt() * 1000;

    VoZEDIDAZ window;
    window.show();
    const QRect g = window.geometry();
    QCursor::setPos(g.x() + g.width() / 2, g.y() + g.height() / 2);
    if (!WaitFull(timeoutMs)) {
        fprintf(stderr, "fullscale_client: the map did not fill\n");
        return 1;
    }

    // Floors of the tick's steps.
    {
        const QStringList files = WindowTileFiles();
        DecodeTiles(files);  // the files into the page cache, as the warm cache has them
        std::vector<double> decode;
        for (int i = 0; i < 5; ++i) decode.push_back(DecodeTiles(files));
        std::sort(decode.begin(), decode.end());
        const std::vector<PlacedLabel> labels = DrawnLabels();
        QImage target(kMapImageSize, kMapImageSize, QImage::Format_RGB32);
        std::vector<PlacedLabel> some(labels.begin(),
                                      labels.begin() + std::min<size_t>(labels.size(), rate));
        int records = 0;
        const double walk = WalkRecords(&records);
        Result(QString("decode_ms=%1 tiles=%2 labels_drawn=%3 copy_all_ms=%4 copy_rate_ms=%5 "
                       "walk_ms=%6 records=%7 label_table=%8")
                   .arg(decode[decode.size() / 2], 0, 'f', 3)
                   .arg(files.size())
                   .arg(labels.size())
                   .arg(CopyLabels(labels, target), 0, 'f', 3)
                   .arg(CopyLabels(some, target), 0, 'f', 3)
                   .arg(walk, 0, 'f', 3)
                   .arg(records)
                   .arg(g_labels.size()));
    }

    // What a zoom step is made of, each part on its own at the current state, median of 5.
    {
        const auto median = [](const std::function<void()> &body) {
            std::vector<double> ms;
            for (int i = 0; i < 5; ++i) {
                Pump(100);
                ms.push_back(Elapsed(body));
            }
            std::sort(ms.begin(), ms.end());
            return ms[ms.size() / 2];
        };
        const double compose = median([] {
            ReleaseMapImageCopies();
            ComposeMap(false);
        });
        const double table = median([] { RefreshStationTable(); });
        const double redraw = median([] {
            ForgetOverlayPass();
            RedrawStations(true);
        });
        const double messages = median([] {
            if (SharedRegionHeader *h = RegionHeader(g_region)) h->messagesChanged = 1;
            RefreshMessageTables();
        });
        QTemporaryDir dir;
        const QRect rect(g_view.scrollX, g_view.scrollY, g_view.viewWidth, g_view.viewHeight);
        const double snapshot = median([&] {
            WriteSnapshot(*g_parts.mapImage, rect.intersected(g_parts.mapImage->rect()),
                          dir.filePath("s.jpg"));
        });
        Result(QString("part_compose_ms=%1 part_redraw_all_ms=%2 part_station_table_ms=%3 "
                       "part_messages_ms=%4 part_snapshot_ms=%5")
                   .arg(compose, 0, 'f', 3)
                   .arg(redraw, 0, 'f', 3)
                   .arg(table, 0, 'f', 3)
                   .arg(messages, 0, 'f', 3)
                   .arg(snapshot, 0, 'f', 3));
    }

    // Zoom steps: a first round fills the cache of the neighbouring levels, then the timed ones.
    const auto zoom = [&](const char *slot) { QMetaObject::invokeMethod(&window, slot); };
    for (const char *slot : {"ZoomIn", "ZoomOut", "ZoomOut", "ZoomIn"}) {
        zoom(slot);
        WaitFull(timeoutMs);
    }
    std::vector<double> stepMs, paintMs, limitMs;
    int missing = 0;
    QImage target(kMapImageSize, kMapImageSize, QImage::Format_RGB32);
    for (int k = 0; k < zooms; ++k) {
        for (const char *slot : {"ZoomIn", "ZoomOut"}) {
            Pump(150);  // between ticks
            QElapsedTimer t;
            t.start();
            zoom(slot);
            stepMs.push_back(t.nsecsElapsed() / 1e6);
            Settle();
            paintMs.push_back(t.nsecsElapsed() / 1e6);
            missing += PendingCells();
            limitMs.push_back(DecodeTiles(WindowTileFiles()) + CopyLabels(DrawnLabels(), target));
            WaitFull(timeoutMs);
        }
    }
    Result(QString("zoom_ms=%1 zoom_paint_ms=%2 zoom_limit_ms=%3 zoom_missing=%4")
               .arg(Join(stepMs), Join(paintMs), Join(limitMs))
               .arg(missing));

    // The same steps with no tile kept decoded in memory: every tile read from its file.
    std::vector<double> coldMs;
    for (int k = 0; k < zooms; ++k) {
        for (const char *slot : {"ZoomIn", "ZoomOut"}) {
            Pump(150);
            ForgetDecodedTiles();
            QElapsedTimer t;
            t.start();
            zoom(slot);
            Settle();
            coldMs.push_back(t.nsecsElapsed() / 1e6);
            WaitFull(timeoutMs);
        }
    }
    Result(QString("zoom_cold_ms=%1").arg(Join(coldMs)));

    // A drag: the bar moves by 12 pixels per change, one way and back, a change every 10 to 16
    // ms as a hand makes them, the event loop running between them (the host keeps sending and a
    // tick may come); each way timed from its first change until the last one's work is done.
    std::vector<double> changeMs, dragMs;
    int moves = 0;
    double limit = 0;
    uint32_t seed = 1;
    QScrollBar *bar = HorizontalBar();
    for (int direction : {+1, -1}) {
        Pump(150);
        QElapsedTimer drag;
        drag.start();
        double due = 0, floors = 0;
        for (int i = 0; i < scrollChanges / 2 && bar; ++i) {
            while (drag.nsecsElapsed() / 1e6 < due)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            seed = seed * 1103515245u + 12345u;
            due += 10.0 + (seed >> 16) % 7;
            const int x0 = g_view.tileX0;
            QElapsedTimer t;
            t.start();
            bar->setValue(bar->value() + direction * 12);
            Settle();
            changeMs.push_back(t.nsecsElapsed() / 1e6);
            if (g_view.tileX0 != x0) {
                ++moves;
                QElapsedTimer floor;
                floor.start();
                limit += DecodeTiles(WindowTileFiles()) + CopyLabels(DrawnLabels(), target);
                floors += floor.nsecsElapsed() / 1e6;  // the floor's own time is not the drag's
                due += floor.nsecsElapsed() / 1e6;
            }
        }
        dragMs.push_back(drag.nsecsElapsed() / 1e6 - floors);
    }
    Result(QString("scroll_ms=%1 scroll_moves=%2 scroll_limit_ms=%3 drag_ms=%4")
               .arg(Join(changeMs))
               .arg(moves)
               .arg(limit, 0, 'f', 3)
               .arg(Join(dragMs)));
    return 0;
}
