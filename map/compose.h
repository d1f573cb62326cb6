// Composition of the 8 x 8 tile window into MapImage from the tile cache.
#pragma once

#include <QRect>
#include <vector>

// Makes the "Missing Tile" and "Outside Map" placeholders into the two pixmaps.
void MakePlaceholderTiles();

// Repaints every cell of the window (onlyPending false) or only the pending ones into the
// tiles copy (MapTiles; MapImage when there is none), and moves the scroll bars to the view's
// scroll offsets. The next overlay pass paints MapImage from the tiles. True when a cell was
// painted.
bool ComposeMap(bool onlyPending);

// A zoom step's composition: the cells the view shows (and the window's size, which the
// snapshot takes) are composed as ComposeMap(false) composes them; the others wait for
// ComposeDeferredCells, their missing tiles asked for now. Every other composition of all the
// cells, and of a waiting cell whose tile arrived, takes it too.
bool ComposeShownCells();
// Composes the cells left waiting, if any (at most the first most of them in the order a
// composition visits them, the others left waiting), and names them to the overlay's next pass
// (TilesRepainted); true when a cell was painted.
bool ComposeDeferredCells(int most = 64);
// How many cells wait for ComposeDeferredCells.
int CellsWaiting();
// Tiles decoded ahead, in quiet moments: those the view given would show (a zoom step's view,
// for one), decoded and kept as a composition keeps them, so that the step finds them decoded.
// DecodeAhead queues them; each DecodeAheadStep decodes up to tiles of the queue and says
// whether some are left; StopDecodingAhead empties it.
struct MapView;
void DecodeAhead(const MapView &view);
bool DecodeAheadStep(int tiles);
void StopDecodingAhead();
// Tiles decoded ahead since the program started (for the benchmarks' log).
extern long long tilesDecodedAhead;
// While cells wait, the parts of the map the cells composed make up (rectangles of whole cells
// that do not overlap); empty when no cell waits.
std::vector<QRect> ComposedParts();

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
