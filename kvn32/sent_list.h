// The host's bookkeeping of the messages it sends: each joins the region's sent list with the
// next message number, its retry counter counts the transmissions, and an answering station
// acknowledges it after a while. Times are the host's scenario clock in milliseconds.
#pragma once

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "region_writer.h"

struct SentPolicy {
    int64_t retryIntervalMs = 15000;  // between transmissions of an unacknowledged message
    int maxTransmissions = 4;         // the retry counter stops here
    double ackProbability = 0.7;      // chance that an answering station acknowledges
    int64_t ackMinMs = 2000;          // an acknowledgement arrives this long after sending...
    int64_t ackMaxMs = 8000;          // ...at the latest
    int64_t heldBackMs = 5000;        // a retry the transmit limits held back is tried again
};

class SentList {
public:
    SentList(RegionWriter *writer, const SentPolicy &policy, uint32_t seed);

    // Where each transmission of a listed message goes (the first and every retry): addressee,
    // text, number, whether it is the first, and the time. It returns false when it held the
    // transmission back (a retry is then tried again after heldBackMs, not counted); the first
    // one always goes. Without one the transmissions are only counted.
    using Transmitter =
        std::function<bool(const std::string &to, const std::string &text,
                           const std::string &number, bool first, int64_t nowMs)>;
    void SetTransmitter(Transmitter transmit) { transmit_ = std::move(transmit); }

    // Lists a message from `from` to `to` as transmitted once at nowMs, numbered with the next
    // number. An addressee that answers acknowledges it with the policy's probability; others
    // never do. Returns the record, or nullptr when the region has no room.
    MessageRecord *Send(const std::string &from, const std::string &to, const std::string &text,
                        bool addresseeAnswers, int64_t nowMs);

    // Applies the retransmissions and acknowledgements due by nowMs, in time order.
    void Tick(int64_t nowMs);

    // An acknowledgement (or with reject, a reject) heard from `from` of our message `number`:
    // the newest matching message not yet acknowledged is marked acked (a rejected one gets
    // retries 0, shown as failed) and is retried no more. False when none matches.
    bool Acknowledge(const std::string &from, const std::string &number, bool reject = false);

    // Drops the bookkeeping of every message; for when the sent list was emptied.
    void Forget() { pending_.clear(); }

    // Messages still being retried or awaiting their acknowledgement.
    int Pending() const { return int(pending_.size()); }
    // The number the next message will carry ("1", "2", ... up to "99999", then "1" again).
    std::string NextNumber() const { return std::to_string(next_); }

private:
    struct Entry {
        std::string number;
        int64_t nextTransmitMs;
        int64_t ackAtMs;  // -1: no acknowledgement will come
    };
    MessageRecord *Find(const Entry &e) const;
    // Applies the earliest event of e when due by nowMs and returns true; sets *finished when
    // nothing more will happen to the message.
    bool Advance(Entry *e, MessageRecord *m, int64_t nowMs, bool *finished);

    RegionWriter *writer_;
    SentPolicy policy_;
    Transmitter transmit_;
    std::mt19937 random_;
    int next_ = 1;
    std::vector<Entry> pending_;
};
