// Whether the host still updates its region: a host whose process is gone or frozen leaves the
// region as it was, and the map would simply freeze without a word.
#pragma once

#include <cstdint>

#include "region_core.h"

// A value of what the host writes in the header and the station area and the client never
// does (every byte but the three request and change flags); 0 when the region is too small.
uint64_t HostFingerprint(const RegionView &r);

// After this long without any change the host counts as silent.
constexpr int64_t kHostSilentAfterMs = 30000;

class HostPulse {
public:
    enum class Change { kNone, kWentSilent, kCameBack };

    // One look, once a tick: the fingerprint now, whether the tick saw anything else the host
    // changed (stations it marked changed, messages in its lists), and the time. Tells when
    // the host went silent (no change for silentAfterMs) or came back.
    Change Observe(uint64_t fingerprint, bool activity, int64_t nowMs);

    bool silent() const { return silent_; }
    // When the host last changed anything; the time of the first look before any change.
    int64_t lastChangeMs() const { return lastChangeMs_; }

    int64_t silentAfterMs = kHostSilentAfterMs;

private:
    bool started_ = false;
    bool silent_ = false;
    uint64_t fingerprint_ = 0;
    int64_t lastChangeMs_ = 0;
};
