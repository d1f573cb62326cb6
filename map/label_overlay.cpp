#include "label_overlay.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLine>
#include <QPaintEngine>
#include <QPainter>
#include <QRegion>
#include <QVarLengthArray>
#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "geometry.h"
#include "host/station_chain.h"
#include "label_image.h"
#include "platform/large_pages.h"

int32_t TrackCutoff(int64_t now, int expireMinutes) {
    const int64_t cutoff = now - 60 * int64_t(expireMinutes);
    if (cutoff < INT32_MIN)
        return INT32_MIN;
    if (cutoff > INT32_MAX)
        return INT32_MAX;
    return int32_t(cutoff);
}

// A position already placed, with the pixel it gave (inside the window): a track point at the
// very same position needs no conversion of its own.
struct Placed {
    double lat = 0.0, lon = 0.0;
    int x = 0, y = 0;
};

// Sets bit i % 64 of live[i / 64] for each of the kTrackSlots latitudes of the station that is
// not 0.0 (NaN counts as not 0.0). The bits are gathered in registers, two latitudes a step
// where SSE2 is there, so that the loads of the whole track, most of them from memory, are
// under way at once rather than a few cache lines at a time.
static void LiveSlots(const StationRecord *s, uint64_t *live) {
    static_assert(kTrackSlots <= 128 && kTrackSlots % 2 == 0, "two words, pairs of slots");
    uint64_t low = 0, high = 0;
#ifdef __SSE2__
    // The record is packed: its latitudes may lie at any byte.
    const char *const lat = reinterpret_cast<const char *>(s) + offsetof(StationRecord, trackLat);
    const __m128d zero = _mm_setzero_pd();
    const auto pair = [&](int i) {
        const __m128d two = _mm_loadu_pd(reinterpret_cast<const double *>(lat + 8 * i));
        return uint64_t(_mm_movemask_pd(_mm_cmpneq_pd(two, zero)));
    };
    for (int i = 0; i < 64; i += 2)
        low |= pair(i) << i;
    for (int i = 64; i < kTrackSlots; i += 2)
        high |= pair(i) << (i - 64);
#else
    for (int i = 0; i < 64; ++i)
        low |= uint64_t(s->trackLat[i] != 0.0) << i;
    for (int i = 64; i < kTrackSlots; ++i)
        high |= uint64_t(s->trackLat[i] != 0.0) << (i - 64);
#endif
    live[0] = low;
    live[1] = high;
}

// Lines of the track, from the oldest slot to the newest, drawn when painter is given. Joined
// points are collected and drawn in one call: all lines have the same pen, so their order among
// themselves does not matter, and a line equal to the one before it paints nothing new. An
// aliased one-pixel line paints only pixels within its end points' bounding box, so a line with
// both ends on the label, which is drawn over the track at once, would leave nothing to see.
// placed, when given, is the station's own position and pixel.
// Returns the box the lines drawn lie in, a pixel wider on every side (empty when none).
static QRect DrawTrack(const StationRecord *s, QPainter *painter, const OverlayInputs &in,
                       const QRect &label, TrackTimeBounds *bounds, const Placed *placed) {
    const int start = s->trackIndex;
    if (start < 0 || start >= kTrackSlots)
        return QRect();
    // Only a painter needs the lines themselves; left unset until used.
    QVarLengthArray<QLine, kTrackSlots> lines;
    QLine lastLine;
    int count = 0;
    bool havePrevious = false;
    int prevX = 0, prevY = 0;
    double lastLat = 0.0, lastLon = 0.0;
    bool lastInside = false;
    int lastX = 0, lastY = 0;
    bool haveLast = false;
    if (placed) {
        lastLat = placed->lat;
        lastLon = placed->lon;
        lastX = placed->x;
        lastY = placed->y;
        lastInside = haveLast = true;
    }
    int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
    // Most tracks use a few of the slots: a first sweep over the latitudes alone finds those
    // not empty (latitude 0.0), and the ring is read from start on and round over those.
    constexpr int kWords = (kTrackSlots + 63) / 64;
    uint64_t live[kWords] = {};
    LiveSlots(s, live);
    for (int part = 0; part < 2; ++part) {
        const int from = part == 0 ? start : 0, to = part == 0 ? kTrackSlots : start;
        for (int w = from / 64; w * 64 < to; ++w) {
            uint64_t bits = live[w];
            if (from > w * 64)
                bits &= ~uint64_t(0) << (from - w * 64);
            if (to < w * 64 + 64)
                bits &= ~(~uint64_t(0) << (to - w * 64));
            for (; bits != 0; bits &= bits - 1) {
                const int slot = w * 64 + __builtin_ctzll(bits);
                const double lat = s->trackLat[slot];
                if (lat == 0.0)  // emptied since the sweep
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
                if (havePrevious && abs(x - prevX) < kTrackJoinLimit &&
                    abs(y - prevY) < kTrackJoinLimit && x > 0 && x < kTrackEdgeMax && y > 0 &&
                    y < kTrackEdgeMax) {
                    const QLine line(prevX, prevY, x, y);
                    const bool covered = label.contains(line.p1()) && label.contains(line.p2());
                    if (!covered && (count == 0 || lastLine != line)) {
                        if (painter)
                            lines.append(line);
                        lastLine = line;
                        ++count;
                        left = std::min({left, prevX, x});
                        right = std::max({right, prevX, x});
                        top = std::min({top, prevY, y});
                        bottom = std::max({bottom, prevY, y});
                    }
                }
                prevX = x;
                prevY = y;
                havePrevious = x != 0;  // a point at x 0 cannot start a line
            }
        }
    }
    if (count == 0)
        return QRect();
    if (painter)
        painter->drawLines(lines.constData(), lines.size());
    return QRect(QPoint(left - 1, top - 1), QPoint(right + 1, bottom + 1));
}

// The record's map position, written only where it moved: a pass from scratch places every
// station, and a write that keeps the value still dirties the host's line.
static void SetMapPosition(StationRecord *s, int32_t x, int32_t y) {
    if (s->mapX != x || s->mapY != y) {
        s->mapX = x;
        s->mapY = y;
    }
}

// Lowers the record's changed flag where it is raised (and writes nothing where it is not).
static void ClearChanged(StationRecord *s) {
    if (s->changed != 0)
        s->changed = 0;
}

// Places the station: sets mapX and mapY (-1, -1 outside the window or not drawn) and returns
// whether its label is drawn, at (px, py).
static bool PlaceStation(StationRecord *s, const OverlayInputs &in, Placed *at) {
    const double lat = s->latitude;
    // A station not drawn for its status or missing position has no place on the map: the
    // hover test must not find it where it was drawn last.
    if ((in.suppressNoPosn && lat == 0.0) || s->status == '_') {
        SetMapPosition(s, -1, -1);
        return false;
    }
    const double lon = s->longitude;
    int px = 0, py = 0;
    if (!MapPixelOf(*in.view, lat, lon, &px, &py)) {
        SetMapPosition(s, -1, -1);
        return false;
    }
    SetMapPosition(s, px, py);
    *at = Placed{lat, lon, px, py};
    // Too near the image's edge: not drawn, but the position stays for the hover test.
    return !(px < kLabelEdgeMin || py < kLabelEdgeMin || px > kLabelEdgeMax || py > kLabelEdgeMax);
}

