// kvn32-host: creates the shared station region, feeds it from a scenario and serves the
// host library's requests until SIGTERM or SIGINT.
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSettings>
#include <QSocketNotifier>
#include <QTimer>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>

#include "host_core.h"
#include "host_options.h"
#include "host_region.h"
#include "kvn32/aprs/aprs_decoder.h"
#include "kvn32/aprs/aprsis.h"
#include "kvn32/aprs/kiss.h"
#include "kvn32/feeds/aprsis_link.h"
#include "kvn32/feeds/kiss_link.h"
#include "kvn32/feeds/replay_feed.h"
#include "region_writer.h"
#include "request_server.h"
#include "scenario.h"
#include "symbol_sheet_install.h"

static int g_signalPipe[2] = {-1, -1};

// Runs in signal context, where only async-signal-safe calls such as write are allowed; Qt calls,
// quit included, have to wait for the notifier.
static void OnSignal(int) {
    const char c = 1;
    // Nothing to do when the pipe is full: a quit is already pending.
    [[maybe_unused]] const ssize_t n = write(g_signalPipe[1], &c, 1);
}

static bool CatchTermination(QCoreApplication *app) {
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0)
        return false;
    struct sigaction sa = {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    auto *notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, app);
    // A signal that lands while main is still setting up leaves its byte in the socket, and the
    // notifier fires once app.exec() runs, so the host then quits by the normal path and destroys
    // its region.
    QObject::connect(notifier, &QSocketNotifier::activated, app, [app] {
        char c;
        [[maybe_unused]] const ssize_t n = read(g_signalPipe[0], &c, 1);
        app->quit();
    });
    return true;
}

static int32_t WallTime() {
    return int32_t(time(nullptr));
}

// The destination call of what the host sends: the software identifier of its packets.
static const QByteArray kToCall = "APVZ01";
// A replay log larger than this is not a log.
static constexpr qint64 kMaxReplayBytes = 64 * 1024 * 1024;

static void Say(const QString &text) {
    printf("kvn32-host: %s\n", qPrintable(text));
    fflush(stdout);
}

static int Fail(const QString &text) {
    fprintf(stderr, "kvn32-host: %s\n", qPrintable(text));
    return 1;
}

