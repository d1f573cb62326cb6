/*
 * Chooses which place names appear at a zoom and where, in world pixels, then lists each under the
 * tiles its box overlaps. Placement is greedy: countries and then cities claim space in one shared
 * collision index, and a placed label is not moved or removed for a later one. The order of the
 * map data's lists thus acts as priority. Finished layouts are held in a cache with one slot per
 * zoom.
 */
#include "label_layout.h"

#include <QFont>
#include <QFontMetricsF>
#include <cmath>

namespace {

const QColor kCountryColor(96, 88, 112);
const QColor kCityColor(51, 51, 51);
constexpr double kHalo = 2.0;  // halo width around letters, pixels
constexpr double kGap = 2.0;   // free space kept between labels, pixels
constexpr int kLastCountryZoom = 7;
// Side of a grid cell in world pixels. It affects speed only, since two overlapping boxes share a
// cell at any size.
constexpr double kGridCell = 64;

// Packs x into the upper 32 bits and y into the lower. Without the mask, the sign bits of a
// negative cy would flip the x half.
quint64 CellId(qint64 cx, qint64 cy) {
    return (quint64(cx) << 32) ^ quint64(cy & 0xffffffff);
}

// Boxes placed so far, indexed by a coarse grid for the overlap test.
class Collisions {
public:
    bool Free(const QRectF &box) const {
        bool free = true;
        // The return inside the lambda leaves only the current cell, so the free flag makes the
        // remaining cells skip their tests.
        ForCells(box, [&](quint64 id) {
            auto it = cells_.find(id);
            if (free && it != cells_.end()) {
                for (int i : it->second) {
                    if (boxes_[i].intersects(box)) {
                        free = false;
                        return;
                    }
                }
            }
        });
        return free;
    }
    void Add(const QRectF &box) {
        const int index = int(boxes_.size());
        boxes_.push_back(box);
        ForCells(box, [&](quint64 id) { cells_[id].push_back(index); });
    }

private:
    template <typename F>
    static void ForCells(const QRectF &box, F f) {
        // floor rather than a plain cast puts -10 in cell -1, not 0. A box from x 60 to 130 covers
        // cells 0 to 2.
        const qint64 x0 = qint64(std::floor(box.left() / kGridCell));
        const qint64 x1 = qint64(std::floor(box.right() / kGridCell));
        const qint64 y0 = qint64(std::floor(box.top() / kGridCell));
        const qint64 y1 = qint64(std::floor(box.bottom() / kGridCell));
        for (qint64 cy = y0; cy <= y1; ++cy) {
            for (qint64 cx = x0; cx <= x1; ++cx) {
                f(CellId(cx, cy));
            }
        }
    }
    std::vector<QRectF> boxes_;
    std::unordered_map<quint64, std::vector<int>> cells_;
};

// Text lines stacked and centred on a point; sets box to their extent.
std::vector<TextRun> CentredLines(const QStringList &lines, const QFontMetricsF &fm,
                                  const QPointF &centre, QRectF *box) {
    double width = 0;
    for (const QString &l : lines) {
        width = std::max(width, fm.horizontalAdvance(l));
    }
    const double lineHeight = fm.height();
    const double height = lineHeight * lines.size();
    const double top = std::round(centre.y() - height / 2);
    std::vector<TextRun> runs;
    for (int i = 0; i < lines.size(); ++i) {
        // Each line is centred by its own width, while the box takes the widest. The origin is a
        // baseline, hence the added ascent.
        const double w = fm.horizontalAdvance(lines[i]);
        runs.push_back({lines[i], QPointF(std::round(centre.x() - w / 2),
                                          top + i * lineHeight + fm.ascent())});
    }
    *box = QRectF(centre.x() - width / 2, top, width, height);
    return runs;
}

// Two lines split at the space nearest the middle, or the name alone when it has no space.
QStringList SplitInTwo(const QString &text) {
    int best = -1;
    for (int i = 0; i < text.size(); ++i) {
        if (text[i] == ' ' &&
            (best < 0 || std::abs(i - text.size() / 2) < std::abs(best - text.size() / 2))) {
            best = i;
        }
    }
    if (best < 0) {
        return {text};
    }
    return {text.left(best), text.mid(best + 1)};
}

LabelFont CountryFont(int zoom) {
    // One size per zoom from 0 to kLastCountryZoom. Raising that constant needs more entries here,
    // because the index is clamped only to it.
    static const int sizes[] = {9, 9, 10, 11, 12, 13, 13, 14};
    return LabelFont{sizes[std::min(zoom, kLastCountryZoom)], false, zoom >= 2 ? 1.0 : 0.5};
}

LabelFont CityFont(const CityLabel &c) {
    if (c.capital) {
        return LabelFont{12, true, 0};
    }
    if (c.population >= 3000000) {
        return LabelFont{12, false, 0};
    }
    if (c.population >= 500000) {
        return LabelFont{11, false, 0};
    }
    return LabelFont{10, false, 0};
}

bool InsideWorld(const QRectF &box, double worldSize) {
    return box.left() >= 0 && box.top() >= 0 && box.right() <= worldSize &&
           box.bottom() <= worldSize;
}

void PlaceCountries(const MapData &data, int zoom, double worldSize, Collisions *taken,
                    ZoomLabels *out) {
    const LabelFont style = CountryFont(zoom);
    const QFont font = MakeLabelFont(style);
    const QFontMetricsF fm(font);
    for (const CountryLabel &c : data.countries) {
        // Map lengths and anchors are fractions of the world's side: 0.05 at zoom 3, where the
        // world is 2048 pixels, is 102.4 pixels.
        const double runPx = c.runWidth * worldSize;
        const double heightPx = c.height * worldSize;
        const QPointF centre(std::round(c.anchor.x() * worldSize),
                             std::round(c.anchor.y() * worldSize));
        const QString name = c.name.toUpper();
        // One line when it fits the land, else two; a name that fits neither waits for a
        // higher zoom.
        for (const QStringList &lines : {QStringList{name}, SplitInTwo(name)}) {
            QRectF textBox;
            std::vector<TextRun> runs = CentredLines(lines, fm, centre, &textBox);
            // Some overhang is allowed: a run of 100 pixels takes text up to 121 wide. A name
            // without a space fails the second try just like the first.
            if (textBox.width() > runPx * 1.15 + 6 || textBox.height() > heightPx + 4) {
                continue;
            }
            const QRectF box = textBox.adjusted(-kHalo, -kHalo, kHalo, kHalo);
            // The gap widens both the box tested and the boxes stored, so placed labels end up at
            // least 4 pixels apart, twice kGap.
            const QRectF keep = box.adjusted(-kGap, -kGap, kGap, kGap);
            // A name that fits its land but meets the world's edge or another label is dropped for
            // this zoom, without trying the two-line form.
            if (!InsideWorld(box, worldSize) || !taken->Free(keep)) {
                break;
            }
            taken->Add(keep);
            out->labels.push_back({std::move(runs), style, kCountryColor, box, false, {}, 0});
            break;
        }
    }
}

void PlaceCities(const MapData &data, int zoom, double worldSize, Collisions *taken,
                 ZoomLabels *out) {
    // Fonts and metrics per distinct font style; only a few exist.
    struct Measured {
        LabelFont style;
        QFont font;
        // Held by pointer so that references handed out by metricsFor stay valid when the vector
        // grows and moves its elements.
        std::unique_ptr<QFontMetricsF> fm;
    };
    std::vector<Measured> fonts;
    auto metricsFor = [&fonts](const LabelFont &style) -> const QFontMetricsF & {
        for (const Measured &m : fonts) {
            // Letter spacing is not compared, which works because CityFont sets it to 0 for every
            // city.
            if (m.style.pixelSize == style.pixelSize && m.style.bold == style.bold) {
                return *m.fm;
            }
        }
        Measured m{style, MakeLabelFont(style), nullptr};
        m.fm = std::make_unique<QFontMetricsF>(m.font);
        fonts.push_back(std::move(m));
        return *fonts.back().fm;
    };

    for (const CityLabel &c : data.cities) {
        if (c.minZoom > zoom) {
            continue;
        }
        const LabelFont style = CityFont(c);
        const QFontMetricsF &fm = metricsFor(style);
        const double radius = c.capital ? 3.0 : 2.5;
        const QPointF dot(std::round(c.anchor.x() * worldSize) + 0.5,
                          std::round(c.anchor.y() * worldSize) + 0.5);
        // Leaves one pixel around the dot: a capital's radius of 3 gives a box 8 pixels wide.
        const QRectF dotBox(dot.x() - radius - 1, dot.y() - radius - 1, 2 * radius + 2,
                            2 * radius + 2);
        // Every text position below includes the dot's box, so a blocked dot rules them all out
        // before any text is measured.
        if (!InsideWorld(dotBox, worldSize) || !taken->Free(dotBox)) {
            continue;
        }
        const double w = fm.horizontalAdvance(c.name);
        const double h = fm.height();
        const double gap = radius + 3;
        // Right of the dot, then left, above and below.
        const QPointF topLefts[] = {
            {dot.x() + gap, dot.y() - h / 2},
            {dot.x() - gap - w, dot.y() - h / 2},
            {dot.x() - w / 2, dot.y() - gap - h},
            {dot.x() - w / 2, dot.y() + gap},
        };
        // The first free position wins. If none is free, the city loses its dot as well as its
        // name at this zoom.
        for (const QPointF &tl : topLefts) {
            const QPointF origin(std::round(tl.x()), std::round(tl.y()) + fm.ascent());
            const QRectF textBox(origin.x(), origin.y() - fm.ascent(), w, h);
            // Joining the dot's box makes tiles that hold only the dot list this label too.
            const QRectF box = textBox.adjusted(-kHalo, -kHalo, kHalo, kHalo).united(dotBox);
            const QRectF keep = box.adjusted(-kGap, -kGap, kGap, kGap);
            if (!InsideWorld(box, worldSize) || !taken->Free(keep)) {
                continue;
            }
            taken->Add(keep);
            out->labels.push_back(
                {{TextRun{c.name, origin}}, style, kCityColor, box, true, dot, radius});
            break;
        }
    }
}

}  // namespace

