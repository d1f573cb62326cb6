// What the main window's map shows, read from the widgets that show it rather than from the
// view state: the map label's place in the viewport is where the scroll bars really are.
#pragma once

#include <QLabel>
#include <QPoint>
#include <QPointF>
#include <QScrollArea>
#include <QStringList>

#include "app/window_parts.h"
#include "map/geometry.h"
#include "map/map_label.h"
#include "map/map_view.h"

// The world pixel (fractional tile coordinates x 256 at the current zoom) that the picture
// shows at a point of the map viewport.
inline QPoint ShownWorldPixel(const QPoint &viewPoint) {
    const QPoint p = g_parts.mapLabel->mapFrom(g_parts.scrollArea->viewport(), viewPoint);
    return QPoint(g_view.tileX0 * 256 + p.x(), g_view.tileY0 * 256 + p.y());
}

// The world pixel of a position at the current zoom.
inline QPointF WorldPixelOf(double lat, double lon) {
    return QPointF(LonToTileXf(lon, g_view.zoom) * 256.0, LatToTileYf(lat, g_view.zoom) * 256.0);
}

// The position the read-out in the status bar shows ("lat lon"), as a world pixel; false when
// it holds no such pair.
inline bool ReadOutWorldPixel(QPointF *pixel) {
    const QStringList shown = g_parts.positionLabel->text().split(' ');
    bool latOk = false, lonOk = false;
    const double lat = shown.value(0).toDouble(&latOk), lon = shown.value(1).toDouble(&lonOk);
    if (shown.size() != 2 || !latOk || !lonOk)
        return false;
    *pixel = WorldPixelOf(lat, lon);
    return true;
}

// Within one pixel in both directions.
inline bool WithinAPixel(const QPointF &a, const QPointF &b) {
    return std::abs(a.x() - b.x()) <= 1.0 && std::abs(a.y() - b.y()) <= 1.0;
}

inline QString Describe(const QPointF &p) {
    return QStringLiteral("(%1, %2)").arg(p.x(), 0, 'f', 2).arg(p.y(), 0, 'f', 2);
}
