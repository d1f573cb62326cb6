/*
 * Turns a request path into a tile key by checking prefix and suffix and splitting the middle into
 * three numbers, each with a single accepted spelling, so a tile has exactly one path.
 */
#include "tile_path.h"

#include <QList>

namespace {

const char kTilePrefix[] = "/styles/klokantech-basic/";

// A canonical non-negative decimal number of at most 7 digits; -1 otherwise.
int ParseCanonicalNumber(const QByteArray &text) {
    // Seven digits stay far below the limit of int, so the sum cannot overflow.
    if (text.isEmpty() || text.size() > 7) {
        return -1;
    }
    if (text.size() > 1 && text[0] == '0') {
        return -1;
    }
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return -1;
        }
        value = value * 10 + (c - '0');
    }
    return value;
}

}  // namespace

std::optional<TileKey> ParseTilePath(const QByteArray &path) {
    if (!path.startsWith(kTilePrefix) || !path.endsWith(".png")) {
        return std::nullopt;
    }
    const int prefixLength = int(sizeof kTilePrefix) - 1;
    const QByteArray middle = path.mid(prefixLength, path.size() - prefixLength - 4);
    const QList<QByteArray> parts = middle.split('/');
    if (parts.size() != 3) {
        return std::nullopt;
    }
    const int z = ParseCanonicalNumber(parts[0]);
    const int x = ParseCanonicalNumber(parts[1]);
    const int y = ParseCanonicalNumber(parts[2]);
    if (z < 0 || x < 0 || y < 0 || z > kMaxTileZoom) {
        return std::nullopt;
    }
    // The zoom limit was checked above, which keeps this shift within int. At zoom 3 the side is 8
    // and columns run from 0 to 7.
    const int side = 1 << z;
    if (x >= side || y >= side) {
        return std::nullopt;
    }
    return TileKey{z, x, y};
}
