// The station table refreshed the plain way, as a reference for the real refresh: new items
// for every cell in list order, then the table widget's own sort by its header's indicator
// (the cells of latitude, longitude, range, bearing and last heard compare by value).
#pragma once

#include "host/region.h"
#include "stations/station_rows.h"

class QTableWidget;

// A table widget set up as the station window's table: 7 columns, the headers, their
// widths, 20-pixel rows, no vertical header, no editing or selection, 100 empty rows.
QTableWidget *NewStationTable();

// Rebuilds t from the region; returns the number of stations listed.
int NaiveRefresh(QTableWidget *t, const RegionView &region, const ListOptions &options);
