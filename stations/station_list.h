// The station list window and the range and bearing from the own position.
#pragma once

class ChainRider;

// Rebuilds the station table from the shared list; nothing when the window is closed.
void RefreshStationTable();

// What the next RefreshStationTable reads its rows with when given to a walk of the list just
// before it, instead of walking again; nullptr when the window is closed. The rows are read
// again only where a record's changed flag is up (and now and then whatever it says), so a
// walk that clears the flags must give each record to the rider before it clears its flag,
// as StationChain does (the rider's Ahead runs before the walk's own visit).
ChainRider *StationTableRider();

// Great-circle distance from the own position: statute miles, or kilometres with "KM".
double StationRange(double lat, double lon);

// Initial bearing from the own position, degrees 0 to 360.
double StationBearing(double lat, double lon);

// Closes the station list window when it is open (its close handler records the geometry).
void CloseStationWindow();
