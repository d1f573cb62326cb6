// The tile fetcher against small HTTP servers on loopback: the request stack, the pump's
// limit and server choice, retries, what reaches the cache and how.
#include "map/tile_fetcher.h"

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QtTest>

#include "map/map_view.h"
#include "tests/map/map_fixture.h"
#include "tests/map/tile_test_server.h"

Q_DECLARE_METATYPE(TileTestServer::Answer)

// Generous bound for waiting on loopback replies under the sanitizers; not a speed check.
constexpr int kWaitMs = 30000;

// "x y zoom; x y zoom; ..." as a list of triples.
static QVector<QVector<int>> Triples(const QString &text) {
    QVector<QVector<int>> triples;
    for (const QString &part : text.split(';', Qt::SkipEmptyParts)) {
        QVector<int> t;
        for (const QString &n : part.split(' ', Qt::SkipEmptyParts))
            t.append(n.toInt());
        triples.append(t);
    }
    return triples;
}

// The request list as "zoom x y; ..." newest first.
static QString QueueText() {
    QStringList parts;
    for (const TileRequest &r : TileQueue())
        parts.append(QString("%1 %2 %3").arg(r.zoom).arg(r.x).arg(r.y));
    return parts.join("; ");
}

static bool FileExists(const QString &path) {
    return QFileInfo(path).isFile();
}

class TileFetcherTest : public QObject {
    Q_OBJECT

private slots:
    void enqueue_data();
    void enqueue();
    void longListShedsVoidedRequests();
    void pumpStartsNoMoreThanSix();
    void pumpServerChoice_data();
    void pumpServerChoice();
    void cachedTileIsNotFetched();
    void failedAttemptsAlternateServers_data();
    void failedAttemptsAlternateServers();
    void onlyDecodableTilesAreStored_data();
    void onlyDecodableTilesAreStored();
    void unwritableCacheIsLoggedAndPumpsOn();
    void givenUpTilesComeBackByThemselves();
    void failingServersAreNotFlooded();
    void stalledServerLeavesTheLoadToTheOther();
    void givenUpTileComesBackWhenTheServerDeliversAgain();
    void moveAsksForGivenUpCellsInSight();
    void foreignReplyLeavesCountsAlone();
    void debugPrintfWritesOneLine_data();
    void debugPrintfWritesOneLine();
};

void TileFetcherTest::enqueue_data() {
    QTest::addColumn<QString>("requests");  // x y zoom, in the order queued
    QTest::addColumn<QString>("queue");     // zoom x y, newest first
    QTest::newRow("newest first") << "1 1 3; 2 2 3; 3 3 3"
                                  << "3 3 3; 3 2 2; 3 1 1";
    QTest::newRow("a duplicate voids the older entry") << "1 2 5; 3 4 5; 1 2 5"
                                                       << "5 1 2; 5 3 4; 0 1 2";
    QTest::newRow("a third copy leaves one live entry") << "1 1 3; 1 1 3; 1 1 3"
                                                        << "3 1 1; 0 1 1; 0 1 1";
    QTest::newRow("same tile at another zoom is no duplicate") << "1 2 5; 1 2 6"
                                                               << "6 1 2; 5 1 2";
    QTest::newRow("negative x or y is ignored") << "-1 2 5; 2 -1 5; 0 0 5; -7 -7 5"
                                                << "5 0 0";
}

void TileFetcherTest::enqueue() {
    QFETCH(QString, requests);
    QFETCH(QString, queue);
    MapFixture fixture;
    const QVector<QVector<int>> triples = Triples(requests);
    for (const QVector<int> &t : triples)
        EnqueueTile(t[0], t[1], t[2]);
    QCOMPARE(QueueText(), queue);
    QCOMPARE(g_fetcher.queuedTiles, Triples(queue).size());
    QCOMPARE(fixture.tileQueueLabel.text(), QString("0"));  // only the pump shows the count
}

