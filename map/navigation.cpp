// Navigation: zooming, scrolling, hovering over labels and following the window's size.
#include "navigation.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QScroller>
#include <QTimer>
#include <QWheelEvent>
#include <cmath>

#include "app/station_pass.h"
#include "app/tick_log.h"
#include "app/vozedidaz.h"
#include "app/window_parts.h"
#include "compose.h"
#include "geometry.h"
#include "host/attach.h"
#include "host/region.h"
#include "label_overlay.h"
#include "map_label.h"
#include "map_view.h"
#include "overlay.h"
#include "pointer.h"
#include "setup/server_filter.h"

MapPopups g_mapPopups;

static bool PopupOpen() {
    return g_mapPopups.open && g_mapPopups.open();
}

static void ClosePopups() {
    if (g_mapPopups.close)
        g_mapPopups.close();
}

constexpr int kScrollEdge = 64;  // a bar this near either end moves the window by a tile

// The map view: the scroll area's viewport, wherever the window's layout puts it.
static QWidget *MapViewport() {
    return g_parts.scrollArea ? g_parts.scrollArea->viewport() : nullptr;
}

// The position under the mouse cursor; sets cursorX and cursorY.
static void CursorPosition(double *lat, double *lon) {
    QWidget *viewport = MapViewport();
    const QPoint cursor = viewport ? viewport->mapFromGlobal(PointerPosition()) : QPoint();
    CursorLatLon(g_view, cursor.x(), cursor.y(), lat, lon);
}

static void ShowCursorPosition() {
    double lat = 0.0, lon = 0.0;
    CursorPosition(&lat, &lon);
    if (g_parts.positionLabel)
        g_parts.positionLabel->setText(QString::asprintf("%f %f", lat, lon));
}

// The map moved under a pointer that stayed put: the popups stay open only while a station's
// label is still under the pointer.
static void ClosePopupsOffTheLabels() {
    if (!PopupOpen())
        return;
    QWidget *viewport = MapViewport();
    const QPoint global = PointerPosition();
    StationRecord *found = nullptr;
    if (!viewport || !g_parts.mapLabel || !viewport->rect().contains(viewport->mapFromGlobal(global)))
        ClosePopups();
    else if (const QPoint at = g_parts.mapLabel->mapFromGlobal(global);
             StationsUnder(g_region, at.x(), at.y(), &found, 1) == 0)
        ClosePopups();
}

void UpdateCentre() {
    ViewCentre(g_view, &g_view.centreLat, &g_view.centreLon);
    ShowCursorPosition();
    ClosePopupsOffTheLabels();
}

// A recomposition of every cell repaints MapImage entirely, so the old picture need not be
// kept for the overlay.
static void ComposeAll() {
    ReleaseMapImageCopies();
    ComposeMap(false);
}

// After a zoom step the map's cells beyond the view are composed, and the stations drawn over
// them, once the user has let the map rest this long: a series of steps composes the parts
// seen alone. A scroll or a drag composes them first, before it shows them.
constexpr int kRestOfMapDelayMs = 250;
// The rest comes in this many parts, a turn of the event loop each, each part's cells with the
// overlay's pass over them, so that a key or a tick waits for a part, not the whole (at 100,000
// stations the 39 to 44 cells beyond the view took 110 to 175 ms in one turn; each part's pass
// walks every station again, some 25 ms there).
constexpr int kRestParts = 2;
static int restCellsAPart = 0;

static void DecodeAheadOfZooms();
static QTimer &RestPartTimer();

