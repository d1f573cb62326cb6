// The view state of the map: zoom, the 8 x 8 tile window and the visible part of it.
#pragma once

constexpr int kTileSize = 256;        // tile edge, pixels
constexpr int kWindowTiles = 8;       // tiles per window side
constexpr int kMapImageSize = 2048;   // edge of MapImage, pixels
constexpr int kMinZoomStep = 2;       // lowest zoom ZoomOut reaches
constexpr double kPi = 3.141592653589793;

struct MapView {
    int zoom = 3;
    int maxZoom = 16;
    int viewWidth = 1000, viewHeight = 1000;  // the main window's client size
    int tileX0 = 0, tileY0 = 0;               // tile of the window's top-left cell
    int scrollX = 0, scrollY = 0;             // MapImage pixel at the view's top-left
    double centreLat = 0.0, centreLon = 0.0;  // recorded centre, degrees
    int cursorX = 0, cursorY = 0;             // cursor relative to the map view
    bool tilePending[kWindowTiles][kWindowTiles] = {};  // [column][row]
    bool shiftRecompose = false;  // ZoomAtPoint moved the window; the next tick recomposes
    bool tilesArrived = false;    // a tile reached the cache since the last recomposition
    bool hScrollBusy = false, vScrollBusy = false;  // scroll handler guards
};

extern MapView g_view;
