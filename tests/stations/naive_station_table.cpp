/*
 * Builds a station table and refills it from a region. A refresh keeps the records that pass the
 * list filter, puts each into a row of new items, numeric ones in columns 1 to 5, and lets the
 * widget sort them by the header's indicator. That indicator is read at the refresh, so callers
 * set it beforehand.
 */
#include "naive_station_table.h"

#include <QHeaderView>
#include <QTableWidget>
#include <cmath>
#include <vector>

#include "stations/station_format.h"

namespace {

// A cell of a column sorted by value: it compares by the value it holds (a position that is
// no number before every number), not by its text.
class ValueItem : public QTableWidgetItem {
public:
    ValueItem(const QString &text, double value) : QTableWidgetItem(text), value_(value) {}
    bool operator<(const QTableWidgetItem &other) const override {
        // The cast holds because a sort compares cells of one column, and a column from 1 to 5
        // gets ValueItems in every filled row.
        const double b = static_cast<const ValueItem &>(other).value_;
        // Two NaNs fail both tests and count as equal, which keeps the order strict; a bare <
        // would make NaN equal to every number.
        return (std::isnan(value_) && !std::isnan(b)) || value_ < b;
    }

private:
    double value_;
};

}  // namespace

QTableWidget *NewStationTable() {
    QTableWidget *t = new QTableWidget(100, kStationColumns);
    t->horizontalHeader()->setSortIndicatorShown(true);
    t->setHorizontalHeaderLabels(
        {"Callsign", "Lat", "Lon", "Range", "Bearing", "Last Heard", "Last Message"});
    t->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    t->verticalHeader()->setMinimumSectionSize(20);
    t->verticalHeader()->setDefaultSectionSize(20);
    t->horizontalHeader()->setStretchLastSection(true);
    t->verticalHeader()->hide();
    const int widths[] = {80, 80, 80, 60, 60, 100};
    for (int c = 0; c < 6; ++c)
        t->setColumnWidth(c, widths[c]);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setSelectionMode(QAbstractItemView::NoSelection);
    return t;
}

int NaiveRefresh(QTableWidget *t, const RegionView &region, const ListOptions &options) {
    std::vector<const StationRecord *> listed;
    WalkStations(region, [&](StationRecord *s) {
        if (IsListed(*s, options.suppressNoPosn))
            listed.push_back(s);
        return true;
    });
    const int n = int(listed.size());
    t->setRowCount(n);
    for (int r = 0; r < n; ++r) {
        const StationRecord &s = *listed[size_t(r)];
        QString text[kStationColumns];
        FormatStationRow(s, options, text);
        const double values[kStationColumns] = {
            0,
            s.latitude,
            s.longitude,
            RangeBetween(options.ownLatitude, options.ownLongitude, s.latitude, s.longitude,
                         options.km),
            BearingBetween(options.ownLatitude, options.ownLongitude, s.latitude, s.longitude),
            double(s.lastHeard),
            0};
        for (int c = 0; c < kStationColumns; ++c)
            t->setItem(r, c,
                       c >= 1 && c <= 5 ? new ValueItem(text[c], values[c])
                                        : new QTableWidgetItem(text[c]));
    }
    if (n > 0)
        t->sortItems(t->horizontalHeader()->sortIndicatorSection(),
                     t->horizontalHeader()->sortIndicatorOrder());
    // Added after the sort, so the empty row is last in either order.
    t->setRowCount(n + 1);
    // With 3 stations this is column 4; from 6 on the column is 7 or more, outside the table, and
    // no cell is current.
    t->setCurrentCell(0, n + 1);
    return n;
}
