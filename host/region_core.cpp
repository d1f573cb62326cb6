/*
 * Holds the attached view and gives typed, size-checked access to its fixed parts.
 */
#include "region_core.h"

RegionView g_region;

uint32_t RegionAddressOf(const RegionView &r, const void *p) {
    if (!p)
        return 0;
    // Reverses RegionPointer without its range check: base + 0x20 gives 0x43000020.
    return kRegionBase + uint32_t(static_cast<const uint8_t *>(p) - r.base);
}

SharedRegionHeader *RegionHeader(const RegionView &r) {
    if (!r.base || r.size < sizeof(SharedRegionHeader))
        return nullptr;
    return reinterpret_cast<SharedRegionHeader *>(r.base);
}

StationArea *RegionArea(const RegionView &r) {
    if (!r.base || r.size < kStationAreaOffset + sizeof(StationArea))
        return nullptr;
    return reinterpret_cast<StationArea *>(r.base + kStationAreaOffset);
}

size_t RegionWalkBound(const RegionView &r, size_t recordSize) {
    // A walk needing more steps is revisiting records, so this ends looped lists.
    return recordSize ? r.size / recordSize : 0;
}
