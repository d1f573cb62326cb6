// Weather, fire, people, animals and the balloon.
#include <QPen>

#include "pictograms.h"

namespace pict {
namespace {

const QColor kWxBlue(0x15, 0x65, 0xc0);
const QColor kCloud(0xe3, 0xe8, 0xeb);
const QColor kCloudEdge(0x5b, 0x73, 0x80);
const QColor kSun(0xff, 0xc1, 0x07);

void WeatherStation(QPainter &p) {
    // Radius 7.3 about (8, 8) reaches from 0.7 to 15.3, so the disc stays inside the 16-pixel
    // block.
    Fill(p, Circle({8, 8}, 7.3), kWxBlue, Qt::transparent);
    Text(p, QRectF(0, 0, 16, 16), QStringLiteral("W"), kWhite, 10);
}

// The overlaid weather site keeps its centre free for the overlay character.
void OverlayWeatherSite(QPainter &p) {
    Fill(p, Circle({8, 8}, 7.3), QColor(0x2e, 0x9d, 0x4a), Qt::transparent);
    // Covers the middle of the green disc, leaving a green ring 2.7 pixels thick around a white
    // field 9.2 across.
    Fill(p, Circle({8, 8}, 4.6), kWhite, Qt::transparent);
}

void NwsSite(QPainter &p) {
    Fill(p, RoundBox(QRectF(0.5, 2.5, 15, 11), 1.5), kWxBlue, Qt::transparent);
    // The text box is larger than the plate but has the same centre, (8, 8), so the letters sit in
    // the middle of the plate.
    Text(p, QRectF(0, 2, 16, 12), QStringLiteral("NWS"), kWhite, 6);
}

// Draws the cloud shared by the weather pictograms, moved vertically by dy. Without its edge the
// shape runs from y = 2 + dy to 11 + dy, and callers pick dy to make room for what hangs below:
// Rain passes -1, which puts the base at y = 10.
void CloudShape(QPainter &p, qreal dy) {
    QPainterPath cloud;
    // The lobes overlap. Under the default odd-even rule the doubly covered areas would become
    // holes.
    cloud.setFillRule(Qt::WindingFill);
    cloud.addEllipse(QRectF(1, 5 + dy, 7, 6));
    cloud.addEllipse(QRectF(4.5, 2 + dy, 7.5, 7.5));
    cloud.addEllipse(QRectF(8.5, 4.5 + dy, 6.5, 6.5));
    cloud.addRoundedRect(QRectF(2.5, 7 + dy, 11, 4), 2, 2);
    // simplified() merges the lobes into one outline; otherwise the edge colour would also be
    // stroked along the arcs inside the cloud.
    Fill(p, cloud.simplified(), kCloud, kCloudEdge);
}

void Cloudy(QPainter &p) {
    // An offset of 1.5 puts the cloud between y = 3.5 and 12.5, centred on the middle of the
    // block.
    CloudShape(p, 1.5);
}

void Sunny(QPainter &p) {
    p.setPen(QPen(kSun, 1.3, Qt::SolidLine, Qt::RoundCap));
    for (int i = 0; i < 8; ++i) {
        // Saving and restoring for each ray makes every turn start from the unturned block.
        // Without it the translations and rotations would add up and the rays would leave the
        // block.
        p.save();
        p.translate(8, 8);
        p.rotate(45 * i);
        // The ray points up before rotation, so i = 2 turns it 90 degrees to the right. With its
        // round cap it starts 4.55 from the centre, just outside the disc, whose edge ends at 4.5.
        p.drawLine(QPointF(0, -5.2), QPointF(0, -7.2));
        p.restore();
    }
    Fill(p, Circle({8, 8}, 4), kSun, QColor(0xf5, 0x7f, 0x17));
}

void Rain(QPainter &p) {
    CloudShape(p, -1);
    for (int i = 0; i < 3; ++i) {
        // The streaks start at x = 4.5, 7.7 and 10.9, and each runs one pixel to the left on its
        // way down.
        Line(p, {4.5 + 3.2 * i, 11.5}, {3.5 + 3.2 * i, 14.5}, QColor(0x1e, 0x88, 0xe5), 1.2);
    }
}

void Thunderstorm(QPainter &p) {
    CloudShape(p, -1.5);
    // Starts at y = 8.5, above the cloud base at 9.5, and is drawn after the cloud so that the
    // bolt seems to come out of it.
    Fill(p, Poly({{8.5, 8.5}, {6, 12.5}, {8, 12.5}, {6.8, 15.5}, {10.5, 11}, {8.5, 11}, {10, 8.5}}),
         kSun, QColor(0xf5, 0x7f, 0x17), 0.7);
}

// Stacks six rounded bars that narrow downwards. Bars are 1.8 high at a pitch of 2.4, leaving gaps
// of 0.6, and the last one ends at y = 14.8.
void Funnel(QPainter &p, const QColor &colour) {
    const qreal widths[] = {14, 11, 8, 5.5, 3.5, 2};
    // The bound must match the number of entries in widths.
    for (int i = 0; i < 6; ++i) {
        const qreal w = widths[i];
        // Centres the bar on x = 8, then pushes odd bars 0.8 to the right for a twisted look: bar
        // 0 starts at x = 1, bar 1 at 8 - 5.5 + 0.8 = 3.3.
        const qreal x = 8 - w / 2 + (i % 2 == 0 ? 0 : 0.8);
        Fill(p, RoundBox(QRectF(x, 1 + i * 2.4, w, 1.8), 0.9), colour, Qt::transparent);
    }
}

void Tornado(QPainter &p) {
    Funnel(p, QColor(0x54, 0x6e, 0x7a));
}

void FunnelCloud(QPainter &p) {
    // An offset of -2.5 brings the cloud base to y = 8.5, exactly where the funnel below begins.
    CloudShape(p, -2.5);
    Fill(p, Poly({{6.5, 8.5}, {10.5, 8.5}, {8.6, 15}, {8, 15}}), QColor(0x54, 0x6e, 0x7a),
         Qt::transparent);
}

void Hurricane(QPainter &p) {
    const QColor red(0xc6, 0x28, 0x28);
    QPainterPath arms;
    arms.moveTo(8, 4.5);
    arms.quadTo(9, 0.5, 14, 0.8);
    arms.quadTo(10.5, 2, 10.5, 5.5);
    arms.closeSubpath();
    // The second arm is the first turned half a circle about (8, 8): a point (x, y) becomes (16 -
    // x, 16 - y), as (14, 0.8) becomes (2, 15.2). Change both arms together.
    arms.moveTo(8, 11.5);
    arms.quadTo(7, 15.5, 2, 15.2);
    arms.quadTo(5.5, 14, 5.5, 10.5);
    arms.closeSubpath();
    Fill(p, arms, red, Qt::transparent);
    // Covers radii 2.5 to 4.7, which hides the roots of the arms and leaves the eye open.
    Ring(p, {8, 8}, 3.6, red, 2.2);
}

void Flood(QPainter &p) {
    const QColor water(0x1e, 0x88, 0xe5);
    for (int i = 0; i < 3; ++i) {
        QPainterPath wave;
        const qreal y = 4 + i * 4;
        wave.moveTo(0.5, y);
        wave.cubicTo(3, y - 2.5, 5, y + 2.5, 8, y);
        wave.cubicTo(11, y - 2.5, 13, y + 2.5, 15.5, y);
        // The wave is an open path, and filling one closes it with a straight line. The
        // transparent fill keeps the humps from being painted solid.
        Fill(p, wave, Qt::transparent, water, 1.6);
    }
}

void WaterStation(QPainter &p) {
    QPainterPath drop;
    drop.moveTo(8, 0.8);
    drop.cubicTo(10, 5, 13, 7.5, 13, 10.2);
    // From here the outline mirrors itself about x = 8, so a change to the right side needs the
    // same change on the left.
    drop.cubicTo(13, 13.3, 10.7, 15.2, 8, 15.2);
    drop.cubicTo(5.3, 15.2, 3, 13.3, 3, 10.2);
    drop.cubicTo(3, 7.5, 6, 5, 8, 0.8);
    drop.closeSubpath();
    Fill(p, drop, QColor(0x29, 0x8f, 0xe8), QColor(0x0d, 0x47, 0xa1));
    Fill(p, Ellipse(QRectF(5, 9, 2, 3.5)), QColor(0xbb, 0xde, 0xfb), Qt::transparent);
}

void Fire(QPainter &p) {
    QPainterPath outer;
    outer.moveTo(8, 0.5);
    outer.cubicTo(9, 4, 14, 6, 13.5, 10.5);
    outer.cubicTo(13.2, 13.5, 11, 15.5, 8, 15.5);
    outer.cubicTo(5, 15.5, 2.8, 13.5, 2.5, 10.5);
    outer.cubicTo(2.3, 7.5, 4.5, 6.5, 5, 3.5);
    outer.cubicTo(6.5, 5, 6.5, 6.5, 6.8, 7.5);
    outer.cubicTo(7.8, 5.5, 8.5, 3, 8, 0.5);
    outer.closeSubpath();
    Fill(p, outer, QColor(0xe6, 0x4a, 0x19), Qt::transparent);
    QPainterPath inner;
    inner.moveTo(8, 7.5);
    inner.cubicTo(9, 10, 11, 11, 10.6, 13);
    inner.cubicTo(10.3, 14.4, 9.2, 15, 8, 15);
    inner.cubicTo(6.8, 15, 5.6, 14.4, 5.4, 13);
    inner.cubicTo(5.2, 11, 7.5, 10, 8, 7.5);
    inner.closeSubpath();
    // Painted after the outer flame, which would otherwise hide it.
    Fill(p, inner, kSun, Qt::transparent);
}

void Person(QPainter &p) {
    const QColor body(0x1a, 0x23, 0x7e);
    Fill(p, Circle({8.8, 2.3}, 1.9), body, Qt::transparent);
    // The trunk ends at the hip, (7, 9.5), where both legs begin. Limbs are pairs of strokes
    // sharing an elbow or knee point, so moving a joint means editing every line that uses it; the
    // round caps close the bends.
    Line(p, {8.3, 5}, {7, 9.5}, body, 2.4);
    Line(p, {8.2, 5.5}, {11, 7.8}, body, 1.5);
    Line(p, {11, 7.8}, {12.5, 6.3}, body, 1.5);
    Line(p, {8, 5.5}, {5.8, 7.5}, body, 1.5);
    Line(p, {5.8, 7.5}, {4, 6.8}, body, 1.5);
    Line(p, {7, 9.5}, {10, 12}, body, 1.7);
    Line(p, {10, 12}, {10.2, 15}, body, 1.7);
    Line(p, {7, 9.5}, {5.5, 12.5}, body, 1.7);
    Line(p, {5.5, 12.5}, {2.8, 13.5}, body, 1.7);
}

void Dog(QPainter &p) {
    const QColor fur(0x8d, 0x5a, 0x2b);
    // The brown parts overlap and have no edge, so they merge into one silhouette. The ear and eye
    // follow in darker colours to stay visible on the head.
    Fill(p, RoundBox(QRectF(3, 6.5, 8.5, 4), 1.8), fur, Qt::transparent);
    Fill(p, Ellipse(QRectF(10, 3.2, 4.5, 4)), fur, Qt::transparent);
    Fill(p, Poly({{13.5, 4.8}, {15.7, 5.6}, {15.5, 6.8}, {13.2, 6.8}}), fur, Qt::transparent);
    Fill(p, Poly({{10.6, 3.6}, {11.6, 3.2}, {11, 6.5}, {10, 6}}), QColor(0x5d, 0x40, 0x37),
         Qt::transparent);
    Fill(p, Circle({12.8, 4.5}, 0.5), kInk, Qt::transparent);
    Line(p, {3.5, 7.5}, {1, 4.5}, fur, 1.3);
    Line(p, {4.3, 10}, {4, 14.5}, fur, 1.5);
    Line(p, {6, 10}, {6.3, 14.5}, fur, 1.5);
    Line(p, {9.5, 10}, {9.3, 14.5}, fur, 1.5);
    Line(p, {11, 9.8}, {11.5, 14.5}, fur, 1.5);
}

void Horse(QPainter &p) {
    const QColor coat(0x6d, 0x4c, 0x41);
    Fill(p, RoundBox(QRectF(2.5, 6, 9, 4.5), 2), coat, Qt::transparent);
    Fill(p, Poly({{9.5, 7}, {11.5, 2.5}, {13, 2}, {15.5, 4.5}, {14.8, 5.5}, {12.6, 5}, {12, 8}}),
         coat, Qt::transparent);
    Line(p, {2.8, 7}, {0.8, 11}, coat, 1.3);
    // The legs start above the belly line at y = 10.5, so no gap shows between them and the body.
    Line(p, {3.8, 10}, {3.2, 15}, coat, 1.4);
    Line(p, {5.5, 10}, {5.8, 15}, coat, 1.4);
    Line(p, {9.5, 10}, {9.2, 15}, coat, 1.4);
    Line(p, {11, 9.5}, {11.6, 15}, coat, 1.4);
}

void Balloon(QPainter &p) {
    // The ropes come first: the envelope then covers their upper ends and the basket their lower
    // ones.
    Line(p, {4.4, 9.5}, {6.7, 13}, kInk, 0.8);
    Line(p, {11.6, 9.5}, {9.3, 13}, kInk, 0.8);
    QPainterPath envelope;
    envelope.moveTo(8, 11.5);
    envelope.cubicTo(4, 9.5, 2.5, 7.5, 2.5, 5.8);
    envelope.cubicTo(2.5, 2.5, 5, 0.5, 8, 0.5);
    envelope.cubicTo(11, 0.5, 13.5, 2.5, 13.5, 5.8);
    envelope.cubicTo(13.5, 7.5, 12, 9.5, 8, 11.5);
    envelope.closeSubpath();
    Fill(p, envelope, kRed, QColor(0x8e, 0x1b, 0x1b));
    Fill(p, Ellipse(QRectF(4.7, 2.5, 2, 3.5)), QColor(0xff, 0xab, 0x91), Qt::transparent);
    Fill(p, QRectF(6.5, 12.8, 3, 2.7), QColor(0x8d, 0x6e, 0x63), Qt::transparent);
}

void Park(QPainter &p) {
    Fill(p, QRectF(7, 10, 2, 5.5), QColor(0x6d, 0x4c, 0x41), Qt::transparent);
    // The crown overlaps the top pixel of the trunk, from y = 10 to 11, and must be drawn after
    // it.
    Fill(p, Poly({{8, 0.5}, {13.5, 7}, {11, 7}, {14.5, 11}, {1.5, 11}, {5, 7}, {2.5, 7}}),
         QColor(0x2e, 0x7d, 0x32), Qt::transparent);
}

void Quake(QPainter &p) {
    const QColor line(0x79, 0x55, 0x48);
    QPainterPath trace;
    trace.moveTo(0.5, 8);
    trace.lineTo(3, 8);
    trace.lineTo(4.5, 4);
    trace.lineTo(6.5, 13);
    trace.lineTo(8.5, 1.5);
    trace.lineTo(10.5, 14);
    trace.lineTo(12, 6);
    trace.lineTo(13.2, 8);
    trace.lineTo(15.5, 8);
    // An open trace: with a visible fill the areas between the peaks would be painted too.
    Fill(p, trace, Qt::transparent, line, 1.3);
}

void Advisory(QPainter &p) {
    Line(p, {3.5, 1}, {3.5, 15.5}, kInk, 1.2);
    Fill(p, Poly({{4, 1.5}, {14.5, 1.5}, {14.5, 8}, {4, 8}}), kRed, Qt::transparent);
}

void Smoke(QPainter &p) {
    const QColor smoke(0x78, 0x78, 0x78);
    Fill(p, Circle({6, 12.5}, 3), smoke, Qt::transparent);
    Fill(p, Circle({9, 8}, 2.6), smoke, Qt::transparent);
    // The upper puffs get paler with height: the grey value of 120 rises to about 156 here and 180
    // in the next puff.
    Fill(p, Circle({7, 4}, 2.2), smoke.lighter(130), Qt::transparent);
    Fill(p, Circle({10, 1.8}, 1.5), smoke.lighter(150), Qt::transparent);
}

void Haze(QPainter &p) {
    const QColor haze(0x8d, 0x6e, 0x63);
    for (int i = 0; i < 4; ++i) {
        const qreal y = 3 + 3.4 * i;
        // Odd rows move 3 pixels to the right to stagger the gaps. The second dash still ends at
        // 14.5, so it shrinks from 4 pixels to 1 in those rows.
        const qreal shift = (i % 2) * 3;
        Line(p, {1.5 + shift, y}, {8 + shift, y}, haze, 1.5);
        Line(p, {10.5 + shift, y}, {14.5, y}, haze, 1.5);
    }
}

void RainShower(QPainter &p) {
    p.setPen(QPen(kSun, 1.2, Qt::SolidLine, Qt::RoundCap));
    for (int i = 0; i < 4; ++i) {
        p.save();
        p.translate(5, 4.5);
        // Gives the angles -90, -45, 0 and 45 degrees, so rays appear from the left over the top
        // to the upper right. The cloud takes the space below.
        p.rotate(-90 + 45 * i);
        p.drawLine(QPointF(0, -3.4), QPointF(0, -4.6));
        p.restore();
    }
    Fill(p, Circle({5, 4.5}, 2.5), kSun, Qt::transparent);
    // Must follow the sun, so that the cloud hides its lower part.
    CloudShape(p, 0);
    Line(p, {6, 12}, {5, 15}, QColor(0x1e, 0x88, 0xe5), 1.2);
    Line(p, {10, 12}, {9, 15}, QColor(0x1e, 0x88, 0xe5), 1.2);
}

void WallCloud(QPainter &p) {
    const QColor dark(0x54, 0x6e, 0x7a);
    Fill(p, RoundBox(QRectF(0.5, 2, 15, 5), 2.5), dark, Qt::transparent);
    // Overlaps the upper cloud by one pixel, from y = 6 to 7, so that the lowered part hangs on
    // without a gap.
    Fill(p, QRectF(4.5, 6, 7, 5), dark.darker(130), Qt::transparent);
    Line(p, {1, 14}, {15, 14}, QColor(0x79, 0x55, 0x48), 1.4);
}

void Sleet(QPainter &p) {
    CloudShape(p, -1);
    const QColor ice(0x1e, 0x88, 0xe5);
    Fill(p, Circle({4.5, 13}, 1.1), ice, Qt::transparent);
    Fill(p, Circle({8, 14.5}, 1.1), ice, Qt::transparent);
    Fill(p, Circle({11.5, 13}, 1.1), ice, Qt::transparent);
}

void GaleFlags(QPainter &p) {
    Line(p, {2.5, 1}, {2.5, 15.5}, kInk, 1.2);
    Fill(p, Poly({{3, 1.5}, {14.5, 4}, {3, 6.5}}), kRed, Qt::transparent);
    // The same pennant as above, moved down by 6.
    Fill(p, Poly({{3, 7.5}, {14.5, 10}, {3, 12.5}}), kRed, Qt::transparent);
}

// Binds a symbol, given by its table character and code character, to its draw function. The same
// code may stand in both tables with different pictures: '/' with 'w' is WaterStation, while a
// backslash with 'w' is Flood. The draw functions are local to this file, so one without a row
// here cannot be reached from outside.
const std::vector<Pictogram> kNature = {
    {'/', '_', WeatherStation},
    {'\\', '_', OverlayWeatherSite},
    {'/', 'W', NwsSite},
    {'\\', '(', Cloudy},
    {'\\', 'U', Sunny},
    {'\\', '`', Rain},
    {'\\', 'T', Thunderstorm},
    {'\\', 't', Tornado},
    {'\\', 'f', FunnelCloud},
    {'\\', '@', Hurricane},
    {'\\', 'w', Flood},
    {'/', 'w', WaterStation},
    {'/', ':', Fire},
    {'/', '[', Person},
    {'/', 'p', Dog},
    {'/', 'e', Horse},
    {'/', 'O', Balloon},
    {'\\', ';', Park},
    {'\\', 'Q', Quake},
    {'\\', '<', Advisory},
    {'\\', 'E', Smoke},
    {'\\', 'H', Haze},
    {'\\', 'I', RainShower},
    {'\\', '[', WallCloud},
    {'\\', 'e', Sleet},
    {'\\', 'g', GaleFlags},
};

}  // namespace

// Returns a reference to the table itself, without a copy. The table is filled during static
// initialisation, so static initialisers in other files must not rely on it.
const std::vector<Pictogram> &NaturePictograms() {
    return kNature;
}

}  // namespace pict