// The next part of the rest of the map; once nothing waits, the tiles of the next zoom steps
// are decoded ahead.
static void ComposeRestOfMapPart() {
    FILE *log = TickLogFile();
    QElapsedTimer clock;
    clock.start();
    if (ComposeDeferredCells(restCellsAPart)) {
        const qint64 composed = clock.nsecsElapsed();
        RedrawStations(true);
        if (log) {
            const ComposeTimes &c = LastComposeTimes();
            const OverlayResult &r = LastRedraw();
            fprintf(log,
                    "rest total=%lld compose=%lld decode=%lld decoded=%d redraw=%lld overlay=%lld "
                    "repaint=%lld wall_ms=%lld\n",
                    clock.nsecsElapsed() / 1000, composed / 1000, c.decodeUs, c.decoded,
                    (clock.nsecsElapsed() - composed) / 1000, r.micros, r.repaintMicros,
                    QDateTime::currentMSecsSinceEpoch());
            fflush(log);
        }
    }
    if (CellsWaiting() > 0)
        return;  // more in the next turn
    RestPartTimer().stop();
    DecodeAheadOfZooms();
}

// A timer of the main window's (it goes with the window), made at first use: single-shot, or
// (ms 0) one that fires each turn of the event loop until stopped.
template <class F>
static QTimer &WindowTimer(QPointer<QTimer> &timer, int ms, F &&fired) {
    if (!timer) {
        timer = new QTimer(g_parts.window);
        timer->setSingleShot(ms > 0);
        timer->setInterval(ms);
        QObject::connect(timer, &QTimer::timeout, fired);
    }
    return *timer;
}

static QTimer &RestOfMapTimer() {
    static QPointer<QTimer> timer;
    return WindowTimer(timer, kRestOfMapDelayMs, [] {
        restCellsAPart = (CellsWaiting() + kRestParts - 1) / kRestParts;
        RestPartTimer().start();
        ComposeRestOfMapPart();
    });
}

static QTimer &RestPartTimer() {
    static QPointer<QTimer> timer;
    return WindowTimer(timer, 0, [] { ComposeRestOfMapPart(); });
}

// Zooms view v (the cursor set) by step around the point under the cursor; true when it
// placed the window.
static bool PlaceZoomed(MapView &v, int step) {
    double lat = 0.0, lon = 0.0;
    ZoomAnchor(v, &lat, &lon);
    v.zoom += step;
    if (!ZoomAtPoint(v, lat, lon))
        return false;
    const QScrollBar *h = HorizontalBar(), *bar = VerticalBar();
    if (h && bar)
        ShiftIntoBarRange(v, h->maximum(), bar->maximum());
    return true;
}

// The view a zoom step by step would show with the pointer where it is now.
static MapView ViewAfterZoom(int step) {
    double lat = 0.0, lon = 0.0;
    CursorPosition(&lat, &lon);
    MapView v = g_view;
    PlaceZoomed(v, step);
    return v;
}

// Tiles decoded a turn of the event loop: a few milliseconds on the decoding threads.
constexpr int kAheadTilesATurn = 8;

static QTimer &DecodeAheadTimer() {
    static QPointer<QTimer> timer;
    return WindowTimer(timer, 0, [] {
        if (DecodeAheadStep(kAheadTilesATurn))
            return;
        DecodeAheadTimer().stop();
        if (FILE *log = TickLogFile()) {
            fprintf(log, "ahead decoded=%lld zoom_level=%d wall_ms=%lld\n", tilesDecodedAhead,
                    g_view.zoom, QDateTime::currentMSecsSinceEpoch());
            fflush(log);
        }
    });
}

// Once the map rests, the tiles the view would show after a step in or out from where the
// pointer is are decoded over the next turns of the event loop, those of a step in first: the
// first step to a level would decode them itself (15 to 25 ms of the step at load).
static void DecodeAheadOfZooms() {
    StopDecodingAhead();
    if (g_view.zoom < g_view.maxZoom)
        DecodeAhead(ViewAfterZoom(+1));
    if (g_view.zoom > kMinZoomStep)
        DecodeAhead(ViewAfterZoom(-1));
    DecodeAheadTimer().start();
}

// Where the pointer comes to rest over the map, a zoom step would keep that point: the tiles
// of the steps from there are decoded ahead, once the rest of the map is there.
constexpr int kPointerRestMs = 300;

static QTimer &PointerRestTimer() {
    static QPointer<QTimer> timer;
    return WindowTimer(timer, kPointerRestMs, [] {
        if (!RestOfMapTimer().isActive() && !RestPartTimer().isActive())
            DecodeAheadOfZooms();
    });
}

