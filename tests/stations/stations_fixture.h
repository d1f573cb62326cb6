// A station region in this process's memory, laid out by the region writer and made the
// region the client reads (g_region), with helpers that add stations as a host would.
#pragma once

#include <QString>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "host/region.h"
#include "kvn32/region_writer.h"

class MemoryRegion {
public:
    explicit MemoryRegion(int maxStations = 64, double ownLat = 51.5, double ownLon = -0.12)
        : mem_(RegionWriter::SizeFor(maxStations, 4)),
          writer_(mem_.data(), mem_.size(), maxStations, 4) {
        writer_.SetOwnStation("N0CALL-9", ownLat, ownLon);
        g_region = writer_.view();
    }
    ~MemoryRegion() { g_region = RegionView(); }
    MemoryRegion(const MemoryRegion &) = delete;
    MemoryRegion &operator=(const MemoryRegion &) = delete;

    RegionWriter &writer() { return writer_; }

    // A station at the end of the list with the fields the station views read.
    StationRecord *Add(const char *call, double lat, double lon, int32_t heard = 0,
                       const char *message = "") {
        StationRecord *s = writer_.AddStation(call);
        if (!s)
            return nullptr;
        s->latitude = lat;
        s->longitude = lon;
        s->lastHeard = heard;
        RegionWriter::SetText(s->lastMessage, message);
        return s;
    }

    void SetOwn(double lat, double lon) {
        writer_.area()->ownLatitude = lat;
        writer_.area()->ownLongitude = lon;
    }

private:
    std::vector<uint8_t> mem_;
    RegionWriter writer_;
};

// Where the shared APRS data lies: VZ_SHARED_DATA, else beside the source tree.
inline QString SharedAprsData() {
    const QByteArray env = qgetenv("VZ_SHARED_DATA");
    if (!env.isEmpty())
        return QString::fromLocal8Bit(env) + "/aprs";
    return QString::fromLocal8Bit(qgetenv("VZ_SOURCE_DIR")) + "/../shared/data/aprs";
}

// Random stations of every kind the list must order: callsigns with SSIDs, in both cases,
// empty, repeated, non-ASCII and invalid UTF-8; positions with repeated values, exactly 0.0
// and NaN; repeated times and messages; some hidden by status "_".
class RandomStations {
public:
    explicit RandomStations(uint32_t seed) : rng_(seed) {}

    std::string Callsign() {
        static const char *const odd[] = {"",
                                          "w6abc",
                                          "W6ABC",
                                          "W6ABC-1",
                                          "\xc3\x96H2X",
                                          "\xff\xfe"
                                          "BAD",
                                          "A B",
                                          "9Z9",
                                          "DUP"};
        if (Pick(6) == 0)
            return odd[Pick(9)];
        std::string c;
        const char *letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
        c += letters[Pick(26)];
        c += char('0' + Pick(10));
        for (int i = 0, n = 1 + Pick(3); i < n; ++i)
            c += letters[Pick(26)];
        if (Pick(2))
            c += "-" + std::to_string(1 + Pick(15));
        return c;
    }
    double Coordinate(double range) {
        switch (Pick(12)) {
            case 0:
                return 0.0;
            case 1:
                return 34.125;
            case 2:
                return std::nan("");
            default:
                return (Uniform() * 2 - 1) * range;
        }
    }
    int32_t Time() { return Pick(5) == 0 ? 1700000000 : 1700000000 + Pick(86400); }
    std::string Message() {
        static const char *const messages[] = {
            "", "", "hello", "Hello", "73 de W6ABC", "WX report", "\xc3\xa9t\xc3\xa9"};
        return messages[Pick(7)];
    }

    // Fills every field the list reads for one record.
    void Fill(StationRecord *s) {
        RegionWriter::SetText(s->callsign, Callsign().c_str());
        s->latitude = Coordinate(90);
        s->longitude = Coordinate(180);
        s->lastHeard = Time();
        RegionWriter::SetText(s->lastMessage, Message().c_str());
        s->status = Pick(15) == 0 ? '_' : 0;
    }

    // Adds count stations to the region.
    void Add(RegionWriter &w, int count) {
        for (int i = 0; i < count; ++i) {
            StationRecord *s = w.AddStation(("R" + std::to_string(serial_++)).c_str());
            if (!s)
                return;
            Fill(s);
        }
    }

    // Changes about fraction of the listed stations as the host does between refreshes:
    // new times and positions, new messages, now and then a new callsign; each changed
    // record's changed flag raised, unless flag is false (a host that does not tell).
    void Change(const RegionView &r, double fraction, bool flag = true) {
        WalkStations(r, [&](StationRecord *s) {
            if (Uniform() >= fraction)
                return true;
            s->lastHeard = Time();
            s->latitude += (Uniform() - 0.5) * 0.01;
            s->longitude += (Uniform() - 0.5) * 0.01;
            if (Pick(4) == 0)
                RegionWriter::SetText(s->lastMessage, Message().c_str());
            if (Pick(10) == 0)
                RegionWriter::SetText(s->callsign, Callsign().c_str());
            if (Pick(20) == 0)
                s->status = s->status == '_' ? 0 : '_';
            if (flag)
                s->changed = 1;  // after the fields, as a host raises it
            return true;
        });
    }

    int Pick(int n) { return int(rng_() % uint32_t(n)); }
    double Uniform() { return std::uniform_real_distribution<double>(0, 1)(rng_); }

private:
    std::mt19937 rng_;
    int serial_ = 0;
};
