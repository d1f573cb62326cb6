#include "naive_station_table.h"

#include <QHeaderView>
#include <QTableWidget>
#include <vector>

QTableWidget *NewStationTable() {
    QTableWidget *t = new QTableWidget(100, kStationColumns);
    t->horizontalHeader()->setSortIndicatorShown(true);
    t->setHorizontalHeaderLabels(
        {"Callsign", "Lat", "Lon", "Range", "Bearing", "Last Heard", "Last Message"});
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
        QString text[kStationColumns];
        FormatStationRow(*listed[size_t(r)], options, text);
        for (int c = 0; c < kStationColumns; ++c)
            t->setItem(r, c, new QTableWidgetItem(text[c]));
    }
    if (n > 0)
        t->sortItems(t->horizontalHeader()->sortIndicatorSection(),
                     t->horizontalHeader()->sortIndicatorOrder());
    t->setRowCount(n + 1);
    t->setCurrentCell(0, n + 1);
    return n;
}
