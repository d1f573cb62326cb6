// Delays between reconnection attempts: 1, 2, 4 ... seconds up to a cap; back to the first once
// a connection has come up. Pure.
#pragma once

class Backoff {
public:
    explicit Backoff(int firstMs = 1000, int capMs = 60000) : first_(firstMs), cap_(capMs) {}

    // The delay before the next attempt, in milliseconds; each call doubles the next one.
    int Next() {
        const int d = next_ > 0 ? next_ : first_;
        next_ = d >= cap_ / 2 ? cap_ : d * 2;
        return d < cap_ ? d : cap_;
    }
    void Reset() { next_ = 0; }

private:
    int first_;
    int cap_;
    int next_ = 0;
};
