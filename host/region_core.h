// Access to the shared station region in plain C++: every pointer read from the region goes
// through RegionPointer, and every list walk through WalkStations / WalkMessages. Shared by
// every build, with or without Qt.
#pragma once

#include <cstring>
#include <string>

#include "region_format.h"

// A mapping of the region in this process: where it lies and how many bytes are mapped.
struct RegionView {
    uint8_t *base = nullptr;
    size_t size = 0;
};

// The region this process attached to (empty until attached; tests may point it elsewhere).
extern RegionView g_region;

// The address in this mapping that the region pointer p designates, when a record of len bytes
// there lies wholly inside the mapping; nullptr for 0 and for anything outside. Inline: every
// step of a walk checks its link with it.
inline void *RegionPointer(const RegionView &r, uint32_t p, size_t len) {
    if (p == 0 || !r.base || p < kRegionBase)
        return nullptr;
    const size_t offset = p - kRegionBase;
    if (offset > r.size || len > r.size - offset)
        return nullptr;
    return r.base + offset;
}

template <class T>
T *RegionRecord(const RegionView &r, uint32_t p) {
    return static_cast<T *>(RegionPointer(r, p, sizeof(T)));
}

// The region pointer of an address inside the mapping (what the host would store).
uint32_t RegionAddressOf(const RegionView &r, const void *p);

// Header and station area; nullptr when the mapping is too small to hold them.
SharedRegionHeader *RegionHeader(const RegionView &r);
StationArea *RegionArea(const RegionView &r);

// Most records of one kind that fit in the mapping: the step bound of every walk.
size_t RegionWalkBound(const RegionView &r, size_t recordSize);

// Calls f(StationRecord *) for each record of the station list, in list order, until f returns
// false, the list ends, a link fails the pointer check, or the step bound is reached.
// Returns the number of records visited.
template <class F>
int WalkStations(const RegionView &r, F &&f) {
    const StationArea *area = RegionArea(r);
    if (!area)
        return 0;
    const size_t bound = RegionWalkBound(r, sizeof(StationRecord));
    uint32_t p = area->stationHead;
    int n = 0;
    for (size_t steps = 0; steps < bound; ++steps) {
        StationRecord *s = RegionRecord<StationRecord>(r, p);
        if (!s)
            break;
        ++n;
        p = s->link;  // read before f, which may not change it but the host might
        if (!f(s))
            break;
    }
    return n;
}

// The same for a message list starting at head (receivedHead or sentHead as read now).
template <class F>
int WalkMessages(const RegionView &r, uint32_t head, F &&f) {
    const size_t bound = RegionWalkBound(r, sizeof(MessageRecord));
    uint32_t p = head;
    int n = 0;
    for (size_t steps = 0; steps < bound; ++steps) {
        MessageRecord *m = RegionRecord<MessageRecord>(r, p);
        if (!m)
            break;
        ++n;
        p = m->link;
        if (!f(m))
            break;
    }
    return n;
}

// Bytes of a text field up to its NUL or its width, whichever comes first.
inline size_t FieldLength(const char *field, size_t width) {
    const void *nul = memchr(field, 0, width);
    return nul ? size_t(static_cast<const char *>(nul) - field) : width;
}
// The text of a field, read within its width, terminator or not.
inline std::string FieldText(const char *field, size_t width) {
    return std::string(field, FieldLength(field, width));
}
template <size_t N>
std::string FieldText(const char (&field)[N]) {
    return FieldText(field, N);
}
