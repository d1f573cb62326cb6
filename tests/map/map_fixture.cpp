/*
 * Sets up the globals that the map code works on, so that a test can run it without the main
 * window. MapFixture points g_parts at its own widgets and pixmaps and resets g_view, g_fetcher
 * and the timing values; its destructor undoes this in an order that keeps late replies away.
 * DebugLog diverts debug messages into a list through a message handler. As both work through
 * globals, a test should have no more than one of each alive at a time.
 */
#include "map_fixture.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

#include "app/window_parts.h"
#include "map/map_view.h"

MapFixture::MapFixture()
    : mapImage(kMapImageSize, kMapImageSize), mapTiles(kMapImageSize, kMapImageSize) {
    // The scroll area takes ownership in setWidget and deletes this widget, so nothing else may.
    QWidget *contents = new QWidget;
    contents->setGeometry(0, 0, kMapImageSize, kMapImageSize);
    // Scroll bars would take space from the viewport.
    scrollArea.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollArea.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollArea.setWidget(contents);
    scrollArea.resize(788, 788);
    scrollArea.show();
    // A new QPixmap has undefined contents until it is filled.
    mapImage.fill(Qt::black);
    mapTiles.fill(Qt::black);
    // The label is a member and also a child of contents. It is declared after scrollArea and so
    // destroyed first, which takes it out of contents before that deletes its children.
    mapLabel.setParent(contents);
    mapLabel.setGeometry(0, 0, kMapImageSize, kMapImageSize);
    mapLabel.ShowMap(&mapImage);

    network = new QNetworkAccessManager;
    QObject::connect(network, &QNetworkAccessManager::finished, network, OnTileFinished);

    g_parts = WindowParts();
    g_parts.scrollArea = &scrollArea;
    g_parts.mapImage = &mapImage;
    g_parts.mapTiles = &mapTiles;
    g_parts.mapLabel = &mapLabel;
    g_parts.missingTile = &missingTile;
    g_parts.outsideTile = &outsideTile;
    g_parts.tileQueueLabel = &tileQueueLabel;
    g_parts.network = network;

    g_view = MapView();
    ResetFetcher();
    // ResetFetcher leaves the cache root and the server addresses alone; the root is set here, the
    // addresses by the tests that download.
    g_fetcher.cacheRoot = CacheRoot();
    g_tileTransferTimeoutMs = kTileTransferTimeoutMs;
}

MapFixture::~MapFixture() {
    // Downloads still running are dropped with the manager; none may reach the fetcher.
    network->disconnect();
    // These pointers lead to members that are about to die.
    g_parts = WindowParts();
    delete network;
    ResetFetcher();
    g_view = MapView();
    // Tests shorten these times, and the next one must not inherit them.
    g_tileTransferTimeoutMs = kTileTransferTimeoutMs;
    g_tileDownloadDeadlineMs = kTileDownloadDeadlineMs;
    g_tileStallMs = kTileStallMs;
    g_tileRetryFirstMs = kTileRetryFirstMs;
    g_tileRetryMaxMs = kTileRetryMaxMs;
}

QString MapFixture::CacheRoot() const {
    return dir.path() + "/VUVERER/OSMTiles";
}

// Returns copies, which stay readable after the pump has removed the entries; their next pointers
// should not be followed.
QVector<TileRequest> TileQueue() {
    QVector<TileRequest> queue;
    for (const TileRequest *r = g_fetcher.head; r; r = r->next)
        queue.append(*r);
    return queue;
}

void ResetFetcher() {
    while (TileRequest *r = g_fetcher.head) {
        // The head moves on before the delete, since next is gone afterwards.
        g_fetcher.head = r->next;
        delete r;
    }
    g_fetcher.queuedTiles = 0;
    g_fetcher.inFlight = 0;
    g_fetcher.nextServer = 0;
    g_fetcher.health[0] = g_fetcher.health[1] = ServerHealth();
    g_fetcher.givenUp.clear();
}

// A Qt message handler is a plain function without user data, so its state has to be static.
static QStringList *g_logLines = nullptr;
static QtMessageHandler g_previousHandler = nullptr;

static void CollectDebug(QtMsgType type, const QMessageLogContext &context, const QString &text) {
    // Collected debug lines are not passed on; warnings and other types still reach the previous
    // handler.
    if (type == QtDebugMsg && g_logLines)
        g_logLines->append(text);
    else if (g_previousHandler)
        g_previousHandler(type, context, text);
}

DebugLog::DebugLog() {
    // The list must exist before the handler that fills it is installed.
    g_logLines = new QStringList;
    g_previousHandler = qInstallMessageHandler(CollectDebug);
}

DebugLog::~DebugLog() {
    // The handler goes first, so that no message is appended to a deleted list.
    qInstallMessageHandler(g_previousHandler);
    delete g_logLines;
    g_logLines = nullptr;
}

QStringList DebugLog::Lines() const {
    return *g_logLines;
}

QStringList DebugLog::Starting(const QString &prefix) const {
    QStringList lines;
    for (const QString &line : *g_logLines)
        if (line.startsWith(prefix))
            lines.append(line);
    return lines;
}
