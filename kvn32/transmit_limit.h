// How often the host may key the radio: what it sends on its own account (acknowledgements,
// retries, beacons) is counted per destination and in all over sliding windows, and the same
// message of the same sender is acknowledged once within a window, whatever arrives on air.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>

struct TransmitLimits {
    int perDestination = 3;                  // frames to one destination...
    int64_t perDestinationWindowMs = 30000;  // ...within this long
    int total = 15;                          // frames in all...
    int64_t totalWindowMs = 60000;           // ...within this long
    int64_t ackWindowMs = 30000;             // one ack per sender and message number within this
};

class TransmitLimiter {
public:
    explicit TransmitLimiter(const TransmitLimits &limits = TransmitLimits()) : limits_(limits) {}

    // True when a frame to `destination` may go out at nowMs (milliseconds), and counts it.
    bool Allow(const std::string &destination, int64_t nowMs);
    // Counts a frame that goes out in any case (a message the user sent), so that what the
    // host sends by itself gives way to it.
    void Charge(const std::string &destination, int64_t nowMs);
    // True when an acknowledgement of `number` to `sender` may go out at nowMs: not sent
    // within the ack window, and allowed by the limits above; counts it when so.
    bool AllowAck(const std::string &sender, const std::string &number, int64_t nowMs);

    const TransmitLimits &limits() const { return limits_; }

private:
    void Forget(int64_t nowMs);
    void Count(const std::string &destination, int64_t nowMs);

    TransmitLimits limits_;
    std::deque<int64_t> all_;                                     // times of the frames sent
    std::unordered_map<std::string, std::deque<int64_t>> byDestination_;
    std::unordered_map<std::string, int64_t> acks_;               // sender + number: last ack
};
