// Small painting helpers for the 16 x 16 pictograms of the symbol sheet. Coordinates are in
// pixels of the block: pixel (x, y) covers [x, x + 1] x [y, y + 1], so a one-pixel line
// through the middle of a pixel column lies at x + 0.5.
#pragma once

#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <initializer_list>

namespace pict {

inline const QColor kInk(0x22, 0x22, 0x22);
inline const QColor kWhite(0xff, 0xff, 0xff);
inline const QColor kGlass(0xb8, 0xdc, 0xf5);
inline const QColor kRed(0xd3, 0x2f, 0x2f);
inline const QColor kBlue(0x1f, 0x5f, 0xbf);
inline const QColor kGreen(0x2e, 0x8b, 0x3a);

// A pictogram: draws into the 16 x 16 block through the painter.
using DrawFn = void (*)(QPainter &);

struct Pictogram {
    char table;
    char code;
    DrawFn draw;
};

QPainterPath Poly(std::initializer_list<QPointF> points);
QPainterPath Circle(QPointF centre, qreal radius);
QPainterPath Ellipse(QRectF box);
QPainterPath RoundBox(QRectF box, qreal radius);

// The outline rectangle whose one-pixel edge covers exactly the pixels x..x+w-1, y..y+h-1.
inline QRectF Px(int x, int y, int w, int h) {
    return QRectF(x + 0.5, y + 0.5, w - 1, h - 1);
}

// Fills a path and strokes its edge; a transparent edge colour draws no edge.
void Fill(QPainter &p, const QPainterPath &path, const QColor &fill, const QColor &edge = kInk,
          qreal edgeWidth = 1.0);
void Fill(QPainter &p, const QRectF &box, const QColor &fill, const QColor &edge = kInk,
          qreal edgeWidth = 1.0);
void Line(QPainter &p, QPointF a, QPointF b, const QColor &colour, qreal width = 1.0);
void Ring(QPainter &p, QPointF centre, qreal radius, const QColor &colour, qreal width);

// Text centred on the box, by the glyphs' own outline so it sits centred at small sizes;
// shrunk to fit when it is larger than the box.
void Text(QPainter &p, QRectF box, const QString &text, const QColor &colour, int pixelSize,
          bool bold = true);

// A road wheel seen from the side: black tyre, grey hub.
void Wheel(QPainter &p, QPointF centre, qreal radius = 2.2);

// Cross of a first-aid mark, arms `arm` long either side of the centre, `half` wide.
void Cross(QPainter &p, QPointF centre, qreal arm, qreal half, const QColor &colour);

// Five-pointed star, point up.
QPainterPath Star(QPointF centre, qreal outer, qreal inner, int points = 5);

}  // namespace pict
