// Drawing the stations of the shared region onto the map image: placement, tracks and labels,
// and the hover test over the labels. The window-side wrappers are in overlay.h.
#pragma once

#include <QPixmap>
#include <cstdint>
#include <functional>

#include "app/startup.h"
#include "host/region.h"
#include "map_view.h"

class QPainter;
class LabelTable;
class ChainRider;

constexpr int kLabelEdgeMin = 12;                  // a station left or above this is not drawn
constexpr int kLabelEdgeMax = kMapImageSize - 36;  // nor one right or below this
constexpr int kTrackJoinLimit = 600;               // points this far apart are not joined
constexpr int kTrackEdgeMax = kMapImageSize - 5;   // nor a point at or beyond this
constexpr int kHoverMaxStations = 999;

// What a pass draws with besides the records.
struct OverlayInputs {
    const MapView *view = nullptr;
    int32_t cutoff = 0;           // track points at or before this time are not drawn
    bool suppressNoPosn = false;  // skip stations whose latitude is exactly 0.0
    const SymbolSheetData *sheet = nullptr;
    LabelTable *labels = nullptr;
};

// The track cutoff for an expiry time in minutes at time now: now - 60 x minutes, kept in
// the 32-bit time range.
int32_t TrackCutoff(int64_t now, int expireMinutes);

// Oldest and newest track times seen by a pass on each side of its cutoff; a later pass with
// another cutoff draws the same track points when no seen time lies between the two.
struct TrackTimeBounds {
    int64_t latestExpired = INT64_MIN;  // newest time at or before the cutoff
    int64_t earliestLive = INT64_MAX;   // oldest time after it
};

// Places one station and draws its track and label: writes mapX and mapY (-1, -1 outside the
// window), builds its label on first use. bounds, when given, collects the track times read.
void DrawStationWith(StationRecord *station, QPainter &painter, const OverlayInputs &in,
                     TrackTimeBounds *bounds = nullptr);

struct OverlayResult {
    int stationCount = 0;  // records in the list
    int drawn = 0;         // records passed to DrawStationWith
    bool reused = false;   // a full pass found the image already as it would draw it
};

// One overlay pass on map: walks the list, draws every station (all) or the changed ones,
// clears their changed flags. beforePaint runs once before the first pixel is painted, so
// that the caller can drop other copies of map and spare the copy that painting a shared
// pixmap would make. A full pass that would paint exactly what map already shows (map
// untouched, or its pixels unchanged, since the last pass; no station changed or moved; same
// window, options and live track points; no label rebuilt) paints nothing. A rider, if
// given, rides along the pass's walk of the list (once, also when nothing is painted).
OverlayResult DrawStationsOn(const RegionView &r, QPixmap &map, bool all, const OverlayInputs &in,
                             const std::function<void()> &beforePaint = {},
                             ChainRider *rider = nullptr);

// Forgets what the last pass drew, so that the next full pass draws.
void ForgetOverlayPass();

// The stations whose hover box (x from mapX + 2 to mapX + 80, y from mapY + 2 to mapY + 16,
// ends excluded) holds (x, y), in list order, at most max of them, skipping those at
// (-1, -1). Returns how many were stored in out.
int StationsUnder(const RegionView &r, int x, int y, StationRecord **out, int max);
