#pragma once

#include <QByteArray>
#include <QImage>

#include "label_layout.h"
#include "map_data.h"
#include "tile_path.h"

// Draws 256 x 256 tiles of a light basemap from the loaded map data. Render may be called from
// several threads at once.
class TileRenderer {
public:
    explicit TileRenderer(const MapData &data) : data_(data), labels_(data) {}

    QImage Render(const TileKey &key);

    // The tile as PNG bytes.
    QByteArray RenderPng(const TileKey &key);

private:
    const MapData &data_;
    LabelCache labels_;
};

// Colours of the map, also what tests look for.
namespace tilecolors {
constexpr QRgb kWater = 0xffa8cbe6;
constexpr QRgb kLand = 0xfff4f1ea;
}  // namespace tilecolors

// Version of the look; tiles kept on disk by an older version are not reused.
constexpr int kTileStyleVersion = 2;