// The centre is recorded after composition, which leaves the scroll offsets where the bars
// could take them: a centring clamped at the map's north or west edge records what is shown.
void CentreMapOn(double lat, double lon) {
    SetViewOrigin(g_view, lat, lon);
    ComposeAll();
    RedrawStations(true);
    UpdateCentre();
}

int WheelSteps(int angleDeltaY) {
    return int(std::floor(angleDeltaY / 8.0 + 0.5));
}

// One zoom level in (+1) or out (-1) around the point under the cursor. The popups close: the
// labels they were opened over are laid out anew.
static void ZoomBy(int step) {
    double lat = 0.0, lon = 0.0;
    CursorPosition(&lat, &lon);
    if (PlaceZoomed(g_view, step))
        ArmFilterCountdown();
    if (g_parts.zoomLabel)
        g_parts.zoomLabel->setText(QString::number(g_view.zoom));
    if (PopupOpen())
        ClosePopups();
    FILE *log = TickLogFile();
    QElapsedTimer clock;
    clock.start();
    // The cells the view shows first; the rest of the map when the user lets it rest.
    RestPartTimer().stop();
    StopDecodingAhead();
    ReleaseMapImageCopies();
    ComposeShownCells();
    const qint64 composed = clock.nsecsElapsed();
    RedrawStations(true);
    const qint64 redrawn = clock.nsecsElapsed();
    UpdateCentre();
    // Counted from the map shown: a step of a fifth of a second (100,000 stations) would
    // otherwise have the rest come right after it.
    RestOfMapTimer().start();
    if (log) {
        // For the benchmarks, beside the ticks: the step's parts in microseconds (the compose's
        // file reads and decodes, the overlay's pass and the station list's refresh), then the
        // repaints it asked for, delivered at once to time them as the tick's are.
        const qint64 centred = clock.nsecsElapsed();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        const ComposeTimes &c = LastComposeTimes();
        const long long overlay = LastRedraw().micros;
        fprintf(log,
                "zoom total=%lld compose=%lld load=%lld decode=%lld decoded=%d redraw=%lld "
                "overlay=%lld table=%lld centre=%lld paint=%lld pointer_asks=%lld zoom_level=%d "
                "wall_ms=%lld\n",
                clock.nsecsElapsed() / 1000, composed / 1000, c.loadUs, c.decodeUs, c.decoded,
                (redrawn - composed) / 1000, overlay, (redrawn - composed) / 1000 - overlay,
                (centred - redrawn) / 1000, (clock.nsecsElapsed() - centred) / 1000, pointerAsks,
                g_view.zoom,
                QDateTime::currentMSecsSinceEpoch());
        fflush(log);
    }
}

void VoZEDIDAZ::ZoomIn() {
    if (g_view.zoom >= g_view.maxZoom)
        return;
    ZoomBy(+1);
}

void VoZEDIDAZ::ZoomOut() {
    if (g_view.zoom <= kMinZoomStep)
        return;
    ZoomBy(-1);
}

void VoZEDIDAZ::Home() {
    StationRecord *own = nullptr;
    WalkStations(g_region, [&](StationRecord *s) {
        if (FieldEquals(s->callsign, ownCall))
            own = s;
        return own == nullptr;
    });
    if (own)
        CentreMapOn(own->latitude, own->longitude);
}

static void StopKineticScroll() {
    if (g_parts.scrollArea)
        QScroller::scroller(g_parts.scrollArea->viewport())->stop();
}

void VoZEDIDAZ::HBarChanged(int value) {
    QScrollBar *bar = HorizontalBar();
    if (!bar)
        return;
    g_view.scrollX = bar->value();
    const int maximum = bar->maximum();
    if (g_view.hScrollBusy)
        return;
    g_view.hScrollBusy = true;
    if (value > maximum - kScrollEdge) {
        StopKineticScroll();
        g_view.scrollX -= kTileSize;
        g_view.tileX0 += 1;
        ComposeAll();
    } else if (value < kScrollEdge) {
        StopKineticScroll();
        g_view.scrollX += kTileSize;
        g_view.tileX0 -= 1;
        ComposeAll();
    }
    g_view.hScrollBusy = false;
    ComposeDeferredCells();
    RedrawStations(true);
    UpdateCentre();
    ArmFilterCountdown();
}

