// The parts of the main window that the subsystems draw on and read, gathered so that each
// subsystem (and each test) needs only the parts it uses.
#pragma once

class QLabel;
class MapLabel;
class QPixmap;
class QScrollArea;
class QScrollBar;
class QNetworkAccessManager;
class QWidget;

struct WindowParts {
    QWidget *window = nullptr;        // the main window
    QScrollArea *scrollArea = nullptr;
    QPixmap *mapImage = nullptr;      // MapImage, 2048 x 2048
    QPixmap *mapTiles = nullptr;      // MapImage's tiles alone, without the stations
    MapLabel *mapLabel = nullptr;     // shows MapImage
    QPixmap *missingTile = nullptr;   // "Missing Tile" placeholder
    QPixmap *outsideTile = nullptr;   // "Outside Map" placeholder
    QLabel *positionLabel = nullptr;
    QLabel *stationCountLabel = nullptr;
    QLabel *zoomLabel = nullptr;
    QLabel *tileQueueLabel = nullptr;
    QLabel *attributionLabel = nullptr;
    QLabel *hostStateLabel = nullptr;  // empty while the host is live (app/host_state.h)
    QNetworkAccessManager *network = nullptr;
};

extern WindowParts g_parts;

// The scroll area's bars (nullptr without a scroll area).
QScrollBar *HorizontalBar();
QScrollBar *VerticalBar();
