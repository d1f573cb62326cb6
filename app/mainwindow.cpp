// The main window's construction, the tick, the start-up one-shot, closing, About and Help.
#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QScroller>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <cstdio>
#include <cstdlib>
#ifdef __linux__
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

#include "host/attach.h"
#include "host_state.h"
#include "map/compose.h"
#include "map/label_overlay.h"
#include "map/map_credit.h"
#include "map/map_label.h"
#include "map/map_view.h"
#include "map/navigation.h"
#include "map/overlay.h"
#include "map/pointer.h"
#include "map/tile_fetcher.h"
#include "messages/messages.h"
#include "options.h"
#include "platform/error_box.h"
#include "screen_placement.h"
#include "settings.h"
#include "setup/server_filter.h"
#include "startup.h"
#include "station_pass.h"
#include "stations/popups.h"
#include "stations/station_dialog.h"
#include "stations/station_list.h"
#include "stations/table_cells.h"
#include "tick_log.h"
#include "vozedidaz.h"
#include "window_parts.h"

WindowParts g_parts;
VoZEDIDAZ *g_mainWindow = nullptr;

QScrollBar *HorizontalBar() {
    return g_parts.scrollArea ? g_parts.scrollArea->horizontalScrollBar() : nullptr;
}
QScrollBar *VerticalBar() {
    return g_parts.scrollArea ? g_parts.scrollArea->verticalScrollBar() : nullptr;
}

void VoZEDIDAZ::setupForm() {
    if (objectName().isEmpty()) setObjectName("VoZEDIDAZClass");
    resize(984, 710);
    setWindowTitle("VoZEDIDAZ");
    QWidget *central = new QWidget(this);
    central->setObjectName("centralWidget");
    QScrollArea *scrollArea = new QScrollArea(central);
    scrollArea->setObjectName("scrollArea");
    scrollArea->setGeometry(2, 2, 915, 619);
    scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollArea->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    scrollArea->setWidgetResizable(false);
    QWidget *contents = new QWidget();
    contents->setObjectName("scrollAreaWidgetContents");
    contents->setGeometry(0, 0, 913, 617);
    scrollArea->setWidget(contents);
    setCentralWidget(central);
    QMenuBar *menu = new QMenuBar(this);
    menu->setObjectName("menuBar");
    menu->setGeometry(0, 0, 984, 21);
    setMenuBar(menu);
    QToolBar *toolBar = new QToolBar(this);
    toolBar->setObjectName("mainToolBar");
    addToolBar(Qt::TopToolBarArea, toolBar);
    QStatusBar *status = new QStatusBar(this);
    status->setObjectName("statusBar");
    setStatusBar(status);
    g_parts.window = this;
    g_parts.scrollArea = scrollArea;
}

void VoZEDIDAZ::buildMenus() {
    QMenuBar *bar = menuBar();
    bar->setVisible(true);
    connect(HorizontalBar(), SIGNAL(valueChanged(int)), this, SLOT(HBarChanged(int)));
    connect(VerticalBar(), SIGNAL(valueChanged(int)), this, SLOT(VBarChanged(int)));

    struct Item {
        const char *text;
        const char *slot;
    };
    const Item barActions[] = {{"&Basic Setup", SLOT(Setup())},
                               {"&Messages", SLOT(Messages())},
                               {"&Stations", SLOT(Stations())},
                               {"Zoom &In", SLOT(ZoomIn())},
                               {"Zoom &Out", SLOT(ZoomOut())}};
    for (const Item &i : barActions) connect(bar->addAction(i.text), SIGNAL(triggered()), this, i.slot);

    QMenu *actions = new QMenu("&Actions", bar);
    QMenu *help = new QMenu("&Help", bar);
    bar->addMenu(actions);
    bar->addMenu(help);
    const Item actionItems[] = {{"Send Beacons", SLOT(sendBeacon())},
                                {"Add current Map view to IS Filter", SLOT(FilterView())},
                                {"Home", SLOT(Home())}};
    for (const Item &i : actionItems)
        connect(actions->addAction(i.text), SIGNAL(triggered()), this, i.slot);
    const Item helpItems[] = {{"Online Help", SLOT(OnlineHelp())}, {"About", SLOT(About())}};
    for (const Item &i : helpItems) connect(help->addAction(i.text), SIGNAL(triggered()), this, i.slot);
}

