// Composition of the 8 x 8 tile window into MapImage from the tile cache.
#pragma once

// Makes the "Missing Tile" and "Outside Map" placeholders into the two pixmaps.
void MakePlaceholderTiles();

// Repaints every cell of the window (onlyPending false) or only the pending ones into the
// tiles copy (MapTiles; MapImage when there is none), and moves the scroll bars to the view's
// scroll offsets. The next overlay pass paints MapImage from the tiles.
void ComposeMap(bool onlyPending);

// Drops the tiles kept decoded, so that the next composition decodes every file.
void ForgetDecodedTiles();
