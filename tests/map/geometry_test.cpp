// Tile geometry and view placement, against values worked out by hand from the Mercator
// formulas.
#include "map/geometry.h"

#include <QtTest>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>

// Checks the conversions between degrees, tile coordinates and pixels, and the functions that
// place a MapView on the world. Qt Test runs a slot's _data partner first and then the slot once
// per row, so the expected numbers sit in the tables and the slots hold the calls and comparisons.
// The earlier tests take the conversions one by one; the later ones fill a MapView, call a
// function on it and check the window origin (tileX0, tileY0), the scroll offsets or the position
// that comes out. The tests share no state, as a view is built afresh for each row.
class GeometryTest : public QObject {
    Q_OBJECT

private slots:
    // The world's width in tiles is exactly 2^zoom, whatever the zoom (also far outside the
    // levels that have tiles, where it is 0 or infinite), as pow gives it.
    void worldTilesIsExactlyTwoToTheZoom() {
        // The range passes both ends of what a double can hold: 2^1023 is its largest finite power
        // of two and 2^-1074 its smallest positive one.
        for (int zoom = -1100; zoom <= 1100; ++zoom) {
            const double want = std::pow(2.0, zoom), got = WorldTiles(zoom);
            // The bytes are compared because QCOMPARE lets doubles differ slightly, and this has
            // to be exact.
            QVERIFY2(memcmp(&want, &got, sizeof want) == 0, qPrintable(QString::number(zoom)));
        }
        QCOMPARE(WorldTiles(INT_MAX), std::pow(2.0, INT_MAX));
        QCOMPARE(WorldTiles(INT_MIN), std::pow(2.0, INT_MIN));
    }

    // Qt Test pairs a _data slot with its test by name alone, so the two must be renamed together.
    void tileColumn_data();
    void tileColumn();
    void tileRow_data();
    void tileRow();
    void tileToDegrees_data();
    void tileToDegrees();
    void roundTrip_data();
    void roundTrip();
    void floorToInt_data();
    void floorToInt();
    void setViewOrigin_data();
    void setViewOrigin();
    void mapPixelOf_data();
    void mapPixelOf();
    void zoomAtPoint_data();
    void zoomAtPoint();
    void cursorLatLon();
};

void GeometryTest::tileColumn_data() {
    QTest::addColumn<double>("lon");
    QTest::addColumn<int>("zoom");
    QTest::addColumn<double>("fx");
    QTest::addColumn<int>("column");
    // (-0.12 + 180) / 360 is 0.499667 of the world's width; times 1024 tiles that is 511.6587, so
    // column 511.
    QTest::newRow("London at zoom 10") << -0.12 << 10 << 511.65866666666665 << 511;
    QTest::newRow("Sydney at zoom 12") << 151.21 << 12 << 3768.4337777777782 << 3768;
    QTest::newRow("lon -180 is column 0") << -180.0 << 3 << 0.0 << 0;
    // Zoom 3 has columns 0 to 7, so the result 8 is not wrapped to 0 or pulled back to 7.
    QTest::newRow("lon 180 is one past the last tile") << 180.0 << 3 << 8.0 << 8;
    QTest::newRow("lon 180 at zoom 29 fits an int") << 180.0 << 29 << 536870912.0 << 536870912;
    QTest::newRow("just west of 180 is the last tile") << 179.999 << 2 << 3.9999888888888893 << 3;
    QTest::newRow("zoom 0 is one tile") << 0.0 << 0 << 0.5 << 0;
    QTest::newRow("on a west edge") << -90.0 << 2 << 1.0 << 1;
}

void GeometryTest::tileColumn() {
    QFETCH(double, lon);
    QFETCH(int, zoom);
    QFETCH(double, fx);
    QFETCH(int, column);
    // QCOMPARE allows doubles a tiny relative difference, but an expected 0.0 has to be met
    // exactly.
    QCOMPARE(LonToTileXf(lon, zoom), fx);
    QCOMPARE(LonToTileX(lon, zoom), column);
}

