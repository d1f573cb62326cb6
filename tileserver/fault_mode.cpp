/*
 * Reads, prints and lists fault modes from one table, so a mode's name and argument range stand in
 * a single row. The schedule then chooses per request between a standing mode and a counted
 * override, which counts only while its remaining count is above zero.
 */
#include "fault_mode.h"

namespace {

struct KindName {
    FaultKind kind;
    const char *name;
    bool hasArg;
    int minArg;
    int maxArg;
};

// Both argument limits are inclusive. Row order is also the order FaultKinds returns, so moving a
// row changes it for callers.
const KindName kKinds[] = {
    {FaultKind::None, "none", false, 0, 0},
    {FaultKind::Delay, "delay", true, 0, 600000},
    {FaultKind::Silent, "silent", false, 0, 0},
    {FaultKind::Error, "error", true, 400, 599},
    {FaultKind::Html, "html", false, 0, 0},
    {FaultKind::Truncated, "truncated", false, 0, 0},
    {FaultKind::Corrupt, "corrupt", false, 0, 0},
    {FaultKind::Reset, "reset", false, 0, 0},
    {FaultKind::Drip, "drip", true, 0, 10000},
    {FaultKind::Huge, "huge", false, 0, 0},
    {FaultKind::Chunked, "chunked", false, 0, 0},
    {FaultKind::EndlessStatus, "endless-status", false, 0, 0},
    {FaultKind::EndlessHeader, "endless-header", false, 0, 0},
    {FaultKind::Bomb, "bomb", false, 0, 0},
    {FaultKind::Size, "size", true, 1, 8192},
    {FaultKind::Outage, "outage", true, 0, 600000},
};

}  // namespace

std::optional<FaultMode> ParseFaultMode(const QString &text) {
    const int colon = text.indexOf(':');
    const QString name = colon < 0 ? text : text.left(colon);
    for (const KindName &k : kKinds) {
        if (name != QLatin1String(k.name)) {
            continue;
        }
        if (!k.hasArg) {
            // Even a bare trailing colon is refused here: "html:" is not "html".
            if (colon >= 0) {
                return std::nullopt;
            }
            return FaultMode{k.kind, 0};
        }
        if (colon < 0) {
            return std::nullopt;
        }
        const QString argText = text.mid(colon + 1);
        // toInt accepts signs and spaces; the argument is plain digits only.
        if (argText.isEmpty() || argText.size() > 6) {
            return std::nullopt;
        }
        for (QChar c : argText) {
            if (c < '0' || c > '9') {
                return std::nullopt;
            }
        }
        const int arg = argText.toInt();
        if (arg < k.minArg || arg > k.maxArg) {
            return std::nullopt;
        }
        return FaultMode{k.kind, arg};
    }
    return std::nullopt;
}

std::vector<FaultKind> FaultKinds() {
    std::vector<FaultKind> kinds;
    for (const KindName &k : kKinds) {
        kinds.push_back(k.kind);
    }
    return kinds;
}

const char *FaultKindName(FaultKind kind) {
    for (const KindName &k : kKinds) {
        if (k.kind == kind) {
            return k.name;
        }
    }
    return "none";
}

QString FaultModeText(const FaultMode &mode) {
    for (const KindName &k : kKinds) {
        if (k.kind == mode.kind) {
            return k.hasArg ? QString::asprintf("%s:%d", k.name, mode.arg) : QString(k.name);
        }
    }
    return QStringLiteral("none");
}

void FaultSchedule::SetStanding(const FaultMode &mode) {
    standing_ = mode;
    // The old override_ value stays behind but is not read while the count is 0.
    remaining_ = 0;
}

void FaultSchedule::SetFor(const FaultMode &mode, int count) {
    override_ = mode;
    // A count of zero or less ends a running override.
    remaining_ = count > 0 ? count : 0;
}

FaultMode FaultSchedule::Take() {
    // After SetFor(mode, 2), two calls return the override and the third returns the standing
    // mode.
    if (remaining_ > 0) {
        --remaining_;
        return override_;
    }
    return standing_;
}

FaultMode FaultSchedule::Peek() const {
    return remaining_ > 0 ? override_ : standing_;
}
