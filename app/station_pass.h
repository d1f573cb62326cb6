// The tick's one pass over the station records, shared by the views that show them.
#pragma once

// Draws every station (all) or only the changed ones on the map, and refreshes the station
// list from the same walk of the records.
void RedrawStations(bool all);