void GeometryTest::tileRow_data() {
    QTest::addColumn<double>("lat");
    QTest::addColumn<int>("zoom");
    QTest::addColumn<double>("fy");
    QTest::addColumn<int>("row");
    QTest::newRow("London at zoom 10") << 51.5 << 10 << 340.5399505849551 << 340;
    QTest::newRow("Sydney at zoom 12") << -33.87 << 12 << 2457.9943056319044 << 2457;
    QTest::newRow("equator on a north edge") << 0.0 << 1 << 1.0 << 1;
    // Rounding has to go down: cutting off the fraction of -0.0011 would give row 0, a tile that
    // exists.
    QTest::newRow("beyond the limit north is row -1") << 85.06 << 2 << -0.0011436313367236828 << -1;
    QTest::newRow("beyond the limit south is row 2^z") << -85.06 << 2 << 4.001143631336737 << 4;
    QTest::newRow("86 N") << 86.0 << 2 << -0.13565148783633063 << -1;
}

void GeometryTest::tileRow() {
    QFETCH(double, lat);
    QFETCH(int, zoom);
    QFETCH(double, fy);
    QFETCH(int, row);
    QCOMPARE(LatToTileYf(lat, zoom), fy);
    QCOMPARE(LatToTileY(lat, zoom), row);
}

void GeometryTest::tileToDegrees_data() {
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("y");
    QTest::addColumn<int>("zoom");
    QTest::addColumn<double>("lon");
    QTest::addColumn<double>("lat");
    QTest::newRow("centre of the world") << 2.0 << 2.0 << 2 << 0.0 << 0.0;
    // 85.0511 degrees is the latitude at which the Mercator world becomes a square, so tile edge 0
    // lies there and not at the pole.
    QTest::newRow("north-west corner") << 0.0 << 0.0 << 2 << -180.0 << 85.0511287798066;
    QTest::newRow("south-east corner") << 4.0 << 4.0 << 2 << 180.0 << -85.0511287798066;
    // Takes the fractions that the London rows of the column and row tests expect and goes back;
    // the degrees return with an error in the last digits only.
    QTest::newRow("London back from zoom 10") << 511.65866666666665 << 340.5399505849551 << 10
                                              << -0.12000000000000455 << 51.499999999999986;
}

void GeometryTest::tileToDegrees() {
    QFETCH(double, x);
    QFETCH(double, y);
    QFETCH(int, zoom);
    QFETCH(double, lon);
    QFETCH(double, lat);
    QCOMPARE(TileXToLon(x, zoom), lon);
    QCOMPARE(TileYToLat(y, zoom), lat);
}

void GeometryTest::roundTrip_data() {
    QTest::addColumn<int>("zoom");
    QTest::addColumn<int>("tile");
    for (int zoom : {0, 1, 2, 9, 16, 29}) {
        const int n = 1 << zoom;
        // Small zooms repeat values: at zoom 0 all three candidates are 0 and the list stays {0},
        // at zoom 1 they are 0, 1 and 1 and it becomes {0, 1}. The check for duplicates keeps the
        // row names distinct.
        QList<int> tiles{0};
        for (int tile : {n / 3, n / 2, n - 1})
            if (!tiles.contains(tile))
                tiles.append(tile);
        for (int tile : tiles)
            QTest::addRow("zoom %d tile %d", zoom, tile) << zoom << tile;
    }
}

// tile -> degrees -> tile gives the tile back: its middle exactly, fractions of it to a
// hundredth of a pixel (at zoom 29 near the poles the doubles hold no more).
void GeometryTest::roundTrip() {
    QFETCH(int, zoom);
    QFETCH(int, tile);
    // Half a tile from either edge, a rounding error in the degrees cannot tip the floor into the
    // neighbouring tile, so the whole numbers can be compared exactly.
    const double middle = tile + 0.5;
    QCOMPARE(LonToTileX(TileXToLon(middle, zoom), zoom), tile);
    QCOMPARE(LatToTileY(TileYToLat(middle, zoom), zoom), tile);
    // Dividing by kTileSize turns pixels into tiles, the unit of the values compared below.
    const double tolerance = 0.01 / kTileSize;
    for (double f : {0.25, 0.5, 0.75}) {
        QVERIFY(qAbs(LonToTileXf(TileXToLon(tile + f, zoom), zoom) - (tile + f)) < tolerance);
        QVERIFY(qAbs(LatToTileYf(TileYToLat(tile + f, zoom), zoom) - (tile + f)) < tolerance);
    }
}