// Layout measures with this font, so drawing with a different one would make the text disagree
// with the boxes reserved for it.
QFont MakeLabelFont(const LabelFont &style) {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(style.pixelSize);
    font.setBold(style.bold);
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setKerning(true);
    if (style.letterSpacing != 0) {
        font.setLetterSpacing(QFont::AbsoluteSpacing, style.letterSpacing);
    }
    return font;
}

// The key must be packed just as LayoutLabels packs it. A tile without labels gets a shared empty
// vector, so the returned reference is valid either way.
const std::vector<int> &ZoomLabels::ForTile(const TileKey &key) const {
    static const std::vector<int> none;
    auto it = byTile.find((quint64(key.x) << 32) | quint64(key.y));
    return it == byTile.end() ? none : it->second;
}

std::unique_ptr<ZoomLabels> LayoutLabels(const MapData &data, int zoom) {
    auto out = std::make_unique<ZoomLabels>();
    const double worldSize = 256.0 * double(1 << zoom);
    Collisions taken;
    if (zoom <= kLastCountryZoom) {
        PlaceCountries(data, zoom, worldSize, &taken, out.get());
    }
    PlaceCities(data, zoom, worldSize, &taken, out.get());

    // Highest tile index at this zoom. A box ending exactly at the world's edge needs the clamp:
    // at zoom 1, 512 / 256 gives 2, but the last tile is 1.
    const qint64 last = (qint64(1) << zoom) - 1;
    // Going through labels in order keeps each tile's indices ascending, and so in drawing order.
    // A box from x 250 to 300 is listed under tiles 0 and 1, and each can draw its part.
    for (int i = 0; i < int(out->labels.size()); ++i) {
        const QRectF &b = out->labels[i].box;
        const qint64 x0 = std::max<qint64>(0, qint64(std::floor(b.left() / 256)));
        const qint64 x1 = std::min<qint64>(last, qint64(std::floor(b.right() / 256)));
        const qint64 y0 = std::max<qint64>(0, qint64(std::floor(b.top() / 256)));
        const qint64 y1 = std::min<qint64>(last, qint64(std::floor(b.bottom() / 256)));
        for (qint64 ty = y0; ty <= y1; ++ty) {
            for (qint64 tx = x0; tx <= x1; ++tx) {
                out->byTile[(quint64(tx) << 32) | quint64(ty)].push_back(i);
            }
        }
    }
    return out;
}

// The zoom must lie in 0..kMaxTileZoom, as it indexes both arrays unchecked. Threads asking for
// the same zoom wait for the one building it, while other zooms have their own flags. A layout is
// not replaced once built, so the reference lasts as long as the cache.
const ZoomLabels &LabelCache::ForZoom(int zoom) {
    std::call_once(once_[zoom], [&] { layouts_[zoom] = LayoutLabels(data_, zoom); });
    return *layouts_[zoom];
}
