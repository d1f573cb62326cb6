// Navigation helpers for the main window, and the popups the map's hover opens.
#pragma once

struct StationRecord;

// The popups that hovering over the map's labels opens and closes. The map does not make them
// itself: the main window sets these (each may be left empty, and then nothing opens).
struct MapPopups {
    bool (*open)() = nullptr;  // a popup is open
    void (*showDetails)(StationRecord *station, int x, int y) = nullptr;
    void (*showChooser)(StationRecord **stations, int count, int x, int y) = nullptr;
    void (*close)() = nullptr;  // closes and forgets every popup
};
extern MapPopups g_mapPopups;

// Records the view centre and refreshes the position read-out.
void UpdateCentre();

// Centres the view on a position, recomposes and redraws every station.
void CentreMapOn(double lat, double lon);

// Wheel turn in whole degrees, rounded half up, from the wheel's angle delta (eighths of a
// degree): floor(delta / 8 + 0.5).
int WheelSteps(int angleDeltaY);