void GeometryTest::floorToInt_data() {
    QTest::addColumn<double>("x");
    QTest::addColumn<int>("floor");
    QTest::newRow("positive fraction") << 2.5 << 2;
    QTest::newRow("negative fraction") << -2.5 << -3;
    // Even the smallest step below zero belongs to tile -1; cutting off the fraction would give 0.
    QTest::newRow("just below zero") << -1e-15 << -1;
    // Converting a double that does not fit an int is undefined in C++, so values out of range
    // must be caught before the conversion and end at the nearest limit.
    QTest::newRow("huge saturates") << 1e300 << INT_MAX;
    QTest::newRow("minus infinity saturates")
        << -std::numeric_limits<double>::infinity() << INT_MIN;
    // NaN has no nearest limit; INT_MIN is the fixed answer that callers can count on.
    QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << INT_MIN;
}

void GeometryTest::floorToInt() {
    QFETCH(double, x);
    QFETCH(int, floor);
    QCOMPARE(FloorToInt(x), floor);
}

void GeometryTest::setViewOrigin_data() {
    QTest::addColumn<double>("lat");
    QTest::addColumn<double>("lon");
    QTest::addColumn<int>("zoom");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("tileX0");
    QTest::addColumn<int>("tileY0");
    QTest::addColumn<int>("scrollX");
    QTest::addColumn<int>("scrollY");
    QTest::addColumn<double>("centreLat");
    QTest::addColumn<double>("centreLon");
    // The point lies at tile 2.0, and four tiles further west would be column -2, so the origin
    // stops at 0. The scroll offset makes up for it: 2 * 256 - 788 / 2 = 118, and the same holds
    // for the rows.
    QTest::newRow("(0,0) at zoom 2: origin clamped at the west and north edges")
        << 0.0 << 0.0 << 2 << 788 << 788 << 0 << 0 << 118 << 118 << 0.0 << 0.0;
    QTest::newRow("odd view at the edges loses half a pixel")
        << 0.0 << 0.0 << 2 << 789 << 789 << 0 << 0 << 118 << 118 << 0.0 << 0.0;
    // The origin is four tiles before the point's own tile: 511 - 4 = 507. The point is then
    // 4.65867 * 256 = 1192 whole pixels into the window, and 1192 - 394 = 798 is the scroll
    // offset. The centre read back differs a little from the input because the fraction of a pixel
    // is dropped: 511.65625 tiles instead of 511.65867.
    QTest::newRow("51.5 N 0.12 W at zoom 10") << 51.5 << -0.12 << 10 << 788 << 788 << 507 << 336
                                              << 798 << 768 << 51.50019435946634 << -0.120849609375;
    // Height 601 halves to 300, so scrollY is 1162 - 300 = 862, while the centre read back is the
    // same as in the row above.
    QTest::newRow("odd view width and height: 789 / 2 = 394")
        << 51.5 << -0.12 << 10 << 789 << 601 << 507 << 336 << 798 << 862 << 51.50019435946634
        << -0.120849609375;
    QTest::newRow("Sydney at zoom 12 in a wide view")
        << -33.87 << 151.21 << 12 << 1000 << 700 << 3764 << 2453 << 635 << 928 << -33.86984542716022
        << 151.2099838256836;
    QTest::newRow("New York at zoom 5") << 40.0 << -74.0 << 5 << 788 << 788 << 5 << 8 << 738 << 659
                                        << 40.01078714046552 << -74.00390625;
}

void GeometryTest::setViewOrigin() {
    QFETCH(double, lat);
    QFETCH(double, lon);
    QFETCH(int, zoom);
    QFETCH(int, width);
    QFETCH(int, height);
    MapView v;
    // Zoom and view size have to be in the view before SetViewOrigin, since the origin and the
    // scroll offsets are worked out from them.
    v.zoom = zoom;
    v.viewWidth = width;
    v.viewHeight = height;
    SetViewOrigin(v, lat, lon);
    QTEST(v.tileX0, "tileX0");
    QTEST(v.tileY0, "tileY0");
    QTEST(v.scrollX, "scrollX");
    QTEST(v.scrollY, "scrollY");
    // Neither value is a possible coordinate, so an output that ViewCentre failed to write would
    // show up.
    double centreLat = 99, centreLon = 999;
    ViewCentre(v, &centreLat, &centreLon);
    QTEST(centreLat, "centreLat");
    QTEST(centreLon, "centreLon");
}

