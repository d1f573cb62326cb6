#pragma once

#include <QString>
#include <optional>

// How the server misbehaves on a tile request, for testing clients against bad servers.
enum class FaultKind { None, Delay, Silent, Error, Html, Truncated, Corrupt, Reset, Drip, Huge };

struct FaultMode {
    FaultKind kind = FaultKind::None;
    int arg = 0;  // Delay, Drip: milliseconds; Error: HTTP status
};

inline bool operator==(const FaultMode &a, const FaultMode &b) {
    return a.kind == b.kind && a.arg == b.arg;
}

// Parses "none", "delay:MS", "silent", "error:CODE", "html", "truncated", "corrupt", "reset",
// "drip:MS", "huge". MS is 0..600000 for delay and 0..10000 for drip, CODE is 400..599.
// Returns nullopt for anything else.
std::optional<FaultMode> ParseFaultMode(const QString &text);

// The mode in the same form ParseFaultMode reads ("delay:500").
QString FaultModeText(const FaultMode &mode);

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
