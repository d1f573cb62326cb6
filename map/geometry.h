// Web-Mercator tile geometry and the conversions between degrees, tiles and MapImage pixels.
// All take the zoom of the view they are given.
#pragma once

#include "map_view.h"

// 2^zoom as a double.
double WorldTiles(int zoom);

// floor of x as an int, saturating at the int range (NaN gives INT_MIN): outside input such
// as an infinite position must not overflow the conversion.
int FloorToInt(double x);

// Fractional tile column and row of a position at zoom.
double LonToTileXf(double lon, int zoom);
double LatToTileYf(double lat, int zoom);

// Tile column (row) holding lon (lat): floor of the fractional coordinate.
int LonToTileX(double lon, int zoom);
int LatToTileY(double lat, int zoom);

// Degrees east (north) of a fractional tile column (row) at zoom.
double TileXToLon(double x, int zoom);
double TileYToLat(double y, int zoom);

// Places the window so that the position is in the middle of the view.
void SetViewOrigin(MapView &v, double lat, double lon);

// The position's pixel in MapImage; false, outputs untouched, when outside the 8 x 8 window.
bool MapPixelOf(const MapView &v, double lat, double lon, int *px, int *py);

// The position of the view's centre pixel.
void ViewCentre(const MapView &v, double *lat, double *lon);

// The position under the cursor, from the cursor's position relative to the map view (the
// scroll area's viewport); sets cursorX and cursorY.
void CursorLatLon(MapView &v, int cursorViewX, int cursorViewY, double *lat, double *lon);

// The point a zoom keeps under the cursor (cursorX, cursorY as last set): a 64th of a pixel
// inside the pixel there, so that the floors at the next zoom land on that pixel's own corner
// and not, through a rounding error, on a neighbour (an error each further step would double).
void ZoomAnchor(const MapView &v, double *lat, double *lon);

// Re-places the window after zoom changed so that the position stays under the cursor.
// Sets shiftRecompose when the window had to move by whole tiles. Returns true when it
// placed the window (the caller then re-arms the server filter countdown).
bool ZoomAtPoint(MapView &v, double lat, double lon);

// After ZoomAtPoint: moves the window east (south) by whole tiles while the scroll offset lies
// beyond the largest the scroll bar takes, maxX (maxY), so that the bar need not clamp it and
// the point stays under the cursor. Sets shiftRecompose and returns true when it moved.
bool ShiftIntoBarRange(MapView &v, int maxX, int maxY);
