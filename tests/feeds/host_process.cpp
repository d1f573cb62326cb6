/*
 * Runs kvn32-host as a child process for a test and gives the test a direct view of its shared
 * memory. Start hands the child its own names through the environment, waits for the ready line
 * and only then maps the region, which the host has to create first. The lookups walk that
 * mapping, so they see the host's records as they are at the moment of the call. The destructor
 * undoes whatever part of this was reached.
 */
#include "host_process.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QtTest>
#include <atomic>

namespace {
std::atomic<int> g_hosts{0};
}

HostProcess::HostProcess() : dir_(QDir::tempPath() + "/vz-feed-host-XXXXXX") {
    // The process id separates test programs running at the same time, the counter separates hosts
    // within one program.
    regionName_ =
        "/vz-feed-test-" + QByteArray::number(getpid()) + "-" + QByteArray::number(g_hosts++);
    socket_ = dir_.filePath("kvn32.sock");
    process_.setProcessChannelMode(QProcess::MergedChannels);
}

HostProcess::~HostProcess() {
    if (running()) {
        process_.kill();
        process_.waitForFinished(10000);
    }
    // The base is still null when Start failed before the mapping or was not called.
    if (view_.base)
        munmap(view_.base, mapped_);
    // A host killed before its clean-up leaves its region behind.
    shm_unlink(regionName_.constData());
}

bool HostProcess::Start(const QStringList &args, QString *why) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VZ_REGION_NAME", QString::fromLatin1(regionName_));
    env.insert("VZ_KVN32_SOCKET", socket_);
    // Both folders lie in the temporary directory, so the user's own configuration stays out of
    // the test.
    env.insert("XDG_CONFIG_HOME", dir_.filePath("config"));
    env.insert("XDG_RUNTIME_DIR", dir_.path());
    // A passcode set in the tester's environment would otherwise be inherited by the host.
    env.remove("VZ_APRSIS_PASSCODE");
    process_.setProcessEnvironment(env);
    process_.start(KVN32_HOST_BIN,
                   QStringList{"--dir", dir_.filePath("host"), "--log", logPath()} + args);
    if (!process_.waitForStarted(10000)) {
        *why = "kvn32-host did not start";
        return false;
    }
    QDeadlineTimer deadline(60000);  // the sanitizer build on a loaded machine
    // output() accumulates, so a ready line that arrives in two reads is still found.
    while (!output().contains("kvn32-host ready")) {
        if (!running() || deadline.hasExpired()) {
            *why = "kvn32-host not ready: " + QString::fromLatin1(output());
            return false;
        }
        // The short wait lets the loop notice an exit or the deadline within about 100 ms.
        process_.waitForReadyRead(100);
    }
    const int fd = shm_open(regionName_.constData(), O_RDWR, 0);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
        *why = "cannot open the region";
        if (fd >= 0)
            close(fd);
        return false;
    }
    mapped_ = size_t(st.st_size);
    void *mem = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    // The mapping stays valid without the descriptor.
    close(fd);
    if (mem == MAP_FAILED) {
        *why = "cannot map the region";
        return false;
    }
    view_ = RegionView{static_cast<uint8_t *>(mem), mapped_};
    return true;
}

bool HostProcess::Stop() {
    process_.terminate();
    // On a timeout the process is left running, and the destructor kills it.
    return process_.waitForFinished(20000) && process_.exitStatus() == QProcess::NormalExit &&
           process_.exitCode() == 0;
}

void HostProcess::Use() const {
    qputenv("VZ_KVN32_SOCKET", QFile::encodeName(socket_));
}

QByteArray HostProcess::output() {
    output_ += process_.readAll();
    return output_;
}

StationRecord *HostProcess::Find(const QByteArray &call) const {
    StationRecord *found = nullptr;
    WalkStations(view_, [&](StationRecord *s) {
        if (FieldEquals(s->callsign, call))
            found = s;
        // Returning false ends the walk at the first match.
        return !found;
    });
    return found;
}

std::vector<StationRecord *> HostProcess::Stations() const {
    std::vector<StationRecord *> out;
    WalkStations(view_, [&](StationRecord *s) {
        out.push_back(s);
        return true;
    });
    return out;
}

static std::vector<MessageRecord *> List(const RegionView &v, uint32_t head) {
    std::vector<MessageRecord *> out;
    WalkMessages(v, head, [&](MessageRecord *m) {
        out.push_back(m);
        return true;
    });
    return out;
}

std::vector<MessageRecord *> HostProcess::Sent() const {
    return view_.base ? List(view_, RegionHeader(view_)->sentHead) : std::vector<MessageRecord *>{};
}

std::vector<MessageRecord *> HostProcess::Received() const {
    return view_.base ? List(view_, RegionHeader(view_)->receivedHead)
                      : std::vector<MessageRecord *>{};
}
