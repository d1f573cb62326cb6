// Buildings, radio stations, services and map marks.
#include <QPen>

#include "pictograms.h"

namespace pict {
namespace {

const QColor kRoof(0xb7, 0x3a, 0x2a);
const QColor kWall(0xf6, 0xee, 0xdc);
const QColor kDoor(0x79, 0x4f, 0x2b);
const QColor kStarGreen(0x1b, 0x9e, 0x3e);

// Draws the house shared by both house symbols; the caller chooses just the roof colour.
void HouseShape(QPainter &p, const QColor &roof) {
    Fill(p, QRectF(3.5, 7.5, 9, 7), kWall);
    // The eaves at y = 8.2 lie below the wall top at 7.5, so the roof has to be drawn after the
    // wall to hide its upper edge.
    Fill(p, Poly({{0.8, 8.2}, {8, 1.5}, {15.2, 8.2}}), roof);
    Fill(p, QRectF(7, 10, 2, 4.5), kDoor, Qt::transparent);
    Fill(p, QRectF(4.5, 9.5, 1.8, 1.8), kGlass, Qt::transparent);
    Fill(p, QRectF(9.8, 9.5, 1.8, 1.8), kGlass, Qt::transparent);
}

void House(QPainter &p) {
    HouseShape(p, kRoof);
}

// The alternate house carries its overlay (H for HF, O for operator present) on the wall,
// so the mast on the roof is what tells it apart.
void OverlayHouse(QPainter &p) {
    // The mast is drawn before the house so that the roof covers its foot: at x = 12.5 the slope
    // lies at about y = 5.7, and the mast ends at 5.5 plus its round cap.
    Line(p, {12.5, 5.5}, {12.5, 0.5}, kInk, 1);
    Line(p, {10.5, 1.5}, {14.5, 1.5}, kInk, 1);
    HouseShape(p, QColor(0x2e, 0x6b, 0x3a));
}

void Digipeater(QPainter &p) {
    // The centre sits at 8.6 instead of 8 because a five-pointed star reaches less far down than
    // up. Its top is at 8.6 - 7.8 = 0.8 and its feet are at about 8.6 + 6.3 = 14.9, which balances
    // it in the block.
    Fill(p, Star({8, 8.6}, 7.8, 3.6), kStarGreen, QColor(0x0d, 0x5c, 0x22));
    Fill(p, Circle({8, 8.6}, 2.2), kWhite, Qt::transparent);
}

void OverlayDigipeater(QPainter &p) {
    // Slightly fuller than Digipeater's star, with an inner radius of 3.8 against 3.6, and without
    // the white disc in the middle.
    Fill(p, Star({8, 8.6}, 7.8, 3.8), QColor(0x4c, 0xaf, 0x50), kInk);
}

// Corners lie 7.4 from the centre of the block, leaving 0.6 free at each side.
QPainterPath Diamond() {
    return Poly({{8, 0.6}, {15.4, 8}, {8, 15.4}, {0.6, 8}});
}

void HfGateway(QPainter &p) {
    Fill(p, Diamond(), QColor(0x4a, 0x14, 0x8c), Qt::transparent);
    // Text treats 6 as the upper limit of the size and shrinks the letters if they exceed the box.
    Text(p, QRectF(0, 0, 16, 16), QStringLiteral("HF"), kWhite, 6);
}

void Gateway(QPainter &p) {
    Fill(p, Diamond(), kInk, Qt::transparent);
    // A smaller diamond with corners 4 from the centre turns the black one into a frame.
    Fill(p, Poly({{8, 4}, {12, 8}, {8, 12}, {4, 8}}), kWhite, Qt::transparent);
}

void Node(QPainter &p) {
    // Discs are stacked from largest to smallest. The radii 7.3, 5 and 3 leave a black ring 2.3
    // thick, a white ring 2 thick and a black dot; another order would hide the smaller discs.
    Fill(p, Circle({8, 8}, 7.3), kInk, Qt::transparent);
    Fill(p, Circle({8, 8}, 5), kWhite, Qt::transparent);
    Fill(p, Circle({8, 8}, 3), kInk, Qt::transparent);
}

void Phone(QPainter &p) {
    Fill(p, Poly({{4, 8.5}, {12, 8.5}, {14.5, 14.5}, {1.5, 14.5}}), kInk, Qt::transparent);
    Fill(p, Circle({8, 11.5}, 1.8), kWhite, Qt::transparent);
    QPainterPath handset;
    // The outline runs over the top of the handset from left to right and returns along its
    // underside. Both halves mirror each other about x = 8.
    handset.moveTo(1, 6.5);
    handset.quadTo(1, 2, 8, 2);
    handset.quadTo(15, 2, 15, 6.5);
    handset.lineTo(11.5, 6.5);
    handset.lineTo(11, 4.8);
    handset.quadTo(8, 4.2, 5, 4.8);
    handset.lineTo(4.5, 6.5);
    handset.closeSubpath();
    Fill(p, handset, kInk, Qt::transparent);
}

void Hospital(QPainter &p) {
    Fill(p, RoundBox(QRectF(0.5, 0.5, 15, 15), 2), kBlue, Qt::transparent);
    Text(p, QRectF(0, 0, 16, 16), QStringLiteral("H"), kWhite, 13);
}

void School(QPainter &p) {
    Fill(p, QRectF(1.5, 8.5, 13, 6), QColor(0xc6, 0x50, 0x2d));
    Fill(p, Poly({{5, 8.5}, {8, 5}, {11, 8.5}}), QColor(0x5d, 0x40, 0x37));
    Line(p, {8, 5}, {8, 0.8}, kInk, 1);
    // The flag starts at x = 8.5, the right side of the one-pixel pole centred on 8.
    Fill(p, Poly({{8.5, 0.8}, {12, 1.9}, {8.5, 3}}), kBlue, Qt::transparent);
    Fill(p, QRectF(7, 11, 2, 3.5), kDoor, Qt::transparent);
    Fill(p, QRectF(3, 10, 2, 2), kGlass, Qt::transparent);
    Fill(p, QRectF(11, 10, 2, 2), kGlass, Qt::transparent);
}

void Tent(QPainter &p) {
    Fill(p, Poly({{8, 1.5}, {15.3, 14.5}, {0.7, 14.5}}), QColor(0xef, 0x8a, 0x17));
    Fill(p, Poly({{8, 6}, {10.8, 14.5}, {5.2, 14.5}}), QColor(0x5d, 0x40, 0x37), Qt::transparent);
    Line(p, {8, 1.5}, {8, 0.5}, kInk, 1);
}

void Repeater(QPainter &p) {
    const QColor steel(0x45, 0x45, 0x45);
    // Both legs start at the mast head (8, 3). The ends of the cross-bars below are placed on
    // these slopes: at y = 7 the left leg is at 8 - 3.5 * 4 / 12, about 6.8. Moving a leg means
    // recalculating the bars and braces.
    Line(p, {8, 3}, {4.5, 15}, steel, 1.2);
    Line(p, {8, 3}, {11.5, 15}, steel, 1.2);
    Line(p, {6.8, 7}, {9.2, 7}, steel, 0.9);
    Line(p, {5.9, 10.5}, {10.1, 10.5}, steel, 0.9);
    Line(p, {6.8, 7}, {10.1, 10.5}, steel, 0.8);
    Line(p, {9.2, 7}, {5.9, 10.5}, steel, 0.8);
    Fill(p, Circle({8, 3}, 1.4), kRed, Qt::transparent);
    p.setPen(QPen(kRed, 1.1, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock. This
    // arc runs from 130 to 230 degrees, centred on the left side; the next runs from -50 to 50,
    // centred on the right.
    p.drawArc(QRectF(3.5, -1.5, 9, 9), 16 * 130, 16 * 100);
    p.drawArc(QRectF(3.5, -1.5, 9, 9), 16 * -50, 16 * 100);
    // Both sizes of box are centred on the mast head: 3.5 + 4.5 and 1 + 7 give x = 8, while -1.5 +
    // 4.5 and -4 + 7 give y = 3. The radii are 4.5 and 7.
    p.drawArc(QRectF(1, -4, 14, 14), 16 * 140, 16 * 80);
    p.drawArc(QRectF(1, -4, 14, 14), 16 * -40, 16 * 80);
}

void FileServer(QPainter &p) {
    const QColor disk(0x54, 0x6e, 0x7a);
    const QColor top(0x90, 0xa4, 0xae);
    // A rectangle for the side and an ellipse for the rounded bottom form the cylinder. They share
    // a colour and have no edge, so the seam between them stays invisible.
    Fill(p, QRectF(2.5, 3.5, 11, 10), disk, Qt::transparent);
    Fill(p, Ellipse(QRectF(2.5, 11, 11, 4.5)), disk, Qt::transparent);
    // Two straight strokes meeting at x = 8 suggest the curved line between two disks.
    Line(p, {2.8, 7.2}, {8, 9}, top, 0.9);
    Line(p, {8, 9}, {13.2, 7.2}, top, 0.9);
    Line(p, {2.8, 10.7}, {8, 12.5}, top, 0.9);
    Line(p, {8, 12.5}, {13.2, 10.7}, top, 0.9);
    // Drawn last so that the lid covers the straight top edge of the rectangle.
    Fill(p, Ellipse(QRectF(2.5, 1.3, 11, 4.5)), top, disk);
}

void Satellite(QPainter &p) {
    const QColor panel(0x1e, 0x40, 0xa0);
    // The boom is as wide as its round caps need: 5.5 to 10.5 plus 0.5 at either end reaches the
    // panels at x = 5 and 11. The body drawn later hides its middle.
    Line(p, {5.5, 8}, {10.5, 8}, kInk, 1);
    Fill(p, Poly({{0.5, 5.5}, {5, 5.5}, {5, 10.5}, {0.5, 10.5}}), panel, kInk, 0.8);
    // Mirror image of the left panel about x = 8.
    Fill(p, Poly({{11, 5.5}, {15.5, 5.5}, {15.5, 10.5}, {11, 10.5}}), panel, kInk, 0.8);
    Line(p, {2.75, 5.5}, {2.75, 10.5}, kGlass, 0.6);
    Line(p, {13.25, 5.5}, {13.25, 10.5}, kGlass, 0.6);
    Fill(p, QRectF(6, 5.5, 4, 5), QColor(0xe0, 0xa8, 0x20));
    Line(p, {8, 5.5}, {8, 2.5}, kInk, 1);
    Fill(p, Poly({{6, 1}, {10, 1}, {8, 3}}), QColor(0x9e, 0x9e, 0x9e), Qt::transparent);
    Line(p, {8, 10.5}, {8, 14.5}, kInk, 1);
}

// Outline shared by DfTriangle and OverlayTriangle, so a change here alters both symbols.
QPainterPath Triangle() {
    return Poly({{8, 1}, {15.3, 14.5}, {0.7, 14.5}});
}

void DfTriangle(QPainter &p) {
    Fill(p, Triangle(), kWhite, kInk, 1.4);
    Fill(p, Circle({8, 10}, 1.6), kInk, Qt::transparent);
}

void OverlayTriangle(QPainter &p) {
    Fill(p, Triangle(), QColor(0xe5, 0x39, 0x35), kInk);
}

void XCross(QPainter &p) {
    Line(p, {3, 3}, {13, 13}, kRed, 2.6);
    Line(p, {13, 3}, {3, 13}, kRed, 2.6);
}

void RedDot(QPainter &p) {
    Fill(p, Circle({8, 8}, 4), kRed, QColor(0x8e, 0x1b, 0x1b));
}

void RedCross(QPainter &p) {
    // Px places the outline on pixel centres, from 0.5 to 15.5, so the one-pixel edge exactly
    // fills the outermost pixels of the block.
    Fill(p, RoundBox(Px(0, 0, 16, 16), 1.5), kWhite, QColor(0xbd, 0xbd, 0xbd));
    Cross(p, {8, 8}, 6, 2, kRed);
}

void AidStation(QPainter &p) {
    Fill(p, Circle({8, 8}, 7.3), QColor(0x2e, 0x7d, 0x32), Qt::transparent);
    // The corners of the arms lie about 5.2 from the centre, sqrt(25 + 1.6 * 1.6), well inside the
    // disc of radius 7.3.
    Cross(p, {8, 8}, 5, 1.6, kWhite);
}

void Emergency(QPainter &p) {
    Fill(p, Poly({{8, 0.8}, {15.4, 14.6}, {0.6, 14.6}}), kRed, QColor(0x8e, 0x1b, 0x1b));
    // The exclamation mark is a bar that tapers downwards and a separate dot.
    Fill(p, Poly({{7, 5}, {9, 5}, {8.6, 10.5}, {7.4, 10.5}}), kWhite, Qt::transparent);
    Fill(p, Circle({8, 12.5}, 1), kWhite, Qt::transparent);
}

void SheriffBadge(QPainter &p) {
    Fill(p, Star({8, 8.6}, 7.8, 3.8), QColor(0xf2, 0xb8, 0x00), QColor(0x8d, 0x6e, 0x00));
    Fill(p, Circle({8, 8.6}, 1.6), QColor(0x8d, 0x6e, 0x00), Qt::transparent);
}

void Eyeball(QPainter &p) {
    QPainterPath eye;
    eye.moveTo(0.5, 8);
    // A quadratic curve goes only halfway towards its control point here: the upper lid peaks at
    // (8 - 1.5) / 2 = 3.25, and the lower one bottoms at 12.75. The iris, from 4.4 to 11.6,
    // therefore fits between the lids.
    eye.quadTo(8, -1.5, 15.5, 8);
    eye.quadTo(8, 17.5, 0.5, 8);
    eye.closeSubpath();
    Fill(p, eye, kWhite, kInk, 1.2);
    Fill(p, Circle({8, 8}, 3.6), QColor(0x1e, 0x88, 0xe5), Qt::transparent);
    Fill(p, Circle({8, 8}, 1.7), kInk, Qt::transparent);
    // The highlight sits up and to the right of the centre, across the rim of the pupil, and must
    // come after it.
    Fill(p, Circle({9, 7}, 0.7), kWhite, Qt::transparent);
}

void Hotel(QPainter &p) {
    Fill(p, RoundBox(QRectF(0.5, 0.5, 15, 15), 2), kBlue, Qt::transparent);
    // The next strokes form the bed frame: a tall post at the head, the rail and a shorter post at
    // the foot. The disc and the rounded box then put a sleeper on the rail.
    Line(p, {2.5, 5}, {2.5, 12.5}, kWhite, 1.4);
    Line(p, {2.5, 10}, {13.5, 10}, kWhite, 1.4);
    Line(p, {13.5, 8}, {13.5, 12.5}, kWhite, 1.4);
    Fill(p, Circle({4.8, 7.8}, 1.4), kWhite, Qt::transparent);
    Fill(p, RoundBox(QRectF(6.5, 6.7, 7, 2.6), 1.2), kWhite, Qt::transparent);
}

void Bbs(QPainter &p) {
    // The plate has the measurements used in LetteredBox but is drawn separately, so a change
    // there does not reach this symbol.
    Fill(p, RoundBox(QRectF(0.5, 2.5, 15, 11), 1.5), QColor(0x37, 0x47, 0x4f), Qt::transparent);
    Text(p, QRectF(0, 2, 16, 12), QStringLiteral("BBS"), kWhite, 6);
}

void Mailbox(QPainter &p) {
    Fill(p, QRectF(1.5, 3.5, 13, 9), kWhite);
    // The two flap lines start at the upper corners of the envelope and meet at (8, 8.5).
    Line(p, {1.5, 3.5}, {8, 8.5}, kInk, 1);
    Line(p, {8, 8.5}, {14.5, 3.5}, kInk, 1);
}

void PcUser(QPainter &p) {
    Fill(p, QRectF(2.5, 1.5, 11, 8.5), QColor(0xcf, 0xd8, 0xdc));
    Fill(p, QRectF(3.5, 2.5, 9, 6.5), kBlue, Qt::transparent);
    Fill(p, Poly({{6.5, 10}, {9.5, 10}, {10.5, 12}, {5.5, 12}}), QColor(0x90, 0xa4, 0xae),
         Qt::transparent);
    Fill(p, QRectF(1.5, 12.5, 13, 2.5), QColor(0xcf, 0xd8, 0xdc));
}

void Laptop(QPainter &p) {
    Fill(p, Poly({{3.5, 2.5}, {12.5, 2.5}, {12.5, 10.5}, {3.5, 10.5}}), QColor(0x42, 0x42, 0x42));
    Fill(p, QRectF(4.5, 3.5, 7, 6), QColor(0x4f, 0xc3, 0xf7), Qt::transparent);
    Fill(p, Poly({{3, 11}, {13, 11}, {15.5, 14.5}, {0.5, 14.5}}), QColor(0x9e, 0x9e, 0x9e));
}

void Dish(QPainter &p) {
    QPainterPath dish;
    dish.moveTo(2, 2.5);
    dish.quadTo(3, 11, 12, 11.5);
    // Closing the path draws the straight rim from (12, 11.5) back to (2, 2.5).
    dish.closeSubpath();
    Fill(p, dish, QColor(0xe0, 0xe0, 0xe0), kInk);
    // The feed arm starts at (7, 7), the midpoint of that rim; move it if the ends of the dish
    // move.
    Line(p, {7, 7}, {11, 3}, kInk, 1);
    Fill(p, Circle({11.3, 2.7}, 1), kRed, Qt::transparent);
    Line(p, {7, 9}, {9, 14.5}, kInk, 1.2);
    Line(p, {5, 14.5}, {13, 14.5}, kInk, 1.4);
}

void Yagi(QPainter &p) {
    Line(p, {8.5, 5.5}, {8.5, 15}, kInk, 1);
    Line(p, {1, 5.5}, {15, 5.5}, kInk, 1);
    // Half lengths of the elements from left to right; the loop bound below must match the number
    // of entries.
    const qreal halves[] = {4, 3.5, 3, 2.5, 2};
    for (int i = 0; i < 5; ++i) {
        // Gives x = 2.5, 5.5, 8.5, 11.5 and 14.5. Half values put the one-pixel strokes on whole
        // pixel columns, and the third element falls on the mast.
        const qreal x = 2.5 + 3 * i;
        Line(p, {x, 5.5 - halves[i]}, {x, 5.5 + halves[i]}, kBlue, 1);
    }
}

void FireDepartment(QPainter &p) {
    Fill(p, QRectF(1.5, 5.5, 13, 9), kRed);
    Fill(p, Poly({{0.8, 6}, {8, 1}, {15.2, 6}}), QColor(0x8e, 0x1b, 0x1b), Qt::transparent);
    Fill(p, QRectF(3.5, 8.5, 9, 6), kWhite, Qt::transparent);
    // These lines split the door, from y = 8.5 to 14.5, into three panels 2 pixels high.
    Line(p, {3.5, 10.5}, {12.5, 10.5}, QColor(0xbd, 0xbd, 0xbd), 0.8);
    Line(p, {3.5, 12.5}, {12.5, 12.5}, QColor(0xbd, 0xbd, 0xbd), 0.8);
}

void GasStation(QPainter &p) {
    Fill(p, RoundBox(QRectF(2.5, 2.5, 8, 12.5), 1), kBlue);
    Fill(p, QRectF(4, 4, 5, 3.5), kWhite, Qt::transparent);
    // The hose consists of three strokes, each starting where the last one ended, so shared points
    // must be changed in pairs.
    Line(p, {10.5, 6}, {13, 7.5}, kInk, 1.1);
    Line(p, {13, 7.5}, {13, 13}, kInk, 1.1);
    Line(p, {13, 13}, {11, 13}, kInk, 1.1);
}

void Parking(QPainter &p) {
    Fill(p, RoundBox(QRectF(0.5, 0.5, 15, 15), 2), kBlue, Qt::transparent);
    Text(p, QRectF(0, 0, 16, 16), QStringLiteral("P"), kWhite, 13);
}

void Bank(QPainter &p) {
    Fill(p, RoundBox(QRectF(0.5, 1.5, 15, 13), 2), QColor(0x2e, 0x7d, 0x32), Qt::transparent);
    // The box spans y = 1 to 15, so its centre matches that of the plate, which spans 1.5 to 14.5.
    Text(p, QRectF(0, 1, 16, 14), QStringLiteral("$"), kWhite, 12);
}

void Church(QPainter &p) {
    Fill(p, QRectF(3.5, 8.5, 9, 6), kWall);
    Fill(p, Poly({{2.5, 9}, {8, 4.5}, {13.5, 9}}), QColor(0x5d, 0x40, 0x37));
    Line(p, {8, 4.5}, {8, 0.5}, kInk, 1.2);
    Line(p, {6.5, 2}, {9.5, 2}, kInk, 1.2);
    Fill(p, QRectF(7, 11, 2, 3.5), kDoor, Qt::transparent);
}

void Lighthouse(QPainter &p) {
    Fill(p, Poly({{6, 5}, {10, 5}, {11.5, 15}, {4.5, 15}}), kWhite);
    // The band corners follow the sloping sides of the tower: at y = 8 the left side is at x =
    // 5.55 and the band starts at 5.5. Changing the taper means moving both bands.
    Fill(p, Poly({{5.5, 8}, {10.5, 8}, {10.8, 10}, {5.2, 10}}), kRed, Qt::transparent);
    Fill(p, Poly({{4.9, 12}, {11.1, 12}, {11.4, 14}, {4.6, 14}}), kRed, Qt::transparent);
    Fill(p, QRectF(6, 2.5, 4, 2.5), QColor(0xff, 0xd5, 0x4f), kInk);
    Fill(p, Poly({{5.5, 2.5}, {8, 0.5}, {10.5, 2.5}}), kInk, Qt::transparent);
}

void Restaurant(QPainter &p) {
    Fill(p, Circle({8, 8}, 7.3), QColor(0xef, 0x6c, 0x00), Qt::transparent);
    Line(p, {5.5, 3.5}, {5.5, 12.5}, kWhite, 1.2);
    // The outer tines stand 1.2 to either side of the handle at x = 5.5.
    Line(p, {4.3, 3.5}, {4.3, 6.5}, kWhite, 0.8);
    Line(p, {6.7, 3.5}, {6.7, 6.5}, kWhite, 0.8);
    Line(p, {10.5, 3.5}, {10.5, 12.5}, kWhite, 1.2);
    // Centred on the right-hand handle, since 9.3 + 2.4 / 2 = 10.5.
    Fill(p, Ellipse(QRectF(9.3, 3, 2.4, 5)), kWhite, Qt::transparent);
}

void NumberedCircle(QPainter &p, char digit) {
    Fill(p, Circle({8, 8}, 7.3), QColor(0x1e, 0x6e, 0xc8), Qt::transparent);
    Text(p, QRectF(0, 0, 16, 16), QString(QLatin1Char(digit)), kWhite, 11);
}

// A table entry is a plain function that receives nothing but the painter, so the digit cannot be
// passed at draw time. The template builds it in instead: Numbered<'7'> is a function of its own
// that calls NumberedCircle with '7'.
template <char Digit>
void Numbered(QPainter &p) {
    NumberedCircle(p, Digit);
}

void OverlayCircle(QPainter &p) {
    Fill(p, Circle({8, 8}, 7.3), QColor(0x8e, 0x24, 0xaa), Qt::transparent);
}

void Waypoint(QPainter &p) {
    QPainterPath pin;
    // The outline starts at the tip (8, 15.5), climbs the left side and comes down the right,
    // mirrored about x = 8.
    pin.moveTo(8, 15.5);
    pin.cubicTo(5, 11, 2.5, 8.5, 2.5, 6);
    pin.cubicTo(2.5, 2.8, 5, 0.5, 8, 0.5);
    pin.cubicTo(11, 0.5, 13.5, 2.8, 13.5, 6);
    pin.cubicTo(13.5, 8.5, 11, 11, 8, 15.5);
    pin.closeSubpath();
    Fill(p, pin, kRed, QColor(0x8e, 0x1b, 0x1b));
    Fill(p, Circle({8, 6}, 2.2), kWhite, Qt::transparent);
}

void Ambiguous(QPainter &p) {
    // Has no background, unlike the other lettered symbols here, so the glyph is dark and may use
    // the whole block.
    Text(p, QRectF(0, 0, 16, 16), QStringLiteral("?"), kInk, 16);
}

void Restrooms(QPainter &p) {
    Fill(p, RoundBox(QRectF(0.5, 0.5, 15, 15), 2), kBlue, Qt::transparent);
    Text(p, QRectF(0, 0, 16, 16), QStringLiteral("WC"), kWhite, 8);
}

// Draws a plate with a short label for the symbols that differ just in colour and text. The label
// is always white, so the fill must be dark enough to show it, and the text must be Latin-1. Text
// may reduce pixelSize to fit the box.
void LetteredBox(QPainter &p, const QColor &fill, const char *text, int pixelSize) {
    Fill(p, RoundBox(QRectF(0.5, 2.5, 15, 11), 1.5), fill, Qt::transparent);
    Text(p, QRectF(0, 2, 16, 12), QString::fromLatin1(text), kWhite, pixelSize);
}

void CommandPost(QPainter &p) {
    LetteredBox(p, QColor(0xc6, 0x28, 0x28), "ICP", 6);
}

void Eoc(QPainter &p) {
    LetteredBox(p, QColor(0xe6, 0x51, 0x00), "EOC", 6);
}

void Pharmacy(QPainter &p) {
    Fill(p, RoundBox(QRectF(0.5, 0.5, 15, 15), 2), QColor(0x2e, 0x7d, 0x32), Qt::transparent);
    Text(p, QRectF(0, 0, 16, 16), QStringLiteral("Rx"), kWhite, 9);
}

// Draws the set shared by Sstv and Atv. The screen is the rectangle from (2, 5.5) to (14, 13.5),
// and both callers repeat its coordinates for their contents, so they have to change along with
// it.
void TvSet(QPainter &p, bool aerial) {
    if (aerial) {
        // The rods meet at (8, 4), the top of the cabinet, which is painted afterwards and covers
        // the lower half of the joint.
        Line(p, {8, 4}, {5, 0.8}, kInk, 1);
        Line(p, {8, 4}, {11, 0.8}, kInk, 1);
    }
    Fill(p, RoundBox(QRectF(0.5, 4, 15, 11), 1.5), QColor(0x42, 0x42, 0x42), Qt::transparent);
    Fill(p, QRectF(2, 5.5, 12, 8), QColor(0x81, 0xd4, 0xfa), Qt::transparent);
}

void Sstv(QPainter &p) {
    TvSet(p, false);
    // The hills use the full width of the screen and end on its bottom edge at y = 13.5.
    Fill(p, Poly({{2, 13.5}, {6, 8}, {9, 11.5}, {11, 9.5}, {14, 13.5}}), QColor(0x38, 0x8e, 0x3c),
         Qt::transparent);
    Fill(p, Circle({11.5, 7.5}, 1.2), QColor(0xff, 0xc1, 0x07), Qt::transparent);
}

void Atv(QPainter &p) {
    TvSet(p, true);
    Text(p, QRectF(2, 5.5, 12, 8), QStringLiteral("TV"), QColor(0x0d, 0x47, 0xa1), 7);
}

void Globe(QPainter &p) {
    const QColor line(0x0d, 0x47, 0xa1);
    Fill(p, Circle({8, 8}, 7.2), QColor(0x64, 0xb5, 0xf6), line);
    // The meridian ellipse is 14.4 high, the diameter of the disc, so it touches the rim at top
    // and bottom. Its transparent fill leaves the blue visible.
    Fill(p, Ellipse(QRectF(4.8, 0.8, 6.4, 14.4)), Qt::transparent, line, 0.9);
    Line(p, {8, 0.8}, {8, 15.2}, line, 0.9);
    Line(p, {0.8, 8}, {15.2, 8}, line, 0.9);
    // At 3.5 from the centre the disc reaches about 6.3 to either side, from x = 1.7 to 14.3, so a
    // line from 2 to 14 ends close to the rim.
    Line(p, {2, 4.5}, {14, 4.5}, line, 0.8);
    Line(p, {2, 11.5}, {14, 11.5}, line, 0.8);
}

void Wheelchair(QPainter &p) {
    Fill(p, RoundBox(QRectF(0.5, 0.5, 15, 15), 2), kBlue, Qt::transparent);
    Fill(p, Circle({7, 3.2}, 1.4), kWhite, Qt::transparent);
    Line(p, {7, 5.5}, {7, 9.5}, kWhite, 1.6);
    Line(p, {7, 9.5}, {10.5, 9.5}, kWhite, 1.6);
    Line(p, {10.5, 9.5}, {12, 13}, kWhite, 1.6);
    p.setPen(QPen(kWhite, 1.3));
    p.setBrush(Qt::NoBrush);
    // The wheel is centred on (6, 10.5) with radius 3.5. The arc starts at 100 degrees, just left
    // of the top, and runs 250 degrees counter-clockwise to 350, leaving the upper right open for
    // the seat.
    p.drawArc(QRectF(2.5, 7, 7, 7), 16 * 100, 16 * 250);
}

void Island(QPainter &p) {
    // Painted from back to front: water, sand, trunk, leaves. Each layer covers the foot or end of
    // the one before it.
    Fill(p, Poly({{0.5, 12.5}, {15.5, 12.5}, {15.5, 15.5}, {0.5, 15.5}}), QColor(0x42, 0xa5, 0xf5),
         Qt::transparent);
    Fill(p, Ellipse(QRectF(2, 10.5, 12, 4)), QColor(0xff, 0xe0, 0x82), Qt::transparent);
    QPainterPath trunk;
    trunk.moveTo(7.5, 12);
    trunk.quadTo(7.5, 7, 9.5, 4.5);
    // The trunk is an open curve, so it is stroked without a fill; a fill would paint the area
    // between the curve and its chord.
    Fill(p, trunk, Qt::transparent, QColor(0x79, 0x55, 0x48), 1.4);
    const QColor leaf(0x2e, 0x7d, 0x32);
    // The four leaves share the point (9.5, 4.5), where the trunk ends. They are very thin
    // triangles, and the edge in the same colour gives them their visible thickness.
    Fill(p, Poly({{9.5, 4.5}, {4, 3}, {9, 3.5}}), leaf, leaf, 1.2);
    Fill(p, Poly({{9.5, 4.5}, {15, 3.5}, {10.5, 3}}), leaf, leaf, 1.2);
    Fill(p, Poly({{9.5, 4.5}, {6, 7.5}, {9, 4}}), leaf, leaf, 1.2);
    Fill(p, Poly({{9.5, 4.5}, {13.5, 8}, {10, 4}}), leaf, leaf, 1.2);
}

void Skywarn(QPainter &p) {
    Fill(p, Circle({8, 8}, 7.3), QColor(0x1a, 0x23, 0x7e), Qt::transparent);
    // The bolt is symmetrical under a half turn about (8, 8): (9.5, 2) pairs with (6.5, 14), and
    // (5, 9) with (11, 7).
    Fill(p, Poly({{9.5, 2}, {5, 9}, {7.8, 9}, {6.5, 14}, {11, 7}, {8.2, 7}}),
         QColor(0xff, 0xeb, 0x3b), Qt::transparent);
}

void Shelter(QPainter &p) {
    // The last three corners run back below the first three, making the roof a bent strip instead
    // of a solid triangle.
    Fill(p, Poly({{0.5, 8.5}, {8, 2}, {15.5, 8.5}, {13.5, 8.5}, {8, 4.5}, {2.5, 8.5}}),
         QColor(0x15, 0x65, 0xc0), Qt::transparent);
    // Without a fill just the frame is painted, and the block shows through the walls.
    Fill(p, QRectF(3.5, 7.5, 9, 7), Qt::transparent, QColor(0x15, 0x65, 0xc0), 1.4);
}

void Cone(QPainter &p) {
    const QColor orange(0xff, 0x6d, 0x00);
    Fill(p, Poly({{6.5, 1}, {9.5, 1}, {13, 13}, {3, 13}}), orange, Qt::transparent);
    Fill(p, Poly({{5.5, 5}, {10.5, 5}, {11.2, 7.5}, {4.8, 7.5}}), kWhite, Qt::transparent);
    Fill(p, QRectF(1, 13, 14, 2.5), orange.darker(130), Qt::transparent);
}

void Handheld(QPainter &p) {
    Line(p, {5, 5}, {5, 0.5}, kInk, 1.6);
    Fill(p, RoundBox(QRectF(3.5, 4.5, 9, 11), 1.5), QColor(0x26, 0x32, 0x38), Qt::transparent);
    Fill(p, QRectF(5, 6, 6, 3), QColor(0xaa, 0xd5, 0x8a), Qt::transparent);
    for (int i = 0; i < 3; ++i) {
        // The speaker slots lie at y = 10.5, 12.1 and 13.7.
        Line(p, {5.5, 10.5 + 1.6 * i}, {10.5, 10.5 + 1.6 * i}, QColor(0x90, 0xa4, 0xae), 0.8);
    }
}

void MobileRadio(QPainter &p) {
    Fill(p, RoundBox(QRectF(0.5, 4.5, 15, 8), 1), QColor(0x26, 0x32, 0x38), Qt::transparent);
    Fill(p, QRectF(2, 6, 7, 3.5), QColor(0xff, 0xb3, 0x00), Qt::transparent);
    Fill(p, Circle({12, 8.5}, 2), QColor(0x90, 0xa4, 0xae), Qt::transparent);
    Line(p, {2.5, 11}, {8.5, 11}, QColor(0x90, 0xa4, 0xae), 0.9);
}

void Store(QPainter &p) {
    Fill(p, QRectF(1.5, 7.5, 13, 7), kWall);
    for (int i = 0; i < 5; ++i) {
        // Five stripes 3 pixels wide cover the awning from x = 0.5 to 15.5. Even ones are red, so
        // both ends are red.
        Fill(p, QRectF(0.5 + 3 * i, 3.5, 3, 4), i % 2 == 0 ? kRed : kWhite, Qt::transparent);
    }
    Line(p, {0.5, 3.5}, {15.5, 3.5}, kInk, 1);
    Fill(p, QRectF(3, 9, 4, 3), kGlass, Qt::transparent);
    Fill(p, QRectF(9, 9, 3, 5.5), kDoor, Qt::transparent);
}

void PowerPlant(QPainter &p) {
    QPainterPath tower;
    tower.moveTo(2, 15.5);
    // The curved sides mirror each other about x = 6.5, and their control points pull them inwards
    // to form the waist.
    tower.quadTo(4.5, 10, 3, 5);
    tower.lineTo(10, 5);
    tower.quadTo(8.5, 10, 11, 15.5);
    tower.closeSubpath();
    Fill(p, tower, QColor(0xb0, 0xbe, 0xc5), QColor(0x45, 0x5a, 0x64));
    Fill(p, Circle({6, 2.8}, 2), QColor(0xe0, 0xe0, 0xe0), Qt::transparent);
    Fill(p, Circle({9, 2.2}, 1.8), QColor(0xe0, 0xe0, 0xe0), Qt::transparent);
    Fill(p, Poly({{13.5, 5}, {11.5, 10}, {13, 10}, {12, 15}, {15.5, 8.5}, {14, 8.5}, {15.5, 5}}),
         QColor(0xff, 0xc1, 0x07), Qt::transparent);
}

void GpsFix(QPainter &p) {
    const QColor line(0x00, 0x69, 0x5c);
    Ring(p, {8, 8}, 5, line, 1.4);
    // The ticks run from outside the ring, across it at radius 5, to 4 pixels from the centre.
    // They stop short of the red dot, whose radius is 1.6.
    Line(p, {8, 0.5}, {8, 4}, line, 1.4);
    Line(p, {8, 12}, {8, 15.5}, line, 1.4);
    Line(p, {0.5, 8}, {4, 8}, line, 1.4);
    Line(p, {12, 8}, {15.5, 8}, line, 1.4);
    Fill(p, Circle({8, 8}, 1.6), kRed, Qt::transparent);
}

void SmallCircle(QPainter &p) {
    Ring(p, {8, 8}, 3.5, kInk, 1.4);
}

void PointOfInterest(QPainter &p) {
    // Covers pixels 3 to 12 both ways, leaving three free pixels on each side.
    Fill(p, Px(3, 3, 10, 10), QColor(0xff, 0xf5, 0x9d), kInk);
    Fill(p, Circle({8, 8}, 1.5), kInk, Qt::transparent);
}

void ValueSign(QPainter &p) {
    // The frame covers the full width of the block and rows 3 to 12; the text box matches that
    // area.
    Fill(p, Px(0, 3, 16, 10), kWhite, kInk);
    Text(p, QRectF(0, 3, 16, 10), QStringLiteral("123"), kInk, 7);
}

void Vortac(QPainter &p) {
    const QColor line(0x1a, 0x23, 0x7e);
    Fill(p, Poly({{4.5, 2}, {11.5, 2}, {15, 8}, {11.5, 14}, {4.5, 14}, {1, 8}}), kWhite, line, 1.3);
    Fill(p, Circle({8, 8}, 1.6), line, Qt::transparent);
}

void CivilDefense(QPainter &p) {
    Fill(p, Circle({8, 8}, 7.3), QColor(0x0d, 0x47, 0xa1), Qt::transparent);
    Fill(p, Poly({{8, 2.5}, {13, 11.5}, {3, 11.5}}), kWhite, Qt::transparent);
}

void Ares(QPainter &p) {
    // A width of 0 does not switch the edge off: QPen treats it as a cosmetic line, one device
    // pixel wide at any scale. The corner points equal those of Diamond, but they are written out
    // here and do not follow it.
    Fill(p, Poly({{8, 0.6}, {15.4, 8}, {8, 15.4}, {0.6, 8}}), QColor(0x0d, 0x47, 0xa1), kWhite, 0);
    Fill(p, Poly({{8, 3}, {13, 8}, {8, 13}, {3, 8}}), Qt::transparent, kWhite, 1.2);
}

void Wifi(QPainter &p) {
    const QColor line(0x00, 0x83, 0x8f);
    p.setPen(QPen(line, 1.8, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    for (int i = 1; i <= 3; ++i) {
        const qreal r = 3.6 * i;
        // The arcs have radii 3.6, 7.2 and 10.8 around the dot at (8, 14). Each spans 45 to 135
        // degrees, a quarter circle centred on straight up.
        p.drawArc(QRectF(8 - r, 14 - r, 2 * r, 2 * r), 16 * 45, 16 * 90);
    }
    Fill(p, Circle({8, 14}, 1.4), line, Qt::transparent);
}

void OverlayBox(QPainter &p) {
    Fill(p, Px(0, 0, 16, 16), kWhite, kInk, 1);
    // The inner frame lies on pixels 2 and 13, the outer one on 0 and 15, so one white pixel
    // remains between them.
    Fill(p, Px(2, 2, 12, 12), Qt::transparent, kInk, 1);
}

void GridSquare(QPainter &p) {
    const QColor line(0x45, 0x5a, 0x64);
    Fill(p, Px(1, 1, 14, 14), QColor(0xe8, 0xf5, 0xe9), line);
    // Lines at 5.5 and 10.5 fill pixel columns 5 and 10. Inside the frame on pixels 1 and 14 that
    // leaves cells 3, 4 and 3 pixels wide.
    Line(p, {5.5, 1.5}, {5.5, 14.5}, line, 1);
    Line(p, {10.5, 1.5}, {10.5, 14.5}, line, 1);
    Line(p, {1.5, 5.5}, {14.5, 5.5}, line, 1);
    Line(p, {1.5, 10.5}, {14.5, 10.5}, line, 1);
}

// Binds each pair of table and code character to a draw function. A backslash has to be escaped,
// so the row with '/' and '\\' means code backslash in the slash table. A new symbol needs both a
// function above and a row here.
const std::vector<Pictogram> kPlaces = {
    {'/', '-', House},
    {'\\', '-', OverlayHouse},
    {'/', '#', Digipeater},
    {'\\', '#', OverlayDigipeater},
    {'/', '&', HfGateway},
    {'\\', '&', Gateway},
    {'/', 'n', Node},
    {'/', '$', Phone},
    {'/', 'h', Hospital},
    {'/', 'K', School},
    {'/', ';', Tent},
    {'/', 'r', Repeater},
    {'/', '?', FileServer},
    {'\\', 'S', Satellite},
    {'/', '\\', DfTriangle},
    {'\\', 'n', OverlayTriangle},
    {'/', '.', XCross},
    {'/', '/', RedDot},
    {'/', '+', RedCross},
    {'/', 'A', AidStation},
    {'\\', '!', Emergency},
    {'/', '!', SheriffBadge},
    {'/', 'E', Eyeball},
    {'/', 'H', Hotel},
    {'/', 'B', Bbs},
    {'/', ']', Mailbox},
    {'/', 'L', PcUser},
    {'/', 'l', Laptop},
    {'/', '`', Dish},
    {'/', 'y', Yagi},
    {'/', 'd', FireDepartment},
    {'\\', '9', GasStation},
    {'\\', 'P', Parking},
    {'\\', '$', Bank},
    {'\\', '+', Church},
    {'\\', 'L', Lighthouse},
    {'\\', 'R', Restaurant},
    {'/', '0', Numbered<'0'>},
    {'/', '1', Numbered<'1'>},
    {'/', '2', Numbered<'2'>},
    {'/', '3', Numbered<'3'>},
    {'/', '4', Numbered<'4'>},
    {'/', '5', Numbered<'5'>},
    {'/', '6', Numbered<'6'>},
    {'/', '7', Numbered<'7'>},
    {'/', '8', Numbered<'8'>},
    {'/', '9', Numbered<'9'>},
    {'\\', '0', OverlayCircle},
    {'\\', '/', Waypoint},
    {'\\', '.', Ambiguous},
    {'\\', 'r', Restrooms},
    {'/', 'c', CommandPost},
    {'/', 'o', Eoc},
    {'\\', 'X', Pharmacy},
    {'/', 'T', Sstv},
    {'/', 'V', Atv},
    {'/', 'I', Globe},
    {'/', ')', Wheelchair},
    {'/', 'i', Island},
    {'\\', 'y', Skywarn},
    {'\\', 'z', Shelter},
    {'\\', 'j', Cone},
    {'\\', 'K', Handheld},
    {'\\', 'Y', MobileRadio},
    {'\\', 'h', Store},
    {'\\', '%', PowerPlant},
    {'\\', '\\', GpsFix},
    {'\\', 'o', SmallCircle},
    {'\\', 'i', PointOfInterest},
    {'\\', 'm', ValueSign},
    {'\\', 'V', Vortac},
    {'\\', 'c', CivilDefense},
    {'\\', 'a', Ares},
    {'\\', '8', Wifi},
    {'\\', 'A', OverlayBox},
    {'/', 'G', GridSquare},
};

}  // namespace

// Hands out the table by reference; it exists until the program ends, but it must not be used
// before this file's static initialisation has run.
const std::vector<Pictogram> &PlacePictograms() {
    return kPlaces;
}

}  // namespace pict
