// The rows of the message tables as the bytes their cells are made from, and whether two rows
// show the same text in a column. Pure: no widgets, no globals.
#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <vector>

#include "host/region_format.h"

// What one column of a table shows: the bytes [at, at + width) of a row, a text field up to
// its terminator, or (state) the acked and retries counters of a sent message.
struct MessageColumn {
    uint8_t at;
    uint8_t width;
    bool state;
};

// The columns of a table, in the order shown.
struct MessageTableForm {
    int columns;
    MessageColumn column[5];
};
extern const MessageTableForm kReceivedForm;  // From, To, Seq, Time, Received
extern const MessageTableForm kSentForm;      // To, Seq, State, Sent

// One row: each field copied up to its terminator and zero after it, the counters of a sent
// message kept only as far as its state text shows them; equal bytes give equal cell texts.
struct MessageRow {
    std::array<char, 168> bytes{};
    bool operator==(const MessageRow &o) const { return bytes == o.bytes; }
    bool operator!=(const MessageRow &o) const { return bytes != o.bytes; }
};

// The row of the received table, or of the sent table, that a record gives.
MessageRow ReceivedRow(const MessageRecord &m);
MessageRow SentRow(const MessageRecord &m);

// The text of one cell (fields decoded as UTF-8).
QString CellText(const MessageRow &row, const MessageColumn &column);

// Whether two rows show the same text in a column.
bool SameCell(const MessageRow &a, const MessageRow &b, const MessageColumn &column);
