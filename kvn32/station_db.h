// The host's station database in the region, kept from decoded APRS packets: one record per
// callsign (objects and items under their name), positions with a track ring, texts, weather,
// symbols, and the received-message list.
#pragma once

#include <QByteArray>
#include <cstdint>
#include <string>
#include <vector>

#include "kvn32/aprs/aprs_decoder.h"
#include "region_writer.h"

// Radio port numbers the records carry, by source.
constexpr int kReplayPort = 0;     // a replayed log
constexpr int kKissFirstPort = 1;  // KISS port n of the TNC is radio port 1 + n (1..16)
constexpr int kAprsIsPort = 17;    // the APRS-IS connection, one past the KISS ports

// What a packet asks of the host beyond the database.
struct StationDbResult {
    bool heard = false;      // a record was created, updated or removed
    bool listed = false;     // a message went to the received list
    QByteArray ackTo;        // a numbered message to the own call: acknowledge it to this call...
    QByteArray ackNumber;    // ...with this number
    QByteArray ackedBy;      // an acknowledgement (or reply-ack) to the own call from this call...
    QByteArray ackedNumber;  // ...for this message number of ours
    bool rejected = false;   // ackedBy/ackedNumber is a reject
};

// What the host keeps of a station beside the fields the client reads, in the record's
// host-only bytes: altitude, radio range, and the power, height, gain and directivity of a PHG
// extension, each as the station last sent it.
struct StationExtras {
    bool hasAltitude = false;
    double altitudeM = 0;
    bool hasRange = false;
    double rangeMiles = 0;
    bool hasRadio = false;
    AprsStationRadio radio;
};

StationExtras ReadStationExtras(const StationRecord &s);
void WriteStationExtras(StationRecord *s, const StationExtras &extras);

class StationDb {
public:
    StationDb(RegionWriter *writer, const std::string &ownCall);

    // Applies one decoded packet heard on radio port `port` at wallTime (seconds since 1970).
    // Invalid packets and the own call's packets change nothing. Without takePositions a
    // station that has a position keeps it (a replayed log heard again).
    StationDbResult Apply(const AprsPacket &packet, int port, int32_t wallTime,
                          bool takePositions = true);

private:
    StationRecord *Record(const QByteArray &name, int port, int32_t wallTime, bool *created);
    void ApplyStation(const AprsPacket &p, const QByteArray &name, int port, int32_t wallTime,
                      bool takePositions);
    void ApplyMessage(const AprsPacket &p, int port, int32_t wallTime, StationDbResult *r);
    void Refresh(const QByteArray &call, int port, int32_t wallTime, bool create);
    bool SeenBefore(const QByteArray &key);

    RegionWriter *writer_;
    QByteArray ownCall_;
    // Numbered messages to the own call already listed: a retry is acknowledged again but not
    // listed twice. Oldest first, a few hundred kept.
    std::vector<QByteArray> seen_;
};

// "HH:MM:SS" of wallTime in UTC, the received list's time text.
std::string UtcTimeText(int32_t wallTime);

// True when addressee names call: equal without trailing blanks, letters in any case.
bool SameCall(const QByteArray &addressee, const QByteArray &call);
