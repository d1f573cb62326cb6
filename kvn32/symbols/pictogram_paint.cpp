/*
 * Supplies the shape builders and paint calls that the pictogram functions combine. Poly, Circle,
 * Ellipse, RoundBox and Star only build a path and touch no painter; a caller passes the path to
 * Fill, which paints it at once, so later calls cover earlier ones. The paint calls share the
 * painter's pen and brush: they set what they need and leave it set, so code that draws on the
 * painter directly must set its own pen and brush first.
 */
#include "pictogram_paint.h"

#include <QFont>
#include <QPen>
#include <QPolygonF>
#include <QTransform>
#include <QtMath>

#include "symbol_sheet.h"

namespace pict {

QPainterPath Poly(std::initializer_list<QPointF> points) {
    QPainterPath path;
    path.addPolygon(QPolygonF(QVector<QPointF>(points)));
    path.closeSubpath();
    return path;
}

QPainterPath Circle(QPointF centre, qreal radius) {
    QPainterPath path;
    path.addEllipse(centre, radius, radius);
    return path;
}

QPainterPath Ellipse(QRectF box) {
    QPainterPath path;
    path.addEllipse(box);
    return path;
}

QPainterPath RoundBox(QRectF box, qreal radius) {
    QPainterPath path;
    path.addRoundedRect(box, radius, radius);
    return path;
}

void Fill(QPainter &p, const QPainterPath &path, const QColor &fill, const QColor &edge,
          qreal edgeWidth) {
    if (edge.alpha() == 0) {
        p.setPen(Qt::NoPen);
    } else {
        p.setPen(QPen(edge, edgeWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    }
    // Zero alpha selects no brush, so open or hollow shapes can be stroked without their inside
    // being painted.
    p.setBrush(fill.alpha() == 0 ? QBrush(Qt::NoBrush) : QBrush(fill));
    p.drawPath(path);
}

void Fill(QPainter &p, const QRectF &box, const QColor &fill, const QColor &edge, qreal edgeWidth) {
    QPainterPath path;
    path.addRect(box);
    Fill(p, path, fill, edge, edgeWidth);
}

void Line(QPainter &p, QPointF a, QPointF b, const QColor &colour, qreal width) {
    p.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawLine(a, b);
}

void Ring(QPainter &p, QPointF centre, qreal radius, const QColor &colour, qreal width) {
    p.setPen(QPen(colour, width));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(centre, radius, radius);
}

void Text(QPainter &p, QRectF box, const QString &text, const QColor &colour, int pixelSize,
          bool bold) {
    QFont font(QString::fromLatin1(kSymbolFontFamily));
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    font.setStyleStrategy(QFont::PreferAntialias);
    QPainterPath glyphs;
    glyphs.addText(0, 0, font, text);
    // Wide glyphs are shrunk to the box rather than spilling over its edge.
    const QRectF natural = glyphs.boundingRect();
    // The 1.0 cap means text is shrunk but never enlarged: outlines of 20 x 8 in a 16 x 12 box
    // give min(1, 0.8, 1.5) = 0.8.
    const qreal scale =
        qMin(1.0, qMin(box.width() / natural.width(), box.height() / natural.height()));
    if (scale < 1.0) {
        glyphs = QTransform::fromScale(scale, scale).map(glyphs);
    }
    // Measured again because scaling about the text origin also moves the centre of the outlines.
    const QRectF bounds = glyphs.boundingRect();
    // Whole-pixel offsets keep vertical and horizontal stems sharp.
    const qreal dx = qRound(box.center().x() - bounds.center().x());
    const qreal dy = qRound(box.center().y() - bounds.center().y());
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawPath(glyphs.translated(dx, dy));
}

void Wheel(QPainter &p, QPointF centre, qreal radius) {
    Fill(p, Circle(centre, radius), QColor(0x1a, 0x1a, 0x1a), Qt::transparent);
    Fill(p, Circle(centre, radius * 0.4), QColor(0xb0, 0xb0, 0xb0), Qt::transparent);
}

// The bars are 2 * arm long and 2 * half thick, so arm 6 and half 2 give 12 x 4.
void Cross(QPainter &p, QPointF centre, qreal arm, qreal half, const QColor &colour) {
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawRect(QRectF(centre.x() - half, centre.y() - arm, 2 * half, 2 * arm));
    p.drawRect(QRectF(centre.x() - arm, centre.y() - half, 2 * arm, 2 * half));
}

// Corners alternate between the outer and inner radius, 180 / points degrees apart. With five
// points that is ten corners at 36 degree steps, starting at -90 degrees, which is up because y
// grows downwards.
QPainterPath Star(QPointF centre, qreal outer, qreal inner, int points) {
    QPolygonF polygon;
    for (int i = 0; i < 2 * points; ++i) {
        const qreal angle = -M_PI / 2 + i * M_PI / points;
        const qreal r = (i % 2 == 0) ? outer : inner;
        polygon << QPointF(centre.x() + r * qCos(angle), centre.y() + r * qSin(angle));
    }
    QPainterPath path;
    path.addPolygon(polygon);
    path.closeSubpath();
    return path;
}

}  // namespace pict
