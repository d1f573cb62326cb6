/*
 * Reads a log into packet lines and releases them by comparing the caller's clock with dueMs_, the
 * feed time of the line at next_; it reads no clock itself.
 */
#include "kvn32/feeds/replay_feed.h"

#include <algorithm>

std::vector<QByteArray> ReadReplayLog(const QByteArray &bytes, int maxLineBytes, size_t maxLines) {
    std::vector<QByteArray> lines;
    int start = 0;
    while (start < bytes.size() && lines.size() < maxLines) {
        int end = bytes.indexOf('\n', start);
        if (end < 0)
            end = bytes.size();
        int stop = end;
        while (stop > start && (bytes[stop - 1] == '\r' || bytes[stop - 1] == '\n'))
            --stop;
        const int length = stop - start;
        if (length > 0 && length <= maxLineBytes && bytes[start] != '#')
            lines.push_back(bytes.mid(start, length));
        start = end + 1;
    }
    return lines;
}

ReplayFeed::ReplayFeed(std::vector<QByteArray> lines, const ReplayTiming &timing)
    : lines_(std::move(lines)), timing_(timing) {
    // A gap of at least 1 ms makes dueMs_ pass nowMs in the end; with 0, Due would run on to its
    // limit at each call.
    timing_.spacingMs = std::max<int64_t>(timing_.spacingMs, 1);
    timing_.loopGapMs = std::max<int64_t>(timing_.loopGapMs, 1);
}

std::vector<ReplayLine> ReplayFeed::Due(int64_t nowMs, size_t limit) {
    std::vector<ReplayLine> out;
    while (!lines_.empty() && dueMs_ <= nowMs && out.size() < limit) {
        out.push_back(ReplayLine{lines_[next_], pass_});
        ++next_;
        if (next_ == lines_.size()) {
            next_ = 0;
            ++pass_;
            dueMs_ += timing_.loopGapMs;
        } else if (pass_ > 1 || next_ >= size_t(std::max(timing_.opening, 0))) {
            dueMs_ += timing_.spacingMs;
        }
    }
    return out;
}
