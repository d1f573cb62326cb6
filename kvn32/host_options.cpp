/*
 * Turns the command line into a checked HostOptions, so that main meets a bad value before it has
 * created the region or any file. Numbers keep the default already in o unless an option, or for
 * the passcode an environment variable, gives one; the call and the path are checked even when
 * they are defaults. The first fault found stops the parse and leaves one message in error, so o
 * is to be used only after a true return. Later steps read fields set by earlier ones, which fixes
 * the order of sources, scenario and size check.
 */
#include "host_options.h"

#include <QCommandLineParser>
#include <QRegularExpression>

#include "kvn32/aprs/ax25.h"
#include "platform/shared_region.h"
#include "region_writer.h"
#include "socket_path.h"

// Up to six capitals or digits, then an optional SSID from 1 to 15: VZ0DEM-9 passes; VZ0DEM-0,
// VZ0DEM-16 and lower case do not. The longest form is 6 + 3 = 9 characters, the same bound as in
// HostCore::SetUpOwnStation.
bool IsValidCall(const QString &call) {
    static const QRegularExpression re("^[A-Z0-9]{1,6}(-([1-9]|1[0-5]))?$");
    return call.size() <= 9 && re.match(call).hasMatch();
}

// The split is at the last colon because an IPv6 host has colons of its own; its brackets are then
// taken off. A colon at index 0 means no host, so it fails like a missing one. host and port are
// written only on success.
bool ParseHostPort(const QString &text, QString *host, quint16 *port) {
    const int colon = text.lastIndexOf(':');
    if (colon <= 0)
        return false;
    QString h = text.left(colon);
    if (h.startsWith('[') && h.endsWith(']'))
        h = h.mid(1, h.size() - 2);
    bool good = false;
    const uint p = text.mid(colon + 1).toUInt(&good);
    if (h.isEmpty() || h.contains(' ') || !good || p < 1 || p > 65535)
        return false;
    *host = h;
    *port = quint16(p);
    return true;
}

