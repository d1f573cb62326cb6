#pragma once

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <array>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "map_data.h"
#include "tile_path.h"

// Place names, laid out once per zoom for the whole world, so that every tile draws the same
// labels at the same places and a name crossing a tile edge continues on the neighbour.

struct LabelFont {
    int pixelSize = 11;
    bool bold = false;
    double letterSpacing = 0;  // extra pixels between letters
};

struct TextRun {
    QString text;
    QPointF origin;  // baseline start, world pixels at the label's zoom
};

struct PlacedLabel {
    std::vector<TextRun> runs;
    LabelFont font;
    QColor color;
    QRectF box;  // what it covers, world pixels, halo included
    bool hasDot = false;
    QPointF dot;  // city marker centre, world pixels
    double dotRadius = 0;
};

struct ZoomLabels {
    std::vector<PlacedLabel> labels;  // in drawing order
    // Indices into labels for every tile that a label's box overlaps.
    std::unordered_map<quint64, std::vector<int>> byTile;

    const std::vector<int> &ForTile(const TileKey &key) const;
};

// Lays out the labels of one zoom: countries first (largest first, up to zoom 7), then cities
// by rank from their first zoom on, each kept only where it overlaps nothing placed before.
std::unique_ptr<ZoomLabels> LayoutLabels(const MapData &data, int zoom);

// Layouts per zoom, made on first use and kept; safe to call from several threads.
class LabelCache {
public:
    explicit LabelCache(const MapData &data) : data_(data) {}
    const ZoomLabels &ForZoom(int zoom);

private:
    const MapData &data_;
    std::array<std::once_flag, kMaxTileZoom + 1> once_;
    std::array<std::unique_ptr<ZoomLabels>, kMaxTileZoom + 1> layouts_;
};

// The font for drawing and measuring a label.
class QFont;
QFont MakeLabelFont(const LabelFont &style);