void VoZEDIDAZ::buildStatusBar() {
    g_parts.tileQueueLabel = new QLabel("0");
    g_parts.zoomLabel = new QLabel(QString::number(g_view.zoom));
    g_parts.stationCountLabel = new QLabel("0");
    g_parts.positionLabel = new QLabel("0");
    // Until a tile server names its own data (map/map_credit.h).
    g_parts.attributionLabel = new QLabel(kOnlineMapCredit);
    g_parts.attributionLabel->setTextFormat(Qt::RichText);
    g_parts.attributionLabel->setOpenExternalLinks(true);
    g_parts.tileQueueLabel->setObjectName("tileQueueLabel");
    g_parts.zoomLabel->setObjectName("zoomLabel");
    g_parts.stationCountLabel->setObjectName("stationCountLabel");
    g_parts.positionLabel->setObjectName("positionLabel");
    g_parts.attributionLabel->setObjectName("attributionLabel");
    // The bare numbers say what they are when the pointer rests on them.
    g_parts.positionLabel->setToolTip("Latitude and longitude under the pointer");
    g_parts.stationCountLabel->setToolTip("Stations the host knows");
    g_parts.zoomLabel->setToolTip("Zoom level");
    g_parts.tileQueueLabel->setToolTip("Map tiles waiting to be downloaded");
    g_parts.hostStateLabel = new QLabel;
    g_parts.hostStateLabel->setObjectName("hostStateLabel");
    QStatusBar *bar = statusBar();
    bar->addWidget(g_parts.hostStateLabel);
    bar->addPermanentWidget(g_parts.positionLabel);
    bar->addPermanentWidget(g_parts.stationCountLabel);
    bar->addPermanentWidget(g_parts.zoomLabel);
    bar->addPermanentWidget(g_parts.tileQueueLabel);
    bar->addPermanentWidget(g_parts.attributionLabel);
    bar->setVisible(true);
}

namespace {

// Every tick reads each station record, one or two pages apart from the last: in large pages
// the records cost no address translation each. The region is asked for in large pages an
// extent a turn of the event loop (2 to 15 milliseconds each, up to a second in all at 100,000
// stations), first once the map is whole, so as not to hold up the start, and again every
// minute for what the host has filled since. No step starts when the tick is due within a
// step's time: the steps go on after it.
class RegionPages {
public:
    void Make(QObject *parent, const QTimer *tick) {
        tick_ = tick;
        step_ = new QTimer(parent);
        step_->setInterval(0);
        QObject::connect(step_, &QTimer::timeout, [this] {
            if (tick_->isActive() && tick_->remainingTime() < kStepRoomMs) {
                step_->stop();
                afterTick_ = true;
                return;
            }
            if (!pass_.isValid())
                pass_.start();
            ++steps_;
            if (!RegionLargePagesStep(&at_)) {
                at_ = 0;
                step_->stop();
                Logged();
            }
        });
        again_ = new QTimer(parent);
        again_->setInterval(60000);
        QObject::connect(again_, &QTimer::timeout, [this] {
            if (!step_->isActive() && !afterTick_)
                step_->start();
        });
    }
    // At each tick's end: the first pass once the map is whole, or after kLatestTick ticks;
    // the steps put off for this tick.
    void Tick(bool mapWhole) {
        if (!step_)
            return;
        if (afterTick_) {
            afterTick_ = false;
            step_->start();
        }
        if (started_)
            return;
        if (mapWhole || ++ticks_ >= kLatestTick) {
            started_ = true;
            step_->start();
            again_->start();
        }
    }

private:
    // For the benchmarks: when the pass ended, how long after it began and in how many steps.
    void Logged() {
        if (FILE *log = TickLogFile()) {
            fprintf(log, "pages total=%lld steps=%d wall_ms=%lld\n", pass_.nsecsElapsed() / 1000,
                    steps_, QDateTime::currentMSecsSinceEpoch());
            fflush(log);
        }
        pass_.invalidate();
        steps_ = 0;
    }

