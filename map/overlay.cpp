// The overlay's window side: the program-wide inputs of a pass, the map label, the snapshot.
#include "overlay.h"

#include <QElapsedTimer>
#include <QPixmap>
#include <QTimer>
#include <ctime>

#include "app/options.h"
#include "app/startup.h"
#include "app/window_parts.h"
#include "compose.h"
#include "host/region.h"
#include "label_image.h"
#include "label_overlay.h"
#include "map_label.h"
#include "map_view.h"
#include "snapshot.h"

int stationCount = 0;
long long changedStationsDrawn = 0;
long long wholeMapRedraws = 0;
static OverlayResult g_lastRedraw;

const OverlayResult &LastRedraw() {
    return g_lastRedraw;
}

void ClearLabelImages() {
    WalkStations(g_region, [](StationRecord *s) {
        s->labelImage = 0;
        return true;
    });
    g_labels.Clear();
    ForgetOverlayPass();
}

static OverlayInputs CurrentInputs() {
    OverlayInputs in;
    in.view = &g_view;
    in.cutoff = TrackCutoff(int64_t(time(nullptr)), g_options.trackExpireTime);
    in.suppressNoPosn = g_options.suppressNoPosn != 0;
    in.sheet = &SymbolSheet;
    in.labels = &g_labels;
    in.tiles = g_parts.mapTiles;
    in.tilesReady = ComposedParts();
    return in;
}

static void LetGoOfSnapshotPixels();

void ReleaseMapImageCopies() {
    ForgetOverlayPicture();
    LetGoOfSnapshotPixels();
}

void DrawStationOverlay(bool all, ChainRider *rider) {
    if (!g_parts.mapImage)
        return;
    QElapsedTimer clock;
    clock.start();
    OverlayResult r =
        DrawStationsOn(g_region, *g_parts.mapImage, all, CurrentInputs(), LetGoOfSnapshotPixels, rider);
    r.micros = clock.nsecsElapsed() / 1000;
    stationCount = r.stationCount;
    g_lastRedraw = r;
    wholeMapRedraws += r.whole;
    if (!all) changedStationsDrawn += r.drawn + r.redone;
    MapImageChanged(r.repainted);
}

void DrawStation(StationRecord *station, QPainter &painter) {
    DrawStationWith(station, painter, CurrentInputs());
}

namespace {

// The last snapshot encoded, and whether MapImage was painted inside its rectangle since.
struct SnapshotMemo {
    QRect rect;
    QString fileName;
    QByteArray bytes;  // empty while its JPEG is still being encoded
    qint64 mapKey = 0;  // MapImage's cache key after the last painting named
    bool stale = true;
    JpegSlices jpeg;  // the encode under way, of a copy of the view taken at the snapshot
};
SnapshotMemo g_snapshot;

// Rows of the view a turn of the event loop encodes: well under a millisecond of work, so that
// input and repaints go on between the turns.
constexpr int kSnapshotSliceRows = 64;

QTimer &SliceTimer();

// The file of the encode that has just ended, done or failed.
void EndSnapshot() {
    SnapshotMemo &m = g_snapshot;
    SliceTimer().stop();
    m.bytes = m.jpeg.Take();
    if (m.bytes.isEmpty())
        m.stale = true;  // encoded anew at the next snapshot
    else
        WriteSnapshotBytes(m.bytes, m.fileName);
}

// The encode under way, if any, to its end now.
void FinishSnapshot() {
    if (!g_snapshot.jpeg.running())
        return;
    g_snapshot.jpeg.Step(0);
    EndSnapshot();
}

void SnapshotSlice() {
    QElapsedTimer clock;
    clock.start();
    if (!g_snapshot.jpeg.running())
        SliceTimer().stop();
    else if (g_snapshot.jpeg.Step(kSnapshotSliceRows))
        EndSnapshot();
    snapshotSliceMicros += clock.nsecsElapsed() / 1000;
}

QTimer &SliceTimer() {
    static QTimer *timer = [] {
        QTimer *t = new QTimer;  // lives as long as the program
        t->setInterval(0);
        QObject::connect(t, &QTimer::timeout, [] { SnapshotSlice(); });
        return t;
    }();
    return *timer;
}

}  // namespace

long long snapshotSliceMicros = 0;

// Before the map is painted: an encode under way that reads the map's own pixels copies the
// rows it has still to read, so that painting does not copy the whole map.
static void LetGoOfSnapshotPixels() {
    g_snapshot.jpeg.LetGoOfOwner();
}

bool SnapshotEncoding() {
    return g_snapshot.jpeg.running();
}

void MapImageChanged(const QRegion &part) {
    if (part.isEmpty())
        return;
    if (g_parts.mapLabel)
        g_parts.mapLabel->MapChanged(part);
    if (part.intersects(g_snapshot.rect))
        g_snapshot.stale = true;
    if (g_parts.mapImage)
        g_snapshot.mapKey = g_parts.mapImage->cacheKey();
}

void SnapshotStep() {
    if (!SnapshotDue(&snapshotTicks, g_options.createJPEG != 0, g_options.JPEGFileName[0] != 0,
                     g_options.JPEGInterval))
        return;
    if (!g_parts.mapImage)
        return;
    // The snapshot before is written first, should it still be on its way.
    FinishSnapshot();
    const QRect rect = SnapshotRect(g_view.scrollX, g_view.scrollY, g_view.viewWidth,
                                    g_view.viewHeight, *g_parts.mapImage);
    const QString fileName = QString::fromUtf8(FieldBytes(g_options.JPEGFileName));
    // The same pixels give the same bytes: those of the last snapshot are written again when
    // nothing was painted inside its rectangle since (and nothing painted the map unnamed).
    SnapshotMemo &m = g_snapshot;
    const bool same = !m.stale && rect == m.rect && fileName == m.fileName &&
                      g_parts.mapImage->cacheKey() == m.mapKey && !m.bytes.isEmpty();
    if (!same) {
        m.rect = rect;
        m.fileName = fileName;
        m.mapKey = g_parts.mapImage->cacheKey();
        m.stale = false;
        // A JPEG is encoded from the view's pixels as they are now over the next turns of the
        // event loop (from the map itself until something paints it), and its file replaced
        // when it is complete.
        if (IsJpegName(fileName) && StartSnapshotSlices(*g_parts.mapImage, rect, &m.jpeg)) {
            m.bytes.clear();
            SliceTimer().start();
            return;
        }
        m.bytes = EncodeSnapshot(*g_parts.mapImage, rect, fileName);
    }
    WriteSnapshotBytes(m.bytes, fileName);
}
