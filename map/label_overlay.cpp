#include "label_overlay.h"

#include <QCoreApplication>
#include <QLine>
#include <QPainter>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "geometry.h"
#include "host/station_chain.h"
#include "label_image.h"

int32_t TrackCutoff(int64_t now, int expireMinutes) {
    const int64_t cutoff = now - 60 * int64_t(expireMinutes);
    if (cutoff < INT32_MIN)
        return INT32_MIN;
    if (cutoff > INT32_MAX)
        return INT32_MAX;
    return int32_t(cutoff);
}

// Lines of the track, from the oldest slot to the newest. Joined points are collected and drawn
// in one call: all lines have the same pen, so their order among themselves does not matter,
// and a line equal to the one before it paints nothing new. An aliased one-pixel line paints
// only pixels within its end points' bounding box, so a line with both ends on the label,
// which is drawn over the track at once, would leave nothing to see.
static void DrawTrack(const StationRecord *s, QPainter &painter, const OverlayInputs &in,
                      const QRect &label, TrackTimeBounds *bounds) {
    const int start = s->trackIndex;
    if (start < 0 || start >= kTrackSlots)
        return;
    QLine lines[kTrackSlots];
    int count = 0;
    bool havePrevious = false;
    int prevX = 0, prevY = 0;
    double lastLat = 0.0, lastLon = 0.0;
    bool lastInside = false;
    int lastX = 0, lastY = 0;
    bool haveLast = false;
    for (int k = 0; k < kTrackSlots; ++k) {
        const int slot = (start + k) % kTrackSlots;
        const double lat = s->trackLat[slot];
        if (lat == 0.0)
            continue;
        const int32_t time = s->trackTime[slot];
        if (bounds) {
            if (time <= in.cutoff) {
                if (time > bounds->latestExpired)
                    bounds->latestExpired = time;
            } else if (time < bounds->earliestLive) {
                bounds->earliestLive = time;
            }
        }
        if (time <= in.cutoff)
            continue;
        const double lon = s->trackLon[slot];
        // A fixed station repeats one position; the same inputs give the same pixel.
        if (!haveLast || memcmp(&lat, &lastLat, sizeof lat) != 0 ||
            memcmp(&lon, &lastLon, sizeof lon) != 0) {
            lastInside = MapPixelOf(*in.view, lat, lon, &lastX, &lastY);
            lastLat = lat;
            lastLon = lon;
            haveLast = true;
        }
        if (!lastInside)
            continue;
        const int x = lastX, y = lastY;
        if (havePrevious && abs(x - prevX) < kTrackJoinLimit && abs(y - prevY) < kTrackJoinLimit &&
            x > 0 && x < kTrackEdgeMax && y > 0 && y < kTrackEdgeMax) {
            const QLine line(prevX, prevY, x, y);
            const bool covered = label.contains(line.p1()) && label.contains(line.p2());
            if (!covered && (count == 0 || lines[count - 1] != line))
                lines[count++] = line;
        }
        prevX = x;
        prevY = y;
        havePrevious = x != 0;  // a point at x 0 cannot start a line
    }
    if (count > 0)
        painter.drawLines(lines, count);
}

void DrawStationWith(StationRecord *s, QPainter &painter, const OverlayInputs &in,
                     TrackTimeBounds *bounds) {
    const double lat = s->latitude;
    if (in.suppressNoPosn && lat == 0.0)
        return;
    if (s->status == '_')
        return;
    int px = 0, py = 0;
    if (!MapPixelOf(*in.view, lat, s->longitude, &px, &py)) {
        s->mapX = -1;
        s->mapY = -1;
        return;
    }
    s->mapX = px;
    s->mapY = py;
    // Too near the image's edge: not drawn, but the position stays for the hover test.
    if (px < kLabelEdgeMin || py < kLabelEdgeMin || px > kLabelEdgeMax || py > kLabelEdgeMax)
        return;
    if (s->trackLat[0] != 0.0 && s->trackHidden == 0)
        DrawTrack(s, painter, in, QRect(px, py, kLabelWidth, kLabelHeight), bounds);
    painter.drawImage(px, py, in.labels->LabelFor(s, *in.sheet));
}

