// Navigation on the real main window attached to a region of its own: zoom bounds and the
// start-up placement, the wheel and the keys, the scroll bars' tile moves, resizing, Home,
// and the position read-out.
#include <QCursor>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <cmath>

#include "app/vozedidaz.h"
#include "app/window_parts.h"
#include "map/geometry.h"
#include "map/map_view.h"
#include "map/navigation.h"
#include "setup/server_filter.h"
#include "stations/popup_dialog.h"
#include "stations/popups.h"
#include "tests/navigation/map_picture.h"
#include "tests/support/region_fixture.h"

namespace {

// Degrees per pixel of longitude at zoom.
double PixelDegrees(int zoom) {
    // One pixel's share of the 360 degrees round the world. The cases below allow twice this as
    // tolerance, for latitudes as well as longitudes.
    return 360.0 / (256.0 * WorldTiles(zoom));
}

// Where the view's top-left pixel lies in the world, in pixels at the current zoom.
QPoint WorldTopLeft() {
    // The same world pixel can be written with different tile and scroll pairs: tile 5 with scroll
    // 300 and tile 6 with scroll 44 both give 1580. Comparing this sum therefore shows whether the
    // picture moved, whatever happened to the pair.
    return QPoint(g_view.tileX0 * 256 + g_view.scrollX, g_view.tileY0 * 256 + g_view.scrollY);
}

// A snapshot for the cases that expect an action to change nothing. The recorded centre
// (centreLat, centreLon) is not part of it, so a case that cares about the centre has to compare
// it separately.
struct ViewState {
    int zoom, tileX0, tileY0, scrollX, scrollY;
    QString zoomText;
    bool operator==(const ViewState &o) const {
        return zoom == o.zoom && tileX0 == o.tileX0 && tileY0 == o.tileY0 && scrollX == o.scrollX &&
               scrollY == o.scrollY && zoomText == o.zoomText;
    }
};
// The values are listed in the order of the struct's fields; the first five are ints, so a swapped
// pair would still compile and only confuse the comparisons.
ViewState Now() {
    return {g_view.zoom,    g_view.tileX0,  g_view.tileY0,
            g_view.scrollX, g_view.scrollY, g_parts.zoomLabel->text()};
}

}  // namespace

// The cases share one window, one region and the global view state, so each starts from the
// placement that init() restores. Stations a case adds have to be removed again, or later cases
// would see them.
class TestNavigation : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // Created before the window and deleted after it, so the region exists for the window's whole
    // life.
    RegionFixture *region_ = nullptr;
    VoZEDIDAZ *window_ = nullptr;
    // Lies exactly on the centre that init() places, which puts it on the map at the start of a
    // case. scrollBarEnds() follows its label across a tile move, and centreMapOn() expects it to
    // drop off the map.
    StationRecord *nearCentre_ = nullptr;

    // Calls the slot by name, which also reaches slots that are not public. The window lives in
    // the calling thread, so the slot has finished when this returns; false means that no such
    // slot could be called.
    bool Invoke(const char *slot) { return QMetaObject::invokeMethod(window_, slot); }

    // A view at zoom with the recorded centre at (lat, lon), placed as a resize does.
    void PlaceAt(int zoom, double lat, double lon) {
        // Writes the zoom straight into the view state without the bounds of ZoomIn and ZoomOut,
        // which is how cases get to start at 1 or 20.
        g_view.zoom = zoom;
        g_parts.zoomLabel->setText(QString::number(zoom));
        g_view.centreLat = lat;
        g_view.centreLon = lon;
        // Old and new size are equal, as only the handler's work is wanted: it places the view
        // from the zoom and centre just written. sendEvent() runs it before returning, so callers
        // can read the result at once.
        QResizeEvent resize(window_->size(), window_->size());
        QCoreApplication::sendEvent(window_, &resize);
    }
    // The cursor over the map at (x, y) of the viewport.
    void CursorAtView(int x, int y) {
        QCursor::setPos(g_parts.scrollArea->viewport()->mapToGlobal(QPoint(x, y)));
    }
    // The inverse of CursorAtView(), read back from the real cursor, so a case can check that the
    // cursor landed where it was put.
    QPoint CursorInView() const {
        return g_parts.scrollArea->viewport()->mapFromGlobal(QCursor::pos());
    }

