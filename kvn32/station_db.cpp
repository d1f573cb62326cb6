#include "station_db.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "station_symbols.h"

namespace {

constexpr double kKmPerMile = 1.609344;
constexpr size_t kSeenMessages = 512;

void SetSymbol(StationRecord *s, char table, char code) {
    const StationSymbol symbol = StationSymbolOf(table, code);
    s->symbolRow = symbol.row;
    s->symbolColumn = symbol.column;
    s->overlayChar = symbol.overlay;
}

bool HasPosition(const StationRecord *s) {
    return s->latitude != 0 || s->longitude != 0;
}

// StationExtras as laid out in the host-only bytes; a zeroed record holds none.
struct __attribute__((packed)) StoredExtras {
    uint8_t flags;  // 1 altitude, 2 range, 4 radio
    double altitudeM;
    double rangeMiles;
    int32_t powerW;
    int32_t heightFt;
    int32_t gainDb;
    int32_t directivityDeg;
};
static_assert(sizeof(StoredExtras) <= sizeof(StationRecord::hostOnly3));

}  // namespace

StationExtras ReadStationExtras(const StationRecord &s) {
    StoredExtras stored;
    memcpy(&stored, s.hostOnly3, sizeof stored);
    StationExtras e;
    e.hasAltitude = stored.flags & 1;
    e.altitudeM = stored.altitudeM;
    e.hasRange = stored.flags & 2;
    e.rangeMiles = stored.rangeMiles;
    e.hasRadio = stored.flags & 4;
    e.radio = {stored.powerW, stored.heightFt, stored.gainDb, stored.directivityDeg};
    return e;
}

void WriteStationExtras(StationRecord *s, const StationExtras &e) {
    const StoredExtras stored = {
        static_cast<uint8_t>((e.hasAltitude ? 1 : 0) | (e.hasRange ? 2 : 0) | (e.hasRadio ? 4 : 0)),
        e.altitudeM,
        e.rangeMiles,
        e.radio.powerW,
        e.radio.heightFt,
        e.radio.gainDb,
        e.radio.directivityDeg};
    memcpy(s->hostOnly3, &stored, sizeof stored);
}

std::string UtcTimeText(int32_t wallTime) {
    const time_t t = wallTime;
    tm utc;
    gmtime_r(&t, &utc);
    char text[16];
    snprintf(text, sizeof text, "%02d:%02d:%02d", utc.tm_hour, utc.tm_min, utc.tm_sec);
    return text;
}

bool SameCall(const QByteArray &addressee, const QByteArray &call) {
    return !call.isEmpty() && addressee.trimmed().compare(call, Qt::CaseInsensitive) == 0;
}

StationDb::StationDb(RegionWriter *writer, const std::string &ownCall)
    : writer_(writer), ownCall_(QByteArray::fromStdString(ownCall)) {}

StationRecord *StationDb::Record(const QByteArray &name, int port, int32_t wallTime,
                                 bool *created) {
    *created = false;
    if (name.isEmpty())
        return nullptr;
    StationRecord *s = writer_->FindStation(name.constData());
    if (!s) {
        s = writer_->StationFor(name.constData());
        if (!s)
            return nullptr;
        *created = true;
        // Until the station names its symbol it shows the unknown one.
        SetSymbol(s, 0, 0);
    }
    s->port = port;
    s->lastHeard = wallTime;
    s->changed = 1;
    return s;
}

void StationDb::Refresh(const QByteArray &call, int port, int32_t wallTime, bool create) {
    if (!create && !writer_->FindStation(call.constData()))
        return;
    bool created;
    Record(call, port, wallTime, &created);
}

