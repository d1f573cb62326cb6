// The parts of the main window that the map code draws on, built without a main window, and
// helpers to look at the fetcher's state and the debug log.
#pragma once

#include <QLabel>
#include "map/map_label.h"
#include <QPixmap>
#include <QScrollArea>
#include <QStringList>
#include <QTemporaryDir>
#include <QVector>

#include "map/tile_fetcher.h"

class QNetworkAccessManager;

// Installs itself in g_parts with an empty cache below a temporary directory, a fresh view
// and an empty request list; the destructor takes it all down again.
class MapFixture {
public:
    MapFixture();
    ~MapFixture();
    MapFixture(const MapFixture &) = delete;
    MapFixture &operator=(const MapFixture &) = delete;

    QString CacheRoot() const;

    QTemporaryDir dir;
    QScrollArea scrollArea;
    QPixmap mapImage, mapTiles;  // both black
    QPixmap missingTile, outsideTile;
    MapLabel mapLabel;
    QLabel tileQueueLabel{"0"};
    QNetworkAccessManager *network = nullptr;
};

// The request list, newest first.
QVector<TileRequest> TileQueue();
// Empties the request list and zeroes the fetcher's counters.
void ResetFetcher();

// Collects the debug log while it lives.
class DebugLog {
public:
    DebugLog();
    ~DebugLog();
    DebugLog(const DebugLog &) = delete;
    DebugLog &operator=(const DebugLog &) = delete;

    QStringList Lines() const;
    // Lines that start with prefix.
    QStringList Starting(const QString &prefix) const;
};
