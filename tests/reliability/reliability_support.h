// Helpers of the reliability tests: the local tile server as a child process with its fault
// control, the process's peak memory, and checks of the files the client leaves behind.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

// The map data directory the tile server needs (VZ_MAPDATA, else the fetch tool's default);
// empty when it has not been fetched.
QString MapDataDirectory();

// vozedidaz-tileserver on a free loopback port.
class TileServerProcess {
public:
    ~TileServerProcess();
    // Starts the server and waits until it listens; false (with the reason) when it does not.
    bool Start(const QString &binary, const QString &dataDir, QString *why);
    QString Address() const { return QString("127.0.0.1:%1").arg(port_); }
    // GET of a path on the server, waited for at most timeoutMs; the body, or empty.
    QByteArray Get(const QString &path, int timeoutMs = 10000) const;
    // Sets the standing fault mode (count 0) or the mode for the next count tile requests.
    bool SetFault(const QString &mode, int count = 0) const;
    // One counter of /_stats ("tiles", "huge", ...); -1 when absent.
    long long Stat(const QString &name) const;

private:
    QProcess process_;
    int port_ = 0;
};

// Highest resident set size of this process so far, in bytes (VmHWM of /proc/self/status).
qint64 PeakResidentBytes();

// Files below dir (recursively) that do not decode as an image, and every file found.
struct CacheCheck {
    QStringList broken;
    QStringList files;
};
CacheCheck CheckImageFiles(const QString &dir);