static bool TrackDrawn(const StationRecord *s) {
    return s->trackLat[0] != 0.0 && s->trackHidden == 0;
}

// Asks early for the record bytes a measure reads: the position, status and label slot, and
// every latitude of the track with the first time and longitude after them.
static void PrefetchMeasured(const StationRecord *s) {
    const char *p = reinterpret_cast<const char *>(s);
    __builtin_prefetch(p + offsetof(StationRecord, labelImage));
    __builtin_prefetch(p + offsetof(StationRecord, latitude));
    constexpr size_t first = offsetof(StationRecord, trackLat);
    constexpr size_t end = offsetof(StationRecord, trackLon) + sizeof(double);
    for (size_t at = first; at < end; at += 64)
        __builtin_prefetch(p + at);
    __builtin_prefetch(p + end - 1);
    __builtin_prefetch(p + offsetof(StationRecord, trackTime));
    __builtin_prefetch(p + offsetof(StationRecord, trackIndex));
    __builtin_prefetch(p + offsetof(StationRecord, status));
}

// Places one station and draws it with painter, or only measures it without one.
static PaintArea PlaceAndDraw(StationRecord *s, QPainter *painter, const OverlayInputs &in,
                              TrackTimeBounds *bounds) {
    PaintArea area;
    Placed at;
    if (!PlaceStation(s, in, &at))
        return area;
    const int px = at.x, py = at.y;
    const QRect box(px, py, kLabelWidth, kLabelHeight);
    if (TrackDrawn(s))
        area.track = DrawTrack(s, painter, in, box, bounds, &at);
    if (painter) {
        const QImage &label = in.labels->LabelFor(s, *in.sheet);
        area.label = QRect(QPoint(px, py), label.size());
        painter->drawImage(px, py, label);
    } else {
        area.label = QRect(QPoint(px, py), in.labels->SizeFor(s, *in.sheet));
    }
    return area;
}

void DrawStationWith(StationRecord *s, QPainter &painter, const OverlayInputs &in,
                     TrackTimeBounds *bounds) {
    PlaceAndDraw(s, &painter, in, bounds);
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

// What a pass drew for one record of its walk, in walk order.
struct Painted {
    PaintArea area;
    uint64_t hash = 0;       // StationHash when drawn
    TrackTimeBounds bounds;  // the track times it read
};

// For each record of a walk, the 8-pixel cell of its label's corner (y << 8 | x) where what a
// repaint looks at of it is a label of the usual size alone, kNone where it is nothing, else
// kOther (Damage::CornerOf says which): two bytes a record where the repaint's look at every
// record reads eight. Kept as records are measured anew.
class CornerCells {
public:
    static constexpr uint16_t kOther = 0xffff;
    static constexpr uint16_t kNone = 0xfffe;  // nothing to look at

    // Whether it holds the records of a walk of this many.
    bool Holds(size_t records) const { return valid_ && cells_.size() == records; }
    void Invalidate() { valid_ = false; }
    // Starts again with keys[i] of record i.
    template <class CornerOf>
    void Rebuild(const std::vector<uint64_t> &keys, CornerOf &&cornerOf) {
        cells_.resize(keys.size());
        for (size_t i = 0; i < keys.size(); ++i)
            cells_[i] = cornerOf(keys[i]);
        valid_ = true;
    }
    // Record i now has this cell: i is one of the records held, or the next one after them.
    void Set(size_t i, uint16_t cell) {
        if (!valid_)
            return;
        if (i < cells_.size())
            cells_[i] = cell;
        else if (i == cells_.size())
            cells_.push_back(cell);
        else
            valid_ = false;
    }
    const std::vector<uint16_t> &cells() const { return cells_; }

private:
    std::vector<uint16_t> cells_;
    bool valid_ = false;
};

// The walks of every pass, what they read ahead (each record's changed flag, and its hash for
// a full pass), and what the last pass drew for each record its walk met.
struct PassWalk {
    StationChain chain;
    std::vector<uint8_t> changed;  // whether the flag was raised: a byte a record
    std::vector<uint64_t> hashes;
    std::vector<Painted> painted, next;
    // What a repaint looks at of each record's area of painted (Damage::SquaresOf), beside it:
    // the few bytes a repaint reads of every record to find those that meet the damage.
    std::vector<uint64_t> squares, nextSquares;
    CornerCells corners;  // of squares, while it Holds them
    // Beside them too, the oldest live track time of each (Due), and the cutoff painted was
    // measured with: the few bytes a tick reads of an unchanged record to tell whether its
    // track loses a point.
    std::vector<int32_t> due, nextDue;
    int32_t cutoff = 0;
    std::vector<char> met;
};
PassWalk g_walk;

// What the last pass drew on: while all of it holds, map shows the tiles with every station
// of painted drawn over them in walk order, and a pass need repaint only what changed.
struct PassMemo {
    bool valid = false;
    const uint8_t *regionBase = nullptr;
    size_t regionSize = 0;
    const QPixmap *map = nullptr;
    qint64 mapKey = 0;
    std::optional<QPixmap> drawn;  // the map as the pass left it (shared, not copied)
    const QPixmap *tiles = nullptr;
    qint64 tilesKey = 0;
    int zoom = 0, tileX0 = 0, tileY0 = 0;
    bool suppressNoPosn = false;
    const SymbolSheetData *sheet = nullptr;
    const LabelTable *labels = nullptr;
    uint64_t labelGeneration = 0;
};
PassMemo g_memo;

// Parts of the tiles painted anew since the last pass while its picture stood (tiles that
// arrived): the next pass repaints them as damage rather than the whole map from scratch.
std::vector<QRect> g_tileDamage;

}  // namespace

void ForgetOverlayPass() {
    g_memo = PassMemo();
    g_walk = PassWalk();
    g_tileDamage.clear();
}

void ForgetOverlayPicture() {
    g_memo = PassMemo();
    g_tileDamage.clear();
}

