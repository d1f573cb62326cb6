// The one walk over the station records: the map's overlay walks them, and the station list
// reads its rows riding along that walk rather than walking the list again.
#include "station_pass.h"

#include "map/overlay.h"
#include "stations/station_list.h"
#include "window_parts.h"

void RedrawStations(bool all) {
    if (!g_parts.mapImage)
        return;
    DrawStationOverlay(all, StationTableRider());
    RefreshStationTable();
}
