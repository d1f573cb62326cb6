// kvn32-host as a process for the feed tests: its own region name, socket and directory, the
// region mapped into the test to read what the host wrote, and clean-up when done.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <vector>

#include "host/region.h"

class HostProcess {
public:
    HostProcess();
    ~HostProcess();

    // Starts kvn32-host with these arguments besides the names and directory of its own, waits
    // for its ready line and maps the region. False with *why set when it does not come up.
    bool Start(const QStringList &args, QString *why);
    // Ends it with SIGTERM; true when it ended cleanly (status 0).
    bool Stop();
    bool running() const { return process_.state() == QProcess::Running; }

    // Points the host library of this process at this host's socket.
    void Use() const;

    // Everything the host wrote to standard output and standard error so far.
    QByteArray output();
    QString logPath() const { return dir_.filePath("requests.log"); }

    RegionView region() const { return view_; }
    StationRecord *Find(const QByteArray &call) const;
    std::vector<StationRecord *> Stations() const;
    std::vector<MessageRecord *> Sent() const;
    std::vector<MessageRecord *> Received() const;

private:
    QTemporaryDir dir_;
    QProcess process_;
    QByteArray output_;
    QByteArray regionName_;
    QString socket_;
    RegionView view_;
    size_t mapped_ = 0;
};
