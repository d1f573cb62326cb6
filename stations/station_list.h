// The station list window and the range and bearing from the own position.
#pragma once

// Rebuilds the station table from the shared list; nothing when the window is closed.
void RefreshStationTable();

// Great-circle distance from the own position: statute miles, or kilometres with "KM".
double StationRange(double lat, double lon);

// Initial bearing from the own position, degrees 0 to 360.
double StationBearing(double lat, double lon);

// Closes the station list window when it is open (its close handler records the geometry).
void CloseStationWindow();
