/*
 * Runs the tile server as a child process and talks to it over loopback HTTP, and gives tests
 * probes of this process, its files and the map state. Start has to succeed first, because it
 * learns the port that Get needs; SetFault and Stat are both built on Get. The log recorder and
 * the map checks work on globals instead, so they need no server.
 */
#include "reliability_support.h"

#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTimer>
#include <QUuid>

#include "map/map_view.h"
#include "map/tile_fetcher.h"

// A directory without the .complete marker counts as not fetched. A VZ_MAPDATA that lacks it gives
// an empty result too, with no fallback to the default.
QString MapDataDirectory() {
    QString dir = qEnvironmentVariable("VZ_MAPDATA");
    if (dir.isEmpty())
        dir = QDir::homePath() + "/.cache/vozedidaz/mapdata";
    return QFileInfo::exists(dir + "/.complete") ? dir : QString();
}

TileServerProcess::~TileServerProcess() {
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

bool TileServerProcess::Start(const QString &binary, const QString &dataDir, QString *why) {
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    // The child inherits this token through its environment, and SetFault sends the same one back
    // with each request.
    token_ = QUuid::createUuid().toString(QUuid::Id128);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VZ_FAULT_TOKEN", token_);
    process_.setProcessEnvironment(env);
    process_.start(binary, {"--port", "0", "--data", dataDir, "--fault-control"});
    if (!process_.waitForStarted(10000)) {
        *why = "tile server did not start: " + process_.errorString();
        return false;
    }
    // The map data loads first; under the sanitizers that takes a while.
    QByteArray log;
    static const QRegularExpression listening("listening on 127\\.0\\.0\\.1:(\\d+)");
    // At most 240 waits of 500 ms, about two minutes; a server that exits ends the loop early, and
    // its log becomes the reason.
    for (int i = 0; i < 240 && process_.state() == QProcess::Running; ++i) {
        process_.waitForReadyRead(500);
        log += process_.readAllStandardError();
        const QRegularExpressionMatch m = listening.match(QString::fromUtf8(log));
        if (m.hasMatch()) {
            port_ = m.captured(1).toInt();
            return true;
        }
    }
    *why = "tile server not listening: " + QString::fromUtf8(log);
    return false;
}

QByteArray TileServerProcess::Get(const QString &path, int timeoutMs) const {
    QNetworkAccessManager network;
    QNetworkReply *reply = network.get(QNetworkRequest(QUrl("http://" + Address() + path)));
    // The local loop makes the call blocking while events are still delivered, so other handlers
    // of this thread can run meanwhile. Whichever comes first, the reply or the timer, ends it.
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    const QByteArray body = reply->isFinished() && reply->error() == QNetworkReply::NoError
                                ? reply->readAll()
                                : QByteArray();
    reply->abort();
    delete reply;
    return body;
}

bool TileServerProcess::SetFault(const QString &mode, int count) const {
    QString path = "/_fault?token=" + token_ + "&mode=" + mode;
    if (count > 0)
        path += QString("&count=%1").arg(count);
    return Get(path).startsWith("mode ");
}

// A failed Get yields an empty body, which has no matching line, so it also gives -1.
long long TileServerProcess::Stat(const QString &name) const {
    for (const QByteArray &line : Get("/_stats").split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() >= 2 && parts[0] == name.toLatin1())
            return parts[1].toLongLong();
    }
    return -1;
}

qint64 PeakResidentBytes() {
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // The kernel reports kB: "VmHWM:   2048 kB" is cut to "2048" and returns 2097152.
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}

CacheCheck CheckImageFiles(const QString &dir) {
    CacheCheck check;
    // Hidden files are listed too, so dot-named leftovers are found.
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        check.files << path;
        QImageReader reader(path);
        // Decodes the whole image, as a header check would pass a truncated file.
        QImage image;
        if (!reader.read(&image) || image.isNull())
            check.broken << path;
    }
    return check;
}

QtMessageHandler g_previousHandler = nullptr;
QStringList g_log;

void RecordMessages(QtMsgType type, const QMessageLogContext &context, const QString &text) {
    if (type == QtDebugMsg) {
        g_log << text;
        return;
    }
    // g_previousHandler must be set by now, since it is called unchecked.
    if (!text.contains("propagateSizeHints"))
        g_previousHandler(type, context, text);
}

bool FetcherIdle() {
    return g_fetcher.inFlight == 0 && g_fetcher.queuedTiles == 0;
}

bool InWorld(int i, int j) {
    // At zoom 2 the world is 4 x 4 tiles: with tileX0 = -1, column 0 is outside and column 1 is x
    // = 0. A zoom beyond 0 to 30 gives n = 0, so no cell is inside and NonePending returns true.
    const long long n = g_view.zoom >= 0 && g_view.zoom <= 30 ? 1LL << g_view.zoom : 0;
    const long long x = (long long)g_view.tileX0 + i, y = (long long)g_view.tileY0 + j;
    return x >= 0 && y >= 0 && x < n && y < n;
}

bool NonePending() {
    for (int i = 0; i < kWindowTiles; ++i)
        for (int j = 0; j < kWindowTiles; ++j)
            if (InWorld(i, j) && g_view.tilePending[i][j])
                return false;
    return true;
}
