// The station overlay on MapImage and the periodic snapshot of the visible map.
#pragma once

class ChainRider;
class QPainter;
struct StationRecord;

// Records in the station list at the last overlay pass.
extern int stationCount;
// What the last RedrawStations repainted, and how often it repainted the whole map since the
// program started (for the tick log).
struct OverlayResult;
const OverlayResult &LastRedraw();
extern long long wholeMapRedraws;
// Records the host marked changed that the overlay drew or measured anew since the program
// started (a changed station hidden under the labels of others is measured but not drawn).
extern long long changedStationsDrawn;

// Empties labelImage of every station record and forgets the label images (done once, right
// after attaching).
void ClearLabelImages();

// Draws every station (all) or only the changed ones and shows MapImage. A rider, if given,
// reads the records in the same walk (once), for another view of the list.
void DrawStationOverlay(bool all, ChainRider *rider = nullptr);

// Places one station and draws its track and label.
void DrawStation(StationRecord *station, QPainter &painter);

// Lets MapImage be painted in place by a recomposition that repaints it all: drops the copy
// that the overlay keeps of the last picture.
void ReleaseMapImageCopies();

// Every painter of MapImage names what it painted, after painting: the map label shows it, and
// the snapshot step encodes anew only a view whose pixels changed.
class QRegion;
void MapImageChanged(const QRegion &part);

// The tick's snapshot step. A JPEG is encoded from a copy of the view in slices over the next
// turns of the event loop (its file replaced when complete); other formats at once.
void SnapshotStep();
// Whether a snapshot's JPEG is still being encoded.
bool SnapshotEncoding();
// Time spent encoding in those turns since the tick log last took it (microseconds).
extern long long snapshotSliceMicros;