    static constexpr int kLatestTick = 30;
    static constexpr int kStepRoomMs = 20;
    const QTimer *tick_ = nullptr;
    QTimer *step_ = nullptr, *again_ = nullptr;
    size_t at_ = 0;
    bool started_ = false, afterTick_ = false;
    int ticks_ = 0;
    QElapsedTimer pass_;
    int steps_ = 0;
};
RegionPages g_regionPages;

}  // namespace

VoZEDIDAZ::VoZEDIDAZ(QWidget *parent) : QMainWindow(parent) {
    g_mainWindow = this;
    setupForm();
    setWindowTitle(QString::asprintf("VoZEDIDAZ Version %s", kVersion));

    HostDirectory = FindHostDirectory();
    g_fetcher.cacheRoot = TileCacheRoot(HostDirectory);
    SymbolSheet = LoadSymbolSheet(SymbolSheetPath(HostDirectory));

    if (!AttachRegion(ShowErrorBox)) exit(1);
    ClearLabelImages();

    LoadSettings(g_options, g_view);
    g_fetcher.servers[0] = g_options.tileServer[0];
    g_fetcher.servers[1] = g_options.tileServer[1];
    setGeometry(OnAScreen(QRect(g_options.windowX, g_options.windowY, g_options.windowWidth,
                                g_options.windowHeight)));

    buildMenus();
    buildStatusBar();

    MapImage = QPixmap(kMapImageSize, kMapImageSize);
    MapImage.fill(Qt::lightGray);
    MapTiles = MapImage.copy();
    QWidget *contents = g_parts.scrollArea->widget();
    MapLabel *mapLabel = new MapLabel(contents);
    mapLabel->setObjectName("mapLabel");
    mapLabel->setGeometry(0, 0, kMapImageSize, kMapImageSize);
    mapLabel->installEventFilter(this);
    g_parts.mapImage = &MapImage;
    g_parts.mapTiles = &MapTiles;
    g_parts.mapLabel = mapLabel;
    mapLabel->ShowMap(&MapImage);

    g_parts.missingTile = &missingTile_;
    g_parts.outsideTile = &outsideTile_;
    MakePlaceholderTiles();

    contents->setGeometry(0, 0, kMapImageSize, kMapImageSize);
    QScroller::grabGesture(g_parts.scrollArea->viewport(), QScroller::LeftMouseButtonGesture);

    QResizeEvent startSize(QSize(800, 600), QSize(800, 600));
    QCoreApplication::sendEvent(this, &startSize);

    g_parts.network = new QNetworkAccessManager(this);
    connect(g_parts.network, &QNetworkAccessManager::finished, this, OnTileFinished);

    installEventFilter(this);
    WatchPointer();
    mapLabel->setMouseTracking(true);
    // Hovering over the map's labels opens the station popups.
    g_mapPopups.open = [] { return detailsPopup != nullptr || chooserPopup != nullptr; };
    g_mapPopups.showDetails = ShowStationDetails;
    g_mapPopups.showChooser = ShowStationChooser;
    g_mapPopups.close = CloseStationPopups;
    // The messages there now are old news: only later ones raise the new-message alert.
    PollMessageAlerts(this);

    tickTimer_ = new QTimer(this);
    connect(tickTimer_, SIGNAL(timeout()), this, SLOT(MyTimer()));
    tickTimer_->start(1000);
    g_regionPages.Make(this, tickTimer_);
    QTimer::singleShot(10, this, SLOT(MyTimer2()));
}

VoZEDIDAZ::~VoZEDIDAZ() { g_mainWindow = nullptr; }

// Timing for the benchmarks: when VZ_TICK_LOG names a file, each tick appends one line with
// every step's duration in microseconds and the tile state; it then also delivers at once the
// repaints the tick caused, to time them ("paint"). Without it each step costs one test.
FILE *TickLogFile() {
    static FILE *file = [] {
        const char *name = getenv("VZ_TICK_LOG");
        return name && *name ? fopen(name, "a") : nullptr;
    }();
    return file;
}

