// Drawing the stations of the shared region onto the map image: placement, tracks and labels,
// and the hover test over the labels. The window-side wrappers are in overlay.h.
#pragma once

#include <QPixmap>
#include <QRect>
#include <QRegion>
#include <cstdint>
#include <functional>
#include <vector>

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
    const QPixmap *tiles = nullptr;  // the map's tiles alone, which a repaint starts from
    // While not empty, the only parts of the tiles composed so far: a pass from scratch paints
    // those alone, and the rest when TilesRepainted names it.
    std::vector<QRect> tilesReady;
};

// The pixels one station's drawing may touch: its label box and the box its track lines lie in
// (each empty when not drawn).
struct PaintArea {
    QRect label, track;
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
    int drawn = 0;         // stations painted, whole or in part
    bool reused = false;   // a full pass found the image already as it would draw it
    bool whole = false;    // the whole map was painted anew
    int redone = 0;        // records measured anew
    int rects = 0;         // disjoint rectangles repainted (1 for the whole map)
    long long area = 0;    // pixels repainted
    QRegion repainted;     // the parts of the map painted
    long long micros = 0;  // the pass's duration (with a rider's share of the walk)
    long long repaintMicros = 0;  // of it, restoring the damage and drawing what meets it
};

// One overlay pass on map: walks the list, draws every station (all) or the changed ones,
// clears their changed flags. The map then shows in.tiles with every station drawn over them
// in list order, as a pass from scratch would paint it: a pass repaints only the parts that
// changed since the last one (the old and new areas of the stations changed, moved in the list
// order or gone, and of those whose live track points changed), restoring them from in.tiles
// and drawing again, clipped to them, every station that meets them. A full pass also finds
// stations changed without their flag. The whole map is painted anew when the window, the
// options, the labels or the tiles changed, or the map was painted by someone else (only the
// parts in.tilesReady names, while it names some: the others when their tiles come). Before any
// full pass, a pass of the changed ones draws them over what the map holds. beforePaint runs
// once before the first pixel is painted, so that the caller can drop other copies of map and
// spare the copy that painting a shared pixmap would make; a pass with nothing to repaint
// paints nothing. A rider, if given, rides along the pass's walk of the list (once).
OverlayResult DrawStationsOn(const RegionView &r, QPixmap &map, bool all, const OverlayInputs &in,
                             const std::function<void()> &beforePaint = {},
                             ChainRider *rider = nullptr);

// Forgets what the last pass drew, so that the next full pass draws.
void ForgetOverlayPass();
// Forgets only the picture (and lets go of the copy kept of it), so that the next full pass
// draws from scratch; the walk's records stay known, for it to read ahead.
void ForgetOverlayPicture();

// The tiles a pass draws over were painted anew in parts (cells of tiles that arrived), tiles'
// cache key being keyBefore until then: the next pass restores those parts and draws the
// stations that meet them, instead of repainting the whole map from scratch.
void TilesRepainted(const QPixmap &tiles, qint64 keyBefore, const std::vector<QRect> &parts);

// The stations whose hover box (x from mapX + 2 to mapX + 80, y from mapY + 2 to mapY + 16,
// ends excluded) holds (x, y), in list order, at most max of them, skipping those at
// (-1, -1). Returns how many were stored in out.
int StationsUnder(const RegionView &r, int x, int y, StationRecord **out, int max);