private slots:
    void initTestCase() {
        // Has to be set before the window is built, so that settings looked up under the user's
        // configuration directory come from the temporary one. The change of directory below does
        // the same for relative paths.
        qputenv("XDG_CONFIG_HOME", dir_.path().toUtf8());
        QVERIFY(QDir::setCurrent(dir_.path()));
        region_ = new RegionFixture(64, 8, "N0CALL-9", 51.5, -0.12);
        nearCentre_ = region_->writer().AddStation("G4NEAR");
        nearCentre_->latitude = 51.5;
        nearCentre_->longitude = -0.12;
        window_ = new VoZEDIDAZ;
        // The tick and the start-up shot would move the view while a case runs.
        for (QTimer *t : window_->findChildren<QTimer *>())
            t->stop();
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_));
        // Stopped a second time because showing the window and waiting for it runs the event loop,
        // during which timers may have been started again.
        for (QTimer *t : window_->findChildren<QTimer *>())
            t->stop();
    }
    void cleanupTestCase() {
        delete window_;
        delete region_;
    }
    void init() {
        // The size comes before the placement, since PlaceAt() sends the window's current size.
        // QtTest runs init() before every data row too, so no row inherits the zoom or scroll
        // position of the one before.
        window_->setGeometry(100, 100, 788, 788);
        PlaceAt(10, 51.5, -0.12);
        CursorAtView(300, 300);
        // Cleared last, after the moves above, so that a case finding 30 here knows its own action
        // set it.
        filterCountdown = 0;
    }

    void zoomSteps_data() {
        QTest::addColumn<int>("start");
        QTest::addColumn<bool>("in");
        QTest::addColumn<int>("end");
        // Steps stop at 2 and 16, but a view already outside that range may still step towards it:
        // 20 goes out to 19 and 1 goes in to 2, while 20 does not go in and 1 does not go out.
        QTest::newRow("ZoomIn at 16 changes nothing") << 16 << true << 16;
        QTest::newRow("ZoomOut at 2 changes nothing") << 2 << false << 2;
        QTest::newRow("ZoomIn at 20 changes nothing") << 20 << true << 20;
        QTest::newRow("ZoomOut at 20 goes to 19") << 20 << false << 19;
        QTest::newRow("ZoomIn at 1 goes to 2") << 1 << true << 2;
        QTest::newRow("ZoomOut at 1 changes nothing") << 1 << false << 1;
        QTest::newRow("ZoomIn at 15 goes to 16") << 15 << true << 16;
        QTest::newRow("ZoomOut at 3 goes to 2") << 3 << false << 2;
    }
    void zoomSteps() {
        QFETCH(int, start);
        QFETCH(bool, in);
        QFETCH(int, end);
        PlaceAt(start, 51.5, -0.12);
        const ViewState before = Now();
        QVERIFY(Invoke(in ? "ZoomIn" : "ZoomOut"));
        QCOMPARE(g_view.zoom, end);
        QCOMPARE(g_parts.zoomLabel->text(), QString::number(end));
        if (end == start) {
            // A refused step must leave the whole view alone, not only the zoom number, and must
            // not start the countdown that a successful step sets to 30.
            QVERIFY(Now() == before);
            QCOMPARE(filterCountdown, 0);
        } else {
            QCOMPARE(filterCountdown, 30);
        }
    }

    void startupPlacement_data() {
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("end");
        // A stored zoom outside the range is moved by one level, not clamped to the nearest bound:
        // 20 ends at 19 rather than 16. Values from 2 to 16 must come through unchanged.
        QTest::newRow("stored 20 ends at 19") << 20 << 19;
        QTest::newRow("stored 1 ends at 2") << 1 << 2;
        QTest::newRow("stored 2 stays") << 2 << 2;
        QTest::newRow("stored 3 stays") << 3 << 3;
        QTest::newRow("stored 4 stays") << 4 << 4;
        QTest::newRow("stored 16 stays") << 16 << 16;
    }
    void startupPlacement() {
        QFETCH(int, stored);
        QFETCH(int, end);
        PlaceAt(stored, 51.5, -0.12);
        // The window's timers are stopped, so the case runs the slot itself.
        QVERIFY(Invoke("MyTimer2"));
        QCOMPARE(g_view.zoom, end);
        QCOMPARE(g_parts.zoomLabel->text(), QString::number(end));
    }

    // The point the picture shows under the cursor stays there, and the read-out names it, also
    // where the window must move east by whole tiles for the bar to reach the point (the
    // cursor near the left of a wide view).
    void zoomKeepsThePointUnderTheCursor_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QPoint>("cursor");
        QTest::addColumn<bool>("in");
        QTest::newRow("in") << QSize(788, 788) << QPoint(250, 400) << true;
        QTest::newRow("out") << QSize(788, 788) << QPoint(250, 400) << false;
        QTest::newRow("in, near the bottom right") << QSize(788, 788) << QPoint(740, 700) << true;
        QTest::newRow("in, left of a wide view") << QSize(1400, 900) << QPoint(20, 300) << true;
        QTest::newRow("out, left of a wide view") << QSize(1400, 900) << QPoint(20, 300) << false;
        QTest::newRow("in, top of a low wide view") << QSize(1400, 500) << QPoint(700, 5) << true;
    }
    void zoomKeepsThePointUnderTheCursor() {
        QFETCH(QSize, size);
        QFETCH(QPoint, cursor);
        QFETCH(bool, in);
        window_->setGeometry(QRect(window_->geometry().topLeft(), size));
        PlaceAt(10, 51.5, -0.12);
        CursorAtView(cursor.x(), cursor.y());
        // Checked first, because a cursor that did not arrive would make the comparisons below
        // meaningless.
        QCOMPARE(CursorInView(), cursor);
        const int zoom0 = g_view.zoom;
        const QPoint before = ShownWorldPixel(cursor);
        // Dividing world pixels by 256 gives fractional tile coordinates, which convert to degrees
        // at zoom0. The point is taken once, before the loop, so small errors that add up over the
        // three steps are caught too.
        const double lat = TileYToLat(before.y() / 256.0, zoom0);
        const double lon = TileXToLon(before.x() / 256.0, zoom0);
        for (int step = 1; step <= 3; ++step) {
            QVERIFY(Invoke(in ? "ZoomIn" : "ZoomOut"));
            QCOMPARE(g_view.zoom, zoom0 + (in ? step : -step));
            // Both are world pixels at the zoom just reached: what the picture has under the
            // cursor, and where the original point now lies.
            const QPointF shown = ShownWorldPixel(cursor), point = WorldPixelOf(lat, lon);
            QVERIFY2(WithinAPixel(shown, point),
                     qPrintable(Describe(shown) + " shown, the point is at " + Describe(point)));
            QPointF readOut;
            QVERIFY(ReadOutWorldPixel(&readOut));
            QVERIFY2(WithinAPixel(readOut, shown), qPrintable(g_parts.positionLabel->text()));
        }
    }

    // A centring the bars cannot follow (the north or west edge of the world) records and
    // reads out what the picture shows.
    void clampedCentring_data() {
        QTest::addColumn<int>("zoom");
        QTest::addColumn<double>("lat");
        QTest::addColumn<double>("lon");
        QTest::newRow("80 N at zoom 2") << 2 << 80.0 << 0.0;
        QTest::newRow("179 W at zoom 3") << 3 << 0.0 << -179.0;
        QTest::newRow("north-west corner at zoom 2") << 2 << 85.0 << -179.5;
        // The control row: away from the edges, the same checks must hold with no clamping
        // involved.
        QTest::newRow("nothing to clamp") << 10 << 51.5 << -0.12;
    }
    void clampedCentring() {
        QFETCH(int, zoom);
        QFETCH(double, lat);
        QFETCH(double, lon);
        // Both ways of centring are tried, a resize and CentreMapOn(). For the second the view is
        // first put at 0, 0, so that the call really has to move it.
        for (bool byResize : {true, false}) {
            CursorAtView(300, 200);
            if (byResize) {
                PlaceAt(zoom, lat, lon);
            } else {
                PlaceAt(zoom, 0.0, 0.0);
                CentreMapOn(lat, lon);
            }
            // A scroll bar limits a value to its range, so an offset stored as requested would
            // differ from the bar's at an edge. The stored offsets must be what the bars ended up
            // with.
            QCOMPARE(g_view.scrollX, HorizontalBar()->value());
            QCOMPARE(g_view.scrollY, VerticalBar()->value());
            const QPointF centre = WorldPixelOf(g_view.centreLat, g_view.centreLon);
            const QPoint shownCentre =
                ShownWorldPixel(QPoint(g_view.viewWidth / 2, g_view.viewHeight / 2));
            QVERIFY2(WithinAPixel(centre, shownCentre),
                     qPrintable(Describe(centre) + " recorded, " + Describe(shownCentre) +
                                " shown"));
            QPointF readOut;
            QVERIFY(ReadOutWorldPixel(&readOut));
            QVERIFY2(WithinAPixel(readOut, ShownWorldPixel(QPoint(300, 200))),
                     qPrintable(g_parts.positionLabel->text()));
        }
    }

    void wheel_data() {
        QTest::addColumn<int>("delta");
        QTest::addColumn<int>("change");
        QTest::newRow("one notch forward zooms in") << 120 << 1;
        QTest::newRow("one notch back zooms out") << -120 << -1;
        // Only the direction counts, not the size of the turn: 360 is 45 degrees but still changes
        // the zoom by one level.
        QTest::newRow("three notches still one level") << 360 << 1;
        QTest::newRow("delta 3 does nothing") << 3 << 0;
        QTest::newRow("delta 4 rounds up to a degree") << 4 << 1;
        QTest::newRow("delta -4 does nothing") << -4 << 0;
        QTest::newRow("delta -5 zooms out") << -5 << -1;
        QTest::newRow("no delta") << 0 << 0;
    }
    void wheel() {
        QFETCH(int, delta);
        QFETCH(int, change);
        // The delta goes into the angle delta, which Qt counts in eighths of a degree; the pixel
        // delta stays empty.
        QWheelEvent event(QPointF(300, 300), QPointF(400, 440), QPoint(), QPoint(0, delta),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QVERIFY(QCoreApplication::sendEvent(g_parts.mapLabel, &event));
        QCOMPARE(g_view.zoom, 10 + change);
    }

    void wheelSteps_data() {
        QTest::addColumn<int>("delta");
        QTest::addColumn<int>("steps");
        QTest::newRow("a notch is 15 degrees") << 120 << 15;
        QTest::newRow("3 eighths round down") << 3 << 0;
        QTest::newRow("4 eighths round half up") << 4 << 1;
        // Halves round towards plus infinity, which makes the two directions differ: 4 / 8 = 0.5
        // gives 1, but -4 / 8 = -0.5 gives 0, and only -5 / 8 = -0.625 reaches -1.
        QTest::newRow("-4 eighths round half up to 0") << -4 << 0;
        QTest::newRow("-5 eighths") << -5 << -1;
        QTest::newRow("back a notch") << -120 << -15;
    }
    void wheelSteps() {
        QFETCH(int, delta);
        QFETCH(int, steps);
        QCOMPARE(WheelSteps(delta), steps);
    }

    void keys_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("change");
        QTest::newRow("plus zooms in") << int(Qt::Key_Plus) << 1;
        QTest::newRow("equals zooms in") << int(Qt::Key_Equal) << 1;
        QTest::newRow("minus zooms out") << int(Qt::Key_Minus) << -1;
        QTest::newRow("another key does nothing") << int(Qt::Key_A) << 0;
    }
    void keys() {
        QFETCH(int, key);
        QFETCH(int, change);
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        // Sent directly to the window, so the case does not depend on keyboard focus. The result
        // is not checked, as it is false for a key that no handler accepts.
        QCoreApplication::sendEvent(window_, &event);
        QCOMPARE(g_view.zoom, 10 + change);
    }

    void mouseMoveShowsThePosition() {
        // A text that the pattern below rejects, so the case passes only if the move rewrote the
        // label. A text such as "51.500000 -0.120000" matches.
        g_parts.positionLabel->setText("0");
        QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), QPointF(500, 500), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QVERIFY(QCoreApplication::sendEvent(g_parts.mapLabel, &move));
        QVERIFY(QRegularExpression("^-?\\d+\\.\\d{6} -?\\d+\\.\\d{6}$")
                    .match(g_parts.positionLabel->text())
                    .hasMatch());
    }

    // Mouse moves over the map: the popups open over labels and close over empty map.
    void hoverOpensAndClosesThePopups() {
        // The popups are globals, so one left open by an earlier case would spoil the checks for
        // none being open.
        CloseStationPopups();
        StationRecord *a = region_->writer().AddStation("G4AAA");
        StationRecord *b = region_->writer().AddStation("G4BBB");
        StationRecord *far = region_->writer().AddStation("VK2FAR");
        a->latitude = b->latitude = 51.52;
        a->longitude = -0.14;
        b->longitude = -0.12;
        far->latitude = -33.9;
        far->longitude = 151.2;
        CentreMapOn(51.5, -0.12);
        // A station outside the map window has -1, -1 as its label position. The centring above
        // has laid out the labels, so the positions read from here on are current.
        QCOMPARE(QPoint(far->mapX, far->mapY), QPoint(-1, -1));
        // The points used below depend on this overlap. At zoom 10 the 0.02 degrees between the
        // two stations are about 15 pixels, so 10 right of b's corner is about 25 right of a's and
        // over both labels, while 5 right of a's corner is still left of b.
        QVERIFY(b->mapX - a->mapX > 0 && b->mapX - a->mapX < 40);
        QCOMPARE(b->mapY, a->mapY);
        // The pointer really goes there: a popup that opens makes the toolkit send a move of
        // its own from where the pointer is.
        auto moveTo = [&](int x, int y) {
            const QPoint global = g_parts.mapLabel->mapToGlobal(QPoint(x, y));
            QCursor::setPos(global);
            QMouseEvent move(QEvent::MouseMove, QPointF(x, y), QPointF(global), Qt::NoButton,
                             Qt::NoButton, Qt::NoModifier);
            return QCoreApplication::sendEvent(g_parts.mapLabel, &move);
        };

        // Over both labels: the chooser with both callsigns, at the pointer.
        QVERIFY(moveTo(b->mapX + 10, a->mapY + 8));
        QVERIFY(chooserPopup);
        QVERIFY(!detailsPopup);
        QStringList calls;
        for (int row = 0; row < chooserPopup->table->rowCount(); ++row)
            calls << chooserPopup->table->item(row, 0)->text();
        QCOMPARE(calls, QStringList({"G4AAA", "G4BBB"}));
        QCOMPARE(QPoint(chooserX, chooserY),
                 g_parts.mapLabel->mapToGlobal(QPoint(b->mapX + 10, a->mapY + 8)));
        // Onto one label only while the chooser is open: nothing replaces it.
        popupDialog *chooser = chooserPopup;
        QVERIFY(moveTo(a->mapX + 5, a->mapY + 8));
        // The same dialog object, not merely some chooser: it must not have been closed and opened
        // again.
        QCOMPARE(chooserPopup, chooser);
        QVERIFY(!detailsPopup);
        // Off every label: closed. The top-left corner holds no station outside the window.
        QVERIFY(moveTo(10, 10));
        QVERIFY(!chooserPopup);
        QVERIFY(!detailsPopup);
        // Over one label: its details.
        QVERIFY(moveTo(a->mapX + 5, a->mapY + 8));
        QVERIFY(detailsPopup);
        QCOMPARE(detailsPopup->table->item(0, 0)->text(), QString("G4AAA"));
        // Two pixels from the corner is already off the label, whereas five was on it, so this
        // small move has to close the details.
        QVERIFY(moveTo(a->mapX + 2, a->mapY + 8));
        QVERIFY(!detailsPopup);

        region_->writer().RemoveStation(a);
        region_->writer().RemoveStation(b);
        region_->writer().RemoveStation(far);
    }

    void scrollBarEnds_data() {
        QTest::addColumn<bool>("horizontal");
        // One number covers both ends: 10 means maximum - 10, and -20 means the value 20. The rows
        // put the limit at 64 pixels: 63 from an end moves the window, 64 does not.
        QTest::addColumn<int>("fromEnd");  // >= 0: this far below the maximum; < 0: the value
        QTest::addColumn<QPoint>("tileMove");
        QTest::newRow("near the right end: one tile east") << true << 10 << QPoint(1, 0);
        QTest::newRow("63 from the right end: one tile east") << true << 63 << QPoint(1, 0);
        QTest::newRow("64 from the right end: no move") << true << 64 << QPoint(0, 0);
        QTest::newRow("near the left end: one tile west") << true << -20 << QPoint(-1, 0);
        QTest::newRow("near the bottom end: one tile south") << false << 10 << QPoint(0, 1);
        QTest::newRow("near the top end: one tile north") << false << -63 << QPoint(0, -1);
        QTest::newRow("at 64 from the top: no move") << false << -64 << QPoint(0, 0);
    }
    void scrollBarEnds() {
        QFETCH(bool, horizontal);
        QFETCH(int, fromEnd);
        QFETCH(QPoint, tileMove);
        QScrollBar *bar = horizontal ? HorizontalBar() : VerticalBar();
        // Leaves room for a single move: a bar sent back by 256 from one end must not land within
        // 64 of the other. From 600 - 10 it lands at 334, and from 20 at 276.
        QVERIFY(bar->maximum() > 600);
        const int value = fromEnd >= 0 ? bar->maximum() - fromEnd : -fromEnd;
        // Copied before setValue(), which runs the connected slots at once and may change the
        // tiles and the label positions.
        const QPoint tile0(g_view.tileX0, g_view.tileY0);
        const QPoint station0(nearCentre_->mapX, nearCentre_->mapY);
        bar->setValue(value);
        // Built from the old tile and the requested value, because the bar no longer holds that
        // value after a tile move. One tile east gives (t + 1) * 256 + (value - 256), the same
        // world pixel as t * 256 + value.
        const QPoint worldBefore = QPoint(tile0.x() * 256 + (horizontal ? value : g_view.scrollX),
                                          tile0.y() * 256 + (horizontal ? g_view.scrollY : value));
        QCOMPARE(QPoint(g_view.tileX0, g_view.tileY0), tile0 + tileMove);
        // The picture stays where it was: the window moved a tile, the scroll offset 256
        // pixels back, and the station is drawn again a tile over.
        QCOMPARE(WorldTopLeft(), worldBefore);
        QCOMPARE(horizontal ? g_view.scrollX : g_view.scrollY, bar->value());
        // The label moves against the window: one tile east puts it 256 pixels further left in the
        // map picture.
        QCOMPARE(QPoint(nearCentre_->mapX, nearCentre_->mapY), station0 - tileMove * 256);
        // Expected in the rows without a tile move as well, so a plain scroll sets the countdown
        // too.
        QCOMPARE(filterCountdown, 30);
        // grab() draws the whole label widget, including what is scrolled out of view, so the
        // station's pixels can be read wherever the bars stand. The label's corner is black and
        // the point 8 pixels inside it white.
        const QImage shown = g_parts.mapLabel->grab().toImage();
        QCOMPARE(shown.pixel(nearCentre_->mapX, nearCentre_->mapY), qRgb(0, 0, 0));
        QCOMPARE(shown.pixel(nearCentre_->mapX + 8, nearCentre_->mapY + 8), qRgb(255, 255, 255));
    }

    void resizeSizesTheScrollArea_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QRect>("scrollArea");
        // The scroll area starts at 2, 2 and is 2 narrower and 60 lower than the window: 1000 x
        // 800 leaves 998 x 740.
        QTest::newRow("1000 x 800") << QSize(1000, 800) << QRect(2, 2, 998, 740);
        QTest::newRow("odd size 1201 x 901") << QSize(1201, 901) << QRect(2, 2, 1199, 841);
        QTest::newRow("1400 x 1100: the bars clamp to their smaller ranges")
            << QSize(1400, 1100) << QRect(2, 2, 1398, 1040);
    }
    void resizeSizesTheScrollArea() {
        QFETCH(QSize, size);
        QFETCH(QRect, scrollArea);
        const double lat = g_view.centreLat, lon = g_view.centreLon;
        window_->setGeometry(QRect(window_->geometry().topLeft(), size));
        QResizeEvent resize(size, QSize(800, 600));
        QCoreApplication::sendEvent(window_, &resize);
        QCOMPARE(g_parts.scrollArea->geometry(), scrollArea);
        // The view's size is that of the whole window, not of the smaller scroll area.
        QCOMPARE(QSize(g_view.viewWidth, g_view.viewHeight), size);
        double clat = 0, clon = 0;
        ViewCentre(g_view, &clat, &clon);
        QVERIFY(std::fabs(clat - lat) < 2 * PixelDegrees(g_view.zoom));
        QVERIFY(std::fabs(clon - lon) < 2 * PixelDegrees(g_view.zoom));
        // The centre may shift by up to two pixels in a resize, but what is recorded afterwards
        // must be the centre actually shown, not the one asked for.
        QCOMPARE(g_view.centreLat, clat);
        QCOMPARE(g_view.centreLon, clon);
        QCOMPARE(filterCountdown, 0);
    }

    void homeCentresOnTheOwnStation() {
        StationRecord *own = region_->writer().AddStation("N0CALL-9");
        own->latitude = 48.85;
        own->longitude = 2.35;
        // Begins with the own callsign but is longer and was added later, so Home has to match the
        // full callsign and not just its beginning.
        StationRecord *later = region_->writer().AddStation("N0CALL-9X");
        later->latitude = 40.0;
        later->longitude = -3.7;
        QVERIFY(Invoke("Home"));
        QVERIFY(std::fabs(g_view.centreLat - 48.85) < 2 * PixelDegrees(10));
        QVERIFY(std::fabs(g_view.centreLon - 2.35) < 2 * PixelDegrees(10));
        QCOMPARE(g_view.zoom, 10);
        QCOMPARE(filterCountdown, 0);
        QVERIFY(own->mapX > 0);
        region_->writer().RemoveStation(own);
        region_->writer().RemoveStation(later);
    }

    void homeWithoutTheOwnStation() {
        // The own callsign without its suffix must not count as the own station, so Home finds
        // nothing and leaves the view as it is.
        StationRecord *other = region_->writer().AddStation("N0CALL");
        other->latitude = 48.85;
        other->longitude = 2.35;
        const ViewState before = Now();
        const double lat = g_view.centreLat, lon = g_view.centreLon;
        QVERIFY(Invoke("Home"));
        QVERIFY(Now() == before);
        // Compared apart from the snapshot, which does not hold the recorded centre.
        QCOMPARE(g_view.centreLat, lat);
        QCOMPARE(g_view.centreLon, lon);
        region_->writer().RemoveStation(other);
    }

    void centreMapOn() {
        CentreMapOn(40.4168, -3.7038);
        double lat = 0, lon = 0;
        ViewCentre(g_view, &lat, &lon);
        QCOMPARE(g_view.centreLat, lat);
        QCOMPARE(g_view.centreLon, lon);
        QVERIFY(std::fabs(lat - 40.4168) < 2 * PixelDegrees(10));
        // The target longitude is negative, hence the plus sign.
        QVERIFY(std::fabs(lon + 3.7038) < 2 * PixelDegrees(10));
        // The station at the old centre is now outside the map window, so its label position must
        // have been reset rather than left at the old place.
        QCOMPARE(nearCentre_->mapX, -1);
    }

    // A zoom that had to move the window by whole tiles gets one recomposition from the next
    // tick, not one from every tick after it.
    void shiftedWindowRecomposedOnce() {
        // Set by hand in place of a zoom that shifts the window; one call of the tick's slot must
        // then clear it.
        g_view.shiftRecompose = true;
        QVERIFY(Invoke("MyTimer"));
        QVERIFY(!g_view.shiftRecompose);
    }
};

// Provides the application object that widgets need and runs the private slots in the order they
// are declared. The include after it is needed because a class with Q_OBJECT is defined in this
// source file.
QTEST_MAIN(TestNavigation)
#include "test_navigation.moc"
