// Composition of the 8 x 8 tile window into MapImage from the tile cache.
#pragma once

// Makes the "Missing Tile" and "Outside Map" placeholders into the two pixmaps.
void MakePlaceholderTiles();

// Repaints every cell of the window (onlyPending false) or only the pending ones into the
// tiles copy (MapTiles; MapImage when there is none), and moves the scroll bars to the view's
// scroll offsets. The next overlay pass paints MapImage from the tiles. True when a cell was
// painted.
bool ComposeMap(bool onlyPending);

// What the last ComposeMap took, in microseconds: reading the cell files and decoding those
// not kept (load, decode included), and of that decoding the new ones; tiles decoded.
struct ComposeTimes {
    long long loadUs = 0, decodeUs = 0;
    int decoded = 0;
};
const ComposeTimes &LastComposeTimes();

// Drops the tiles kept decoded, so that the next composition decodes every file.
void ForgetDecodedTiles();
// Keeps a tile decoded from the bytes just written to its file: the next composition that
// reads these bytes there decodes nothing.
class QByteArray;
class QImage;
class QString;
void KeepDecodedTile(const QString &path, const QByteArray &bytes, const QImage &image);
