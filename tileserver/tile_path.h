#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <optional>

// One slippy-map tile: zoom z, column x from the west, row y from the north, 0 <= x, y < 2^z.
struct TileKey {
    int z = 0;
    int x = 0;
    int y = 0;
};

inline bool operator==(const TileKey &a, const TileKey &b) {
    return a.z == b.z && a.x == b.x && a.y == b.y;
}

// Highest zoom the server renders; 2^kMaxTileZoom * 256 pixels still fit comfortably in a double.
constexpr int kMaxTileZoom = 20;

// The tile named by a request path "/styles/klokantech-basic/Z/X/Y.png" (no query part).
// Numbers are plain decimal without sign or leading zeros. Returns nullopt for any other path
// and for tiles outside the zoom range or outside the 2^Z x 2^Z grid.
std::optional<TileKey> ParseTilePath(const QByteArray &path);

// A unique number per tile, for hash keys.
inline quint64 TileKeyId(const TileKey &k) {
    return (quint64(k.z) << 48) | (quint64(k.x) << 24) | quint64(k.y);
}
