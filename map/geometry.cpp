/*
 * Converts between degrees, fractional Web Mercator tile numbers and pixels of an 8 x 8 window of
 * 256-pixel tiles. A MapView holds the window's first tile and the view's scroll offset within it.
 * For a zoom about the cursor, CursorLatLon stores the cursor, ZoomAnchor gives its position at
 * the old zoom, and ZoomAtPoint, once v.zoom has changed, puts that position back under it.
 */
#include "geometry.h"

#include <climits>
#include <cmath>

MapView g_view;

// ldexp gives the very value of pow(2, zoom) for every int, at a fraction of the cost: the
// overlay converts every track point.
double WorldTiles(int zoom) { return ldexp(1.0, zoom); }

int FloorToInt(double x) {
    // Casting NaN or a value beyond int's range is undefined, so these saturate, NaN to INT_MIN.
    if (std::isnan(x)) return INT_MIN;
    const double f = floor(x);
    if (f <= double(INT_MIN)) return INT_MIN;
    if (f >= double(INT_MAX)) return INT_MAX;
    return int(f);
}

double LonToTileXf(double lon, int zoom) { return WorldTiles(zoom) * ((lon + 180.0) / 360.0); }

double LatToTileYf(double lat, int zoom) {
    // At the equator the logarithm is 0, which gives half the world's tiles: 4.0 at zoom 3. Rows
    // grow southward.
    const double phi = lat * kPi / 180.0;
    return (1.0 - log(tan(phi) + 1.0 / cos(phi)) / kPi) * 0.5 * WorldTiles(zoom);
}

int LonToTileX(double lon, int zoom) { return FloorToInt(LonToTileXf(lon, zoom)); }
int LatToTileY(double lat, int zoom) { return FloorToInt(LatToTileYf(lat, zoom)); }

double TileXToLon(double x, int zoom) { return x / WorldTiles(zoom) * 360.0 - 180.0; }

double TileYToLat(double y, int zoom) {
    // Inverse of LatToTileYf: n runs from pi at row 0 down to -pi at the southern edge, and the
    // half difference of exponentials is sinh(n).
    const double n = kPi - y * 6.283185307179586 / WorldTiles(zoom);
    return atan((exp(n) - exp(-n)) * 0.5) * 57.29577951308232;
}

// Pixel offset inside a tile of a fractional tile coordinate whose integer part is i: 0 to 255.
// A coordinate that is no number or beyond the int range (i saturated) has no place inside a
// tile; 0 keeps the pixel and scroll arithmetic that adds it within range.
static int InTile(double f, int i) {
    const int p = FloorToInt((f - double(i)) * 256.0);
    return p >= 0 && p < 256 ? p : 0;
}

static int ClampInt(long long x) {
    return x < INT_MIN ? INT_MIN : x > INT_MAX ? INT_MAX : int(x);
}

void SetViewOrigin(MapView &v, double lat, double lon) {
    const double fx = LonToTileXf(lon, v.zoom), fy = LatToTileYf(lat, v.zoom);
    const int ix = FloorToInt(fx), iy = FloorToInt(fy);
    // The point's tile becomes column 4 of the window, which starts 4 x 256 = 1024 pixels in;
    // taking off half the view's width centres it.
    v.tileX0 = ClampInt((long long)ix - 4);
    v.tileY0 = ClampInt((long long)iy - 4);
    v.scrollX = ClampInt(1024LL + InTile(fx, ix) - v.viewWidth / 2);
    v.scrollY = ClampInt(1024LL + InTile(fy, iy) - v.viewHeight / 2);
    // Origin and scroll change together, so the same point stays centred: from tileX0 -3, scrollX
    // drops by 768 and may go negative.
    if (v.tileX0 < 0) {
        v.scrollX = ClampInt((long long)v.scrollX + (long long)v.tileX0 * 256);
        v.tileX0 = 0;
    }
    if (v.tileY0 < 0) {
        v.scrollY = ClampInt((long long)v.scrollY + (long long)v.tileY0 * 256);
        v.tileY0 = 0;
    }
}

