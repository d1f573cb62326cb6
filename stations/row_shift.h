// How the rows a table shows moved between two refreshes: the station list and the messages
// tables. Pure, header only.
#pragma once

#include <algorithm>
#include <vector>

namespace row_shift {

// Rows i with now[i] == before[i + d].
template <class Row>
int RowsInLine(const std::vector<Row> &before, const std::vector<Row> &now, int d) {
    const int from = std::max(0, -d);
    const int to = std::min(int(now.size()), int(before.size()) - d);
    int n = 0;
    for (int i = from; i < to; ++i)
        n += now[size_t(i)] == before[size_t(i + d)];
    return n;
}

}  // namespace row_shift

// How far the rows moved: d such that now[i] is before[i + d] for the most rows i (0 when no
// other shift lines up more of them). d > 0 when rows went from above (the oldest dropped from
// a list that appends; a station heard again leaving for the end of a list sorted by last
// heard, oldest first), d < 0 when rows came above (stations heard, newest first).
template <class Row>
int RowShift(const std::vector<Row> &before, const std::vector<Row> &now) {
    using row_shift::RowsInLine;
    if (before.empty() || now.empty())
        return 0;
    int best = 0, bestRows = RowsInLine(before, now, 0);
    if (bestRows == int(now.size()))
        return 0;
    // From the first row that differs: where it stood before (rows above it went), and where
    // the row that stood there before stands now (rows came above it).
    size_t i = 0;
    while (i < now.size() && i < before.size() && now[i] == before[i])
        ++i;
    if (i == now.size() || i == before.size())
        return 0;
    const auto up = std::find(before.begin() + long(i) + 1, before.end(), now[i]);
    const auto down = std::find(now.begin() + long(i) + 1, now.end(), before[i]);
    for (const int d : {up != before.end() ? int(up - before.begin()) - int(i) : 0,
                        down != now.end() ? int(i) - int(down - now.begin()) : 0}) {
        if (d == 0)
            continue;
        const int rows = RowsInLine(before, now, d);
        if (rows > bestRows) {
            best = d;
            bestRows = rows;
        }
    }
    return best;
}