void GeometryTest::mapPixelOf_data() {
    QTest::addColumn<int>("zoom");
    QTest::addColumn<int>("tileX0");
    QTest::addColumn<int>("tileY0");
    QTest::addColumn<double>("lat");
    QTest::addColumn<double>("lon");
    QTest::addColumn<bool>("inside");
    QTest::addColumn<int>("px");
    QTest::addColumn<int>("py");
    // 511.65867 - 507 = 4.65867 tiles, or 1192 pixels from the window's west edge; rows likewise
    // give 4.53995 * 256 = 1162. Fractions of a pixel are dropped.
    QTest::newRow("London in its window")
        << 10 << 507 << 336 << 51.5 << -0.12 << true << 1192 << 1162;
    QTest::newRow("on a west and a north edge: offset 0")
        << 2 << 0 << 0 << 0.0 << -90.0 << true << 256 << 512;
    QTest::newRow("lon 180 has no pixel") << 3 << 0 << 0 << 0.0 << 180.0 << false << 0 << 0;
    // The point is in column 511, one tile before a window that starts at 512.
    QTest::newRow("west of the window") << 10 << 512 << 336 << 51.5 << -0.12 << false << 0 << 0;
    // The window is eight tiles wide: from 503 it ends with column 510, so column 511 is just
    // outside. Starting at 504, as two rows below, it is the last one inside.
    QTest::newRow("east of the window") << 10 << 503 << 336 << 51.5 << -0.12 << false << 0 << 0;
    QTest::newRow("last column of the window")
        << 10 << 504 << 336 << 51.5 << -0.12 << true << 7 * 256 + 168 << 1162;
    QTest::newRow("beyond the Mercator limit north")
        << 2 << 0 << 0 << 85.06 << 0.0 << false << 0 << 0;
    // Row -1 has a pixel as soon as the window covers it: (-0.00114 + 2) * 256 = 511.7, so py is
    // 511. What counts is the window, not the edge of the world.
    QTest::newRow("beyond the limit north, window extends there")
        << 2 << 0 << -2 << 85.06 << 0.0 << true << 512 << 511;
    QTest::newRow("beyond the Mercator limit south")
        << 3 << 0 << 0 << -85.06 << 0.0 << false << 0 << 0;
}

void GeometryTest::mapPixelOf() {
    QFETCH(int, zoom);
    QFETCH(int, tileX0);
    QFETCH(int, tileY0);
    QFETCH(double, lat);
    QFETCH(double, lon);
    QFETCH(bool, inside);
    MapView v;
    v.zoom = zoom;
    v.tileX0 = tileX0;
    v.tileY0 = tileY0;
    // Marker values that no row expects: a point outside must leave both outputs as they were,
    // which the else branch checks.
    int px = -77, py = -77;
    QCOMPARE(MapPixelOf(v, lat, lon, &px, &py), inside);
    if (inside) {
        QTEST(px, "px");
        QTEST(py, "py");
    } else {
        QCOMPARE(px, -77);
        QCOMPARE(py, -77);
    }
}

