/*
 * Damages a shared region of station and message records, one random mutation at a time, to test a
 * client that reads it. Rebuild lays out a well-formed region and notes the offset of each record;
 * Mutate then picks a record from those offsets and overwrites a link, text, number or header
 * field with a hostile value. Records are found through the saved offsets and not by walking the
 * region's lists, so earlier damage cannot lead the mutator astray. Rebuild must have added at
 * least one station and one message before Mutate is called.
 */
#include "region_mutator.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "kvn32/region_writer.h"

// Only stores its arguments. The region is not touched and the offset lists stay empty until
// Rebuild runs.
RegionMutator::RegionMutator(uint8_t *base, size_t size, int stations, int messages)
    : base_(base), size_(size), stations_(stations), messages_(messages) {}

// Uses no random numbers, so the same position and counts give the same records each time. Offsets
// are kept instead of pointers because both Put and the 32-bit links count from the start of the
// region.
void RegionMutator::Rebuild(double lat, double lon) {
    RegionWriter w(base_, size_, stations_, messages_);
    w.SetOwnStation("N0CALL-9", lat, lon);
    stationOffsets_.clear();
    messageOffsets_.clear();
    for (int i = 0; i < stations_; ++i) {
        // The number repeats after 1000 stations and the suffix after 16, so a whole callsign
        // first comes again at station 2000.
        const std::string call = "G" + std::to_string(i % 1000) + "FZ-" + std::to_string(i % 16);
        StationRecord *s = w.AddStation(call.c_str());
        // When the writer has no more room the loop ends early, and the offsets cover just the
        // records that exist.
        if (!s)
            break;
        stationOffsets_.push_back(size_t(reinterpret_cast<uint8_t *>(s) - base_));
        // Spreads the stations from -0.50 to 0.49 degrees of latitude and from -0.625 to 0.6125 of
        // longitude around the given point. Station 1 gets (37 - 50) / 100 = -0.13 and (53 - 50) /
        // 80 = 0.0375.
        const double dLat = ((i * 37) % 100 - 50) / 100.0, dLon = ((i * 53) % 100 - 50) / 80.0;
        // Gives 5 to 24 positions by station, each with a time one higher than the last, so that
        // tracks of different lengths exist.
        for (int k = 0; k < 5 + i % 20; ++k)
            w.MoveStation(s, lat + dLat + k * 0.002, lon + dLon + k * 0.003, 2000000000 + k);
        RegionWriter::SetText(s->firstText, "PHG2360/fuzz station");
        RegionWriter::SetText(s->secondText, "second text");
        RegionWriter::SetText(s->lastMessage, "last message");
        if (i % 3 == 0)
            RegionWriter::SetText(s->weather, "_220/004g005t077r000p000P000h50b09900");
        s->symbolRow = i % 6;
        s->symbolColumn = i % 16;
        s->overlayChar = i % 7 == 0 ? 'X' : 0;
        s->course = 90;
        s->speed = 12;
        s->port = 1;
    }
    // Even indexes become received messages and odd ones sent messages, so both lists are filled.
    // messageOffsets_ mixes the two kinds.
    for (int i = 0; i < messages_; ++i) {
        // The remainder keeps the number within five digits; message 99999 gets "0".
        const std::string number = std::to_string((i + 1) % 100000);
        MessageRecord *m = i % 2 == 0
                               ? w.AddReceived("G1ABC", "N0CALL-9", "hello there", number.c_str(), "12:00")
                               : w.AddSent("N0CALL-9", "G1ABC", "hello back", number.c_str());
        if (!m)
            break;
        if (i % 2 == 1)
            m->retries = 1;
        messageOffsets_.push_back(size_t(reinterpret_cast<uint8_t *>(m) - base_));
    }
}

const char *RegionMutator::KindName(int kind) {
    // The order must match the cases in Mutate, whose return value is the index here. A name too
    // many does not compile, but one too few leaves a null pointer at the end.
    static const char *const names[kKinds] = {
        "station link",   "list head",      "station text",   "position",
        "track point",    "station index",  "station int",    "header field",
        "message field",  "message link",   "random bytes",   "rebuild"};
    return kind >= 0 && kind < kKinds ? names[kind] : "?";
}

