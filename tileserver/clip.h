#pragma once

#include <QPointF>
#include <QRectF>
#include <vector>

// Clipping of projected geometry to a tile's pixel rectangle before it is drawn, so that the
// painter never walks a continent's outline for a 256-pixel tile.

// World points to tile pixels: p * scale - origin. Points closer than minStep pixels to the
// previous kept point are dropped; the last point is always kept.
void ToTilePixels(const std::vector<QPointF> &world, double scale, const QPointF &origin,
                  double minStep, std::vector<QPointF> *out);

// A closed ring clipped to an axis-aligned rectangle (Sutherland-Hodgman). Parts outside become
// runs along the rectangle's border, which keeps even-odd filling of several rings correct inside
// the rectangle. Empty when nothing of the ring lies inside.
std::vector<QPointF> ClipRingToRect(const std::vector<QPointF> &ring, const QRectF &rect);

// The pieces of an open polyline that may touch rect: runs of consecutive segments whose
// bounding box meets it. Segments are kept whole, so the drawing itself is clipped by the painter.
void ClipPolylineToRect(const std::vector<QPointF> &line, const QRectF &rect,
                        std::vector<std::vector<QPointF>> *runs);
