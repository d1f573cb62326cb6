/*
 * Cuts a byte stream into whole lines however the reads split it, holding the unfinished tail in
 * buffer_ and the overlong state in skipping_ from one Feed to the next.
 */
#include "kvn32/feeds/line_splitter.h"

QList<QByteArray> LineSplitter::Feed(const QByteArray &bytes) {
    QList<QByteArray> lines;
    int start = 0;
    while (start < bytes.size()) {
        const int lf = bytes.indexOf('\n', start);
        const int end = lf < 0 ? bytes.size() : lf;
        if (!skipping_) {
            if (buffer_.size() + (end - start) > max_ + 1) {
                // One byte of slack for the CR of a CR LF ending.
                buffer_.clear();
                skipping_ = true;
                ++dropped_;
            } else {
                buffer_.append(bytes.constData() + start, end - start);
            }
        }
        if (lf < 0)
            break;
        if (!skipping_) {
            while (!buffer_.isEmpty() && buffer_.endsWith('\r'))
                buffer_.chop(1);
            // With max_ at 512, 513 bytes may have been buffered in case the last was a CR; if it
            // was not, the line is one byte too long and counts as dropped.
            if (buffer_.size() > max_) {
                ++dropped_;
            } else if (!buffer_.isEmpty()) {
                lines.append(buffer_);
            }
        }
        buffer_.clear();
        skipping_ = false;
        start = lf + 1;
    }
    return lines;
}
