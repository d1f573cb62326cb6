// Lays out and updates a shared station region the way the host does: header, station area,
// a table of station slots and a table of message slots, linked through 32-bit pointers
// based at 0x43000000. Used by the host stand-in and by tests to build regions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

// The Qt build keeps giving its users the region's texts as Qt types; the writer itself needs
// only the plain core, so the Windows host builds it without Qt.
#ifdef QT_CORE_LIB
#include "host/region.h"
#else
#include "host/region_core.h"
#endif

class RegionWriter {
public:
    // Stride of one station slot and one message slot in the region.
    static constexpr size_t kStationStride = 0xC80;
    static constexpr size_t kMessageStride = sizeof(MessageRecord);

    // Bytes needed for a region with these capacities.
    static size_t SizeFor(int maxStations, int messageCapacity);

    // Lays out an empty region (version 1, its size set, empty lists) in mem, which should hold
    // SizeFor(maxStations, messageCapacity) bytes; a smaller size lowers the capacities to what
    // fits.
    RegionWriter(void *mem, size_t size, int maxStations, int messageCapacity);

    RegionView view() const { return view_; }
    SharedRegionHeader *header() const { return RegionHeader(view_); }
    StationArea *area() const { return RegionArea(view_); }
    uint32_t PointerTo(const void *p) const { return RegionAddressOf(view_, p); }

    void SetOwnStation(const char *aprsCall, double latitude, double longitude);

    // The station with this callsign, or nullptr.
    StationRecord *FindStation(const char *callsign) const;
    // A new, zeroed station record linked at the end of the list with changed set, or nullptr
    // when the table is full.
    StationRecord *AddStation(const char *callsign);
    // The station, creating it when new; when the table is full the least recently heard
    // station (never the one named by KeepStation) is unlinked and its slot reused.
    StationRecord *StationFor(const char *callsign);
    // Exempts the station with this callsign (the host's own) from being replaced when full.
    void KeepStation(const char *callsign) { keep_ = callsign ? callsign : ""; }
    // Unlinks a station and frees its slot.
    void RemoveStation(StationRecord *s);
    // Sets the position, appends a track point at `time`, sets lastHeard and changed.
    void MoveStation(StationRecord *s, double latitude, double longitude, int32_t time);
    int StationCount() const { return stationCount_; }
    int MaxStations() const { return maxStations_; }
    int MessageCapacity() const { return messageCapacity_; }

    // A received message at the end of the received list; raises messagesChanged.
    MessageRecord *AddReceived(const char *from, const char *to, const char *text,
                               const char *number, const char *timeText);
    // A sent message at the end of the sent list; raises messagesChanged.
    MessageRecord *AddSent(const char *from, const char *to, const char *text, const char *number);
    // Empties a list and raises messagesChanged.
    void ClearReceived();
    void ClearSent();
    // Unlinks one message of a list and frees its slot.
    void RemoveMessage(RegionLink *head, MessageRecord *m);

    // Copies text into a field of width bytes, NUL-terminated, cut to fit.
    static void SetText(char *field, size_t width, const char *text);
    template <size_t N>
    static void SetText(char (&field)[N], const char *text) {
        SetText(field, N, text);
    }
    // An addressee in the 9-character space-padded form of the `to` field.
    static void SetAddressee(char (&field)[12], const char *to);

private:
    StationRecord *StationSlot(int i) const;
    MessageRecord *MessageSlot(int i) const;
    MessageRecord *NewMessage(RegionLink *head);
    MessageRecord *NewTextMessage(RegionLink *head, const char *from, const char *to,
                                  const char *text, const char *number);

    RegionView view_;
    int maxStations_;
    int messageCapacity_;
    size_t stationBase_;
    size_t messageBase_;
    std::vector<int> freeStations_;
    std::vector<int> freeMessages_;
    int stationCount_ = 0;
    StationRecord *tail_ = nullptr;               // last record of the station list
    std::unordered_map<std::string, int> index_;  // callsign to slot
    std::string keep_;                            // callsign never replaced when full
};
