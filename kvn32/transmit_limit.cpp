/*
 * Limits transmissions by sliding windows of send times, one over all frames and one per
 * destination, plus the last ack time per sender and number. Allow, Charge and AllowAck run Forget
 * first, so the sizes tested afterwards count just the frames still within their windows.
 */
#include "transmit_limit.h"

namespace {

void Expire(std::deque<int64_t> *times, int64_t nowMs, int64_t windowMs) {
    // Times are appended in call order, so stopping at the first recent one relies on nowMs not
    // going back. With a 30000 ms window, a frame sent at 0 stops counting at exactly 30000.
    while (!times->empty() && times->front() <= nowMs - windowMs)
        times->pop_front();
}

}  // namespace

void TransmitLimiter::Forget(int64_t nowMs) {
    Expire(&all_, nowMs, limits_.totalWindowMs);
    // The maps hold only what was sent within their windows, so they stay as small as the
    // limits allow; entries of quiet destinations go here.
    for (auto i = byDestination_.begin(); i != byDestination_.end();) {
        Expire(&i->second, nowMs, limits_.perDestinationWindowMs);
        i = i->second.empty() ? byDestination_.erase(i) : std::next(i);
    }
    for (auto i = acks_.begin(); i != acks_.end();)
        i = i->second <= nowMs - limits_.ackWindowMs ? acks_.erase(i) : std::next(i);
}

bool TransmitLimiter::Allow(const std::string &destination, int64_t nowMs) {
    Forget(nowMs);
    if (int(all_.size()) >= limits_.total)
        return false;
    auto found = byDestination_.find(destination);
    if (found != byDestination_.end() && int(found->second.size()) >= limits_.perDestination)
        return false;
    Count(destination, nowMs);
    return true;
}

void TransmitLimiter::Charge(const std::string &destination, int64_t nowMs) {
    Forget(nowMs);
    Count(destination, nowMs);
}

void TransmitLimiter::Count(const std::string &destination, int64_t nowMs) {
    all_.push_back(nowMs);
    byDestination_[destination].push_back(nowMs);
}

bool TransmitLimiter::AllowAck(const std::string &sender, const std::string &number,
                               int64_t nowMs) {
    Forget(nowMs);
    const std::string key = sender + '{' + number;
    // The repeat test comes first because Allow counts the frame; a refused ack leaves no entry,
    // so a later repeat can still be acknowledged.
    if (acks_.count(key) || !Allow(sender, nowMs))
        return false;
    acks_[key] = nowMs;
    return true;
}
