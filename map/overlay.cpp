// Placeholder until the overlay lands.
#include "overlay.h"

#include "host/region.h"

int stationCount = 0;

void ClearLabelImages() {
    WalkStations(g_region, [](StationRecord *s) {
        s->labelImage = 0;
        return true;
    });
}
void RedrawStations(bool) {}
void DrawStation(StationRecord *, QPainter &) {}
void SnapshotStep() {}