namespace {

int PendingTiles() {
    int pending = 0;
    for (const auto &column : g_view.tilePending)
        for (bool p : column) pending += p;
    return pending;
}

QByteArray TileState() {
    const int pending = PendingTiles();
    char text[160];
    snprintf(text, sizeof text, "queued=%d inflight=%d pending=%d records=%d wall_ms=%lld",
             g_fetcher.queuedTiles, g_fetcher.inFlight, pending, stationCount,
             QDateTime::currentMSecsSinceEpoch());
    return text;
}

// Counts the windows a repaint is delivered to, by the names of their objects.
class WindowsPainted : public QObject {
public:
    bool eventFilter(QObject *object, QEvent *event) override {
        if (event->type() == QEvent::UpdateRequest && object->isWidgetType() &&
            static_cast<QWidget *>(object)->isWindow()) {
            ++count;
            if (!names.isEmpty()) names += ',';
            names += object->objectName().isEmpty() ? QByteArray(object->metaObject()->className())
                                                    : object->objectName().toUtf8();
        }
        return false;
    }
    int count = 0;
    QByteArray names;
};

class TickSteps {
public:
    TickSteps() : file_(TickLogFile()) {
        if (!file_) return;
        clock_.start();
#ifdef __linux__
        getrusage(RUSAGE_THREAD, &before_);
        if (!ReadSchedStat(&runBefore_, &queuedBefore_)) runBefore_ = -1;
        cpuBefore_ = sched_getcpu();
#endif
    }
    template <class Step> void Run(const char *name, Step step) {
        if (!file_) return step();
        const qint64 before = clock_.nsecsElapsed();
        step();
        char field[64];
        snprintf(field, sizeof field, " %s=%lld", name, (clock_.nsecsElapsed() - before) / 1000);
        line_ += field;
    }
    // Fields of the line besides the steps' durations, made only when the log is written.
    template <class Text> void Note(Text text) {
        if (file_) line_ += text();
    }
    // The repaints the steps asked for, which the event loop would deliver right after; how
    // many windows they painted (each one a flush to the window system), which, and how many
    // table cells (of them by the style, and drawn from a layout kept from an earlier cell).
    void Paint() {
        if (!file_) return;
        WindowsPainted windows;
        const long long cells = TableCellDelegate::paintedInAll(),
                        byStyle = TableCellDelegate::paintedByStyleInAll(),
                        kept = TableCellDelegate::reusedInAll();
        qApp->installEventFilter(&windows);
        Run("paint", [] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        });
        qApp->removeEventFilter(&windows);
        char text[112];
        snprintf(text, sizeof text,
                 " windows=%d cells=%lld style_cells=%lld kept_cells=%lld painted=", windows.count,
                 TableCellDelegate::paintedInAll() - cells,
                 TableCellDelegate::paintedByStyleInAll() - byStyle,
                 TableCellDelegate::reusedInAll() - kept);
        line_ += text;
        line_ += windows.names.isEmpty() ? QByteArray("-") : windows.names;
    }
    ~TickSteps() {
        if (!file_) return;
        // What the system did to the GUI thread during the tick: page faults (minor: a page
        // mapped anew; major: read from the disk), and how often it was taken off the processor
        // for another (involuntary) or gave it up to wait (voluntary).
        QByteArray usage;
#ifdef __linux__
        struct rusage after;
        getrusage(RUSAGE_THREAD, &after);
        char text[96];
        snprintf(text, sizeof text, " minflt=%ld majflt=%ld nivcsw=%ld nvcsw=%ld",
                 after.ru_minflt - before_.ru_minflt, after.ru_majflt - before_.ru_majflt,
                 after.ru_nivcsw - before_.ru_nivcsw, after.ru_nvcsw - before_.ru_nvcsw);
        usage = text;
        // The processor time the thread had in the tick and how long it was ready to run but
        // waited for a processor; the rest of the tick's wall time it slept (on the X server)
        // or the processor was taken from the whole machine (a virtual machine's steal time,
        // which the thread's run time leaves out). The processor it began and ended on.
        long long run = 0, queued = 0;
        if (ReadSchedStat(&run, &queued) && runBefore_ >= 0) {
            snprintf(text, sizeof text, " run=%lld runq=%lld cpu=%d>%d", (run - runBefore_) / 1000,
                     (queued - queuedBefore_) / 1000, cpuBefore_, sched_getcpu());
            usage += text;
        }
#endif
        fprintf(file_, "tick total=%lld%s%s %s\n", clock_.nsecsElapsed() / 1000, line_.constData(),
                usage.constData(), TileState().constData());
        fflush(file_);
    }

private:
#ifdef __linux__
    // The GUI thread's run time and run-queue wait so far (ns), from the scheduler's counters.
    static bool ReadSchedStat(long long *run, long long *queued) {
        static const int fd = open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
        char text[96];
        const ssize_t n = fd >= 0 ? pread(fd, text, sizeof text - 1, 0) : -1;
        if (n <= 0) return false;
        text[n] = 0;
        return sscanf(text, "%lld %lld", run, queued) == 2;
    }
#endif
    FILE *file_;
    QElapsedTimer clock_;
    QByteArray line_;
#ifdef __linux__
    struct rusage before_ = {};
    long long runBefore_ = -1, queuedBefore_ = 0;
    int cpuBefore_ = -1;
#endif
};

}  // namespace

