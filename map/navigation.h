// Navigation helpers shared with the station list.
#pragma once

// Records the view centre and refreshes the position read-out.
void UpdateCentre();

// Centres the view on a position, recomposes and redraws every station.
void CentreMapOn(double lat, double lon);

// Wheel turn in whole degrees, rounded half up, from the wheel's angle delta (eighths of a
// degree): floor(delta / 8 + 0.5).
int WheelSteps(int angleDeltaY);
