#pragma once

#include <QString>
#include <optional>
#include <vector>

// How the server misbehaves on a tile request, for testing clients against bad servers.
enum class FaultKind {
    None,
    Delay,
    Silent,
    Error,
    Html,
    Truncated,
    Corrupt,
    Reset,
    Drip,
    Huge,
    Chunked,        // an endless chunked body that starts like a PNG
    EndlessStatus,  // a status line that never ends
    EndlessHeader,  // a header line that never ends
    Bomb,           // a small PNG that declares 30000 x 30000 pixels
    Size,           // a whole PNG of arg x arg pixels instead of 256 x 256
    Outage,         // the server stops listening for arg milliseconds (control path only)
};

struct FaultMode {
    FaultKind kind = FaultKind::None;
    int arg = 0;  // Delay, Drip, Outage: milliseconds; Error: HTTP status; Size: pixels
};

inline bool operator==(const FaultMode &a, const FaultMode &b) {
    return a.kind == b.kind && a.arg == b.arg;
}

// Parses "none", "delay:MS", "silent", "error:CODE", "html", "truncated", "corrupt", "reset",
// "drip:MS", "huge", "chunked", "endless-status", "endless-header", "bomb", "size:N",
// "outage:MS". MS is 0..600000 for delay and outage and 0..10000 for drip, CODE is 400..599,
// N is 1..8192. Returns nullopt for anything else.
std::optional<FaultMode> ParseFaultMode(const QString &text);

// The mode in the same form ParseFaultMode reads ("delay:500").
QString FaultModeText(const FaultMode &mode);

// Every kind, in the order of the statistics.
std::vector<FaultKind> FaultKinds();

// The bare name of a kind ("delay"), as used in the statistics.
const char *FaultKindName(FaultKind kind);

// Which fault the next tile request gets: a standing mode, overridden for a counted number of
// requests. The counted override runs out after its count, and the standing mode applies again.
class FaultSchedule {
public:
    // Sets the standing mode and drops any counted override.
    void SetStanding(const FaultMode &mode);
    // Uses mode for the next count tile requests (count >= 1).
    void SetFor(const FaultMode &mode, int count);
    // The mode for one tile request; uses up one count of an override.
    FaultMode Take();
    // The mode the next request would get, without using it up.
    FaultMode Peek() const;
    int Remaining() const { return remaining_; }

private:
    FaultMode standing_;
    FaultMode override_;
    int remaining_ = 0;
};