// Help also returns false: help is set and error then carries the help text, which main prints to
// stdout with exit status 0.
bool ParseHostOptions(const QStringList &arguments, HostOptions *o, QString *error, bool *help) {
    *help = false;
    QCommandLineParser p;
    p.setApplicationDescription(
        "Stand-in for the packet-radio node host: creates the shared station region, feeds it "
        "and serves the host library's requests.");
    const QCommandLineOption helpOption({"h", "help"}, "Show this help.");
    const QCommandLineOption region("region-name", "Shared region name.", "NAME");
    const QCommandLineOption socket("socket", "Request socket path.", "PATH");
    const QCommandLineOption dir("dir", "Host directory.", "HOSTDIR");
    const QCommandLineOption config("write-config", "Point the client's host key at HOSTDIR.");
    const QCommandLineOption maxStations("max-stations", "Station capacity.", "N");
    const QCommandLineOption messages("messages", "Message slot capacity.", "N");
    const QCommandLineOption call("call", "Own callsign with SSID.", "CALL");
    const QCommandLineOption lat("lat", "Own latitude, degrees north.", "DEG");
    const QCommandLineOption lon("lon", "Own longitude, degrees east.", "DEG");
    const QCommandLineOption scenario("scenario", "demo, none or bench.", "NAME");
    const QCommandLineOption stations("stations", "Stations of the bench scenario.", "N");
    const QCommandLineOption rate("rate", "Packets a second of the bench scenario.", "R");
    const QCommandLineOption log("log", "Request log file.", "FILE");
    const QCommandLineOption speed("speed", "Scale of the scenario clock.", "F");
    const QCommandLineOption seed("seed", "Seed of the scenario's random choices.", "N");
    const QCommandLineOption replay("replay", "Replay a TNC2 log, looping, at --speed.", "FILE");
    const QCommandLineOption opening("replay-opening", "Log lines given at once at start.", "N");
    const QCommandLineOption kiss("kiss", "KISS TNC over TCP.", "HOST:PORT");
    const QCommandLineOption path("path", "Digipeater path of packets sent by KISS.", "PATH");
    const QCommandLineOption aprsis("aprsis", "APRS-IS server.", "HOST:PORT");
    const QCommandLineOption passcode(
        "passcode", "APRS-IS passcode (or VZ_APRSIS_PASSCODE); -1 receives only.", "N");
    const QCommandLineOption aprsisFilter("aprsis-filter", "APRS-IS filter at login.", "TEXT");
    p.addOptions({helpOption, region,  socket,   dir,      config, maxStations, messages,    call,
                  lat,        lon,     scenario, stations, rate,   log,         speed,       seed,
                  replay,     opening, kiss,     path,     aprsis, passcode,    aprsisFilter});
    if (!p.parse(QStringList{"kvn32-host"} + arguments)) {
        *error = p.errorText();
        return false;
    }
    if (p.isSet(helpOption)) {
        *help = true;
        *error = p.helpText();
        return false;
    }
    if (!p.positionalArguments().isEmpty()) {
        *error = "unexpected argument " + p.positionalArguments().first();
        return false;
    }

    // Shared by integer and real: once one value fails, the later calls do nothing and the first
    // message stays.
    bool ok = true;
    auto integer = [&](const QCommandLineOption &opt, int *out, int lo, int hi) {
        if (!ok || !p.isSet(opt))
            return;
        bool good = false;
        const int v = p.value(opt).toInt(&good);
        if (!good || v < lo || v > hi) {
            *error = QString("--%1 wants a whole number from %2 to %3")
                         .arg(opt.names().first())
                         .arg(lo)
                         .arg(hi);
            ok = false;
            return;
        }
        *out = v;
    };
    auto real = [&](const QCommandLineOption &opt, double *out, double lo, double hi) {
        if (!ok || !p.isSet(opt))
            return;
        bool good = false;
        const double v = p.value(opt).toDouble(&good);
        if (!good || !(v >= lo && v <= hi)) {
            *error = QString("--%1 wants a number from %2 to %3")
                         .arg(opt.names().first())
                         .arg(lo)
                         .arg(hi);
            ok = false;
            return;
        }
        *out = v;
    };
    o->regionName = p.isSet(region) ? p.value(region) : QString::fromLocal8Bit(SharedRegionName());
    o->socketPath =
        p.isSet(socket) ? p.value(socket) : QString::fromLocal8Bit(Kvn32SocketPath().c_str());
    if (p.isSet(dir))
        o->hostDir = p.value(dir);
    o->writeConfig = p.isSet(config);
    integer(maxStations, &o->maxStations, 1, 1000000);
    integer(messages, &o->messages, 1, 10000000);
    integer(stations, &o->stations, 0, 1000000);
    real(lat, &o->latitude, -90, 90);
    real(lon, &o->longitude, -180, 180);
    real(rate, &o->rate, 0.001, 1e6);
    real(speed, &o->speed, 1e-6, 1e6);
    integer(opening, &o->replayOpening, 0, 1000000);
    // The passcode is a login secret: an option for scripts, the environment to keep it out of
    // the process list. The error message never repeats it.
    if (ok && !p.isSet(passcode) && qEnvironmentVariableIsSet("VZ_APRSIS_PASSCODE")) {
        bool good = false;
        const int v = qEnvironmentVariable("VZ_APRSIS_PASSCODE").toInt(&good);
        if (!good || v < -1 || v > 32767) {
            *error = "VZ_APRSIS_PASSCODE wants a whole number from -1 to 32767";
            return false;
        }
        o->passcode = v;
    }
    integer(passcode, &o->passcode, -1, 32767);
    // integer and real only clear ok, so their failures leave here; the checks below return on
    // their own.
    if (!ok)
        return false;
    if (p.isSet(replay)) {
        o->replayFile = p.value(replay);
        if (o->replayFile.isEmpty()) {
            *error = "--replay wants a file";
            return false;
        }
    }
    if (p.isSet(kiss) && !ParseHostPort(p.value(kiss), &o->kissHost, &o->kissPort)) {
        *error = "--kiss wants HOST:PORT";
        return false;
    }
    if (p.isSet(aprsis) && !ParseHostPort(p.value(aprsis), &o->aprsisHost, &o->aprsisPort)) {
        *error = "--aprsis wants HOST:PORT";
        return false;
    }
    if (p.isSet(path))
        o->rfPath = p.value(path);
    // AX.25 allows 8 digipeaters at most. A '*' marks a hop already used, which a new packet
    // cannot have. An empty path gives no hops and passes, for packets sent direct.
    const QStringList hops = o->rfPath.split(',', Qt::SkipEmptyParts);
    bool hopsGood = hops.size() <= 8;
    for (const QString &hop : hops)
        hopsGood = hopsGood && ParseAx25Address(hop.toLatin1()) && !hop.contains('*');
    if (!hopsGood) {
        *error = "--path wants up to 8 digipeaters such as WIDE1-1,WIDE2-1";
        return false;
    }
    if (p.isSet(aprsisFilter))
        o->aprsisFilter = p.value(aprsisFilter);
    // Not done by integer, whose int would refuse seeds from 2147483648 to 4294967295.
    if (p.isSet(seed)) {
        bool good = false;
        o->seed = p.value(seed).toUInt(&good);
        if (!good) {
            *error = "--seed wants a whole number";
            return false;
        }
        o->seedGiven = true;
    }
    if (p.isSet(call))
        o->call = p.value(call);
    if (!IsValidCall(o->call)) {
        *error = "--call wants a callsign such as VZ0DEM-9 (at most 9 characters, capitals)";
        return false;
    }
    // Placed after the replay and link options, since the default scenario depends on them. With
    // --replay and no --scenario it is none; with both, the scenario runs beside the replay.
    o->scenarioGiven = p.isSet(scenario);
    if (o->scenarioGiven)
        o->scenario = p.value(scenario);
    else if (!o->replayFile.isEmpty() || o->liveSources())
        o->scenario = "none";  // real traffic only, unless a scenario is asked for as well
    if (o->scenario != "demo" && o->scenario != "none" && o->scenario != "bench") {
        *error = "--scenario wants demo, none or bench";
        return false;
    }
    if (p.isSet(log))
        o->logFile = p.value(log);
    if (o->regionName.isEmpty() || o->regionName.size() > 200) {
        *error = "--region-name wants a name of 1 to 200 characters";
        return false;
    }
    if (o->socketPath.isEmpty()) {
        *error = "--socket wants a path";
        return false;
    }
    // main stores the size in the region header as an int32_t, so the region has to stay within
    // INT32_MAX bytes.
    if (RegionWriter::SizeFor(o->maxStations, o->messages) > size_t(INT32_MAX)) {
        *error = "--max-stations and --messages make a region larger than 2 GB";
        return false;
    }
    return true;
}