void TilesRepainted(const QPixmap &tiles, qint64 keyBefore, const std::vector<QRect> &parts) {
    PassMemo &m = g_memo;
    if (!m.valid || m.tiles != &tiles || m.tilesKey != keyBefore)
        return;  // the next pass starts from scratch anyway
    m.tilesKey = tiles.cacheKey();
    g_tileDamage.insert(g_tileDamage.end(), parts.begin(), parts.end());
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

// True when map still holds what the last pass left on it, drawn with the same window, options
// and labels, so that repainting what changed since gives what a pass from scratch would.
static bool PictureKnown(const RegionView &r, const QPixmap &map, const OverlayInputs &in) {
    const PassMemo &m = g_memo;
    if (!m.valid || m.map != &map || m.regionBase != r.base || m.regionSize != r.size ||
        g_walk.painted.size() != g_walk.chain.Last().size())
        return false;
    if (m.zoom != in.view->zoom || m.tileX0 != in.view->tileX0 || m.tileY0 != in.view->tileY0)
        return false;
    if (m.suppressNoPosn != in.suppressNoPosn || m.sheet != in.sheet || m.labels != in.labels ||
        m.labelGeneration != in.labels->generation())
        return false;
    if (m.tiles != in.tiles || (in.tiles && in.tiles->cacheKey() != m.tilesKey))
        return false;
    return map.cacheKey() == m.mapKey || (m.drawn && SamePixels(map, *m.drawn));
}

static void Remember(const RegionView &r, const QPixmap &map, const OverlayInputs &in) {
    PassMemo &m = g_memo;
    m.valid = true;
    m.regionBase = r.base;
    m.regionSize = r.size;
    m.map = &map;
    m.mapKey = map.cacheKey();
    KeepDrawn(map);
    m.tiles = in.tiles;
    m.tilesKey = in.tiles ? in.tiles->cacheKey() : 0;
    m.zoom = in.view->zoom;
    m.tileX0 = in.view->tileX0;
    m.tileY0 = in.view->tileY0;
    m.suppressNoPosn = in.suppressNoPosn;
    m.sheet = in.sheet;
    m.labels = in.labels;
    m.labelGeneration = in.labels->generation();
}

// Whether a track drawn with the times bounds saw would lose or gain a point at cutoff.
static bool TrackPointsCross(const TrackTimeBounds &b, int32_t cutoff) {
    return b.earliestLive <= cutoff || b.latestExpired > cutoff;
}

// The cutoff from which on a track drawn with the times bounds saw loses a point: every
// record a pass keeps or measures has its expired times at or before that pass's cutoff, so
// while the cutoff does not go back, a later cutoff below this one draws the same points.
// Past the 32-bit range it says INT32_MAX, which at worst measures a record once too often.
static int32_t Due(const TrackTimeBounds &b) {
    return b.earliestLive > INT32_MAX ? INT32_MAX : int32_t(b.earliestLive);
}

// Labels the table may hold: a record whose slot the host empties (a slot reused for a new
// station, or a host that clears it) gets a new label, and the old one stays behind.
static size_t LabelTableLimit(const RegionView &r) {
    return 2 * RegionWalkBound(r, sizeof(StationRecord)) + 64;
}

// QRect's & and intersects for the normalized rectangles of a pass, inline: they run for each
// station a repaint looks at.
static inline QRect Common(const QRect &a, const QRect &b) {
    const int left = std::max(a.left(), b.left()), top = std::max(a.top(), b.top());
    const int right = std::min(a.right(), b.right()), bottom = std::min(a.bottom(), b.bottom());
    if (left > right || top > bottom)
        return QRect();
    return QRect(QPoint(left, top), QPoint(right, bottom));
}
static inline bool Meets(const QRect &a, const QRect &b) {
    return std::max(a.left(), b.left()) <= std::min(a.right(), b.right()) &&
           std::max(a.top(), b.top()) <= std::min(a.bottom(), b.bottom());
}
static inline QRect Joined(const QRect &a, const QRect &b) {
    return QRect(QPoint(std::min(a.left(), b.left()), std::min(a.top(), b.top())),
                 QPoint(std::max(a.right(), b.right()), std::max(a.bottom(), b.bottom())));
}

namespace {

// The parts of the map to repaint: rectangles gathered, then merged until no two overlap, with
// a grid of the cells each one meets for the test of a station's area against them.
class Damage {
public:
    static constexpr int kCell = 64;
    static constexpr int kCells = kMapImageSize / kCell;
    // Past this many rectangles, or this share of the map, the whole map is repainted.
    static constexpr size_t kMostRects = 4096;

    void Add(const QRect &rect) {
        const QRect r = Common(rect, QRect(0, 0, kMapImageSize, kMapImageSize));
        if (r.isEmpty())
            return;
        if (rects_.size() >= kMostRects)
            whole_ = true;
        else
            rects_.push_back(r);
    }
    void Add(const PaintArea &area) {
        Add(area.track);
        Add(area.label);
    }
    void AddWhole() { whole_ = true; }
    bool empty() const { return !whole_ && rects_.empty(); }

    // Merges the rectangles and indexes them; from here on the set is fixed.
    void Seal() {
        if (!whole_)
            Merge();
        long long area = 0;
        for (const QRect &r : rects_)
            area += (long long)r.width() * r.height();
        if (whole_ || 2 * area > (long long)kMapImageSize * kMapImageSize) {
            whole_ = true;
            rects_.assign(1, QRect(0, 0, kMapImageSize, kMapImageSize));
        }
        seen_.assign(rects_.size(), 0);
        closed_.assign(rects_.size(), 0);
        // Each cell's rectangles in one array, in the order of the rectangles: counted, then
        // placed.
        std::fill(std::begin(cellStart_), std::end(cellStart_), uint32_t(0));
        for (const QRect &r : rects_)
            ForCells(r, [&](size_t cell) { ++cellStart_[cell + 1]; });
        for (size_t c = 0; c < kCells * kCells; ++c)
            cellStart_[c + 1] += cellStart_[c];
        cellRects_.resize(cellStart_[kCells * kCells]);
        {
            uint32_t next[kCells * kCells];
            std::copy(std::begin(cellStart_), std::end(cellStart_) - 1, next);
            for (size_t i = 0; i < rects_.size(); ++i)
                ForCells(rects_[i], [&](size_t cell) { cellRects_[next[cell]++] = uint32_t(i); });
        }
        for (uint64_t &row : fine_)
            row = 0;
        std::fill(std::begin(fineCount_), std::end(fineCount_), uint16_t(0));
        for (const QRect &r : rects_)
            ForSquares(r, [&](int y, int x) {
                if (fineCount_[y * 64 + x]++ == 0)
                    fine_[y] |= uint64_t(1) << x;
            });
        for (uint64_t &word : corners_)
            word = 0;
        // Only the counts of the cells the rectangles meet are read (Close), and set here.
        for (const QRect &r : rects_)
            ForCorners(r, [&](int y, int x) { cornerCount_[y * kCornerCells + x] = 0; });
        for (const QRect &r : rects_)
            ForCorners(r, [&](int y, int x) {
                if (cornerCount_[y * kCornerCells + x]++ == 0)
                    corners_[y * kCornerWords + x / 64] |= uint64_t(1) << (x % 64);
            });
    }
    // Takes rectangle i out of the set that areas are tested against (ForEachMet,
    // MayMeetSquares, MayMeetLabel): nothing more is to be found there.
    void Close(size_t i) {
        if (closed_[i])
            return;
        closed_[i] = 1;
        ForSquares(rects_[i], [&](int y, int x) {
            if (--fineCount_[y * 64 + x] == 0)
                fine_[y] &= ~(uint64_t(1) << x);
        });
        ForCorners(rects_[i], [&](int y, int x) {
            if (--cornerCount_[y * kCornerCells + x] == 0)
                corners_[y * kCornerWords + x / 64] &= ~(uint64_t(1) << (x % 64));
        });
    }
    // The squares of the map that an area of a station lies in, packed: first and last row,
    // first and last column; kNoSquares for an area that is empty or off the map.
    static constexpr uint32_t kNoSquares = UINT32_MAX;
    static uint32_t SquaresOf(const QRect &r) {
        const int top = std::max(r.top(), 0), bottom = std::min(r.bottom(), kMapImageSize - 1);
        const int left = std::max(r.left(), 0), right = std::min(r.right(), kMapImageSize - 1);
        if (r.isEmpty() || top > bottom || left > right)
            return kNoSquares;
        return uint32_t(top / kFine) << 18 | uint32_t(bottom / kFine) << 12 |
               uint32_t(left / kFine) << 6 | uint32_t(right / kFine);
    }
    // Where a repaint looks for a label: for one of the usual size with its corner on the map,
    // the corner, y << 12 | x (below kOddLabel); for any other, kOddLabel | its squares;
    // kNoSquares for none or one off the map.
    static constexpr uint32_t kOddLabel = uint32_t(1) << 30;
    static uint32_t LabelKey(const QRect &r) {
        if (r.width() == kLabelWidth && r.height() == kLabelHeight && r.left() >= 0 &&
            r.top() >= 0 && r.left() < kMapImageSize && r.top() < kMapImageSize)
            return uint32_t(r.top()) << 12 | uint32_t(r.left());
        const uint32_t squares = SquaresOf(r);
        return squares == kNoSquares ? kNoSquares : kOddLabel | squares;
    }
    // What a repaint looks at of a station: nothing without a label, else its label's key (low
    // half) and the squares of its track (high half).
    static uint64_t SquaresOf(const PaintArea &area) {
        if (area.label.isEmpty())
            return ~uint64_t(0);
        return uint64_t(SquaresOf(area.track)) << 32 | LabelKey(area.label);
    }
    // False when the label of this key (LabelKey) meets no rectangle: for a label of the usual
    // size a test of one bit, that of the cell its corner lies in.
    bool MayMeetLabel(uint32_t key) const {
        if (key < kOddLabel) {
            const uint32_t x = (key & 4095) / kCorner, y = (key >> 12) / kCorner;
            return (corners_[y * kCornerWords + x / 64] >> (x % 64) & 1) != 0;
        }
        return key != kNoSquares && MayMeetSquares(key & ~kOddLabel);
    }
    // The corner cell of CornerCells for a record of this key (SquaresOf): that of its label
    // for a label of the usual size without a track (one of the last two cells, which no
    // label drawn reaches, is looked at in full), CornerCells::kNone for nothing to look at,
    // else CornerCells::kOther.
    static uint16_t CornerOf(uint64_t key) {
        if (key == ~uint64_t(0))
            return CornerCells::kNone;
        const uint32_t label = uint32_t(key);
        if (uint32_t(key >> 32) != kNoSquares || label >= kOddLabel)
            return CornerCells::kOther;
        const uint32_t c = (label >> 12) / kCorner * kCornerCells + (label & 4095) / kCorner;
        return c >= CornerCells::kNone ? CornerCells::kOther : uint16_t(c);
    }
    // The bits of the corner cells, cell c (CornerOf) in bit c % 64 of word c / 64: for a
    // record of a cell below CornerCells::kNone the bit says what MayMeet says.
    const uint64_t *CornerWords() const { return corners_; }
    // False when neither part of what a repaint looks at of a station (SquaresOf) meets a
    // rectangle.
    bool MayMeet(uint64_t key) const {
        return MayMeetSquares(uint32_t(key >> 32)) | MayMeetLabel(uint32_t(key));
    }
    // False when nothing in these squares meets a rectangle: a test of a few bits, before
    // ForEachMet.
    bool MayMeetSquares(uint32_t squares) const {
        if (squares == kNoSquares)
            return false;
        const int top = int(squares >> 18), bottom = int(squares >> 12) & 63;
        const uint64_t columns = FineColumnsOfSquares(int(squares >> 6) & 63, int(squares) & 63);
        for (int y = top; y <= bottom; ++y)
            if (fine_[y] & columns)
                return true;
        return false;
    }
    const std::vector<QRect> &rects() const { return rects_; }
    bool whole() const { return whole_; }

    // Calls f(rect) for each rectangle that r meets, each once.
    template <class F>
    void ForEachMet(const QRect &r, F &&f) {
        if (r.isEmpty())
            return;
        ForCells(r, [&](size_t cell) {
            for (uint32_t k = cellStart_[cell]; k < cellStart_[cell + 1]; ++k) {
                const uint32_t i = cellRects_[k];
                if (seen_[i] == stamp_ || closed_[i] || !Meets(rects_[i], r))
                    continue;
                seen_[i] = stamp_;
                f(rects_[i]);
            }
        });
        ++stamp_;
    }

private:
    // The map in 64 x 64 squares of 32 pixels, a bit for each that a rectangle meets.
    static constexpr int kFine = kMapImageSize / 64;
    static uint64_t FineColumnsOfSquares(int a, int b) {
        return (~uint64_t(0) >> (63 - (b - a))) << a;
    }
    uint64_t fine_[64] = {};
    uint16_t fineCount_[64 * 64];  // the rectangles not closed that meet each square
    template <class F>
    static void ForSquares(const QRect &r, F &&f) {
        for (int y = r.top() / kFine; y <= r.bottom() / kFine; ++y)
            for (int x = r.left() / kFine; x <= r.right() / kFine; ++x)
                f(y, x);
    }
    // The map in cells of 8 x 8 pixels, a bit for each that holds the top left corner of a
    // label of the usual size meeting a rectangle not closed: the cells of the rectangle grown
    // by the label's size to the left and upwards: one bit to test for a station, where its
    // squares (32 pixels, the label and the rectangles both rounded out to them) take a loop.
    static constexpr int kCorner = 8;
    static constexpr int kCornerCells = kMapImageSize / kCorner;
    static constexpr int kCornerWords = kCornerCells / 64;
    uint64_t corners_[kCornerCells * kCornerWords] = {};
    // The rectangles not closed, per cell; set for the cells that rectangles meet alone.
    uint16_t cornerCount_[kCornerCells * kCornerCells];
    template <class F>
    static void ForCorners(const QRect &r, F &&f) {
        const int top = std::max(r.top() - (kLabelHeight - 1), 0) / kCorner;
        const int left = std::max(r.left() - (kLabelWidth - 1), 0) / kCorner;
        for (int y = top; y <= r.bottom() / kCorner; ++y)
            for (int x = left; x <= r.right() / kCorner; ++x)
                f(y, x);
    }

    template <class F>
    void ForCells(const QRect &r, F &&f) {
        const QRect c = Common(r, QRect(0, 0, kMapImageSize, kMapImageSize));
        if (c.isEmpty())
            return;
        for (int y = c.top() / kCell; y <= c.bottom() / kCell; ++y)
            for (int x = c.left() / kCell; x <= c.right() / kCell; ++x)
                f(size_t(y) * kCells + size_t(x));
    }
    void Merge() {
        bool merged = true;
        while (merged) {
            merged = false;
            for (size_t i = 0; i < rects_.size(); ++i) {
                for (size_t j = i + 1; j < rects_.size();) {
                    if (Meets(rects_[i], rects_[j])) {
                        rects_[i] = Joined(rects_[i], rects_[j]);
                        rects_[j] = rects_.back();
                        rects_.pop_back();
                        merged = true;
                        j = i + 1;  // the grown rectangle may meet one passed over
                    } else {
                        ++j;
                    }
                }
            }
        }
    }

    std::vector<QRect> rects_;
    bool whole_ = false;
    // The map in cells of kCell pixels: the rectangles that meet cell c are
    // cellRects_[cellStart_[c], cellStart_[c + 1]).
    uint32_t cellStart_[kCells * kCells + 1];
    std::vector<uint32_t> cellRects_;
    std::vector<uint32_t> seen_;
    std::vector<char> closed_;
    uint32_t stamp_ = 1;
};

// A station's meeting with one damage rectangle, and the parts of it to draw there.
struct Meet {
    uint32_t record, rect;
    QRect track, label;  // the parts of the rectangle to draw them in, empty for none
    uint32_t spans = 0, spanCount = 0;  // the label's pixels left to show, in g_repaintSpans
    uint32_t kept = 0, keptCount = 0;   // the track part's pixels its own and later labels
                                        // show, in g_repaintKept
};
std::vector<Meet> g_repaintMeets;       // kept for its capacity
std::vector<LabelSpan> g_repaintSpans;  // the same
std::vector<long long> g_repaintOpen;   // the same
std::vector<LabelSpan> g_repaintKept;   // the same
std::vector<QRgb> g_keptPixels;         // the same
std::vector<uint32_t> g_labelOrder;     // the same

// One bit for each pixel of a repaint's rectangles: those the labels drawn later cover. The
// bits of each rectangle lie together, in words of 64 map columns (as the map's 64-pixel
// columns fall), so that a repaint's few thousand words stay in the cache.
class CoverBits {
public:
    // Starts on these rectangles (held until the next Reset), nothing covered.
    void Reset(const std::vector<QRect> &rects) {
        rects_ = &rects;
        offsets_.resize(rects.size());
        size_t total = 0;
        for (size_t i = 0; i < rects.size(); ++i) {
            offsets_[i] = total;
            total += size_t(rects[i].height()) * size_t(Words(rects[i]));
        }
        bits_.assign(total, 0);
    }
    // Calls span(y, left, right) for each run of the pixels of part (inside rectangle rect)
    // not covered yet, row by row and from left to right, and marks all of part covered.
    template <class F>
    void Reveal(uint32_t rect, const QRect &part, F &&span) {
        Runs<true>(rect, part, span);
    }
    // Calls span(y, left, right) for each run of the pixels of part (inside rectangle rect)
    // covered, row by row and from left to right.
    template <class F>
    void Covered(uint32_t rect, const QRect &part, F &&span) {
        Runs<false>(rect, part, span);
    }
    // Whether every pixel of part (inside rectangle rect) is covered.
    bool Covers(uint32_t rect, const QRect &part) {
        bool all = true;
        ForRows(rect, part,
                [&](int, int, uint64_t &word, uint64_t mask) { return all = (word & mask) == mask; });
        return all;
    }

private:
    static int Words(const QRect &r) { return r.right() / 64 - r.left() / 64 + 1; }
    // The runs of part's pixels not covered (reveal: and marks them) or covered (else), joined
    // across words.
    template <bool reveal, class F>
    void Runs(uint32_t rect, const QRect &part, F &&span) {
        int runY = -1, runLeft = -1, runRight = -2;
        ForRows(rect, part, [&](int y, int w, uint64_t &word, uint64_t mask) {
            const int column = w * 64;
            uint64_t open = (reveal ? ~word : word) & mask;
            if constexpr (reveal)
                word |= mask;
            while (open != 0) {
                const int from = __builtin_ctzll(open);
                const uint64_t rest = ~(open >> from);
                const int length = rest == 0 ? 64 - from : __builtin_ctzll(rest);
                const int left = column + from, right = left + length - 1;
                if (y == runY && left == runRight + 1) {
                    runRight = right;
                } else {
                    if (runY >= 0)
                        span(runY, runLeft, runRight);
                    runY = y;
                    runLeft = left;
                    runRight = right;
                }
                open = from + length >= 64 ? 0 : open & (~uint64_t(0) << (from + length));
            }
            return true;
        });
        if (runY >= 0)
            span(runY, runLeft, runRight);
    }
    // Calls f(y, w, word, mask) for each row y of part and each word w of 64 map columns it
    // meets, with the mask of part's columns in it, while f returns true.
    template <class F>
    void ForRows(uint32_t rect, const QRect &part, F &&f) {
        const QRect &r = (*rects_)[rect];
        const QRect p = Common(part, r);
        if (p.isEmpty())
            return;
        const int words = Words(r), base = r.left() / 64;
        const int first = p.left() / 64, last = p.right() / 64;
        for (int y = p.top(); y <= p.bottom(); ++y) {
            uint64_t *row = &bits_[offsets_[rect] + size_t(y - r.top()) * size_t(words)];
            for (int w = first; w <= last; ++w) {
                const int a = std::max(p.left(), w * 64) - w * 64;
                const int b = std::min(p.right(), w * 64 + 63) - w * 64;
                if (!f(y, w, row[w - base], (~uint64_t(0) >> (63 - (b - a))) << a))
                    return;
            }
        }
    }
    const std::vector<QRect> *rects_ = nullptr;
    std::vector<size_t> offsets_;
    std::vector<uint64_t> bits_;
};
CoverBits g_cover;

}  // namespace

// The image painter paints on, when labels may be copied into it straight: a raster engine
// painting a 32-bit opaque image of its own (not shared with a copy), untransformed, at full
// opacity, in SourceOver, where drawing an opaque label is a copy of its pixels.
static QImage *DirectTarget(QPainter &painter) {
    QPaintEngine *engine = painter.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster)
        return nullptr;
    QPaintDevice *device = engine->paintDevice();
    if (!device || device->devType() != QInternal::Image)
        return nullptr;
    QImage *image = static_cast<QImage *>(device);
    if (image->format() != QImage::Format_RGB32 || !image->isDetached() ||
        image->devicePixelRatioF() != 1.0)
        return nullptr;
    if (!painter.worldTransform().isIdentity() || painter.opacity() != 1.0 ||
        painter.compositionMode() != QPainter::CompositionMode_SourceOver)
        return nullptr;
    return image;
}