// Before anything reads the region: a host that cut its region short is gone, and what the
// client shows from then on is the last state it left.
static void CheckHostRegion(QStatusBar *bar) {
    static const QString text = "Host gone: its region was cut short";
    if (HostRegionLost() && bar->currentMessage() != text) bar->showMessage(text);
}

void VoZEDIDAZ::MyTimer() {
    QElapsedTimer took;
    took.start();
    CheckHostRegion(statusBar());
    TickSteps steps;
    steps.Run("pump", [] { PumpTiles(-1); });
    steps.Run("compose", [] {
        if (g_view.tilesArrived || g_view.shiftRecompose) {
            // Only a cell painted anew needs the stations drawn over the new tiles; with none
            // (the tile that arrived is not in the window, the zoom that moved the window
            // composed it already) the redraw below does what is left.
            if (ComposeMap(true))
                RedrawStations(true);
            // A window moved by a zoom needs its one recomposition; the tiles still to come
            // raise tilesArrived when they arrive.
            g_view.tilesArrived = false;
            g_view.shiftRecompose = false;
        }
    });
    // The station list is refreshed by RedrawStations below, before anything is painted: a
    // refresh of its own here would never be seen, and costs most of a tick with many stations.
    steps.Run("alerts", [this] { PollMessageAlerts(this); });
    steps.Run("messages", [] { RefreshMessageTables(); });
    steps.Run("redraw", [] { RedrawStations(false); });
    steps.Note([] {
        const OverlayResult &r = LastRedraw();
        char text[192];
        snprintf(text, sizeof text,
                 " overlay=%lld repaint=%lld redone=%d damage_rects=%d damage_kpx=%lld"
                 " whole_maps=%lld",
                 r.micros, r.repaintMicros, r.redone, r.rects, r.area / 1000, wholeMapRedraws);
        return QByteArray(text);
    });
    steps.Run("pulse", [] { ObserveHostPulse(); });
    steps.Note([] {
        // The snapshot's encode done in turns of the event loop since the last tick.
        char text[48];
        snprintf(text, sizeof text, " snapshot_slices=%lld", snapshotSliceMicros);
        snapshotSliceMicros = 0;
        return QByteArray(text);
    });
    steps.Run("snapshot", [] { SnapshotStep(); });
    steps.Run("filter", [] { FilterStep(); });
    steps.Run("label", [] { g_parts.stationCountLabel->setText(QString::number(stationCount)); });
    steps.Paint();
    const bool mapWhole =
        PendingTiles() == 0 && g_fetcher.queuedTiles == 0 && g_fetcher.inFlight == 0;
    g_regionPages.Tick(mapWhole);
    // The next tick is due an interval after this one began: after a tick of half an interval
    // or more (the first, which fills the station list, with many stations) it would come at
    // once or soon, before what this one left to the event loop (the region's large pages, the
    // snapshot's encode, input) could run. It then comes a whole interval after this one's end.
    if (took.elapsed() >= tickTimer_->interval() / 2)
        tickTimer_->start();
}

