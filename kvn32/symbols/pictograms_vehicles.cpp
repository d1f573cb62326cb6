// Road vehicles (side view, facing right), aircraft (top view) and boats (side view).
#include <QPen>

#include "pictograms.h"

namespace pict {
namespace {

// Used only for the frame and fork lines of Motorcycle, whose tyre rings are drawn in kInk.
const QColor kTyreGrey(0x55, 0x55, 0x55);

// Saloon car body with two side windows; wheels at x 4.5 and 11.5.
void CarBody(QPainter &p, const QColor &body) {
    // Coordinates are units of the 16 x 16 block that DrawSymbol paints on. The outline runs
    // clockwise from the lower rear corner, and closeSubpath adds the straight underside at y 12.
    QPainterPath shell;
    shell.moveTo(1.5, 12);
    shell.lineTo(1.5, 9.5);
    shell.quadTo(1.5, 8.3, 3, 8.1);
    shell.lineTo(5, 5);
    shell.lineTo(11, 5);
    shell.lineTo(13.2, 8.1);
    shell.quadTo(14.5, 8.4, 14.5, 9.6);
    shell.lineTo(14.5, 12);
    shell.closeSubpath();
    Fill(p, shell, body);
    // The slanted window edges follow the shell: the front one drops 2 over 1.4 units, the
    // windscreen 3.1 over 2.2. Body colour shows between x 7.6 and 8.5 as the pillar, so moving a
    // roof corner means moving the matching window corner too.
    Fill(p, Poly({{5.7, 6}, {7.6, 6}, {7.6, 8}, {4.4, 8}}), kGlass, Qt::transparent);
    Fill(p, Poly({{8.5, 6}, {10.5, 6}, {11.9, 8}, {8.5, 8}}), kGlass, Qt::transparent);
    // Drawn last, because the centres at y 12.5 lie just below the shell's edge at y 12 and the
    // wheels have to cover it.
    Wheel(p, {4.5, 12.5});
    Wheel(p, {11.5, 12.5});
}

// DrawSymbol calls a table entry with the painter alone, so a body helper that also needs a colour
// can't be listed in kVehicles. Thin functions like this one fix the colour.
void Car(QPainter &p) {
    CarBody(p, kRed);
}

void OverlayCar(QPainter &p) {
    CarBody(p, QColor(0x7a, 0x3d, 0xb8));
}

void Police(QPainter &p) {
    CarBody(p, QColor(0x1b, 0x2a, 0x6b));
    // The two lamps meet at x 8 and end at y 4.5, half a unit above the roof at y 5.
    Fill(p, QRectF(5.5, 2.5, 2.5, 2), kRed, Qt::transparent);
    Fill(p, QRectF(8, 2.5, 2.5, 2), QColor(0x29, 0x79, 0xff), Qt::transparent);
    // CarBody has already painted the wheels, so this stripe, covering y 10 to 11, goes over
    // whatever they put there.
    Line(p, {1.5, 10.5}, {14.5, 10.5}, kWhite, 1);
}

void PickupTruck(QPainter &p, const QColor &body) {
    // The load bed and the cab share the edge at x 8.5; both polygons must move together or a gap
    // opens between them.
    Fill(p, Poly({{1.5, 7.5}, {8.5, 7.5}, {8.5, 12}, {1.5, 12}}), body);
    Fill(p, Poly({{8.5, 4}, {11.8, 4}, {14.5, 8}, {14.5, 12}, {8.5, 12}}), body);
    Fill(p, Poly({{9.6, 5}, {11.3, 5}, {13, 7.6}, {9.6, 7.6}}), kGlass, Qt::transparent);
    Wheel(p, {4.5, 12.5});
    Wheel(p, {11.5, 12.5});
}

void Truck(QPainter &p) {
    PickupTruck(p, QColor(0xe6, 0x7e, 0x10));
}

void OverlayTruck(QPainter &p) {
    PickupTruck(p, QColor(0x8d, 0x6e, 0x3f));
}

void Semi(QPainter &p) {
    Fill(p, QRectF(0.5, 3.5, 10, 8), QColor(0xe8, 0xe8, 0xe8));
    // The cab starts at x 11 and the trailer ends at 10.5, which leaves a strip of background that
    // separates the two.
    Fill(p, Poly({{11, 5.5}, {13.6, 5.5}, {15.5, 8.2}, {15.5, 11.5}, {11, 11.5}}), kRed);
    Fill(p, Poly({{12, 6.5}, {13.2, 6.5}, {14.5, 8.4}, {12, 8.4}}), kGlass, Qt::transparent);
    Wheel(p, {2.8, 12.8}, 1.9);
    Wheel(p, {7, 12.8}, 1.9);
    Wheel(p, {13, 12.8}, 1.9);
}

void VanBody(QPainter &p, const QColor &body) {
    Fill(p, Poly({{1.5, 4}, {10.8, 4}, {14.5, 8}, {14.5, 12}, {1.5, 12}}), body);
    Fill(p, QRectF(2.5, 5.5, 3, 2.5), kGlass, Qt::transparent);
    Fill(p, QRectF(6.5, 5.5, 3, 2.5), kGlass, Qt::transparent);
    Fill(p, Poly({{10.5, 5.5}, {11.2, 5.5}, {13.4, 8}, {10.5, 8}}), kGlass, Qt::transparent);
    Wheel(p, {4.5, 12.5});
    Wheel(p, {11.5, 12.5});
}

void Van(QPainter &p) {
    VanBody(p, kBlue);
}

void OverlayVan(QPainter &p) {
    VanBody(p, QColor(0x00, 0x83, 0x8f));
}

void Jeep(QPainter &p) {
    const QColor olive(0x5f, 0x73, 0x22);
    // The box reaches x 2.7 and the body starts at 2.5, so the body, painted afterwards, overlaps
    // it and the two look attached.
    Fill(p, RoundBox(QRectF(0.5, 6.5, 2.2, 4.5), 0.8), QColor(0x1a, 0x1a, 0x1a), Qt::transparent);
    Fill(p, Poly({{2.5, 6.5}, {9.5, 6.5}, {10.5, 8}, {15, 8}, {15, 11.5}, {2.5, 11.5}}), olive);
    Line(p, {9.5, 6.5}, {11, 3}, kInk, 1.2);
    Line(p, {4, 6.5}, {5, 3.5}, kInk, 1.2);
    Line(p, {5, 3.5}, {8, 3.5}, kInk, 1.2);
    Line(p, {8, 3.5}, {8, 6.5}, kInk, 1.2);
    Wheel(p, {5, 12.5}, 2.5);
    Wheel(p, {12, 12.5}, 2.5);
}

void Suv(QPainter &p) {
    const QColor maroon(0x80, 0x1e, 0x2e);
    QPainterPath shell;
    shell.moveTo(1.5, 12);
    // The upright rear edge and the roof at y 4.5 set this outline apart from CarBody, which
    // slopes at the back and has its roof at y 5.
    shell.lineTo(1.5, 4.5);
    shell.lineTo(10.5, 4.5);
    shell.lineTo(12.5, 7.5);
    shell.quadTo(14.5, 7.8, 14.5, 9);
    shell.lineTo(14.5, 12);
    shell.closeSubpath();
    Fill(p, shell, maroon);
    Fill(p, QRectF(2.5, 5.5, 3.5, 2.5), kGlass, Qt::transparent);
    Fill(p, Poly({{7, 5.5}, {10, 5.5}, {11.6, 8}, {7, 8}}), kGlass, Qt::transparent);
    Wheel(p, {4.5, 12.5}, 2.4);
    Wheel(p, {11.5, 12.5}, 2.4);
}

void Rv(QPainter &p) {
    const QColor cream(0xf3, 0xe4, 0xbd);
    Fill(p, Poly({{0.5, 3.5}, {13, 3.5}, {13, 6.5}, {13.5, 6.5}, {15.5, 9}, {15.5, 12}, {0.5, 12}}),
         cream);
    // The stripe comes before the windows because the cab window reaches down to y 9, past the
    // stripe's top at 8.5. It stops at x 15, just inside the sloping nose, which is at about 15.1
    // there.
    Fill(p, QRectF(1, 8.5, 14, 1.2), QColor(0x8d, 0x5a, 0x2b), Qt::transparent);
    Fill(p, QRectF(2.5, 5, 2.5, 2), kGlass, Qt::transparent);
    Fill(p, QRectF(6.5, 5, 2.5, 2), kGlass, Qt::transparent);
    Fill(p, Poly({{13, 7.3}, {13.3, 7.3}, {14.8, 9}, {13, 9}}), kGlass, Qt::transparent);
    Wheel(p, {4, 12.5});
    Wheel(p, {12, 12.5});
}

void Bus(QPainter &p) {
    Fill(p, RoundBox(QRectF(0.5, 3.5, 15, 8.5), 1.5), QColor(0xf2, 0xbe, 0x00));
    for (int i = 0; i < 5; ++i) {
        // Left edges fall at 1.6, 4.2, 6.8, 9.4 and 12. With a width of 1.9 in steps of 2.6, 0.7
        // of yellow stays between panes, and the last pane ends at 13.9, inside the box's right
        // side at 15.5.
        Fill(p, QRectF(1.6 + i * 2.6, 5, 1.9, 2.5), kGlass, Qt::transparent);
    }
    Line(p, {1, 9.5}, {15, 9.5}, kInk, 0.8);
    Wheel(p, {3.8, 12.5});
    Wheel(p, {12, 12.5});
}

void FireTruck(QPainter &p) {
    Fill(p, Poly({{0.5, 7}, {11, 7}, {11, 12}, {0.5, 12}}), kRed);
    Fill(p, Poly({{11, 5}, {13.5, 5}, {15.5, 8}, {15.5, 12}, {11, 12}}), kRed);
    Fill(p, Poly({{12, 6}, {13, 6}, {14.5, 8.2}, {12, 8.2}}), kGlass, Qt::transparent);
    const QColor ladder(0x9e, 0x9e, 0x9e);
    Line(p, {1, 3.5}, {10.5, 3.5}, ladder, 1);
    Line(p, {1, 5.5}, {10.5, 5.5}, ladder, 1);
    // Draws five rungs, at x 1.5, 3.7, 5.9, 8.1 and 10.3; the next value, 12.5, ends the loop.
    // Both are far enough from the limit of 11 that floating-point error in the sum can't change
    // the count, and the last rung stays within the rails, which end at 10.5.
    for (qreal x = 1.5; x < 11; x += 2.2) {
        Line(p, {x, 3.5}, {x, 5.5}, ladder, 0.9);
    }
    Wheel(p, {3.5, 12.5});
    Wheel(p, {12.5, 12.5});
}

void Ambulance(QPainter &p) {
    Fill(p, Poly({{0.5, 3.5}, {10.5, 3.5}, {10.5, 12}, {0.5, 12}}), kWhite);
    Fill(p, Poly({{10.5, 6}, {13.2, 6}, {15.5, 9}, {15.5, 12}, {10.5, 12}}), kWhite);
    Fill(p, Poly({{11.5, 7}, {12.8, 7}, {14.3, 9}, {11.5, 9}}), kGlass, Qt::transparent);
    Cross(p, {5.5, 7.5}, 3, 1, kRed);
    Line(p, {1, 10.5}, {15, 10.5}, kRed, 1);
    Wheel(p, {3.5, 12.5});
    Wheel(p, {12.5, 12.5});
}

void Motorcycle(QPainter &p) {
    Ring(p, {3.5, 12}, 2.4, kInk, 1.6);
    Ring(p, {12.5, 12}, 2.4, kInk, 1.6);
    Line(p, {3.5, 12}, {7, 9.5}, kTyreGrey, 1.2);
    Line(p, {12.5, 12}, {11, 6}, kTyreGrey, 1.2);
    Line(p, {10.2, 5.5}, {12.2, 5.5}, kInk, 1.2);
    Fill(p, RoundBox(QRectF(6, 9.2, 3.5, 2.8), 0.8), QColor(0x44, 0x44, 0x44), Qt::transparent);
    Fill(p, Poly({{4.5, 8.2}, {6, 7.2}, {10.5, 7.2}, {11.2, 8.8}, {6, 9.5}}), kRed);
    // The rider goes on last, over the machine: the arm ends at (10.5, 5.6), on the handlebar line
    // drawn above at y 5.5.
    Line(p, {7, 7}, {8, 3.8}, kBlue, 1.8);
    Line(p, {8.2, 4.2}, {10.5, 5.6}, kBlue, 1.2);
    Fill(p, Circle({8.7, 2.4}, 1.5), kInk, Qt::transparent);
}

void Bicycle(QPainter &p) {
    const QColor frame(0xc6, 0x28, 0x28);
    Ring(p, {4, 11.5}, 3, kInk, 1.2);
    Ring(p, {12, 11.5}, 3, kInk, 1.2);
    // The frame lines meet at shared points: (4, 11.5) and (12, 11.5) are also the wheel centres,
    // (7.5, 11.5) and (6.3, 7) each join three lines, and (11, 7) also carries the handlebar stem.
    // Moving a joint means changing it in each line that uses it.
    Line(p, {4, 11.5}, {7.5, 11.5}, frame, 1.3);
    Line(p, {7.5, 11.5}, {11, 7}, frame, 1.3);
    Line(p, {11, 7}, {6.3, 7}, frame, 1.3);
    Line(p, {6.3, 7}, {4, 11.5}, frame, 1.3);
    Line(p, {6.3, 7}, {7.5, 11.5}, frame, 1.3);
    Line(p, {11, 7}, {12, 11.5}, frame, 1.3);
    Line(p, {6, 7}, {5.6, 5.5}, kInk, 1);
    Line(p, {4.6, 5.3}, {6.8, 5.3}, kInk, 1.4);
    Line(p, {11, 7}, {10.6, 5}, kInk, 1);
    Line(p, {10.2, 5}, {12, 5}, kInk, 1.2);
}

// A jet airliner seen from above, nose up.
void JetShape(QPainter &p, const QColor &colour) {
    QPainterPath jet;
    // The path starts and ends at the nose and is symmetric about x 8: a point at x on the right
    // returns as 16 - x on the left, so 9.2 pairs with 6.8 and 15.5 with 0.5. Change points in
    // pairs to keep the wings even.
    jet.moveTo(8, 0.5);
    jet.quadTo(9.2, 1.2, 9.2, 3.5);
    jet.lineTo(9.2, 5.8);
    jet.lineTo(15.5, 9.5);
    jet.lineTo(15.5, 10.8);
    jet.lineTo(9.2, 9);
    jet.lineTo(9, 12.6);
    jet.lineTo(11.5, 14.5);
    jet.lineTo(11.5, 15.5);
    jet.lineTo(8, 14.6);
    jet.lineTo(4.5, 15.5);
    jet.lineTo(4.5, 14.5);
    jet.lineTo(7, 12.6);
    jet.lineTo(6.8, 9);
    jet.lineTo(0.5, 10.8);
    jet.lineTo(0.5, 9.5);
    jet.lineTo(6.8, 5.8);
    jet.lineTo(6.8, 3.5);
    jet.quadTo(6.8, 1.2, 8, 0.5);
    jet.closeSubpath();
    Fill(p, jet, colour, Qt::transparent);
}

void LargeAircraft(QPainter &p) {
    JetShape(p, QColor(0x1d, 0x3f, 0x8f));
}

void OverlayAircraft(QPainter &p) {
    JetShape(p, QColor(0x55, 0x5f, 0x6b));
}

// A light propeller aircraft from above: straight high wing, nose up.
void SmallAircraft(QPainter &p) {
    const QColor body(0xc6, 0x28, 0x28);
    // The three boxes are centred on x 8 and share one colour with no contrasting outline, so
    // their overlaps merge into a single silhouette.
    Fill(p, RoundBox(QRectF(6.8, 1.5, 2.4, 13), 1.2), body, Qt::transparent);
    Fill(p, RoundBox(QRectF(0.5, 5, 15, 2.8), 1.2), body, Qt::transparent);
    Fill(p, RoundBox(QRectF(4.5, 12.3, 7, 2.2), 1), body, Qt::transparent);
    Line(p, {5.5, 1}, {10.5, 1}, kInk, 1);
}

void Helicopter(QPainter &p) {
    const QColor body(0x2b, 0x5f, 0xa8);
    Line(p, {1, 3.5}, {13, 3.5}, kInk, 1.2);
    Line(p, {7, 3.5}, {7, 6}, kInk, 1.2);
    Line(p, {8, 8.6}, {14.5, 7.5}, body, 1.8);
    Line(p, {14.8, 5.5}, {14.8, 9.5}, kInk, 1.1);
    // Painted over the mast and the tail boom, whose inner ends at (7, 6) and (8, 8.6) lie within
    // the ellipse and are hidden by it.
    Fill(p, Ellipse(QRectF(2, 5.8, 8.5, 6.2)), body);
    Fill(p, Poly({{2.4, 8}, {5.5, 6.6}, {5.5, 9}}), kGlass, Qt::transparent);
    Line(p, {4, 12}, {4, 14}, kInk, 1);
    Line(p, {8.5, 12}, {8.5, 14}, kInk, 1);
    Line(p, {1.5, 14.5}, {11, 14.5}, kInk, 1.2);
}

void Ship(QPainter &p) {
    // Funnel, deckhouse and hull are stacked edge to edge: 3.5 + 3 gives the deckhouse top at 6.5,
    // and 6.5 + 3.5 gives the deck at 10.
    Fill(p, QRectF(7.5, 3.5, 2, 3), kRed, Qt::transparent);
    Fill(p, QRectF(4.5, 6.5, 8, 3.5), kWhite);
    Fill(p, QRectF(5.5, 7.5, 1.5, 1.3), kBlue, Qt::transparent);
    Fill(p, QRectF(8, 7.5, 1.5, 1.3), kBlue, Qt::transparent);
    Fill(p, QRectF(10.5, 7.5, 1.2, 1.3), kBlue, Qt::transparent);
    Fill(p, Poly({{0.5, 10}, {15.5, 10}, {13, 14}, {2.5, 14}}), QColor(0x1a, 0x23, 0x7e));
}

void OverlayShip(QPainter &p) {
    const QColor hull(0x45, 0x5a, 0x64);
    Line(p, {8, 0.5}, {8, 4}, kInk, 1);
    Fill(p, QRectF(4.5, 3.5, 7, 4.5), QColor(0xec, 0xef, 0xf1));
    Fill(p, Poly({{0.5, 8}, {15.5, 8}, {13, 13.5}, {3, 13.5}}), hull);
}

void Yacht(QPainter &p) {
    // The mast runs to y 12 to join the hull, since both sails stop at y 11.
    Line(p, {8, 1}, {8, 12}, kInk, 1);
    Fill(p, Poly({{7.5, 1.5}, {7.5, 11}, {1.5, 11}}), kWhite);
    Fill(p, Poly({{8.8, 3.5}, {8.8, 11}, {13.5, 11}}), QColor(0xe5, 0x39, 0x35));
    Fill(p, Poly({{1, 12}, {15, 12}, {12.5, 15}, {3.5, 15}}), QColor(0x1a, 0x23, 0x7e));
}

void Canoe(QPainter &p) {
    const QColor wood(0xc6, 0x6b, 0x1f);
    const QColor paddle(0x5d, 0x40, 0x37);
    // The shaft is drawn before the hull so that the hull hides its middle part. The blade comes
    // after the hull, because its top at y 12.5 overlaps the hull's bottom at 13.
    Line(p, {12.5, 2}, {7, 14.5}, paddle, 1.1);
    QPainterPath hull;
    hull.moveTo(0.5, 7.5);
    hull.quadTo(2.5, 9.5, 8, 9.5);
    hull.quadTo(13.5, 9.5, 15.5, 7.5);
    hull.quadTo(14, 13, 8, 13);
    hull.quadTo(2, 13, 0.5, 7.5);
    hull.closeSubpath();
    Fill(p, hull, wood, QColor(0x7f, 0x3f, 0x0c));
    Fill(p, Ellipse(QRectF(5.8, 12.5, 2.2, 3)), paddle, Qt::transparent);
}

void Train(QPainter &p) {
    const QColor engine(0x2e, 0x7d, 0x32);
    Fill(p, QRectF(1.5, 3.5, 5, 7), engine);
    Fill(p, QRectF(2.5, 4.5, 3, 2.5), kGlass, Qt::transparent);
    Fill(p, Poly({{6.5, 6.5}, {14.5, 6.5}, {15.5, 10.5}, {6.5, 10.5}}), engine);
    Fill(p, QRectF(11.5, 3.5, 2, 3), kInk, Qt::transparent);
    Wheel(p, {3.5, 12.5}, 2);
    Wheel(p, {8, 12.5}, 2);
    Wheel(p, {12.5, 12.5}, 2);
}

void Glider(QPainter &p) {
    const QColor body(0x37, 0x47, 0x4f);
    Fill(p, RoundBox(QRectF(7.2, 2, 1.6, 12), 0.8), body, Qt::transparent);
    // A wing only 1.1 deep, against 2.8 in SmallAircraft, is what tells the two apart at this
    // size.
    Fill(p, Poly({{0.5, 6.5}, {15.5, 6.5}, {15.5, 7.6}, {0.5, 7.6}}), body, Qt::transparent);
    Fill(p, RoundBox(QRectF(5.5, 13, 5, 1.4), 0.6), body, Qt::transparent);
}

void Shuttle(QPainter &p) {
    // The wings are one polygon passing under the fuselage, so the body has to be painted
    // afterwards to cover the middle.
    Fill(p, Poly({{8, 4}, {15, 12.5}, {15, 14.5}, {1, 14.5}, {1, 12.5}}), QColor(0x37, 0x47, 0x4f),
         Qt::transparent);
    QPainterPath body;
    body.moveTo(8, 0.5);
    body.quadTo(10, 2, 10, 5);
    body.lineTo(10, 15.5);
    body.lineTo(6, 15.5);
    body.lineTo(6, 5);
    body.quadTo(6, 2, 8, 0.5);
    body.closeSubpath();
    Fill(p, body, QColor(0xf5, 0xf5, 0xf5), kInk);
    Fill(p, Poly({{6.8, 3}, {9.2, 3}, {9.4, 4.5}, {6.6, 4.5}}), kInk, Qt::transparent);
}

void Rocket(QPainter &p) {
    QPainterPath body;
    body.moveTo(8, 0.5);
    body.quadTo(11, 3, 10.5, 12.5);
    body.lineTo(5.5, 12.5);
    body.quadTo(5, 3, 8, 0.5);
    body.closeSubpath();
    // The fins' upper inner corners, at x 5.8 and 10.2, lie inside the body's curve; drawing the
    // body after them hides the joint.
    Fill(p, Poly({{5.8, 8}, {2.5, 13.5}, {5.5, 12.5}}), kRed, Qt::transparent);
    Fill(p, Poly({{10.2, 8}, {13.5, 13.5}, {10.5, 12.5}}), kRed, Qt::transparent);
    Fill(p, body, QColor(0xee, 0xee, 0xee));
    Fill(p, Poly({{6.5, 13}, {9.5, 13}, {8, 15.8}}), QColor(0xff, 0x8f, 0x00), Qt::transparent);
}

void Snowmobile(QPainter &p) {
    Line(p, {1, 14}, {15, 14}, kInk, 1.2);
    Line(p, {15, 14}, {15.3, 12.5}, kInk, 1.2);
    Fill(p, Poly({{1.5, 9}, {11, 8}, {15, 11}, {15, 12.5}, {1.5, 12.5}}), QColor(0xf5, 0x7c, 0x00));
    Fill(p, Poly({{10, 8.2}, {12, 5}, {12.8, 8.8}}), kGlass, Qt::transparent);
    Fill(p, Circle({6, 3}, 1.5), kInk, Qt::transparent);
    Line(p, {6, 5}, {5.5, 8.5}, kBlue, 1.8);
}

void Tractor(QPainter &p) {
    const QColor green(0x38, 0x8e, 0x3c);
    Fill(p, Poly({{3, 6.5}, {15, 8}, {15, 12}, {3, 12}}), green);
    // The cab has a transparent fill and an ink outline, so it reads as an open frame with the
    // background showing through.
    Fill(p, QRectF(3.5, 1.5, 5, 5.5), Qt::transparent, kInk, 1.2);
    Line(p, {12.5, 8}, {12.5, 5}, kInk, 1.2);
    Wheel(p, {5, 11.5}, 3.8);
    Wheel(p, {13, 13.3}, 2.2);
}

void Crash(QPainter &p) {
    p.save();
    // QPainter applies the latest transform to a point first: the block centre moves to the
    // origin, the turn is made, then it moves back. The aircraft thus pivots about (8, 8), and a
    // nose point at (8, 1.5) lands near (12.2, 3).
    p.translate(8, 8);
    p.rotate(40);
    p.translate(-8, -8);
    const QColor body(0x61, 0x61, 0x61);
    Fill(p, RoundBox(QRectF(6.9, 1.5, 2.2, 13), 1.1), body, Qt::transparent);
    Fill(p, RoundBox(QRectF(1, 5, 14, 2.6), 1.2), body, Qt::transparent);
    Fill(p, RoundBox(QRectF(4.8, 12.2, 6.4, 2), 1), body, Qt::transparent);
    // Needed before the star, whose centre would otherwise be turned along with the aircraft.
    p.restore();
    Fill(p, Star({11.5, 11.5}, 4.2, 2, 7), QColor(0xff, 0x6f, 0x00), kRed, 0.8);
}

void Lifebuoy(QPainter &p) {
    Ring(p, {8, 8}, 5.5, kWhite, 3.6);
    // The flat cap matters: QPen's default square cap would lengthen each arc by 1.8 at both ends,
    // about 19 degrees at radius 5.5, and nearly close the white gaps.
    p.setPen(QPen(kRed, 3.6, Qt::SolidLine, Qt::FlatCap));
    for (int quadrant = 0; quadrant < 4; ++quadrant) {
        // drawArc takes sixteenths of a degree, counter-clockwise from three o'clock. Red runs
        // from 20 to 70, 110 to 160 and so on, leaving 40 degrees of white between arcs.
        p.drawArc(QRectF(2.5, 2.5, 11, 11), 16 * (90 * quadrant + 20), 16 * 50);
    }
    // The rims sit on the edges of the 3.6 wide band: 5.5 + 1.8 = 7.3 and 5.5 - 1.8 = 3.7. They
    // follow the arcs so that the red doesn't cover them.
    Ring(p, {8, 8}, 7.3, kInk, 0.8);
    Ring(p, {8, 8}, 3.7, kInk, 0.8);
}

void Buoy(QPainter &p) {
    Line(p, {8, 2.5}, {8, 6}, kInk, 1);
    Fill(p, Circle({8, 2}, 1.4), QColor(0xff, 0xd5, 0x4f), Qt::transparent);
    Fill(p, Poly({{5, 6}, {11, 6}, {13, 12}, {3, 12}}), kRed);
    // The wave crests at x 3, 8 and 13 touch the float's base at y 12, the outer two at its
    // corners.
    Fill(p,
         Poly({{0.5, 13},
               {3, 12},
               {5.5, 13.5},
               {8, 12},
               {10.5, 13.5},
               {13, 12},
               {15.5, 13},
               {15.5, 15.5},
               {0.5, 15.5}}),
         QColor(0x42, 0xa5, 0xf5), Qt::transparent);
}

// FindPictogram returns the first match and searches this group first, so a pair listed here hides
// a later duplicate, in this list or in another group. A code can mean different vehicles in the
// two tables: 'k' is Truck under '/' but Suv under '\\'.
const std::vector<Pictogram> kVehicles = {
    {'/', '>', Car},
    {'\\', '>', OverlayCar},
    {'/', 'P', Police},
    {'/', 'k', Truck},
    {'\\', 'u', OverlayTruck},
    {'/', 'u', Semi},
    {'/', 'v', Van},
    {'\\', 'v', OverlayVan},
    {'/', 'j', Jeep},
    {'\\', 'k', Suv},
    {'/', 'R', Rv},
    {'/', 'U', Bus},
    {'/', 'f', FireTruck},
    {'/', 'a', Ambulance},
    {'/', '<', Motorcycle},
    {'/', 'b', Bicycle},
    {'/', '^', LargeAircraft},
    {'\\', '^', OverlayAircraft},
    {'/', '\'', SmallAircraft},
    {'/', 'X', Helicopter},
    {'/', 's', Ship},
    {'\\', 's', OverlayShip},
    {'/', 'Y', Yacht},
    {'/', 'C', Canoe},
    {'/', '=', Train},
    {'/', 'g', Glider},
    {'/', 'S', Shuttle},
    {'\\', 'O', Rocket},
    {'/', '*', Snowmobile},
    {'/', 'F', Tractor},
    {'\\', '\'', Crash},
    {'\\', 'C', Lifebuoy},
    {'\\', 'N', Buoy},
};

}  // namespace

// The reference stays valid until static destruction, so FindPictogram can hand out pointers to
// the entries. Call it only after this file's static initialisation, when the vector has been
// built.
const std::vector<Pictogram> &VehiclePictograms() {
    return kVehicles;
}

}  // namespace pict