// The record fields that a full pass reads or leaves behind, mixed into one value per list.
static uint64_t Mix(uint64_t h, uint64_t v) {
    h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    return h * 0xff51afd7ed558ccdull;
}
static uint64_t Bits(double d) {
    uint64_t u;
    memcpy(&u, &d, sizeof u);
    return u;
}
static uint64_t StationHash(const RegionView &r, const StationRecord *s) {
    // The fields that decide where and whether the station and its track are drawn, kept to
    // the few cache lines that a walk of tens of thousands of records can afford.
    uint64_t h = Mix(0, RegionAddressOf(r, s));
    h = Mix(h, Bits(s->latitude));
    h = Mix(h, Bits(s->longitude));
    h = Mix(h, Bits(s->trackLat[0]));
    h = Mix(h, uint64_t(uint32_t(s->trackIndex)) << 32 | uint32_t(s->trackHidden));
    h = Mix(h, uint64_t(uint32_t(s->changed)) << 8 | uint8_t(s->status));
    h = Mix(h, s->labelImage);
    h = Mix(h, uint64_t(uint32_t(s->mapX)) << 32 | uint32_t(s->mapY));
    return h;
}

namespace {
// The walks of every pass, and what they read ahead: each record's changed flag for a pass
// that draws the changed stations, each record's hash for the test of a full pass.
struct PassWalk {
    StationChain chain;
    std::vector<int32_t> changed;
    std::vector<uint64_t> hashes;
};
PassWalk g_walk;

// What the last full pass drew, and on what.
struct PassMemo {
    bool valid = false;
    const uint8_t *regionBase = nullptr;
    size_t regionSize = 0;
    const QPixmap *map = nullptr;
    qint64 mapKey = 0;
    std::optional<QPixmap> drawn;  // the map as the pass left it (shared, not copied)
    int zoom = 0, tileX0 = 0, tileY0 = 0;
    bool suppressNoPosn = false;
    const SymbolSheetData *sheet = nullptr;
    const LabelTable *labels = nullptr;
    uint64_t labelGeneration = 0;
    int32_t cutoff = 0;
    TrackTimeBounds bounds;
    uint64_t fingerprint = 0;
    int stationCount = 0;
};
PassMemo g_memo;
}  // namespace

void ForgetOverlayPass() {
    g_memo = PassMemo();
    g_walk = PassWalk();
}

// Keeps a shallow copy of the map; the copy is let go before the application ends, since a
// pixmap must not outlive it.
static void KeepDrawn(const QPixmap &map) {
    static bool cleanupRegistered = false;
    if (!cleanupRegistered) {
        qAddPostRoutine(ForgetOverlayPass);
        cleanupRegistered = true;
    }
    g_memo.drawn = map;
}

static bool SamePixels(const QPixmap &a, const QPixmap &b) {
    if (a.isNull() || b.isNull() || a.size() != b.size())
        return false;
    const QImage ia = a.toImage(), ib = b.toImage();
    if (ia.format() != ib.format() || ia.bytesPerLine() != ib.bytesPerLine())
        return false;
    if (ia.constBits() == ib.constBits())
        return true;
    return memcmp(ia.constBits(), ib.constBits(), size_t(ia.sizeInBytes())) == 0;
}

static bool TrackPointsSame(const PassMemo &m, int32_t cutoff) {
    if (cutoff >= m.cutoff)
        return m.bounds.earliestLive > cutoff;
    return m.bounds.latestExpired <= cutoff;
}

// True when a full pass now would paint exactly what it painted last time onto a map that
// still holds the result, so that painting again changes no pixel.
static bool FullPassUnchanged(const RegionView &r, const QPixmap &map, const OverlayInputs &in,
                              int *stationCount, ChainRider **rider) {
    const PassMemo &m = g_memo;
    if (!m.valid || m.map != &map || m.regionBase != r.base || m.regionSize != r.size)
        return false;
    if (m.zoom != in.view->zoom || m.tileX0 != in.view->tileX0 || m.tileY0 != in.view->tileY0)
        return false;
    if (m.suppressNoPosn != in.suppressNoPosn || m.sheet != in.sheet || m.labels != in.labels ||
        m.labelGeneration != in.labels->generation())
        return false;
    if (!TrackPointsSame(m, in.cutoff))
        return false;
    if (map.cacheKey() != m.mapKey && (!m.drawn || !SamePixels(map, *m.drawn)))
        return false;
    uint64_t h = 0;
    std::vector<uint64_t> &hashes = g_walk.hashes;
    hashes.resize(g_walk.chain.Last().size());
    const int n = g_walk.chain.Walk(
        r,
        {offsetof(StationRecord, labelImage), offsetof(StationRecord, latitude),
         offsetof(StationRecord, trackLat), offsetof(StationRecord, trackIndex),
         offsetof(StationRecord, status)},
        [&](const StationRecord *s, size_t i) { hashes[i] = StationHash(r, s); },
        [&](const StationRecord *s, ptrdiff_t known) {
            h = Mix(h, known >= 0 ? hashes[size_t(known)] : StationHash(r, s));
            return true;
        },
        *rider);
    *rider = nullptr;  // it rode this walk
    if (n != m.stationCount || h != m.fingerprint)
        return false;
    *stationCount = n;
    return true;
}

