// Helpers of the reliability tests: the local tile server as a child process with its fault
// control, the process's peak memory, checks of the files the client leaves behind, and the
// fetcher's and composition's state.
#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <QProcess>
#include <QString>
#include <QStringList>

// The map data directory the tile server needs (VZ_MAPDATA, else the fetch tool's default);
// empty when it has not been fetched.
QString MapDataDirectory();

// vozedidaz-tileserver on a free loopback port, with its fault control open to this test.
class TileServerProcess {
public:
    ~TileServerProcess();
    // Starts the server and waits until it listens; false (with the reason) when it does not.
    bool Start(const QString &binary, const QString &dataDir, QString *why);
    QString Address() const { return QString("127.0.0.1:%1").arg(port_); }
    // GET of a path on the server, waited for at most timeoutMs; the body, or empty.
    QByteArray Get(const QString &path, int timeoutMs = 60000) const;
    // Sets the standing fault mode (count 0) or the mode for the next count tile requests.
    bool SetFault(const QString &mode, int count = 0) const;
    // One counter of /_stats ("tiles", "huge", ...); -1 when absent.
    long long Stat(const QString &name) const;

private:
    QProcess process_;
    int port_ = 0;
    QString token_;  // of the fault control, random for each server
};

// Highest resident set size of this process so far, in bytes (VmHWM of /proc/self/status).
qint64 PeakResidentBytes();

// Files below dir (recursively) that do not decode as an image, and every file found.
struct CacheCheck {
    QStringList broken;
    QStringList files;
};
CacheCheck CheckImageFiles(const QString &dir);

// The debug log as the fetcher writes it: RecordMessages collects debug lines into g_log and
// hands other messages on to g_previousHandler (install it with qInstallMessageHandler).
extern QtMessageHandler g_previousHandler;
extern QStringList g_log;
void RecordMessages(QtMsgType type, const QMessageLogContext &context, const QString &text);

// No download in flight and no request queued.
bool FetcherIdle();

// Window cell (i, j) holds a tile the world has at the view's zoom.
bool InWorld(int i, int j);

// No cell of the window that the world has is still waiting for its tile.
bool NonePending();