// Every write shown here ends in this bounds check or goes through PutValue or the writer. A write
// that does not fit is dropped whole, not cut short.
void RegionMutator::Put(size_t offset, const void *data, size_t n) {
    // Subtracting avoids the wrap that offset + n could have. With a size of 100, an offset of 90
    // and 20 bytes, 20 is more than the 10 left, so nothing is written.
    if (offset > size_ || n > size_ - offset)
        return;
    // Volatile makes the compiler carry out each byte write, although nothing here reads the bytes
    // back. A value is not written in one step, so a concurrent reader can see it half changed.
    volatile uint8_t *to = base_ + offset;
    const uint8_t *from = static_cast<const uint8_t *>(data);
    for (size_t i = 0; i < n; ++i)
        to[i] = from[i];
}

size_t RegionMutator::AnyStation(std::mt19937_64 &rng) const {
    // The list must not be empty, since a remainder by zero is undefined.
    return stationOffsets_[rng() % stationOffsets_.size()];
}
size_t RegionMutator::AnyMessage(std::mt19937_64 &rng) const {
    return messageOffsets_[rng() % messageOffsets_.size()];
}

// Makes a 32-bit link value, counted from kRegionBase and not from base_. recordSize is the size
// of the record the link should lead to and matters only for the case near the end of the region.
uint32_t RegionMutator::HostilePointer(std::mt19937_64 &rng, size_t recordSize) {
    const uint32_t end = kRegionBase + uint32_t(size_);
    switch (rng() % 10) {
        case 0:
            return 0;
        case 1:  // a record's start: rewires the list, often into a cycle
            return kRegionBase + uint32_t(AnyStation(rng));
        // Chosen whatever list the link belongs to, so a station link can lead to a message record
        // and the other way round.
        case 2:
            return kRegionBase + uint32_t(AnyMessage(rng));
        case 3:  // anywhere inside, mid-record
            return kRegionBase + uint32_t(rng() % size_);
        case 4:  // a record that would run past the end of the mapping
            // Leaves 0 to recordSize - 1 bytes before the end, always less than a whole record.
            // With 100-byte records the start lies 0 to 99 bytes before the end.
            return end - uint32_t(rng() % recordSize);
        case 5:  // just outside
            return end + uint32_t(rng() % 4096);
        case 6:  // below the base
            return kRegionBase - 1 - uint32_t(rng() % 0x100000);
        case 7:
            // One of the top 16 addresses, where adding a field's offset in 32 bits can wrap round
            // to a low address.
            return 0xFFFFFFFFu - uint32_t(rng() % 16);
        case 8:  // the header or the station area
            return kRegionBase + uint32_t(rng() % 0x500);
        default:
            return uint32_t(rng());
    }
}

// Mixes values that break arithmetic or comparisons with the ends of the latitude range and, in
// the last case, a plausible 51.000 to 52.999.
double RegionMutator::HostileDouble(std::mt19937_64 &rng) {
    switch (rng() % 12) {
        case 0:
            return std::numeric_limits<double>::quiet_NaN();
        case 1:
            return std::numeric_limits<double>::infinity();
        case 2:
            return -std::numeric_limits<double>::infinity();
        case 3:
            return std::numeric_limits<double>::max();
        case 4:
            return -std::numeric_limits<double>::max();
        case 5:
            return std::numeric_limits<double>::denorm_min();
        case 6:
            return 90.0;
        case 7:
            return -90.0;
        case 8:
            return 0.0;
        case 9:
            // Finite, so a check for NaN or infinity lets it through, yet far too large for a
            // 32-bit integer.
            return 1e18;
        case 10: {
            // Any 64-bit pattern can come out, including NaNs with odd payloads. memcpy turns the
            // bits into a double without breaking the aliasing rules.
            uint64_t bits = rng();
            double d;
            memcpy(&d, &bits, sizeof d);
            return d;
        }
        default:
            return 51.0 + double(rng() % 2000) / 1000.0;
    }
}

int32_t RegionMutator::HostileInt(std::mt19937_64 &rng) {
    switch (rng() % 10) {
        case 0:
            return INT32_MIN;
        case 1:
            return INT32_MAX;
        case 2:
            return -1;
        case 3:
            return 0;
        case 4:
            // As a track index this is the first value past the last slot; the next case gives the
            // last valid one.
            return kTrackSlots;
        case 5:
            return kTrackSlots - 1;
        case 6:
            return int32_t(rng() % 64);
        case 7:
            return -int32_t(rng() % 1000);
        default:
            return int32_t(uint32_t(rng()));
    }
}