// Labels the table may hold: a record whose slot the host empties (a slot reused for a new
// station, or a host that clears it) gets a new label, and the old one stays behind.
static size_t LabelTableLimit(const RegionView &r) {
    return 2 * RegionWalkBound(r, sizeof(StationRecord)) + 64;
}

OverlayResult DrawStationsOn(const RegionView &r, QPixmap &map, bool all, const OverlayInputs &in,
                             const std::function<void()> &beforePaint, ChainRider *rider) {
    OverlayResult result;
    // Past the limit the table starts afresh, as at attach, so that it never grows without
    // bound; the labels are built again as they are drawn.
    if (in.labels->size() > LabelTableLimit(r)) {
        WalkStations(r, [](StationRecord *s) {
            s->labelImage = 0;
            return true;
        });
        in.labels->Clear();
    }
    if (all && FullPassUnchanged(r, map, in, &result.stationCount, &rider)) {
        result.reused = true;
        g_memo.mapKey = map.cacheKey();
        KeepDrawn(map);
        return result;
    }
    QPainter painter;
    auto paint = [&]() -> QPainter & {
        if (!painter.isActive()) {
            g_memo.drawn.reset();
            if (beforePaint)
                beforePaint();
            painter.begin(&map);
        }
        return painter;
    };
    TrackTimeBounds bounds;
    uint64_t h = 0;
    std::vector<int32_t> &changed = g_walk.changed;
    changed.resize(g_walk.chain.Last().size());
    result.stationCount = g_walk.chain.Walk(
        r, {offsetof(StationRecord, changed)},
        [&](const StationRecord *s, size_t i) {
            if (!all)
                changed[i] = s->changed;
        },
        [&](StationRecord *s, ptrdiff_t known) {
            // A flag the host raises after it was read ahead stays raised for the next pass.
            if (all || (known >= 0 ? changed[size_t(known)] : s->changed) != 0) {
                DrawStationWith(s, paint(), in, all ? &bounds : nullptr);
                s->changed = 0;
                ++result.drawn;
            }
            if (all)
                h = Mix(h, StationHash(r, s));
            return true;
        },
        rider);
    if (painter.isActive())
        painter.end();
    if (all) {
        PassMemo &m = g_memo;
        m.valid = true;
        m.regionBase = r.base;
        m.regionSize = r.size;
        m.map = &map;
        m.mapKey = map.cacheKey();
        KeepDrawn(map);
        m.zoom = in.view->zoom;
        m.tileX0 = in.view->tileX0;
        m.tileY0 = in.view->tileY0;
        m.suppressNoPosn = in.suppressNoPosn;
        m.sheet = in.sheet;
        m.labels = in.labels;
        m.labelGeneration = in.labels->generation();
        m.cutoff = in.cutoff;
        m.bounds = bounds;
        m.fingerprint = h;
        m.stationCount = result.stationCount;
    } else if (result.drawn > 0) {
        g_memo.valid = false;
    }
    return result;
}

int StationsUnder(const RegionView &r, int x, int y, StationRecord **out, int max) {
    int found = 0;
    if (max <= 0)
        return 0;
    WalkStations(r, [&](StationRecord *s) {
        const long long mx = s->mapX, my = s->mapY;
        if (mx == -1 && my == -1)
            return true;
        if (x > mx + 2 && x < mx + 80 && y > my + 2 && y < my + 16)
            out[found++] = s;
        return found < max;
    });
    return found;
}
