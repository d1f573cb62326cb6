// kvn32-host's command line.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>

struct HostOptions {
    QString regionName;                    // --region-name; default VZ_REGION_NAME or the real name
    QString socketPath;                    // --socket; default as the host library
    QString hostDir = "./kvn32-host-dir";  // --dir
    bool writeConfig = false;              // --write-config
    int maxStations = 1000;                // --max-stations
    int messages = 1000;                   // --messages: message slots
    QString call = "VZ0DEM-9";             // --call
    double latitude = 50.8467;             // --lat
    double longitude = 4.3525;             // --lon
    QString scenario = "demo";             // --scenario demo|none|bench; none with sources
    bool scenarioGiven = false;
    int stations = 500;      // --stations (bench)
    double rate = 50;        // --rate (bench), packets a second
    QString logFile;         // --log
    double speed = 1.0;      // --speed: scale of the scenario clock
    bool seedGiven = false;  // --seed
    uint32_t seed = 0;

    // APRS sources, any combination.
    QString replayFile;       // --replay: a TNC2 log replayed at --speed
    int replayOpening = 100;  // --replay-opening: lines given at once at start
    QString kissHost;         // --kiss HOST:PORT: a KISS TNC over TCP
    quint16 kissPort = 0;
    QString rfPath = "WIDE1-1,WIDE2-1";  // --path: digipeaters of what goes out by KISS
    QString aprsisHost;                  // --aprsis HOST:PORT: an APRS-IS server
    quint16 aprsisPort = 0;
    int passcode = -1;     // --passcode, else VZ_APRSIS_PASSCODE; -1 receive only
    QString aprsisFilter;  // --aprsis-filter: filter of the login line

    bool liveSources() const { return !kissHost.isEmpty() || !aprsisHost.isEmpty(); }
};

// "HOST:PORT" ("[::1]:8001" for an IPv6 address) into host and port 1..65535.
bool ParseHostPort(const QString &text, QString *host, quint16 *port);

// Parses arguments (without the program name) into *options over its defaults. Returns
// false with *error set for an unknown option or a value out of range; *help is set for
// --help, with *error holding the help text.
bool ParseHostOptions(const QStringList &arguments, HostOptions *options, QString *error,
                      bool *help);

// A callsign the region can hold: 1 to 6 letters and digits, optionally "-" and an SSID
// 1 to 15, at most 9 characters in all.
bool IsValidCall(const QString &call);
