// Positions from the region that are no numbers or far beyond the world: placing the view on
// them and placing a station in that view must keep every pixel and scroll offset in range.
#include <QtTest>
#include <climits>
#include <cmath>
#include <limits>

#include "map/geometry.h"
#include "map/map_view.h"

class TestHostilePositions : public QObject {
    Q_OBJECT

private slots:
    void viewPlacedOnHostilePosition_data() {
        QTest::addColumn<double>("lat");
        QTest::addColumn<double>("lon");
        QTest::addColumn<int>("zoom");
        const double inf = std::numeric_limits<double>::infinity();
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double big = std::numeric_limits<double>::max();
        QTest::newRow("latitude +inf") << inf << 0.0 << 10;
        QTest::newRow("latitude -inf") << -inf << 0.0 << 10;
        QTest::newRow("longitude +inf") << 0.0 << inf << 10;
        QTest::newRow("longitude -inf") << 0.0 << -inf << 10;
        QTest::newRow("both NaN") << nan << nan << 10;
        QTest::newRow("largest double") << big << big << 16;
        QTest::newRow("lowest double") << -big << -big << 2;
        QTest::newRow("1e18 at zoom 29") << 1e18 << 1e18 << 29;
        QTest::newRow("latitude 90") << 90.0 << 0.0 << 10;
        QTest::newRow("latitude -90") << -90.0 << 0.0 << 10;
    }
    void viewPlacedOnHostilePosition() {
        QFETCH(double, lat);
        QFETCH(double, lon);
        QFETCH(int, zoom);
        MapView v;
        v.zoom = zoom;
        v.viewWidth = 788;
        v.viewHeight = 788;
        SetViewOrigin(v, lat, lon);
        // The view centre adds half the view to the scroll offsets.
        QVERIFY((long long)v.scrollX + v.viewWidth / 2 <= INT_MAX);
        QVERIFY((long long)v.scrollY + v.viewHeight / 2 <= INT_MAX);
        double cLat = 0, cLon = 0;
        ViewCentre(v, &cLat, &cLon);
        // A station at the same position lies in the window or nowhere, never beyond it.
        int px = -1, py = -1;
        if (MapPixelOf(v, lat, lon, &px, &py)) {
            QVERIFY2(px >= 0 && px < kMapImageSize, qPrintable(QString::number(px)));
            QVERIFY2(py >= 0 && py < kMapImageSize, qPrintable(QString::number(py)));
        }
        // And so does a well-formed one.
        if (MapPixelOf(v, 51.5, -0.12, &px, &py)) {
            QVERIFY(px >= 0 && px < kMapImageSize);
            QVERIFY(py >= 0 && py < kMapImageSize);
        }
    }
};

QTEST_APPLESS_MAIN(TestHostilePositions)
#include "test_hostile_positions.moc"
