/*
 * Packs message records into fixed-size rows that can be compared as raw memory, and turns their
 * cells back into text. The form tables give each column's place, which the row makers write to
 * and CellText and SameCell read from, so column order must match in all of them.
 */
#include "message_rows.h"

#include <algorithm>
#include <cstring>

#include "host/region_core.h"
#include "message_filter.h"

// The last column ends at 64 + 104 = 168, the full size of MessageRow::bytes; a wider column needs
// a larger row.
const MessageTableForm kReceivedForm = {
    5, {{0, 12, false}, {12, 12, false}, {24, 8, false}, {32, 32, false}, {64, 104, false}}};
const MessageTableForm kSentForm = {
    4, {{0, 12, false}, {12, 8, false}, {20, 8, true}, {28, 104, false}}};

template <size_t N>
static void Put(MessageRow *row, const MessageColumn &column, const char (&field)[N]) {
    static_assert(N <= 255);
    // Bytes past the text keep the row's initial zeros, so leftovers after a field's terminator
    // cannot make equal texts compare unequal.
    memcpy(row->bytes.data() + column.at, field,
           FieldLength(field, std::min<size_t>(N, column.width)));
}

MessageRow ReceivedRow(const MessageRecord &m) {
    MessageRow row;
    const MessageColumn *c = kReceivedForm.column;
    Put(&row, c[0], m.from);
    Put(&row, c[1], m.to);
    Put(&row, c[2], m.number);
    Put(&row, c[3], m.timeText);
    Put(&row, c[4], m.text);
    return row;
}

MessageRow SentRow(const MessageRecord &m) {
    MessageRow row;
    const MessageColumn *c = kSentForm.column;
    Put(&row, c[0], m.to);
    Put(&row, c[1], m.number);
    // "A" whatever the counter says once acknowledged.
    const int32_t state[2] = {m.acked ? 1 : 0, m.acked ? 0 : m.retries};
    memcpy(row.bytes.data() + c[2].at, state, sizeof state);
    Put(&row, c[3], m.text);
    return row;
}

QString CellText(const MessageRow &row, const MessageColumn &column) {
    const char *bytes = row.bytes.data() + column.at;
    if (column.state) {
        int32_t state[2];
        // Copied out because a char array promises no int32_t alignment.
        memcpy(state, bytes, sizeof state);
        return SentStateText(state[0], state[1]);
    }
    return QString::fromUtf8(bytes, int(FieldLength(bytes, column.width)));
}

bool SameCell(const MessageRow &a, const MessageRow &b, const MessageColumn &column) {
    return memcmp(a.bytes.data() + column.at, b.bytes.data() + column.at, column.width) == 0;
}