// Sets up in a fixed order: options, region, own station, sources, request socket, and last the
// region size that lets clients in. After that the timers and link signals run on this thread's
// event loop, so their handlers use core without locks.
int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    HostOptions o;
    QString error;
    bool help = false;
    if (!ParseHostOptions(app.arguments().mid(1), &o, &error, &help)) {
        if (help) {
            printf("%s", qPrintable(error));
            return 0;
        }
        return Fail(error);
    }
    if (!CatchTermination(&app))
        return Fail("cannot catch signals");

    if (!QDir().mkpath(o.hostDir))
        return Fail("cannot create " + o.hostDir);
    // An absolute path, since the program that reads the key may run in another working directory.
    const QString hostDir = QDir(o.hostDir).absolutePath();
    if (o.writeConfig) {
        QSettings key(QSettings::NativeFormat, QSettings::UserScope, "Dorwick", "KVN32");
        key.setValue("KVN Directory", hostDir);
        key.sync();
        if (key.status() != QSettings::NoError)
            return Fail("cannot write " + key.fileName());
    }
    if (!InstallSymbolSheet(hostDir, BuiltSymbolTool(), &error))
        return Fail(error);

    RequestLog log;
    if (!o.logFile.isEmpty() && !log.Open(QFile::encodeName(o.logFile).toStdString()))
        return Fail("cannot open " + o.logFile);

    const size_t size = RegionWriter::SizeFor(o.maxStations, o.messages);
    HostRegion region;
    std::string regionError;
    // From here on, an early return must call DestroyHostRegion first, as those below do.
    if (!CreateHostRegion(o.regionName.toStdString(), size, &region, &regionError))
        return Fail(QString::fromStdString(regionError));
    RegionWriter writer(region.memory, region.size, o.maxStations, o.messages);
    // A client attaching meanwhile waits until the region is complete.
    writer.header()->regionSize = 0;

    // One seed feeds both the sent list and the scenario, so --seed covers the random choices of
    // both. seedGiven is a flag of its own because 0 is a valid seed.
    const uint32_t seed = o.seedGiven ? o.seed : std::random_device{}();
    HostCore core(&writer, &log, SentPolicy(), seed);
    const QByteArray call = o.call.toLatin1();
    // VZ0DEM-9 gets '>', the car symbol; a call without -9 or -7 gets '-', the house.
    const bool mobile = call.endsWith("-9") || call.endsWith("-7");
    core.SetUpOwnStation(call.toStdString(), o.latitude, o.longitude, '/', mobile ? '>' : '-',
                         WallTime());

    ScenarioParams sp;
    sp.ownCall = call.toStdString();
    sp.latitude = o.latitude;
    sp.longitude = o.longitude;
    sp.seed = seed;
    sp.stations = o.stations;
    sp.rate = o.rate;
    std::unique_ptr<Scenario> scenario = MakeScenario(o.scenario.toStdString(), &writer, sp);
    if (o.scenario == "bench" && o.stations >= o.maxStations)
        fprintf(stderr, "kvn32-host: %d stations do not fit %d slots; the oldest are replaced\n",
                o.stations, o.maxStations);
    scenario->Start(WallTime());

    QElapsedTimer clock;
    clock.start();
    const double speed = o.speed;
    // The scenario or replay clock, scaled by --speed.
    auto now = [&clock, speed] { return int64_t(double(clock.elapsed()) * speed); };
    // Real traffic keeps real time for retries, acknowledgements and the duplicate window.
    const bool realTraffic = !o.replayFile.isEmpty() || o.liveSources();
    // With --speed 10, 3 s after the start now gives 30000; coreNow gives 30000 too in a plain
    // scenario, but 3000 with a replay or a live source.
    auto coreNow = [&] { return realTraffic ? int64_t(clock.elapsed()) : now(); };

    std::unique_ptr<ReplayFeed> replay;
    if (!o.replayFile.isEmpty()) {
        QFile file(o.replayFile);
        if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxReplayBytes) {
            DestroyHostRegion(&region);
            return Fail("cannot read " + o.replayFile);
        }
        std::vector<QByteArray> lines = ReadReplayLog(file.read(kMaxReplayBytes));
        if (lines.empty()) {
            DestroyHostRegion(&region);
            return Fail("no packets in " + o.replayFile);
        }
        ReplayTiming timing;
        timing.opening = o.replayOpening;
        replay = std::make_unique<ReplayFeed>(std::move(lines), timing);
    }
    // Passes after the first give takePositions as false, so that a looping log does not throw
    // stations back to where they were at its start.
    auto replayStep = [&] {
        if (!replay)
            return;
        for (const ReplayLine &line : replay->Due(now()))
            core.Receive(DecodeTnc2(line.text), kReplayPort, coreNow(), WallTime(), line.pass == 1);
    };
    // Due hands over at most 10000 lines a call; with a larger --replay-opening the rest follow on
    // the feed timer's ticks.
    replayStep();  // the opening lines, before a client can look

    // Declared after core and log, which their handlers use by reference, so the links are
    // destroyed first.
    std::unique_ptr<KissLink> kiss;
    std::unique_ptr<AprsIsLink> aprsis;
    QList<QByteArray> rfPath;
    for (const QString &hop : o.rfPath.split(',', Qt::SkipEmptyParts))
        rfPath << hop.toLatin1();
    if (!o.kissHost.isEmpty()) {
        kiss = std::make_unique<KissLink>(o.kissHost, o.kissPort);
        QObject::connect(kiss.get(), &KissLink::status, Say);
        QObject::connect(
            kiss.get(), &KissLink::frameReceived, [&](const QByteArray &frame, int kissPort) {
                core.Receive(DecodeAx25(frame), kKissFirstPort + kissPort, coreNow(), WallTime());
            });
    }
    if (!o.aprsisHost.isEmpty()) {
        AprsIsConfig c;
        c.host = o.aprsisHost;
        c.port = o.aprsisPort;
        c.call = call;
        c.passcode = o.passcode;
        c.filter = o.aprsisFilter.toLatin1();
        aprsis = std::make_unique<AprsIsLink>(c);
        QObject::connect(aprsis.get(), &AprsIsLink::status, Say);
        QObject::connect(aprsis.get(), &AprsIsLink::lineReceived, [&](const QByteArray &line) {
            core.Receive(DecodeTnc2(line), kAprsIsPort, coreNow(), WallTime());
        });
        core.SetServerLink([&](const QByteArray &command) { aprsis->Command(command); });
    }
    // A replay alone sets no transmitter: nothing is sent, and stations of the region can still
    // answer messages through the sent list.
    if (o.liveSources()) {
        core.SetTransmitter([&](const QByteArray &info) {
            // Logged before either link is tried, so the line shows what the host meant to send
            // and not what a TNC or server took.
            log.Write("TX " + EscapeLogText(info.toStdString()));
            if (kiss) {
                // When no AX.25 frame can be built from the packet, only KISS is skipped; APRS-IS
                // still gets it.
                if (const auto frame = EncodeAx25Ui(call, kToCall, rfPath, info))
                    kiss->Send(*frame);
            }
            // TCPIP* is the APRS-IS mark of a packet that entered from the Internet and not from
            // radio.
            if (aprsis)
                aprsis->SendPacket(FormatTnc2(call, kToCall, {"TCPIP*"}, info));
        });
    }

    RequestServer server([&](const HostRequest &r) { core.Handle(r, coreNow(), WallTime()); });
    server.SetReporter(Say);
    if (!server.Listen(o.socketPath, &error)) {
        DestroyHostRegion(&region);
        return Fail(error);
    }

    QTimer feed;
    // At --speed 100 one 100 ms tick covers 10000 ms of feed time, so with 2000 ms spacing a tick
    // brings about five replay lines.
    QObject::connect(&feed, &QTimer::timeout, [&] {
        core.Tick(coreNow());
        scenario->Step(now(), WallTime());
        replayStep();
    });
    feed.start(100);
    QTimer clears;
    QObject::connect(&clears, &QTimer::timeout, [&] { core.PollClearRequests(); });
    clears.start(200);
    // A heartbeat in the header's host bytes, once a second: a client tells a quiet host from
    // one that is gone or frozen by whether anything in the region still changes.
    QTimer heartbeat;
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        // memcpy makes no assumption about the alignment of hostOnly; the count wraps from 2^32-1
        // to 0, which still reads as a change.
        uint32_t beats = 0;
        memcpy(&beats, writer.header()->hostOnly, sizeof beats);
        ++beats;
        memcpy(writer.header()->hostOnly, &beats, sizeof beats);
    });
    heartbeat.start(1000);

    // Everything above must be in the region before a client can see its size.
    std::atomic_thread_fence(std::memory_order_release);
    // ParseHostOptions has kept size within INT32_MAX, so the cast loses nothing.
    writer.header()->regionSize = int32_t(size);
    printf("kvn32-host ready region=%s socket=%s\n", region.name.c_str(), qPrintable(o.socketPath));
    fflush(stdout);
    // The links start last, with their handlers connected, so the first status and packets are not
    // missed.
    if (kiss)
        kiss->Start();
    if (aprsis)
        aprsis->Start();

    const int status = app.exec();
    // Closed before the region goes, because a request handled later would write into memory that
    // is gone.
    server.Close();
    DestroyHostRegion(&region);
    return status;
}