void StationDb::ApplyStation(const AprsPacket &p, const QByteArray &name, int port,
                             int32_t wallTime, bool takePositions) {
    bool created;
    StationRecord *s = Record(name, port, wallTime, &created);
    if (!s)
        return;
    if (p.symbolCode)
        SetSymbol(s, p.symbolTable, p.symbolCode);
    else if (created && p.type == AprsType::Weather)
        SetSymbol(s, '/', '_');

    // A tracker without a fix reports 0/0: no position, as the client reads it too.
    if (p.hasPosition && (p.latitude != 0 || p.longitude != 0)) {
        // A locator is a square many kilometres wide: it never replaces a precise position.
        const bool downgrade = p.fromLocator && HasPosition(s) && !s->fromLocator;
        if (!downgrade && (takePositions || !HasPosition(s))) {
            if (!HasPosition(s) || s->latitude != p.latitude || s->longitude != p.longitude)
                writer_->MoveStation(s, p.latitude, p.longitude, wallTime);
            s->fromLocator = p.fromLocator ? 1 : 0;
        }
    }
    if (p.hasCourseSpeed) {
        s->course = p.courseDeg;
        s->speed = std::round(p.speedKmh / kKmPerMile * 10.0) / 10.0;  // mph, as the weather
    }
    if (p.hasAltitude || p.hasRange || p.radio) {
        StationExtras e = ReadStationExtras(*s);
        if (p.hasAltitude) {
            e.hasAltitude = true;
            e.altitudeM = p.altitudeM;
        }
        if (p.hasRange) {
            e.hasRange = true;
            e.rangeMiles = p.rangeMiles;
        }
        if (p.radio) {
            e.hasRadio = true;
            e.radio = *p.radio;
        }
        WriteStationExtras(s, e);
    }
    // Behind a positionless weather report comes the station's software and unit code
    // ("tU2k"), not a text for people.
    const bool positionlessWeather = p.type == AprsType::Weather && !p.hasPosition;
    if (!p.comment.isEmpty() && !positionlessWeather)
        RegionWriter::SetText(s->firstText, p.comment.constData());
    if (!p.statusText.isEmpty())
        RegionWriter::SetText(s->secondText, p.statusText.constData());
    if (!p.weatherText.isEmpty())
        RegionWriter::SetText(s->weather, p.weatherText.constData());
    // Raised again once every field is written: a client that read the flag raised by
    // Record and cleared it meanwhile would otherwise keep the older fields.
    s->changed = 1;
}

bool StationDb::SeenBefore(const QByteArray &key) {
    for (const QByteArray &k : seen_)
        if (k == key)
            return true;
    if (seen_.size() >= kSeenMessages)
        seen_.erase(seen_.begin());
    seen_.push_back(key);
    return false;
}

void StationDb::ApplyMessage(const AprsPacket &p, int port, int32_t wallTime, StationDbResult *r) {
    bool created;
    if (StationRecord *s = Record(p.source, port, wallTime, &created)) {
        RegionWriter::SetText(s->lastMessage, p.messageText.constData());
        s->changed = 1;  // after the message, as after every field
    }
    const bool toUs = p.type == AprsType::Message && SameCall(p.addressee, ownCall_);
    if (toUs && !p.replyAck.isEmpty()) {
        r->ackedBy = p.source;
        r->ackedNumber = p.replyAck;
    }
    if (toUs && !p.messageNumber.isEmpty()) {
        r->ackTo = p.source;
        r->ackNumber = p.messageNumber;
    }
    // Senders repeat messages until acknowledged and bulletins for hours: list each once.
    const QByteArray key =
        p.source + '>' + p.addressee + '{' + p.messageNumber + ':' + p.messageText;
    if (SeenBefore(key))
        return;
    writer_->AddReceived(p.source.constData(), p.addressee.constData(), p.messageText.constData(),
                         p.messageNumber.constData(), UtcTimeText(wallTime).c_str());
    r->listed = true;
}

StationDbResult StationDb::Apply(const AprsPacket &packet, int port, int32_t wallTime,
                                 bool takePositions) {
    StationDbResult r;
    const AprsPacket &p = InnermostPacket(packet);
    // Our own packets come back through digipeaters and the APRS-IS: not heard from others.
    if (p.type == AprsType::Invalid || p.source.isEmpty() || SameCall(p.source, ownCall_))
        return r;
    r.heard = true;
    switch (p.type) {
        case AprsType::Object:
        case AprsType::Item:
            // Anyone may put up an object under any name: one named like the own call must
            // not move or remove the own station.
            if (p.objectName.isEmpty())
                break;
            if (SameCall(p.objectName, ownCall_)) {
                Refresh(p.source, port, wallTime, false);
                break;
            }
            if (p.killed) {
                if (StationRecord *s = writer_->FindStation(p.objectName.constData()))
                    writer_->RemoveStation(s);
            } else {
                ApplyStation(p, p.objectName, port, wallTime, takePositions);
            }
            Refresh(p.source, port, wallTime, false);
            break;
        case AprsType::Position:
        case AprsType::Status:
        case AprsType::Weather:
            ApplyStation(p, p.source, port, wallTime, takePositions);
            break;
        case AprsType::Message:
        case AprsType::Bulletin:
            ApplyMessage(p, port, wallTime, &r);
            break;
        case AprsType::Ack:
        case AprsType::Rej:
            if (SameCall(p.addressee, ownCall_)) {
                r.ackedBy = p.source;
                r.ackedNumber = p.ackId;
                r.rejected = p.type == AprsType::Rej;
            }
            Refresh(p.source, port, wallTime, false);
            break;
        default:
            Refresh(p.source, port, wallTime, true);
            break;
    }
    return r;
}
