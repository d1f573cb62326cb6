// A TNC2 log replayed as if heard on air. The log carries no times, so lines come evenly
// spaced on the feed clock, the first few at once (a host that has been up a while), and the
// log starts again after a gap when it ends. Pure.
#pragma once

#include <QByteArray>
#include <cstdint>
#include <vector>

struct ReplayTiming {
    int64_t spacingMs = 2000;   // feed time from one line to the next
    int opening = 100;          // lines of the first pass that come at once, at time 0
    int64_t loopGapMs = 60000;  // from the last line of a pass to the first of the next
};

// The packet lines of a log: CR and LF removed, blank lines and "#" comment lines skipped,
// lines longer than maxLineBytes dropped, at most maxLines kept.
std::vector<QByteArray> ReadReplayLog(const QByteArray &bytes, int maxLineBytes = 1024,
                                      size_t maxLines = 1000000);

struct ReplayLine {
    QByteArray text;
    int pass = 1;  // 1 for the first pass through the log, 2 for the second, ...
};

class ReplayFeed {
public:
    ReplayFeed(std::vector<QByteArray> lines, const ReplayTiming &timing);

    // The lines due by feed time nowMs, in log order, at most limit of them (the rest come
    // with the next call). Empty when the log is.
    std::vector<ReplayLine> Due(int64_t nowMs, size_t limit = 10000);

    size_t size() const { return lines_.size(); }

private:
    std::vector<QByteArray> lines_;
    ReplayTiming timing_;
    size_t next_ = 0;
    int64_t dueMs_ = 0;
    int pass_ = 1;
};