void VoZEDIDAZ::MyTimer2() {
    if (g_view.zoom >= 4) {
        ZoomOut();
        ZoomIn();
    } else {
        ZoomIn();
        ZoomOut();
    }
    // For the benchmarks: VZ_OPEN_WINDOWS=stations,messages opens those windows at start.
    const QByteArray open = qgetenv("VZ_OPEN_WINDOWS");
    if (open.contains("stations")) Stations();
    if (open.contains("messages")) Messages();
    if (FILE *log = TickLogFile()) {
        fprintf(log, "start %s\n", TileState().constData());
        fflush(log);
    }
}

// A double-click on a callsign of the station list centres the map on that station.
void VoZEDIDAZ::callClicked(int row, int column) {
    const StationRecord *s = ListedStationAt(row, column);
    if (!s)
        return;
    const double lat = s->latitude, lon = s->longitude;
    g_view.centreLat = lat;
    g_view.centreLon = lon;
    CentreMapOn(lat, lon);
}

void SaveWindowSettings(QWidget *window) {
    const QRect g = window->geometry();
    g_options.windowX = g.x();
    g_options.windowY = g.y();
    g_options.windowWidth = g.width();
    g_options.windowHeight = g.height();
    g_view.viewWidth = g.width();
    g_view.viewHeight = g.height();
    SaveSettings(g_options, g_view);
}

void VoZEDIDAZ::closeEvent(QCloseEvent *event) {
    CloseMessagesWindow();
    CloseStationWindow();
    // The popups have no parent: one left open would keep the event loop, and with it the
    // program, running after the main window has gone.
    CloseStationPopups();
    SaveWindowSettings(this);
    event->accept();
}

void VoZEDIDAZ::About() {
    QMessageBox::about(
        this, "VoZEDIDAZ",
        QString("<p><b>VoZEDIDAZ</b>, an APRS client and I-gate map.</p>"
                "<p>Version %1</p>"
                "<p>APRS&reg; is a registered trademark; the name is used here only for the protocol.</p>"
                "<p>Map data &copy; OpenStreetMap contributors "
                "<a href=\"https://www.openstreetmap.org/copyright\">openstreetmap.org</a></p>"
                "<p>Map imagery &copy; OpenMapTiles "
                "<a href=\"https://openmaptiles.org/\">openmaptiles.org</a></p>"
                "<p>The offline map of the local tile server: Natural Earth data; place names "
                "from the SimpleMaps World Cities Database "
                "<a href=\"https://simplemaps.com/data/world-cities\">simplemaps.com</a>, "
                "CC BY 4.0.</p>")
            .arg(kVersion));
}

// The help page shipped with the program: beside the binary, in the source tree, or installed.
static QUrl HelpPageUrl() {
    if (!g_options.helpUrl.isEmpty()) return QUrl::fromUserInput(g_options.helpUrl);
    const QString dir = QCoreApplication::applicationDirPath();
    const QString candidates[] = {dir + "/help/index.html", dir + "/../share/vozedidaz/help/index.html",
                                  dir + "/../docs/help/index.html"};
    for (const QString &c : candidates)
        if (QFileInfo::exists(c)) return QUrl::fromLocalFile(QFileInfo(c).canonicalFilePath());
    return QUrl::fromLocalFile(candidates[0]);
}

// Where no browser can be started the guide is still there to read: the box names its file.
void VoZEDIDAZ::OnlineHelp() {
    const QUrl url = HelpPageUrl();
    if (QDesktopServices::openUrl(url))
        return;
    const QString where = url.isLocalFile()
                              ? "The user guide is the file\n" +
                                    QDir::toNativeSeparators(url.toLocalFile())
                              : "The help page is at\n" + url.toString();
    QMessageBox::information(this, "Online Help",
                             "No web browser could be started to show the help page.\n\n" + where);
}