// The whole width with no terminator: random bytes (invalid UTF-8 among them), a weather-like
// text, or one repeated character.
void RegionMutator::FillText(std::mt19937_64 &rng, size_t offset, size_t width) {
    // The width must not be zero, because it is used as a divisor below.
    std::vector<uint8_t> text(width);
    const int style = int(rng() % 4);
    for (size_t i = 0; i < width; ++i) {
        switch (style) {
            case 0:
                // Setting the lowest bit makes the byte odd and therefore never zero, so the text
                // does not end by chance.
                text[i] = uint8_t(rng() | 1);
                break;
            case 1: {
                static const char weather[] = "_c.../999g99999999999t-2147483649r.p..P9h";
                // The random step of 0 or 1 repeats or skips characters, so the pattern comes out
                // garbled differently each time. Taking one off sizeof keeps the literal's own
                // terminator out.
                text[i] = uint8_t(weather[(i + rng() % 2) % (sizeof weather - 1)]);
                break;
            }
            case 2:
                text[i] = 0xC3;  // a lead byte with no continuation
                break;
            default:
                text[i] = 'W';
                break;
        }
    }
    // One text in four does get a zero at a random place, so it ends early with the filler still
    // behind it.
    if (rng() % 4 == 0)
        text[rng() % width] = 0;
    Put(offset, text.data(), width);
}

