// Splits a byte stream into lines as it arrives, with a bound on the line length, so that a
// peer sending without line ends cannot make the buffer grow. Pure.
#pragma once

#include <QByteArray>
#include <QList>

class LineSplitter {
public:
    explicit LineSplitter(int maxLineBytes = 512) : max_(maxLineBytes) {}

    // The complete lines in bytes (and in what came before), without CR and LF; empty lines
    // are skipped. A line longer than the bound is dropped up to its line end.
    QList<QByteArray> Feed(const QByteArray &bytes);

    int buffered() const { return buffer_.size(); }
    int dropped() const { return dropped_; }  // overlong lines so far
    void Reset() {
        buffer_.clear();
        skipping_ = false;
    }

private:
    QByteArray buffer_;
    bool skipping_ = false;  // inside an overlong line
    int dropped_ = 0;
    int max_;
};