// Recompositions that re-queue the same window while nothing downloads: the list keeps every
// live request, newest first, but no longer grows with the voided ones.
void TileFetcherTest::longListShedsVoidedRequests() {
    MapFixture fixture;
    for (int pass = 0; pass < 100; ++pass)
        for (int i = 0; i < 64; ++i)
            EnqueueTile(i % 8, i / 8, 9);
    int live = 0, voided = 0;
    for (const TileRequest &r : TileQueue())
        (r.zoom ? live : voided) += 1;
    QCOMPARE(live, 64);
    QVERIFY2(voided <= kShedVoidedAbove, qPrintable(QString::number(voided)));
    QCOMPARE(g_fetcher.queuedTiles, live + voided);
    QCOMPARE(TileQueue().first().x, 7);
    QCOMPARE(TileQueue().first().y, 7);
}

// Six downloads fill the pump; the seventh starts only when one finishes, and that reply's
// pump passes over voided and cached entries to reach it.
void TileFetcherTest::pumpStartsNoMoreThanSix() {
    MapFixture fixture;
    TileTestServer server(TileTestServer::Answer::Silent);
    QVERIFY(server.Listen());
    g_fetcher.servers[0] = g_fetcher.servers[1] = server.Address();
    QVERIFY(QDir().mkpath(fixture.CacheRoot() + "/05/9"));
    QFile cached(TileCachePath(fixture.CacheRoot(), 5, 9, 9));
    QVERIFY(cached.open(QIODevice::WriteOnly));
    cached.write(TileTestServer::TilePng(Qt::green));
    cached.close();
    DebugLog log;

    EnqueueTile(1, 1, 5);  // still queued at the end
    EnqueueTile(2, 2, 5);  // started when the first reply finishes
    EnqueueTile(9, 9, 5);  // cached
    EnqueueTile(3, 3, 5);  // voided below
    for (int i = 10; i < 15; ++i)
        EnqueueTile(i, i, 5);
    EnqueueTile(3, 3, 5);
    PumpTiles(-1);
    QCOMPARE(g_fetcher.inFlight, 6);
    QCOMPARE(g_fetcher.queuedTiles, 4);
    QCOMPARE(fixture.tileQueueLabel.text(), QString("4"));
    PumpTiles(-1);
    QCOMPARE(g_fetcher.inFlight, 6);
    QCOMPARE(g_fetcher.queuedTiles, 4);

    QTRY_COMPARE_WITH_TIMEOUT(server.Held(), 6, kWaitMs);
    const QString first = server.Requests().first();
    QVERIFY(server.AnswerHeld());
    QTRY_COMPARE_WITH_TIMEOUT(server.Requests().size(), 7, kWaitMs);
    QCOMPARE(server.Requests().last(), QString("/styles/klokantech-basic/5/2/2.png"));
    QCOMPARE(g_fetcher.inFlight, 6);
    QCOMPARE(g_fetcher.queuedTiles, 1);
    QCOMPARE(fixture.tileQueueLabel.text(), QString("1"));
    QCOMPARE(QueueText(), QString("5 1 1"));
    QCOMPARE(log.Starting(" File ").size(), 1);
    QCOMPARE(log.Starting(" File ").first(),
             QString(" File %1 Exists - skipping").arg(cached.fileName()));
    QVERIFY(g_view.tilesArrived);
    const QRegularExpressionMatch tile =
        QRegularExpression("^/styles/klokantech-basic/5/(\\d+)/(\\d+)\\.png$").match(first);
    QVERIFY2(tile.hasMatch(), qPrintable(first));
    QVERIFY(FileExists(
        TileCachePath(fixture.CacheRoot(), 5, tile.captured(1).toInt(), tile.captured(2).toInt())));
}

void TileFetcherTest::pumpServerChoice_data() {
    QTest::addColumn<int>("othersInFlight");  // downloads taken to be running elsewhere
    QTest::addColumn<int>("nextServer");
    QTest::addColumn<int>("tiles");
    QTest::addColumn<int>("toServer0");
    QTest::addColumn<int>("toServer1");
    QTest::newRow("tick pump alternates from server 0") << 0 << 0 << 4 << 2 << 2;
    QTest::newRow("tick pump alternates from server 1") << 0 << 1 << 3 << 1 << 2;
    QTest::newRow("reply pump keeps server 0") << 5 << 0 << 3 << 3 << 0;
    QTest::newRow("reply pump keeps server 1") << 5 << 1 << 3 << 0 << 3;
}

