// Navigation driven as a person drives it: real X input (xdotool) on the main window, under an
// X server of the test's own (tests/e2e/e2e_navigation.sh starts one and runs this). The wheel
// and the keys zoom around the point under the pointer, a sideways wheel leaves the map alone,
// the read-out and the recorded centre agree with the picture after a centring clamped at the
// north edge, and zooms and moves close the station popups.
#include <QCursor>
#include <QFile>
#include <QLabel>
#include <QMenuBar>
#include <QProcess>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "app/vozedidaz.h"
#include "app/window_parts.h"
#include "map/geometry.h"
#include "map/map_view.h"
#include "map/pointer.h"
#include "stations/popup_dialog.h"
#include "stations/popups.h"
#include "tests/navigation/map_picture.h"
#include "tests/support/region_fixture.h"

// A step that may fail a check: the case stops there.
#define STEP(call)                          \
    do {                                    \
        call;                               \
        if (QTest::currentTestFailed())     \
            return;                         \
    } while (0)

namespace {

constexpr int kDeadline = 60000;  // ms; the suite may run on a machine loaded twice over

bool Xdo(const QStringList &args) {
    return QProcess::execute("xdotool", args) == 0;
}

QString Num(int n) {
    return QString::number(n);
}

}  // namespace

class TestNavigationX11 : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    RegionFixture *region_ = nullptr;
    VoZEDIDAZ *window_ = nullptr;
    StationRecord *single_ = nullptr, *pileA_ = nullptr, *pileB_ = nullptr;

    QWidget *Viewport() const { return g_parts.scrollArea->viewport(); }
    QPoint PointerInView() const { return Viewport()->mapFromGlobal(QCursor::pos()); }

    // The real pointer onto a point of the map viewport, in two moves, so that the map sees a
    // move inside it and not only the pointer's entry. Each move is waited for until the map
    // has seen it (the read-out changes): the toolkit drops a move to where it last saw the
    // pointer, and one the map has not seen yet has not opened or closed anything.
    void PointerTo(const QPoint &viewPoint) {
        const QPoint g = Viewport()->mapToGlobal(viewPoint);
        for (const QPoint &at : {g - QPoint(3, 3), g}) {
            const QString before = g_parts.positionLabel->text();
            QVERIFY(Xdo({"mousemove", "--sync", Num(at.x()), Num(at.y())}));
            QTRY_VERIFY_WITH_TIMEOUT(g_parts.positionLabel->text() != before, kDeadline);
        }
        QCOMPARE(PointerInView(), viewPoint);
    }
    // The read-out names the point that the picture shows under the real pointer.
    void ReadOutIsUnderThePointer() {
        QPointF readOut;
        QVERIFY(ReadOutWorldPixel(&readOut));
        const QPoint shown = ShownWorldPixel(PointerInView());
        QVERIFY2(WithinAPixel(readOut, shown),
                 qPrintable(g_parts.positionLabel->text() + " read out, under the pointer " +
                            Describe(shown)));
    }
    // The keyboard to the main window, as a click on its title would give it.
    void FocusMainWindow() {
        QVERIFY(Xdo({"windowfocus", "--sync", Num(int(window_->winId()))}));
        QTRY_VERIFY_WITH_TIMEOUT(window_->isActiveWindow(), kDeadline);
    }
    // A view at zoom 10 on (lat, lon) in a window of this size, placed as a resize does.
    void PlaceAt(const QSize &size, double lat, double lon) {
        window_->setGeometry(QRect(QPoint(20, 20), size));
        QTRY_COMPARE_WITH_TIMEOUT(window_->size(), size, kDeadline);
        g_view.zoom = 10;
        g_parts.zoomLabel->setText("10");
        g_view.centreLat = lat;
        g_view.centreLon = lon;
        QResizeEvent resize(size, size);
        QCoreApplication::sendEvent(window_, &resize);
    }
    // The viewport point over a station's label, dx right of and 8 below its corner.
    static QPoint OverLabel(const StationRecord *s, int dx) {
        return g_parts.mapLabel->mapTo(g_parts.scrollArea->viewport(),
                                       QPoint(s->mapX + dx, s->mapY + 8));
    }
    // One zoom step by the wheel or the keys, waited for until the zoom read-out shows it.
    void ZoomStep(const QString &input, bool in) {
        const int want = g_view.zoom + (in ? 1 : -1);
        if (input == "wheel")
            QVERIFY(Xdo({"click", in ? "4" : "5"}));
        else
            QVERIFY(Xdo({"key", in ? "plus" : "minus"}));
        QTRY_COMPARE_WITH_TIMEOUT(g_parts.zoomLabel->text(), Num(want), kDeadline);
    }