void GeometryTest::zoomAtPoint_data() {
    QTest::addColumn<int>("zoom");
    QTest::addColumn<double>("lat");
    QTest::addColumn<double>("lon");
    QTest::addColumn<int>("cursorX");
    QTest::addColumn<int>("cursorY");
    QTest::addColumn<bool>("shiftBefore");
    QTest::addColumn<int>("tileX0");
    QTest::addColumn<int>("tileY0");
    QTest::addColumn<int>("scrollX");
    QTest::addColumn<int>("scrollY");
    QTest::addColumn<bool>("shift");
    QTest::addColumn<bool>("pointInWindow");
    // The scroll offset is the point's pixel in the window less the cursor: 1192 - 400 = 792 and
    // 1162 - 300 = 862.
    QTest::newRow("cursor inside a small view: no shift")
        << 10 << 51.5 << -0.12 << 400 << 300 << false << 507 << 336 << 792 << 862 << false << true;
    QTest::newRow("after zooming in")
        << 11 << 51.5 << -0.12 << 400 << 300 << false << 1019 << 677 << 705 << 744 << false << true;
    QTest::newRow("cursor exactly on the point's column: offset 0")
        << 10 << 51.5 << -0.12 << 1192 << 300 << false << 507 << 336 << 0 << 862 << false << true;
    // 1192 - 1193 = -1 would be a negative scroll offset, so the window starts one tile further
    // west and the offset becomes -1 + 256 = 255. Such a move raises shiftRecompose.
    QTest::newRow("one pixel further moves the window west one tile")
        << 10 << 51.5 << -0.12 << 1193 << 300 << false << 506 << 336 << 255 << 862 << true << true;
    // 1192 - 1500 = -308 takes two tiles to reach 204, and 1162 - 1300 = -138 takes one to reach
    // 118.
    QTest::newRow("far cursor moves west and north by whole tiles")
        << 10 << 51.5 << -0.12 << 1500 << 1300 << false << 505 << 335 << 204 << 118 << true << true;
    // 1024 - 2000 = -976 takes four tiles, so the window starts at row -4 with offset 48. The
    // point's row 4 is then the ninth row of an eight-row window and has no pixel.
    QTest::newRow("cursor far below: window moves north past the world, not clamped")
        << 3 << 0.0 << 0.0 << 100 << 2000 << false << 0 << -4 << 924 << 48 << true << false;
    QTest::newRow("ZoomAtPoint leaves a raised shiftRecompose raised")
        << 10 << 51.5 << -0.12 << 400 << 300 << true << 507 << 336 << 792 << 862 << true << true;
}

void GeometryTest::zoomAtPoint() {
    QFETCH(int, zoom);
    QFETCH(double, lat);
    QFETCH(double, lon);
    QFETCH(int, cursorX);
    QFETCH(int, cursorY);
    QFETCH(bool, shiftBefore);
    MapView v;
    v.zoom = zoom;
    // A far-off origin shows that ZoomAtPoint works out the window from the point and does not
    // adjust the one it finds.
    v.tileX0 = -1000;
    v.tileY0 = 1000;
    v.cursorX = cursorX;
    v.cursorY = cursorY;
    v.shiftRecompose = shiftBefore;
    QVERIFY(ZoomAtPoint(v, lat, lon));
    QTEST(v.tileX0, "tileX0");
    QTEST(v.tileY0, "tileY0");
    QTEST(v.scrollX, "scrollX");
    QTEST(v.scrollY, "scrollY");
    QTEST(v.shiftRecompose, "shift");
    // The point keeps its place under the cursor, unless moving the window by whole tiles
    // pushed it out (a cursor far beyond any view).
    int px = 0, py = 0;
    QFETCH(bool, pointInWindow);
    QCOMPARE(MapPixelOf(v, lat, lon, &px, &py), pointInWindow);
    if (pointInWindow) {
        QCOMPARE(px - v.scrollX, cursorX);
        QCOMPARE(py - v.scrollY, cursorY);
    }
}

void GeometryTest::cursorLatLon() {
    MapView v;
    v.zoom = 10;
    v.tileX0 = 507;
    v.tileY0 = 336;
    v.scrollX = 798;
    v.scrollY = 768;
    double lat = 0, lon = 0;
    // The cursor is 798 + 394 = 1192 pixels into the window, or 4.65625 tiles, which gives column
    // position 511.65625 and the longitude below. For the row, 768 + 260 = 1028 pixels give
    // 340.015625. The call also stores the cursor in the view, where ZoomAtPoint reads it.
    CursorLatLon(v, 394, 260, &lat, &lon);
    QCOMPARE(v.cursorX, 394);
    QCOMPARE(v.cursorY, 260);
    QCOMPARE(lat, 51.61460570779747);
    QCOMPARE(lon, -0.120849609375);
}

// The class is declared in a .cpp file, so its moc output has to be included here for the test to
// link.
QTEST_MAIN(GeometryTest)
#include "geometry_test.moc"