// The tick's pump alternates; a finished reply's pump stays on that reply's server.
void TileFetcherTest::pumpServerChoice() {
    QFETCH(int, othersInFlight);
    QFETCH(int, nextServer);
    QFETCH(int, tiles);
    QFETCH(int, toServer0);
    QFETCH(int, toServer1);
    MapFixture fixture;
    TileTestServer server0, server1;
    QVERIFY(server0.Listen());
    QVERIFY(server1.Listen());
    g_fetcher.servers[0] = server0.Address();
    g_fetcher.servers[1] = server1.Address();
    g_fetcher.nextServer = nextServer;
    g_fetcher.inFlight = othersInFlight;
    for (int i = 0; i < tiles; ++i)
        EnqueueTile(i, 0, 4);
    PumpTiles(-1);
    QTRY_COMPARE_WITH_TIMEOUT(server0.Requests().size() + server1.Requests().size(), tiles,
                              kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(g_fetcher.inFlight, othersInFlight, kWaitMs);
    QCOMPARE(server0.Requests().size(), toServer0);
    QCOMPARE(server1.Requests().size(), toServer1);
    for (int i = 0; i < tiles; ++i)
        QVERIFY(FileExists(TileCachePath(fixture.CacheRoot(), 4, i, 0)));
    QCOMPARE(fixture.tileQueueLabel.text(), QString("0"));
}

void TileFetcherTest::cachedTileIsNotFetched() {
    MapFixture fixture;
    TileTestServer server;
    QVERIFY(server.Listen());
    g_fetcher.servers[0] = g_fetcher.servers[1] = server.Address();
    const QString path = TileCachePath(fixture.CacheRoot(), 7, 64, 42);
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(TileTestServer::TilePng(Qt::green));
    file.close();
    // A directory under a tile's name is no cached tile.
    const QString dirPath = TileCachePath(fixture.CacheRoot(), 7, 64, 43);
    QVERIFY(QDir().mkpath(dirPath));
    DebugLog log;
    EnqueueTile(64, 42, 7);
    EnqueueTile(64, 43, 7);
    PumpTiles(-1);
    QCOMPARE(log.Starting(" File "), QStringList{QString(" File %1 Exists - skipping").arg(path)});
    QCOMPARE(g_fetcher.inFlight, 1);
    QTRY_COMPARE_WITH_TIMEOUT(g_fetcher.inFlight, 0, kWaitMs);
    QCOMPARE(server.Requests(), QStringList{"/styles/klokantech-basic/7/64/43.png"});
}

void TileFetcherTest::failedAttemptsAlternateServers_data() {
    QTest::addColumn<int>("firstServer");
    QTest::addColumn<bool>("refuse");  // nothing listens instead of answering 404
    QTest::addColumn<QList<int>>("servers");
    QTest::newRow("404 from 0, then 1, then 0") << 0 << false << QList<int>{0, 1, 0};
    QTest::newRow("404 from 1, then 0, then 1") << 1 << false << QList<int>{1, 0, 1};
    QTest::newRow("refused by 0, then 1, then 0") << 0 << true << QList<int>{0, 1, 0};
}

// Three attempts in all, the second on the other server, then one "Failed" line.
void TileFetcherTest::failedAttemptsAlternateServers() {
    QFETCH(int, firstServer);
    QFETCH(bool, refuse);
    QFETCH(QList<int>, servers);
    MapFixture fixture;
    TileTestServer server0(TileTestServer::Answer::NotFoundPng);
    TileTestServer server1(TileTestServer::Answer::NotFoundPng);
    QVERIFY(server0.Listen());
    QVERIFY(server1.Listen());
    g_fetcher.servers[0] = server0.Address();
    g_fetcher.servers[1] = server1.Address();
    if (refuse) {
        // Ports that were free a moment ago and are closed now.
        TileTestServer gone0, gone1;
        QVERIFY(gone0.Listen());
        QVERIFY(gone1.Listen());
        g_fetcher.servers[0] = gone0.Address();
        g_fetcher.servers[1] = gone1.Address();
    }
    g_fetcher.nextServer = firstServer;
    DebugLog log;
    EnqueueTile(1, 2, 3);
    PumpTiles(-1);
    QTRY_COMPARE_WITH_TIMEOUT(log.Starting("Getting 3 1 2 Failed").size(), 1, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(g_fetcher.inFlight, 0, kWaitMs);

    const QString path = TileCachePath(fixture.CacheRoot(), 3, 1, 2);
    QStringList getting = log.Starting("Getting ");
    QCOMPARE(getting.size(), 4);
    QCOMPARE(getting[0], QString("Getting %1 from Server %2 No 0").arg(path).arg(servers[0]));
    QCOMPARE(getting[1], QString("Getting 3 1 2 from Server %1 No 1").arg(servers[1]));
    QVERIFY2(getting[2].startsWith(QString("Getting 3 1 2 from Server %1 No ").arg(servers[2])),
             qPrintable(getting[2]));
    QCOMPARE(getting[3], QString("Getting 3 1 2 Failed"));
    if (!refuse) {
        QCOMPARE(server0.Requests().size(), servers.count(0));
        QCOMPARE(server1.Requests().size(), servers.count(1));
    }
    QVERIFY(!FileExists(path));
    QVERIFY(!g_view.tilesArrived);
}

void TileFetcherTest::onlyDecodableTilesAreStored_data() {
    QTest::addColumn<TileTestServer::Answer>("answer");
    QTest::addColumn<int>("zoom");
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    QTest::addColumn<QString>("stored");  // path below the cache root; empty: nothing stored
    QTest::addColumn<int>("attempts");
    QTest::addColumn<int>("side");  // of the PNG the server sends
    using A = TileTestServer::Answer;
    QTest::newRow("PNG at zoom 5 goes under 05")
        << A::Png << 5 << 16 << 10 << "05/16/10.png" << 1 << 256;
    QTest::newRow("PNG at zoom 12 goes under 12")
        << A::Png << 12 << 2047 << 1361 << "12/2047/1361.png" << 1 << 256;
    QTest::newRow("zoom 0 is never fetched") << A::Png << 0 << 0 << 0 << "" << 0 << 256;
    // A body that is no tile is a failed attempt: the other server may have the tile.
    QTest::newRow("HTML with status 200 is not stored")
        << A::Html << 5 << 16 << 10 << "" << 3 << 256;
    QTest::newRow("truncated PNG is not stored")
        << A::TruncatedPng << 5 << 16 << 10 << "" << 3 << 256;
    QTest::newRow("PNG of 1 x 1 is no tile") << A::Png << 5 << 16 << 10 << "" << 3 << 1;
    QTest::newRow("PNG of 4096 x 4096 is no tile") << A::Png << 5 << 16 << 10 << "" << 3 << 4096;
    QTest::newRow("PNG with status 404 is not stored")
        << A::NotFoundPng << 5 << 16 << 10 << "" << 3 << 256;
    QTest::newRow("declared 100 MB body is aborted")
        << A::HugeDeclared << 5 << 16 << 10 << "" << 3 << 256;
    QTest::newRow("endless body is aborted") << A::HugeStream << 5 << 16 << 10 << "" << 3 << 256;
    // Bytes keep coming, so only the deadline from the start ends these.
    QTest::newRow("endless status line ends at the deadline")
        << A::EndlessStatus << 5 << 16 << 10 << "" << 3 << 256;
    QTest::newRow("endless header line ends at the deadline")
        << A::EndlessHeader << 5 << 16 << 10 << "" << 3 << 256;
}

// Only a body that decodes as a 256 x 256 image reaches the cache, whole, under the request's
// zoom, x and y; a body too large for a tile is cut off, and a download that goes on past its
// deadline is ended, each a failed attempt.
void TileFetcherTest::onlyDecodableTilesAreStored() {
    QFETCH(TileTestServer::Answer, answer);
    QFETCH(int, zoom);
    QFETCH(int, x);
    QFETCH(int, y);
    QFETCH(QString, stored);
    QFETCH(int, attempts);
    QFETCH(int, side);
    MapFixture fixture;
    g_tileDownloadDeadlineMs = 2000;
    TileTestServer server(answer);
    server.SetPng(TileTestServer::TilePng(QColor(30, 120, 200), side));
    QVERIFY(server.Listen());
    g_fetcher.servers[0] = g_fetcher.servers[1] = server.Address();
    DebugLog log;
    EnqueueTile(x, y, zoom);
    PumpTiles(-1);
    QTRY_COMPARE_WITH_TIMEOUT(g_fetcher.inFlight, 0, kWaitMs);
    QCOMPARE(server.Requests().size(), attempts);
    if (attempts == 3)
        QCOMPARE(log.Starting(QString("Getting %1 %2 %3 Failed").arg(zoom).arg(x).arg(y)).size(),
                 1);

    const QString path = TileCachePath(fixture.CacheRoot(), zoom, x, y);
    if (stored.isEmpty()) {
        QVERIFY(!FileExists(path));
        QVERIFY(!g_view.tilesArrived);
        QVERIFY(log.Starting("Writing file ").isEmpty());
        return;
    }
    QCOMPARE(path, fixture.CacheRoot() + "/" + stored);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), server.Png());
    // Renamed into place: nothing else is left beside the tile.
    QCOMPARE(QDir(QFileInfo(path).path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
             QStringList{QFileInfo(path).fileName()});
    QVERIFY(g_view.tilesArrived);
    QCOMPARE(log.Starting("Writing file "),
             QStringList{QString("Writing file %1 Count 1 Server 0").arg(path)});
}

void TileFetcherTest::unwritableCacheIsLoggedAndPumpsOn() {
    MapFixture fixture;
    TileTestServer server0, server1;
    QVERIFY(server0.Listen());
    QVERIFY(server1.Listen());
    g_fetcher.servers[0] = server0.Address();
    g_fetcher.servers[1] = server1.Address();
    // A plain file where the cache root should be: no directory can be made below it.
    QFile blocker(fixture.CacheRoot());
    QVERIFY(QDir().mkpath(QFileInfo(blocker).path()));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    DebugLog log;
    g_fetcher.inFlight = 5;
    EnqueueTile(1, 1, 2);
    EnqueueTile(2, 2, 2);
    PumpTiles(-1);
    QTRY_COMPARE_WITH_TIMEOUT(server0.Requests().size(), 2, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(g_fetcher.inFlight, 5, kWaitMs);
    QCOMPARE(server1.Requests().size(), 0);
    QCOMPARE(
        log.Starting("Write failed "),
        (QStringList{QString("Write failed %1").arg(TileCachePath(fixture.CacheRoot(), 2, 2, 2)),
                     QString("Write failed %1").arg(TileCachePath(fixture.CacheRoot(), 2, 1, 1))}));
    QVERIFY(!g_view.tilesArrived);
}

// Pumps as the tick does while waiting for cond.
#define TICK_UNTIL(cond) QTRY_VERIFY_WITH_TIMEOUT((PumpTiles(-1), (cond)), kWaitMs)

// A server that accepts and never answers holds no slot past the time-out; the tiles given up
// on it come back by themselves once a server answers.
void TileFetcherTest::givenUpTilesComeBackByThemselves() {
    MapFixture fixture;
    g_tileTransferTimeoutMs = 300;
    g_tileRetryFirstMs = 200;
    g_tileRetryMaxMs = 1600;
    TileTestServer silent(TileTestServer::Answer::Silent);
    QVERIFY(silent.Listen());
    g_fetcher.servers[0] = g_fetcher.servers[1] = silent.Address();
    DebugLog log;
    for (int i = 0; i < 6; ++i) {
        EnqueueTile(i, 0, 3);
        g_view.tilePending[i][0] = true;  // as composition leaves a missing cell
    }
    PumpTiles(-1);
    QCOMPARE(g_fetcher.inFlight, 6);
    QTRY_COMPARE_WITH_TIMEOUT(g_fetcher.inFlight, 0, kWaitMs);
    for (int i = 0; i < 6; ++i)
        QCOMPARE(log.Starting(QString("Getting 3 %1 0 Failed").arg(i)).size(), 1);
    QVERIFY(g_fetcher.health[0].failing && g_fetcher.health[1].failing);

    TileTestServer good;
    QVERIFY(good.Listen());
    g_fetcher.servers[0] = g_fetcher.servers[1] = good.Address();
    const auto allStored = [&] {
        for (int i = 0; i < 6; ++i)
            if (!FileExists(TileCachePath(fixture.CacheRoot(), 3, i, 0)))
                return false;
        return true;
    };
    TICK_UNTIL(allStored());
    for (int i = 0; i < 6; ++i)
        QVERIFY(!log.Starting(QString("Asking again for 3 %1 0").arg(i)).isEmpty());
    QVERIFY(g_fetcher.givenUp.isEmpty());
    QVERIFY(!g_fetcher.health[0].failing || !g_fetcher.health[1].failing);
}

// Servers that refuse: while their back-off runs nothing new goes to them, however long the
// list; then each gets one download to try it.
void TileFetcherTest::failingServersAreNotFlooded() {
    MapFixture fixture;
    g_tileRetryFirstMs = 400;
    TileTestServer gone0, gone1;  // ports that were free a moment ago and are closed now
    QVERIFY(gone0.Listen());
    QVERIFY(gone1.Listen());
    g_fetcher.servers[0] = gone0.Address();
    g_fetcher.servers[1] = gone1.Address();
    gone0.Close();
    gone1.Close();
    DebugLog log;
    EnqueueTile(0, 0, 3);
    PumpTiles(-1);
    QTRY_COMPARE_WITH_TIMEOUT(log.Starting("Getting 3 0 0 Failed").size(), 1, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(g_fetcher.inFlight, 0, kWaitMs);
    QVERIFY(g_fetcher.health[0].failing && g_fetcher.health[1].failing);

    for (int i = 1; i <= 10; ++i)
        EnqueueTile(i, 1, 3);
    PumpTiles(-1);
    QCOMPARE(g_fetcher.inFlight, 0);
    QCOMPARE(g_fetcher.queuedTiles, 10);
    TICK_UNTIL(g_fetcher.inFlight > 0);
    QVERIFY2(g_fetcher.inFlight <= 2, qPrintable(QString::number(g_fetcher.inFlight)));
    QVERIFY(g_fetcher.queuedTiles >= 8);
}

// One server silent, the other answering: the silent one's downloads are ended as stalled once
// the other delivers a tile asked for after them, and the other carries the whole list.
void TileFetcherTest::stalledServerLeavesTheLoadToTheOther() {
    MapFixture fixture;
    g_tileStallMs = 0;
    TileTestServer silent(TileTestServer::Answer::Silent), good;
    QVERIFY(silent.Listen());
    QVERIFY(good.Listen());
    g_fetcher.servers[0] = silent.Address();
    g_fetcher.servers[1] = good.Address();
    DebugLog log;
    for (int i = 0; i < 12; ++i)
        EnqueueTile(i, 2, 4);
    PumpTiles(-1);  // three to each server
    const auto allStored = [&] {
        for (int i = 0; i < 12; ++i)
            if (!FileExists(TileCachePath(fixture.CacheRoot(), 4, i, 2)))
                return false;
        return true;
    };
    QTRY_VERIFY_WITH_TIMEOUT(allStored(), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(g_fetcher.inFlight, 0, kWaitMs);
    QCOMPARE(silent.Requests().size(), 3);
    QCOMPARE(good.Requests().size(), 12);
    int stalled = 0;
    for (const QString &line : log.Lines())
        stalled += line.startsWith("http://" + silent.Address()) && line.endsWith(" stalled");
    QCOMPARE(stalled, 3);
    QVERIFY(g_fetcher.health[0].failing);
    QVERIFY(!g_fetcher.health[1].failing);
}

// A tile given up on an error status, its back-off grown long, is asked for again within the
// first back-off once the server delivers a tile again.
void TileFetcherTest::givenUpTileComesBackWhenTheServerDeliversAgain() {
    MapFixture fixture;
    g_tileRetryFirstMs = 300;
    TileTestServer server(TileTestServer::Answer::NotFoundPng);
    QVERIFY(server.Listen());
    g_fetcher.servers[0] = g_fetcher.servers[1] = server.Address();
    EnqueueTile(1, 1, 3);
    g_view.tilePending[1][1] = true;
    PumpTiles(-1);
    QTRY_COMPARE_WITH_TIMEOUT(g_fetcher.givenUp.size(), 1, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(g_fetcher.inFlight, 0, kWaitMs);
    g_fetcher.givenUp[0].retryAt = FetcherClockMs() + 600000;  // as after many failures
    g_fetcher.givenUp[0].backoffMs = 600000;

    server.SetAnswer(TileTestServer::Answer::Png);
    EnqueueTile(2, 2, 3);
    g_view.tilePending[2][2] = true;
    TICK_UNTIL(FileExists(TileCachePath(fixture.CacheRoot(), 3, 1, 1)));
    QVERIFY(FileExists(TileCachePath(fixture.CacheRoot(), 3, 2, 2)));
}

// A tile given up long before its back-off ends is asked for again when the view moves while
// its cell is in sight; cells out of sight wait.
void TileFetcherTest::moveAsksForGivenUpCellsInSight() {
    MapFixture fixture;
    g_tileRetryFirstMs = g_tileRetryMaxMs = 600000;
    TileTestServer missing(TileTestServer::Answer::NotFoundPng);
    QVERIFY(missing.Listen());
    g_fetcher.servers[0] = g_fetcher.servers[1] = missing.Address();
    DebugLog log;
    const QList<QPoint> cells{{0, 0}, {2, 1}, {7, 7}};
    for (const QPoint &c : cells) {
        EnqueueTile(c.x(), c.y(), 3);
        g_view.tilePending[c.x()][c.y()] = true;
    }
    PumpTiles(-1);
    QTRY_COMPARE_WITH_TIMEOUT(g_fetcher.givenUp.size(), 3, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(g_fetcher.inFlight, 0, kWaitMs);

    TileTestServer good;
    QVERIFY(good.Listen());
    g_fetcher.servers[0] = g_fetcher.servers[1] = good.Address();
    PumpTiles(-1);  // neither moved nor due
    QCOMPARE(g_fetcher.inFlight, 0);
    QVERIFY(log.Starting("Asking again").isEmpty());
    g_view.scrollX = 300;  // where a drag to the right leaves the view
    PumpTiles(-1);
    QCOMPARE(log.Starting("Asking again"), QStringList{"Asking again for 3 2 1"});
    QTRY_VERIFY_WITH_TIMEOUT(FileExists(TileCachePath(fixture.CacheRoot(), 3, 2, 1)), kWaitMs);
    QVERIFY(!FileExists(TileCachePath(fixture.CacheRoot(), 3, 0, 0)));
    QVERIFY(!FileExists(TileCachePath(fixture.CacheRoot(), 3, 7, 7)));
    QCOMPARE(g_fetcher.givenUp.size(), 2);
}

// Replies that are not tile downloads are not the fetcher's to count.
void TileFetcherTest::foreignReplyLeavesCountsAlone() {
    MapFixture fixture;
    TileTestServer server;
    QVERIFY(server.Listen());
    QNetworkReply *reply =
        fixture.network->get(QNetworkRequest(QUrl("http://" + server.Address() + "/other")));
    QSignalSpy done(reply, &QNetworkReply::finished);
    QVERIFY(done.wait(kWaitMs));
    QCOMPARE(g_fetcher.inFlight, 0);
    QVERIFY(!g_view.tilesArrived);
}

void TileFetcherTest::debugPrintfWritesOneLine_data() {
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("logged");
    QTest::newRow("short text") << 12 << 12;
    QTest::newRow("text that fills the buffer") << 9999 << 9999;
    QTest::newRow("longer text is cut at the buffer") << 25000 << 9999;
}

void TileFetcherTest::debugPrintfWritesOneLine() {
    QFETCH(int, length);
    QFETCH(int, logged);
    const QByteArray text(length, 'k');
    DebugLog log;
    DebugPrintf("%s", text.constData());
    QCOMPARE(log.Lines().size(), 1);
    QCOMPARE(log.Lines().first(), QString(text.left(logged)));
}

QTEST_MAIN(TileFetcherTest)
#include "tile_fetcher_test.moc"
