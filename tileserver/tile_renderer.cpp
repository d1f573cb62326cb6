/*
 * Paints one tile from back to front: water, land, lakes, rivers, borders, then labels. FrameOf
 * gives the clip area in world units, for skipping shapes by their boxes, and in tile pixels, for
 * cutting what remains. Each shape is converted to pixels, clipped and then painted. Render works
 * on its own image and painter, while the map data and the label cache are shared between calls.
 */
#include "tile_renderer.h"

#include <QBuffer>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "clip.h"

namespace {

constexpr int kTileSize = 256;
// Geometry is clipped a little outside the tile so that clip edges and line caps stay unseen.
constexpr double kClipMargin = 8;

const QColor kBorderColor(158, 146, 178);
// The same colour as lakes and sea, so a river runs into them without a visible seam.
const QColor kRiverColor(QRgb(tilecolors::kWater));
const QColor kHaloColor(255, 255, 255, 210);

struct TileFrame {
    int zoom;
    double scale;    // pixels per world unit
    QPointF origin;  // tile's top-left, world pixels
    QRectF world;    // clip area in world units
    QRectF pixels;   // clip area in tile pixels
};

TileFrame FrameOf(const TileKey &key) {
    TileFrame f;
    f.zoom = key.z;
    // At zoom 2 a world unit is 1024 pixels. Tile column 1 then starts at pixel 256, and its clip
    // area at (256 - 8) / 1024 = 0.242 world units.
    f.scale = double(kTileSize) * double(1 << key.z);
    f.origin = QPointF(double(key.x) * kTileSize, double(key.y) * kTileSize);
    f.pixels = QRectF(-kClipMargin, -kClipMargin, kTileSize + 2 * kClipMargin,
                      kTileSize + 2 * kClipMargin);
    f.world = QRectF((f.origin.x() - kClipMargin) / f.scale, (f.origin.y() - kClipMargin) / f.scale,
                     f.pixels.width() / f.scale, f.pixels.height() / f.scale);
    return f;
}

void FillPolygons(QPainter *p, const TileFrame &f, const std::vector<WorldPolygon> &polygons,
                  const QColor &color) {
    QPainterPath path;
    // Odd-even filling leaves holes open without regard to the direction of the rings.
    path.setFillRule(Qt::OddEvenFill);
    std::vector<QPointF> pixels;
    for (const WorldPolygon &poly : polygons) {
        if (!poly.bbox.intersects(f.world)) {
            continue;
        }
        for (const auto &ring : poly.rings) {
            ToTilePixels(ring, f.scale, f.origin, 0.35, &pixels);
            const std::vector<QPointF> clipped = ClipRingToRect(pixels, f.pixels);
            if (!clipped.empty()) {
                path.addPolygon(QPolygonF(QVector<QPointF>(clipped.begin(), clipped.end())));
                path.closeSubpath();
            }
        }
    }
    if (!path.isEmpty()) {
        p->fillPath(path, color);
    }
}

// widthOf gives the pen width in pixels for a line; zero or less skips the line before it is
// converted. Lines are stroked one at a time because their widths can differ.
template <typename WidthOf>
void StrokeLines(QPainter *p, const TileFrame &f, const std::vector<WorldLine> &lines,
                 const QColor &color, WidthOf widthOf) {
    std::vector<QPointF> pixels;
    std::vector<std::vector<QPointF>> runs;
    for (const WorldLine &line : lines) {
        // A horizontal or vertical line has an empty box, which never "intersects"; test edges.
        if (line.bbox.right() < f.world.left() || line.bbox.left() > f.world.right() ||
            line.bbox.bottom() < f.world.top() || line.bbox.top() > f.world.bottom()) {
            continue;
        }
        const double width = widthOf(line);
        if (width <= 0) {
            continue;
        }
        ToTilePixels(line.points, f.scale, f.origin, 0.35, &pixels);
        runs.clear();
        ClipPolylineToRect(pixels, f.pixels, &runs);
        if (runs.empty()) {
            continue;
        }
        QPainterPath path;
        for (const auto &run : runs) {
            // Each run starts with a move, so the gap where a line leaves the clip area is not
            // bridged. Runs must not be empty.
            path.moveTo(run.front());
            for (size_t i = 1; i < run.size(); ++i) {
                path.lineTo(run[i]);
            }
        }
        p->strokePath(path, QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    }
}

void DrawLabels(QPainter *p, const TileFrame &f, const ZoomLabels &layout, const TileKey &key) {
    for (int index : layout.ForTile(key)) {
        const PlacedLabel &label = layout.labels[index];
        const QFont font = MakeLabelFont(label.font);
        QPainterPath text;
        for (const TextRun &run : label.runs) {
            // Label positions are world pixels of this zoom. Subtracting the tile's origin lets a
            // name that spans two tiles continue exactly in the neighbour.
            text.addText(run.origin - f.origin, font, run.text);
        }
        // The halo goes under the letters. Its pen is 3.5 wide and centred on the outline, so 1.75
        // pixels show outside.
        p->strokePath(text,
                      QPen(kHaloColor, 2 * 2.0 - 0.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p->fillPath(text, label.color);
        if (label.hasDot) {
            p->setPen(QPen(Qt::white, 1.2));
            p->setBrush(label.color);
            p->drawEllipse(label.dot - f.origin, label.dotRadius, label.dotRadius);
        }
    }
}

double BorderWidth(int zoom) {
    return zoom < 2 ? 0.5 : zoom < 3 ? 0.7 : zoom < 5 ? 0.9 : zoom < 7 ? 1.1 : 1.4;
}

double RiverWidth(const WorldLine &line, int zoom) {
    // Zero tells StrokeLines to skip the river. With minZoom 5.5 it is hidden at zoom 4 (limit
    // 4.8) and drawn at zoom 5 (limit 5.8).
    if (line.minZoom > zoom + 0.8) {
        return 0;
    }
    // Weight 0.5 at zoom 6: grow is 4 * 0.45 = 1.8, so the width is 0.6 + 0.5 * 3.88 = 2.54. Up to
    // zoom 2 nothing is added, and 6 pixels is the cap.
    const double grow = std::max(0, zoom - 2) * 0.45;
    return std::min(6.0, 0.6 + line.weight * (1.0 + grow * 1.6));
}

}  // namespace

QImage TileRenderer::Render(const TileKey &key) {
    QImage image(kTileSize, kTileSize, QImage::Format_RGB32);
    image.fill(QColor(QRgb(tilecolors::kWater)));
    const TileFrame f = FrameOf(key);
    const MapDetail &detail = data_.DetailFor(key.z);

    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    FillPolygons(&p, f, detail.land, QColor(QRgb(tilecolors::kLand)));
    FillPolygons(&p, f, data_.lakes, QColor(QRgb(tilecolors::kWater)));
    StrokeLines(&p, f, data_.rivers, kRiverColor,
                [&](const WorldLine &l) { return RiverWidth(l, key.z); });
    StrokeLines(&p, f, detail.borders, kBorderColor,
                [&](const WorldLine &) { return BorderWidth(key.z); });
    DrawLabels(&p, f, labels_.ForZoom(key.z), key);
    // The painter must let go of the image before it is handed out.
    p.end();
    return image;
}

QByteArray TileRenderer::RenderPng(const TileKey &key) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    Render(key).save(&buffer, "PNG");
    return png;
}