bool MapPixelOf(const MapView &v, double lat, double lon, int *px, int *py) {
    const double fx = LonToTileXf(lon, v.zoom);
    const int ix = FloorToInt(fx);
    const long long column = (long long)ix - v.tileX0;
    if (column < 0 || column > 7) return false;
    const double fy = LatToTileYf(lat, v.zoom);
    const int iy = FloorToInt(fy);
    const long long row = (long long)iy - v.tileY0;
    if (row < 0 || row > 7) return false;
    *px = int(column) * 256 + InTile(fx, ix);
    *py = int(row) * 256 + InTile(fy, iy);
    return true;
}

void ViewCentre(const MapView &v, double *lat, double *lon) {
    *lat = TileYToLat(v.tileY0 + (v.viewHeight / 2 + v.scrollY) * 0.00390625, v.zoom);
    *lon = TileXToLon(v.tileX0 + (v.viewWidth / 2 + v.scrollX) * 0.00390625, v.zoom);
}

// The position inset pixels right of and below the corner of the view's pixel (x, y).
static void ViewPixelLatLon(const MapView &v, int x, int y, double inset, double *lat,
                            double *lon) {
    *lat = TileYToLat(v.tileY0 + ((long long)v.scrollY + y + inset) * 0.00390625, v.zoom);
    *lon = TileXToLon(v.tileX0 + ((long long)v.scrollX + x + inset) * 0.00390625, v.zoom);
}

void CursorLatLon(MapView &v, int cursorViewX, int cursorViewY, double *lat, double *lon) {
    v.cursorX = cursorViewX;
    v.cursorY = cursorViewY;
    ViewPixelLatLon(v, v.cursorX, v.cursorY, 0.0, lat, lon);
}

void ZoomAnchor(const MapView &v, double *lat, double *lon) {
    // Slightly inside the pixel, so that rounding on the way to degrees and back does not floor to
    // its neighbour.
    ViewPixelLatLon(v, v.cursorX, v.cursorY, 1.0 / 64, lat, lon);
}

bool ZoomAtPoint(MapView &v, double lat, double lon) {
    v.tileX0 = ClampInt((long long)LonToTileX(lon, v.zoom) - 4);
    v.tileY0 = ClampInt((long long)LatToTileY(lat, v.zoom) - 4);
    int px = 0, py = 0;
    if (!MapPixelOf(v, lat, lon, &px, &py)) return false;
    v.scrollX = px - v.cursorX;
    v.scrollY = py - v.cursorY;
    bool moved = false;
    if (v.scrollX < 0) {
        // Whole tiles that bring the scroll to 0 or more: -1 and -256 both give k = 1, -257 gives
        // 2.
        const int k = (-v.scrollX - 1) / 256 + 1;
        v.tileX0 -= k;
        v.scrollX += 256 * k;
        moved = true;
    }
    if (v.scrollY < 0) {
        const int k = (-v.scrollY - 1) / 256 + 1;
        v.tileY0 -= k;
        v.scrollY += 256 * k;
        moved = true;
    }
    if (moved) v.shiftRecompose = true;
    return true;
}

bool ShiftIntoBarRange(MapView &v, int maxX, int maxY) {
    bool moved = false;
    if (v.scrollX > maxX) {
        // Rounded up: 1 to 256 pixels beyond maxX shift the origin by one tile, 257 by two.
        const int k = int(((long long)v.scrollX - maxX + 255) / 256);
        v.tileX0 = ClampInt((long long)v.tileX0 + k);
        v.scrollX -= 256 * k;
        moved = true;
    }
    if (v.scrollY > maxY) {
        const int k = int(((long long)v.scrollY - maxY + 255) / 256);
        v.tileY0 = ClampInt((long long)v.tileY0 + k);
        v.scrollY -= 256 * k;
        moved = true;
    }
    if (moved) v.shiftRecompose = true;
    return moved;
}