private slots:
    void initTestCase() {
        QVERIFY(!qEnvironmentVariableIsEmpty("DISPLAY"));
        QVERIFY2(QProcess::execute("xdotool", {"version"}) == 0, "xdotool is needed");
        qputenv("XDG_CONFIG_HOME", dir_.path().toUtf8());
        QVERIFY(QDir::setCurrent(dir_.path()));
        // The settings the clamped-centring case starts from: zoom 2 centred on 80 N.
        QFile ini("VoZEDIDAZ.ini");
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[General]\nZoom=2\nLat=80\nLon=0\nWindowX=20\nWindowY=20\n"
                  "WindowWidth=800\nWindowHeight=600\n");
        ini.close();
        region_ = new RegionFixture(64, 8, "N0CALL-9", 51.5, -0.12);
        single_ = region_->writer().AddStation("G4ONE");
        single_->latitude = 51.49;
        single_->longitude = -0.20;
        pileA_ = region_->writer().AddStation("G4AAA");
        pileB_ = region_->writer().AddStation("G4BBB");
        pileA_->latitude = pileB_->latitude = 51.53;
        pileA_->longitude = pileB_->longitude = -0.05;
        window_ = new VoZEDIDAZ;
        // The tick would fetch tiles and the start-up shot zoom while a case runs.
        for (QTimer *t : window_->findChildren<QTimer *>())
            t->stop();
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_));
    }
    void cleanupTestCase() {
        delete window_;
        delete region_;
    }

    // Zoom 2 on 80 N from the settings, then a real resize: the bars cannot go north of the
    // world, so the view shows less far north; the read-out, the recorded centre and the saved
    // centre must say what the picture shows. Runs first, on the settings as read.
    void clampedCentringAfterAResize() {
        QCOMPARE(g_view.zoom, 2);
        QVERIFY(Xdo({"windowsize", "--sync", Num(int(window_->winId())), "900", "700"}));
        QTRY_COMPARE_WITH_TIMEOUT(g_view.viewWidth, 900, kDeadline);
        QTRY_COMPARE_WITH_TIMEOUT(g_view.viewHeight, 700, kDeadline);
        STEP(PointerTo(QPoint(400, 300)));
        STEP(ReadOutIsUnderThePointer());
        const QPoint shownCentre =
            ShownWorldPixel(QPoint(g_view.viewWidth / 2, g_view.viewHeight / 2));
        QVERIFY2(WithinAPixel(WorldPixelOf(g_view.centreLat, g_view.centreLon), shownCentre),
                 qPrintable(QString::number(g_view.centreLat)));
        // The view really is clamped: 80 N lies above the view's centre.
        QVERIFY(WorldPixelOf(80.0, 0.0).y() < shownCentre.y() - 100);
        SaveWindowSettings(window_);
        QSettings saved("VoZEDIDAZ.ini", QSettings::IniFormat);
        const double lat = saved.value("Lat").toDouble(), lon = saved.value("Lon").toDouble();
        QVERIFY2(WithinAPixel(WorldPixelOf(lat, lon), shownCentre),
                 qPrintable(saved.value("Lat").toString()));
    }

    void zoomKeepsThePointUnderThePointer_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<bool>("in");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QPoint>("pointer");
        QTest::newRow("wheel forward") << "wheel" << true << QSize(800, 700) << QPoint(300, 250);
        QTest::newRow("wheel back") << "wheel" << false << QSize(800, 700) << QPoint(300, 250);
        QTest::newRow("wheel forward near the bottom right")
            << "wheel" << true << QSize(800, 700) << QPoint(760, 600);
        QTest::newRow("wheel forward left of a wide view")
            << "wheel" << true << QSize(1400, 900) << QPoint(20, 400);
        QTest::newRow("plus key") << "keys" << true << QSize(800, 700) << QPoint(520, 130);
        QTest::newRow("minus key") << "keys" << false << QSize(800, 700) << QPoint(520, 130);
    }
    void zoomKeepsThePointUnderThePointer() {
        QFETCH(QString, input);
        QFETCH(bool, in);
        QFETCH(QSize, size);
        QFETCH(QPoint, pointer);
        STEP(PlaceAt(size, 51.5, -0.12));
        STEP(PointerTo(pointer));
        if (input == "keys")
            STEP(FocusMainWindow());
        const QPoint before = ShownWorldPixel(pointer);
        const double lat = TileYToLat(before.y() / 256.0, 10);
        const double lon = TileXToLon(before.x() / 256.0, 10);
        for (int step = 0; step < 3; ++step) {
            STEP(ZoomStep(input, in));
            QCOMPARE(PointerInView(), pointer);
            const QPoint shown = ShownWorldPixel(pointer);
            const QPointF point = WorldPixelOf(lat, lon);
            QVERIFY2(WithinAPixel(shown, point),
                     qPrintable(QString("zoom %1: %2 under the pointer, the point is at %3")
                                    .arg(g_view.zoom)
                                    .arg(Describe(shown), Describe(point))));
            QPointF readOut;
            QVERIFY(ReadOutWorldPixel(&readOut));
            QVERIFY2(WithinAPixel(readOut, shown), qPrintable(g_parts.positionLabel->text()));
        }
    }

    // The read-out after a scroll by the keys names the point under the pointer wherever the
    // pointer went since the map last saw it: still on the map, onto the menu bar, off the
    // window (the point it would be over, outside the view), and back onto the map.
    void readOutFollowsThePointerOnAndOffTheWindow_data() {
        QTest::addColumn<QString>("then");
        QTest::newRow("stays on the map") << "stay";
        QTest::newRow("onto the menu bar") << "menu bar";
        QTest::newRow("off the window") << "off";
        QTest::newRow("off the window and back onto the map") << "off and back";
    }
    void readOutFollowsThePointerOnAndOffTheWindow() {
        QFETCH(QString, then);
        STEP(PlaceAt(QSize(800, 700), 51.5, -0.12));
        STEP(PointerTo(QPoint(300, 250)));
        STEP(FocusMainWindow());
        const QPoint off = window_->geometry().topRight() + QPoint(150, 300);
        if (then == "menu bar") {
            QMenuBar *bar = window_->menuBar();
            const QPoint at = bar->mapToGlobal(QPoint(bar->width() - 40, bar->height() / 2));
            QVERIFY(Xdo({"mousemove", "--sync", Num(at.x()), Num(at.y())}));
            QTRY_VERIFY_WITH_TIMEOUT(bar->underMouse(), kDeadline);
        } else if (then.startsWith("off")) {
            QVERIFY(Xdo({"mousemove", "--sync", Num(off.x()), Num(off.y())}));
            QTRY_VERIFY_WITH_TIMEOUT(!window_->underMouse(), kDeadline);
            if (then == "off and back")
                STEP(PointerTo(QPoint(420, 180)));
        }
        const int start = HorizontalBar()->value();
        QVERIFY(Xdo({"key", "Right"}));
        QTRY_COMPARE_WITH_TIMEOUT(HorizontalBar()->value(), start + 20, kDeadline);
        ReadOutIsUnderThePointer();
    }

    // A sideways wheel neither zooms nor pans: the notch forward after it zooms on the point
    // that was under the pointer before it.
    void sidewaysWheelLeavesTheMap() {
        STEP(PlaceAt(QSize(800, 700), 51.5, -0.12));
        const QPoint pointer(350, 300);
        STEP(PointerTo(pointer));
        const QPoint before = ShownWorldPixel(pointer);
        QVERIFY(Xdo({"click", "6"}));
        QVERIFY(Xdo({"click", "6"}));
        QVERIFY(Xdo({"click", "7"}));
        STEP(ZoomStep("wheel", true));
        QCOMPARE(g_view.zoom, 11);
        const QPoint shown = ShownWorldPixel(pointer);
        QVERIFY2(WithinAPixel(shown, before * 2), qPrintable(Describe(shown)));
    }

    // A popup open over a label closes when a zoom (menu, keys) lays the labels out anew, and
    // when the map moves (arrow keys scroll it) its label from under the pointer; while the
    // label is still under the pointer it stays.
    void zoomsAndMovesCloseThePopups_data() {
        QTest::addColumn<QString>("popup");
        QTest::addColumn<QString>("then");
        QTest::newRow("chooser, menu Zoom In") << "chooser" << "menu";
        QTest::newRow("details, minus key") << "details" << "keys";
        QTest::newRow("details, map scrolled") << "details" << "scroll";
        QTest::newRow("chooser, map scrolled") << "chooser" << "scroll";
    }
    void zoomsAndMovesCloseThePopups() {
        QFETCH(QString, popup);
        QFETCH(QString, then);
        CloseStationPopups();
        STEP(PlaceAt(QSize(800, 700), 51.5, -0.12));
        const StationRecord *station = popup == "chooser" ? pileA_ : single_;
        STEP(PointerTo(QPoint(200, 200)));  // empty map first
        QVERIFY(!detailsPopup && !chooserPopup);
        STEP(PointerTo(OverLabel(station, 5)));
        if (popup == "chooser")
            QTRY_VERIFY_WITH_TIMEOUT(chooserPopup && chooserPopup->isVisible(), kDeadline);
        else
            QTRY_VERIFY_WITH_TIMEOUT(detailsPopup && detailsPopup->isVisible(), kDeadline);
        if (then == "menu") {
            QMenuBar *bar = window_->menuBar();
            QAction *zoomIn = nullptr;
            for (QAction *a : bar->actions())
                if (a->text() == "Zoom &In")
                    zoomIn = a;
            QVERIFY(zoomIn);
            const QPoint at = bar->mapToGlobal(bar->actionGeometry(zoomIn).center());
            QVERIFY(Xdo({"mousemove", "--sync", Num(at.x()), Num(at.y()), "click", "1"}));
            QTRY_COMPARE_WITH_TIMEOUT(g_view.zoom, 11, kDeadline);
        } else if (then == "keys") {
            STEP(FocusMainWindow());
            QVERIFY(Xdo({"key", "minus"}));
            QTRY_COMPARE_WITH_TIMEOUT(g_view.zoom, 9, kDeadline);
        } else {
            // The map moves left 20 pixels a press: with the pointer 5 right of the label's
            // corner, the first press leaves it over the label, the fourth takes it past the
            // label's right end (80).
            STEP(FocusMainWindow());
            const int start = HorizontalBar()->value();
            QVERIFY(Xdo({"key", "Right"}));
            QTRY_COMPARE_WITH_TIMEOUT(HorizontalBar()->value(), start + 20, kDeadline);
            QVERIFY(detailsPopup || chooserPopup);
            QVERIFY(Xdo({"key", "--delay", "50", "Right", "Right", "Right"}));
            QTRY_COMPARE_WITH_TIMEOUT(HorizontalBar()->value(), start + 80, kDeadline);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!detailsPopup && !chooserPopup, kDeadline);
    }

    // A zoom key pressed with the pointer resting on the popup a label opened: the step closes
    // the popup, which leaves the pointer where it was; the read-out after the step names the
    // point under the pointer, known from the pointer's last event, without asking the X server.
    void zoomClosingThePopupUnderThePointerKnowsWhereItIs_data() {
        QTest::addColumn<QString>("popup");
        QTest::addColumn<bool>("in");
        QTest::newRow("details, minus key") << "details" << false;
        QTest::newRow("details, plus key") << "details" << true;
        QTest::newRow("chooser, minus key") << "chooser" << false;
    }
    void zoomClosingThePopupUnderThePointerKnowsWhereItIs() {
        QFETCH(QString, popup);
        QFETCH(bool, in);
        CloseStationPopups();
        STEP(PlaceAt(QSize(800, 700), 51.5, -0.12));
        STEP(FocusMainWindow());
        STEP(PointerTo(QPoint(200, 200)));
        STEP(PointerTo(OverLabel(popup == "chooser" ? pileA_ : single_, 5)));
        QWidget *open = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((open = popup == "chooser" ? static_cast<QWidget *>(chooserPopup)
                                                            : static_cast<QWidget *>(detailsPopup)) &&
                                     open->isVisible() && open->underMouse(),
                                 kDeadline);
        const long long asked = pointerAsks;
        STEP(ZoomStep("keys", in));
        QVERIFY(!detailsPopup && !chooserPopup);
        QCOMPARE(pointerAsks, asked);
        STEP(ReadOutIsUnderThePointer());
    }
};

QTEST_MAIN(TestNavigationX11)
#include "test_navigation_x11.moc"
