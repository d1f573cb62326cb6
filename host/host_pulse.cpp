/*
 * Hashes what the host writes, then judges from successive hashes and times whether it still runs.
 */
#include "host_pulse.h"

#include <cstddef>

static uint64_t MixBytes(uint64_t h, const uint8_t *p, size_t n) {
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001b3ull;  // FNV-1a
    return h;
}

uint64_t HostFingerprint(const RegionView &r) {
    const SharedRegionHeader *h = RegionHeader(r);
    const StationArea *a = RegionArea(r);
    if (!h || !a) return 0;
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(h);
    // Hashes byte 0, then bytes 4 to 31: the flags at 1 to 3 are also written by the client, whose
    // own writes would pass for host activity.
    uint64_t v = MixBytes(0xcbf29ce484222325ull, bytes, offsetof(SharedRegionHeader, messagesChanged));
    v = MixBytes(v, bytes + offsetof(SharedRegionHeader, regionSize),
                 sizeof(SharedRegionHeader) - offsetof(SharedRegionHeader, regionSize));
    return MixBytes(v, reinterpret_cast<const uint8_t *>(a), sizeof(StationArea));
}

HostPulse::Change HostPulse::Observe(uint64_t fingerprint, bool activity, int64_t nowMs) {
    // The first look only sets the baseline, so silence counts from here.
    if (!started_) {
        started_ = true;
        fingerprint_ = fingerprint;
        lastChangeMs_ = nowMs;
        return Change::kNone;
    }
    if (activity || fingerprint != fingerprint_) {
        fingerprint_ = fingerprint;
        lastChangeMs_ = nowMs;
        if (silent_) {
            silent_ = false;
            return Change::kCameBack;
        }
        return Change::kNone;
    }
    // Testing silent_ reports each silence once. With the default 30000, a last change at 1000 is
    // reported from 31000 on.
    if (!silent_ && nowMs - lastChangeMs_ >= silentAfterMs) {
        silent_ = true;
        return Change::kWentSilent;
    }
    return Change::kNone;
}