// Asks for the map's pixels in large pages (2 MB) where the system gives them (Linux), once
// for each buffer, at the end of a pass from scratch: a repaint copies label rows all over the
// map, 8 KB apart, and in small pages each row costs an address translation of its own
// (bench_overlay --tick-only at 50,000: the label copy about a fifth faster in large pages).
// The collapse copies the buffer once (about 20 ms for 16 MB); the bytes stay as they are.
static void InLargePages(const QImage &image) {
    static const uchar *asked = nullptr;
    if (image.constBits() == asked)
        return;
    asked = image.constBits();
    AskLargePages(asked, size_t(image.sizeInBytes()));
}

// Repaints the damaged parts of map: the tiles, then in walk order every station whose area
// meets them, each part clipped to the damage and to the area the station was measured in, so
// that nothing is painted where the next pass would not look. Labels are opaque: a station's
// part under the labels of later stations is left out, since they paint over it. The stations
// are looked at from the last drawn to the first, and a rectangle of the damage that the labels
// met so far cover whole is done with: what lies under it, tiles included, is not drawn.
// squares, when given, holds what a repaint looks at of each record's area (Damage::SquaresOf),
// so that the areas of the records far from the damage are not read.
static int Repaint(Damage &damage, const std::vector<StationRecord *> &records,
                   const std::vector<Painted> &painted, const std::vector<uint64_t> *squares,
                   const CornerCells *corners, QPainter &painter, const OverlayInputs &in) {
    const std::vector<QRect> &rects = damage.rects();
    // Where labels can be copied into the map, each label's pixels that no later label covers
    // are kept, and only those are copied: the pixels a later label covers it would paint over.
    QImage *direct = DirectTarget(painter);
    std::vector<Meet> &meets = g_repaintMeets;
    meets.clear();
    std::vector<LabelSpan> &spans = g_repaintSpans;
    std::vector<LabelSpan> &kept = g_repaintKept;
    spans.clear();
    kept.clear();
    // Labels copied out of walk order, by rows (see below): while the pixels that tracks must
    // leave as they are stay few.
    bool byRows = direct && in.labels->CopiesEvery();
    size_t keptPixels = 0;
    constexpr size_t kMostKeptPixels = size_t(kMapImageSize) * kMapImageSize;
    CoverBits &cover = g_cover;
    // The pixels of each rectangle that no label looked at so far covers.
    std::vector<long long> &open = g_repaintOpen;
    open.resize(rects.size());
    cover.Reset(rects);
    for (size_t r = 0; r < rects.size(); ++r)
        open[r] = (long long)rects[r].width() * rects[r].height();
    size_t openRects = rects.size();
    const auto squaresOf = [&](size_t i) {
        return squares ? (*squares)[i] : Damage::SquaresOf(painted[i].area);
    };
    // The stations that may meet the damage, from the last to the first: by their corner
    // cells where they are known, else by what is looked at of each.
    const std::vector<uint16_t> *cells =
        squares && corners && corners->Holds(squares->size()) ? &corners->cells() : nullptr;
    size_t scan = records.size();
    const auto next = [&](size_t *out) {
        if (cells) {
            // A loop of its own, with what it reads in registers: it runs for every record.
            const uint16_t *const cell = cells->data();
            const uint64_t *const corner = damage.CornerWords();
            for (size_t k = scan; k > 0;) {
                const uint16_t c = cell[--k];
                if (((corner[c / 64] >> (c % 64) & 1) != 0 || c == CornerCells::kOther) &&
                    (c < CornerCells::kNone ||
                     (c == CornerCells::kOther && damage.MayMeet((*squares)[k])))) {
                    scan = k;
                    *out = k;
                    return true;
                }
            }
            scan = 0;
            return false;
        }
        while (scan > 0)
            if (damage.MayMeet(squaresOf(--scan))) {
                *out = scan;
                return true;
            }
        return false;
    };
    // Those found are taken a few ahead and their areas asked for early: they lie far apart
    // in painted. Rectangles only close as the look goes on, so a station passed over ahead
    // would be passed over where it comes; one found is tested again there.
    constexpr size_t kFoundAhead = 8;
    size_t found[kFoundAhead];
    size_t head = 0, count = 0;
    while (openRects > 0) {
        for (size_t k; count < kFoundAhead && next(&k);) {
            const char *area = reinterpret_cast<const char *>(&painted[k].area);
            __builtin_prefetch(area);
            __builtin_prefetch(area + sizeof(PaintArea) - 1);
            found[(head + count++) % kFoundAhead] = k;
        }
        if (count == 0)
            break;
        const size_t i = found[head];
        head = (head + 1) % kFoundAhead;
        --count;
        const uint64_t known = squaresOf(i);
        const bool mayTrack = damage.MayMeetSquares(uint32_t(known >> 32));
        const bool mayLabel = damage.MayMeetLabel(uint32_t(known));
        if (!mayTrack && !mayLabel)
            continue;
        const PaintArea &area = painted[i].area;
        const size_t first = meets.size();
        const auto meet = [&](const QRect &rect, bool track) {
            const uint32_t at = uint32_t(&rect - rects.data());
            size_t m = first;
            while (m < meets.size() && meets[m].rect != at)
                ++m;
            if (m == meets.size())
                meets.push_back(Meet{uint32_t(i), at, QRect(), QRect()});
            QRect &part = track ? meets[m].track : meets[m].label;
            part = Common(rect, track ? area.track : area.label);
        };
        if (mayTrack)
            damage.ForEachMet(area.track, [&](const QRect &rect) { meet(rect, true); });
        if (mayLabel)
            damage.ForEachMet(area.label, [&](const QRect &rect) { meet(rect, false); });
        // What the labels drawn later cover of this station's parts (each in a rectangle of
        // its own): first of its label, which then covers too, and then of its track, which
        // its own label is drawn over.
        for (size_t m = first; m < meets.size(); ++m) {
            Meet &e = meets[m];
            if (!e.label.isEmpty()) {
                e.spans = uint32_t(spans.size());
                long long shown = 0;
                cover.Reveal(e.rect, e.label, [&](int y, int left, int right) {
                    shown += right - left + 1;
                    if (direct)
                        spans.push_back(LabelSpan{int16_t(y), int16_t(left), int16_t(right)});
                });
                e.spanCount = uint32_t(spans.size()) - e.spans;
                if (shown == 0)
                    e.label = QRect();
                open[e.rect] -= shown;
                if (shown != 0 && open[e.rect] == 0) {
                    damage.Close(e.rect);
                    --openRects;
                }
            }
            if (e.track.isEmpty())
                continue;
            if (cover.Covers(e.rect, e.track)) {
                e.track = QRect();
            } else if (byRows) {
                e.kept = uint32_t(kept.size());
                cover.Covered(e.rect, e.track, [&](int y, int left, int right) {
                    kept.push_back(LabelSpan{int16_t(y), int16_t(left), int16_t(right)});
                    keptPixels += size_t(right - left + 1);
                });
                e.keptCount = uint32_t(kept.size()) - e.kept;
                if (keptPixels > kMostKeptPixels)
                    byRows = false;
            }
        }
    }
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    for (size_t r = 0; r < rects.size(); ++r) {
        if (in.tiles && open[r] != 0)
            painter.drawPixmap(rects[r], *in.tiles, rects[r]);
    }
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // Every station met counts as drawn, hidden or not; those under a rectangle covered
    // whole before they were looked at are not met.
    int drawn = 0;
    uint32_t lastCounted = UINT32_MAX;
    for (const Meet &e : meets) {
        if (lastCounted != e.record) {
            lastCounted = e.record;
            ++drawn;
        }
    }
    const auto drawTrack = [&](const Meet &e) {
        const PaintArea &area = painted[e.record].area;
        painter.setClipRect(e.track);
        DrawTrack(records[e.record], &painter, in,
                  QRect(area.label.topLeft(), QSize(kLabelWidth, kLabelHeight)), nullptr, nullptr);
    };
    if (byRows) {
        // The labels' pixels to copy are each shown by one label alone, so their order does
        // not matter: they are copied by the rows they start in, which writes the map's rows
        // near each other in turn rather than in the scattered order of the list. Then the
        // tracks in walk order, each over the pixels under it of its own and the later labels
        // put back as they were: what the walk order would have left there.
        std::vector<uint32_t> &order = g_labelOrder;
        order.clear();
        uint32_t starts[kMapImageSize + 1] = {};
        for (const Meet &e : meets)
            if (!e.label.isEmpty())
                ++starts[e.label.top() + 1];
        for (int y = 0; y < kMapImageSize; ++y)
            starts[y + 1] += starts[y];
        order.resize(starts[kMapImageSize]);
        for (uint32_t m = 0; m < meets.size(); ++m)
            if (!meets[m].label.isEmpty())
                order[starts[meets[m].label.top()]++] = m;
        // Each label's bytes are four reads away (the record's place in the walk and its area
        // in painted, the record's slot, the table's entry, the pixels), all far from the
        // cache: asked for ahead, a step at a time.
        const auto stationAt = [&](size_t k) { return records[meets[order[k]].record]; };
        for (size_t k = 0; k < order.size(); ++k) {
            if (k + 16 < order.size()) {
                const uint32_t record = meets[order[k + 16]].record;
                __builtin_prefetch(&records[record]);
                __builtin_prefetch(&painted[record].area);
            }
            if (k + 12 < order.size())
                __builtin_prefetch(&stationAt(k + 12)->labelImage);
            if (k + 8 < order.size())
                in.labels->PrefetchEntry(stationAt(k + 8)->labelImage);
            if (k + 4 < order.size()) {
                const Meet &e = meets[order[k + 4]];
                const int top = painted[e.record].area.label.top();
                in.labels->PrefetchPixels(records[e.record]->labelImage, spans[e.spans].y - top,
                                          spans[e.spans + e.spanCount - 1].y - top);
            }
            const Meet &e = meets[order[k]];
            in.labels->CopySpans(records[e.record], *in.sheet, *direct,
                                 painted[e.record].area.label.topLeft(), &spans[e.spans],
                                 e.spanCount);
        }
        std::vector<QRgb> &pixels = g_keptPixels;
        uchar *const bits = direct->bits();
        const qsizetype bpl = direct->bytesPerLine();
        const auto at = [&](const LabelSpan &k) {
            return reinterpret_cast<QRgb *>(bits + k.y * bpl) + k.left;
        };
        for (size_t m = meets.size(); m-- > 0;) {
            const Meet &e = meets[m];
            if (e.track.isEmpty())
                continue;
            pixels.clear();
            for (uint32_t k = e.kept; k < e.kept + e.keptCount; ++k)
                pixels.insert(pixels.end(), at(kept[k]),
                              at(kept[k]) + kept[k].right - kept[k].left + 1);
            drawTrack(e);
            const QRgb *from = pixels.data();
            for (uint32_t k = e.kept; k < e.kept + e.keptCount; ++k) {
                const size_t width = size_t(kept[k].right - kept[k].left + 1);
                memcpy(at(kept[k]), from, width * sizeof(QRgb));
                from += width;
            }
        }
        painter.setClipping(false);
        return drawn;
    }
    const QImage *label = nullptr;
    uint32_t labelOf = UINT32_MAX;
    for (size_t m = meets.size(); m-- > 0;) {
        const Meet &e = meets[m];
        if (e.track.isEmpty() && e.label.isEmpty())
            continue;
        StationRecord *s = records[e.record];
        const PaintArea &area = painted[e.record].area;
        if (!e.track.isEmpty())
            drawTrack(e);
        if (!e.label.isEmpty()) {
            if (direct && in.labels->CopySpans(s, *in.sheet, *direct, area.label.topLeft(),
                                               &spans[e.spans], e.spanCount)) {
                labelOf = UINT32_MAX;  // the table's last unpacked label may be another now
                continue;
            }
            if (labelOf != e.record) {
                label = &in.labels->LabelFor(s, *in.sheet);
                labelOf = e.record;
            }
            painter.setClipRect(e.label);
            painter.drawImage(area.label.topLeft(), *label);
        }
    }
    painter.setClipping(false);
    return drawn;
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
    PassWalk &w = g_walk;
    const bool known = PictureKnown(r, map, in);
    std::vector<QRect> tileDamage;
    tileDamage.swap(g_tileDamage);
    if (!known) {
        w.squares.clear();  // measured again from what the pass leaves in painted
        w.due.clear();
        w.corners.Invalidate();
    }
    if (!known && !all && !g_memo.valid) {
        // Before any full pass nothing is known of what the map shows: the changed stations
        // are drawn over it, and the first full pass starts from the tiles.
        w.changed.resize(w.chain.Last().size());
        result.stationCount = w.chain.Walk(
            r, {offsetof(StationRecord, changed)},
            [&](const StationRecord *s, size_t i) { w.changed[i] = s->changed != 0; },
            [&](StationRecord *s, ptrdiff_t k) {
                // A flag the host raises after it was read ahead stays raised for the next pass.
                if ((k >= 0 ? w.changed[size_t(k)] : s->changed) != 0) {
                    const PaintArea area = PlaceAndDraw(s, &paint(), in, nullptr);
                    result.repainted += area.track;
                    result.repainted += area.label;
                    s->changed = 0;
                    ++result.drawn;
                }
                return true;
            },
            rider);
        if (painter.isActive())
            painter.end();
        return result;
    }
    w.next.clear();
    if (!known) {
        // From scratch: every station measured, then the whole map repainted. The records met
        // where the last walk had them are read ahead of the measure, as the walk's own peek
        // reads its fields ahead.
        const std::vector<StationRecord *> &before = w.chain.Last();
        w.next.reserve(before.size());
        result.stationCount = w.chain.Walk(
            r, {offsetof(StationRecord, changed)}, [](const StationRecord *, size_t) {},
            [&](StationRecord *s, ptrdiff_t k) {
                if (k >= 0 && size_t(k) + StationChain::kAhead < before.size())
                    PrefetchMeasured(before[size_t(k) + StationChain::kAhead]);
                Painted d;
                d.area = PlaceAndDraw(s, nullptr, in, &d.bounds);
                ClearChanged(s);
                d.hash = StationHash(r, s);
                w.next.push_back(d);
                return true;
            },
            rider);
        w.painted.swap(w.next);
        w.cutoff = in.cutoff;
        Damage whole;
        if (in.tilesReady.empty())
            whole.AddWhole();
        for (const QRect &part : in.tilesReady)
            whole.Add(part);
        whole.Seal();
        QElapsedTimer clock;
        clock.start();
        result.drawn = Repaint(whole, w.chain.Last(), w.painted, nullptr, nullptr, paint(), in);
        result.repaintMicros = clock.nsecsElapsed() / 1000;
        if (const QImage *image = DirectTarget(painter))
            InLargePages(*image);
        painter.end();
        Remember(r, map, in);
        result.whole = whole.whole();
        result.redone = result.stationCount;
        result.rects = int(whole.rects().size());
        for (const QRect &rect : whole.rects()) {
            result.area += (long long)rect.width() * rect.height();
            result.repainted += rect;
        }
        return result;
    }

    // The picture is known: find what changed, measure it anew, repaint only that. While the
    // walk meets each record at the place the last walk met it (no station came, went or
    // moved in the list before it), what is known of the records stays where it is and only
    // that of the records measured anew is written; from the first record met elsewhere on,
    // it is gathered anew in walk order.
    Damage damage;
    for (const QRect &part : tileDamage)
        damage.Add(part);
    const size_t last = w.chain.Last().size();
    if (w.squares.size() != last || w.due.size() != last) {
        w.corners.Invalidate();
        w.squares.resize(last);
        w.due.resize(last);
        for (size_t i = 0; i < last; ++i) {
            w.squares[i] = Damage::SquaresOf(w.painted[i].area);
            w.due[i] = Due(w.painted[i].bounds);
        }
    }
    // A cutoff that went back may bring expired points back: then every record's bounds.
    const bool cutoffBack = in.cutoff < w.cutoff;
    w.changed.resize(last);
    w.hashes.resize(all ? last : 0);
    std::initializer_list<size_t> fullAhead = {
        offsetof(StationRecord, changed), offsetof(StationRecord, labelImage),
        offsetof(StationRecord, latitude), offsetof(StationRecord, trackLat),
        offsetof(StationRecord, trackIndex), offsetof(StationRecord, status)};
    std::initializer_list<size_t> flagAhead = {offsetof(StationRecord, changed)};
    size_t visited = 0;
    bool inPlace = true;  // painted[0, visited) is this walk's, the rest the last one's
    // A record met elsewhere than the last walk had it, or one to measure anew: out of line,
    // so that the walk's own loop keeps only the check of the record that stays as it was.
    const auto visitOther = [&](StationRecord *s, ptrdiff_t k) __attribute__((noinline)) {
        const size_t at = visited++;
        if (inPlace && (k >= 0 ? size_t(k) != at : at < last)) {
            inPlace = false;
            w.next.assign(w.painted.begin(), w.painted.begin() + ptrdiff_t(at));
            w.nextSquares.assign(w.squares.begin(), w.squares.begin() + ptrdiff_t(at));
            w.nextDue.assign(w.due.begin(), w.due.begin() + ptrdiff_t(at));
            w.met.assign(last, 0);
            std::fill(w.met.begin(), w.met.begin() + ptrdiff_t(at), 1);
        }
        const Painted *before = k >= 0 ? &w.painted[size_t(k)] : nullptr;
        bool redo = !before || (k >= 0 ? w.changed[size_t(k)] : s->changed) != 0;
        if (before) {
            if (!inPlace)
                w.met[size_t(k)] = 1;
            if (!redo && all)
                redo = w.hashes[size_t(k)] != before->hash;
            if (!redo)
                redo = cutoffBack ? TrackPointsCross(before->bounds, in.cutoff)
                                  : w.due[size_t(k)] <= in.cutoff;
        }
        if (!redo) {
            if (!inPlace) {
                w.next.push_back(*before);
                w.nextSquares.push_back(w.squares[size_t(k)]);
                w.nextDue.push_back(w.due[size_t(k)]);
            }
            return true;
        }
        if (before)
            damage.Add(before->area);
        ++result.redone;
        Painted d;
        d.area = PlaceAndDraw(s, nullptr, in, &d.bounds);
        ClearChanged(s);
        d.hash = StationHash(r, s);
        damage.Add(d.area);
        const uint64_t squares = Damage::SquaresOf(d.area);
        if (!inPlace) {
            w.next.push_back(d);
            w.nextSquares.push_back(squares);
            w.nextDue.push_back(Due(d.bounds));
        } else if (at < last) {
            w.painted[at] = d;
            w.squares[at] = squares;
            w.due[at] = Due(d.bounds);
            w.corners.Set(at, Damage::CornerOf(squares));
        } else {
            w.painted.push_back(d);
            w.squares.push_back(squares);
            w.due.push_back(Due(d.bounds));
            w.corners.Set(at, Damage::CornerOf(squares));
        }
        return true;
    };
    result.stationCount = w.chain.Walk(
        r, all ? fullAhead : flagAhead,
        [&](const StationRecord *s, size_t i) {
            w.changed[i] = s->changed != 0;
            if (all)
                w.hashes[i] = StationHash(r, s);
        },
        [&](StationRecord *s, ptrdiff_t k) {
            if (inPlace && k == ptrdiff_t(visited) && !all && !cutoffBack &&
                w.changed[size_t(k)] == 0 && w.due[size_t(k)] > in.cutoff) {
                ++visited;
                return true;
            }
            return visitOther(s, k);
        },
        rider);
    // Records met last time and not this time where they were: gone, or moved in the order.
    if (inPlace) {
        for (size_t i = visited; i < last; ++i)
            damage.Add(w.painted[i].area);
        w.painted.resize(visited);
        w.squares.resize(visited);
        w.due.resize(visited);
        if (visited < last)
            w.corners.Invalidate();
    } else {
        for (size_t i = 0; i < last; ++i)
            if (!w.met[i])
                damage.Add(w.painted[i].area);
        w.painted.swap(w.next);
        w.squares.swap(w.nextSquares);
        w.due.swap(w.nextDue);
        w.corners.Invalidate();
    }
    w.cutoff = in.cutoff;
    if (damage.empty()) {
        result.reused = all;
        Remember(r, map, in);
        return result;
    }
    damage.Seal();
    result.whole = damage.whole();
    result.rects = int(damage.rects().size());
    for (const QRect &rect : damage.rects())
        result.area += (long long)rect.width() * rect.height();
    // Joined one by one: QRegion::setRects wants its rectangles in sorted bands that do not
    // abut, and the damage's may (cells side by side), which left parts of the screen stale.
    for (const QRect &rect : damage.rects())
        result.repainted += rect;
    QElapsedTimer clock;
    clock.start();
    if (!w.corners.Holds(w.squares.size()))
        w.corners.Rebuild(w.squares, Damage::CornerOf);
    result.drawn =
        Repaint(damage, w.chain.Last(), w.painted, &w.squares, &w.corners, paint(), in);
    result.repaintMicros = clock.nsecsElapsed() / 1000;
    painter.end();
    Remember(r, map, in);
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