void VoZEDIDAZ::VBarChanged(int value) {
    if (g_view.vScrollBusy)
        return;
    QScrollBar *bar = VerticalBar();
    if (!bar)
        return;
    g_view.scrollY = bar->value();
    if (value < kScrollEdge) {
        StopKineticScroll();
        g_view.scrollY += kTileSize;
        g_view.tileY0 -= 1;
        g_view.vScrollBusy = true;
        ComposeAll();
        g_view.vScrollBusy = false;
    }
    if (value > bar->maximum() - kScrollEdge) {
        StopKineticScroll();
        g_view.scrollY -= kTileSize;
        g_view.tileY0 += 1;
        g_view.vScrollBusy = true;
        ComposeAll();
        g_view.vScrollBusy = false;
    }
    ComposeDeferredCells();
    RedrawStations(true);
    UpdateCentre();
    ArmFilterCountdown();
}

// Opens the popup for the stations under (x, y) of the map, or closes the popups when there
// are none.
static void HoverAt(const QPoint &pos, const QPoint &global) {
    static StationRecord *found[kHoverMaxStations];
    const int n = StationsUnder(g_region, pos.x(), pos.y(), found, kHoverMaxStations);
    if (n > 0) {
        if (!PopupOpen()) {
            if (n == 1 && g_mapPopups.showDetails)
                g_mapPopups.showDetails(found[0], global.x(), global.y());
            else if (n > 1 && g_mapPopups.showChooser)
                g_mapPopups.showChooser(found, n, global.x(), global.y());
        }
    } else if (PopupOpen()) {
        ClosePopups();
    }
}

bool VoZEDIDAZ::eventFilter(QObject *watched, QEvent *event) {
    switch (event->type()) {
        case QEvent::Wheel: {
            const int steps = WheelSteps(static_cast<QWheelEvent *>(event)->angleDelta().y());
            double lat = 0.0, lon = 0.0;
            CursorPosition(&lat, &lon);
            if (steps > 0)
                ZoomIn();
            else if (steps < 0)
                ZoomOut();
            // Accepted, or the toolkit hands the wheel on to the scroll area, which would
            // scroll the zoomed map away from the pointer (or pan it, for a sideways wheel).
            event->accept();
            return true;
        }
        case QEvent::MouseMove: {
            const QMouseEvent *mouse = static_cast<QMouseEvent *>(event);
            HoverAt(mouse->pos(), mouse->globalPos());
            ShowCursorPosition();
            PointerRestTimer().start();
            return true;
        }
        case QEvent::KeyPress: {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Plus || key == Qt::Key_Equal) {
                ZoomIn();
                return true;
            }
            if (key == Qt::Key_Minus) {
                ZoomOut();
                return true;
            }
            break;
        }
        default:
            break;
    }
    return QMainWindow::eventFilter(watched, event);
}

void VoZEDIDAZ::resizeEvent(QResizeEvent *event) {
    QMainWindow::resizeEvent(event);
    const QRect g = geometry();
    g_view.viewWidth = g.width();
    g_view.viewHeight = g.height();
    if (g_parts.scrollArea) {
        // The new size can clamp the bars; the view is placed anew below, so the scroll
        // handlers must not move the window and record a centre meanwhile.
        g_view.hScrollBusy = g_view.vScrollBusy = true;
        g_parts.scrollArea->setGeometry(2, 2, g_view.viewWidth - 2, g_view.viewHeight - 60);
        g_view.hScrollBusy = g_view.vScrollBusy = false;
    }
    SetViewOrigin(g_view, g_view.centreLat, g_view.centreLon);
    ComposeAll();
    RedrawStations(true);
    UpdateCentre();
}