// Makes one mutation and returns its kind for KindName. Adding, removing or reordering a draw from
// rng changes all later mutations for the same seed, which is worth knowing when a failure has to
// be repeated.
int RegionMutator::Mutate(std::mt19937_64 &rng) {
    const int kind = int(rng() % kKinds);
    const size_t s = AnyStation(rng);
    const size_t m = AnyMessage(rng);
    switch (kind) {
        case 0:
            PutValue(s + offsetof(StationRecord, link), HostilePointer(rng, sizeof(StationRecord)));
            break;
        case 1: {
            static const size_t heads[] = {kStationAreaOffset + offsetof(StationArea, stationHead),
                                           offsetof(SharedRegionHeader, receivedHead),
                                           offsetof(SharedRegionHeader, sentHead)};
            const size_t head = heads[rng() % 3];
            // The record size follows the list: the first head leads to stations, the other two to
            // messages.
            PutValue(head, HostilePointer(rng, head == heads[0] ? sizeof(StationRecord)
                                                                 : sizeof(MessageRecord)));
            break;
        }
        case 2: {
            // Pairs of offset and full field width, so that FillText can overwrite the terminator
            // as well. The remainder used to pick a pair must match the number of entries.
            static const std::pair<size_t, size_t> texts[] = {
                {offsetof(StationRecord, callsign), sizeof(StationRecord::callsign)},
                {offsetof(StationRecord, firstText), sizeof(StationRecord::firstText)},
                {offsetof(StationRecord, secondText), sizeof(StationRecord::secondText)},
                {offsetof(StationRecord, lastMessage), sizeof(StationRecord::lastMessage)},
                {offsetof(StationRecord, weather), sizeof(StationRecord::weather)}};
            const auto &t = texts[rng() % 5];
            FillText(rng, s + t.first, t.second);
            break;
        }
        case 3: {
            static const size_t fields[] = {
                offsetof(StationRecord, latitude), offsetof(StationRecord, longitude),
                offsetof(StationRecord, course), offsetof(StationRecord, speed)};
            // One time in eight the station's own position is hit instead of a record's.
            if (rng() % 8 == 0) {
                const size_t own = kStationAreaOffset + (rng() % 2 ? offsetof(StationArea, ownLatitude)
                                                                   : offsetof(StationArea, ownLongitude));
                PutValue(own, HostileDouble(rng));
            } else {
                PutValue(s + fields[rng() % 4], HostileDouble(rng));
            }
            break;
        }
        case 4: {
            // The slot itself is always valid and the same in all three arrays; only the values
            // are hostile. The factors 8 and 4 are the element sizes of the coordinates and the
            // times.
            const size_t slot = rng() % kTrackSlots;
            PutValue(s + offsetof(StationRecord, trackLat) + slot * 8, HostileDouble(rng));
            PutValue(s + offsetof(StationRecord, trackLon) + slot * 8, HostileDouble(rng));
            PutValue(s + offsetof(StationRecord, trackTime) + slot * 4, HostileInt(rng));
            break;
        }
        case 5: {
            // These go through HostileInt, so trackIndex can be negative, exactly kTrackSlots or
            // far beyond it.
            static const size_t fields[] = {offsetof(StationRecord, trackIndex),
                                            offsetof(StationRecord, symbolRow),
                                            offsetof(StationRecord, symbolColumn),
                                            offsetof(StationRecord, labelImage)};
            PutValue(s + fields[rng() % 4], HostileInt(rng));
            break;
        }
        case 6: {
            static const size_t fields[] = {
                offsetof(StationRecord, changed),     offsetof(StationRecord, lastHeard),
                offsetof(StationRecord, port),        offsetof(StationRecord, mapX),
                offsetof(StationRecord, mapY),        offsetof(StationRecord, trackHidden)};
            // A quarter of these mutations go to single-byte fields, the rest to integer fields.
            if (rng() % 4 == 0) {
                static const size_t bytes[] = {offsetof(StationRecord, status),
                                               offsetof(StationRecord, overlayChar),
                                               offsetof(StationRecord, fromLocator)};
                PutValue(s + bytes[rng() % 3], uint8_t(rng()));
            } else {
                PutValue(s + fields[rng() % 6], HostileInt(rng));
            }
            break;
        }
        case 7:
            switch (rng() % 5) {
                case 0:
                    PutValue(offsetof(SharedRegionHeader, messagesChanged), uint8_t(rng() % 2));
                    break;
                case 1:
                    // Put checks against size_ and not this field, so a false size here does not
                    // loosen the mutator's own bounds.
                    PutValue(offsetof(SharedRegionHeader, regionSize), HostileInt(rng));
                    break;
                case 2:
                    PutValue(offsetof(SharedRegionHeader, version), uint8_t(rng()));
                    break;
                case 3:
                    FillText(rng, kStationAreaOffset + offsetof(StationArea, APRSCall),
                             sizeof(StationArea::APRSCall));
                    break;
                default:
                    PutValue(kStationAreaOffset + offsetof(StationArea, MaxStations),
                             HostileInt(rng));
                    break;
            }
            break;
        case 8: {
            static const std::pair<size_t, size_t> texts[] = {
                {offsetof(MessageRecord, from), sizeof(MessageRecord::from)},
                {offsetof(MessageRecord, to), sizeof(MessageRecord::to)},
                {offsetof(MessageRecord, text), sizeof(MessageRecord::text)},
                {offsetof(MessageRecord, number), sizeof(MessageRecord::number)},
                {offsetof(MessageRecord, timeText), sizeof(MessageRecord::timeText)}};
            if (rng() % 3 == 0) {
                PutValue(m + (rng() % 2 ? offsetof(MessageRecord, acked)
                                        : offsetof(MessageRecord, retries)),
                         HostileInt(rng));
            } else {
                const auto &t = texts[rng() % 5];
                FillText(rng, m + t.first, t.second);
            }
            // Set after the damage, so that a client that looks at this flag first finds the
            // changed message already in place.
            PutValue(offsetof(SharedRegionHeader, messagesChanged), uint8_t(1));
            break;
        }
        case 9:
            PutValue(m + offsetof(MessageRecord, link), HostilePointer(rng, sizeof(MessageRecord)));
            PutValue(offsetof(SharedRegionHeader, messagesChanged), uint8_t(1));
            break;
        case 10: {
            uint8_t bytes[64];
            // Writes 1 to 64 bytes at any offset, without regard to record borders. A run that
            // crosses the end is dropped by Put: in a region of 4096 bytes, 10 bytes at offset
            // 4090 change nothing.
            const size_t n = 1 + rng() % sizeof bytes;
            for (size_t i = 0; i < n; ++i)
                bytes[i] = uint8_t(rng());
            Put(rng() % size_, bytes, std::min(n, size_ - 1));
            break;
        }
        // With twelve kinds, a rebuild comes about once in 240 calls. It replaces the offset
        // lists, so the offsets drawn at the top must not be used after it.
        default:
            // Rarely lay the region out again, so that later mutations start from a list the
            // client can walk far.
            if (rng() % 20 == 0)
                Rebuild(51.5, -0.12);
            else
                PutValue(s + offsetof(StationRecord, changed), int32_t(1));
            break;
    }
    return kind;
}
