// The main window's station slots with the real window attached to a host region: the
// "&Stations" menu item, centring the map from the list, the chooser click and offering a
// callsign from the details popup as an addressee.
#include <QAction>
#include <QMenuBar>
#include <QSettings>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include "app/options.h"
#include "app/settings.h"
#include "app/vozedidaz.h"
#include "map/map_view.h"
#include "messages/messages.h"
#include "stations/popup_dialog.h"
#include "stations/popups.h"
#include "stations/station_dialog.h"
#include "stations/station_list.h"
#include "tests/support/fake_host.h"
#include "tests/support/region_fixture.h"

class TestStationSlots : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    RegionFixture *region_ = nullptr;
    VoZEDIDAZ *window_ = nullptr;
    StationRecord *west_ = nullptr, *east_ = nullptr;

    QAction *StationsItem() {
        for (QAction *a : window_->menuBar()->actions())
            if (a->text() == "&Stations")
                return a;
        return nullptr;
    }

    static void Place(StationRecord *s, double lat, double lon) {
        s->latitude = lat;
        s->longitude = lon;
        s->changed = 1;
    }

private slots:
    void initTestCase() {
        qputenv("XDG_CONFIG_HOME", dir_.path().toUtf8());
        QVERIFY(QDir::setCurrent(dir_.path()));
        region_ = new RegionFixture(64, 64, "N0CALL-9", 34.05, -118.25);
        west_ = region_->writer().AddStation("VZ1WEST");
        Place(west_, 34.10, -118.40);
        east_ = region_->writer().AddStation("VZ2EAST");
        Place(east_, 33.97, -118.10);
        window_ = new VoZEDIDAZ;
        window_->show();
    }
    void cleanupTestCase() {
        CloseStationPopups();
        delete window_;
        delete region_;
    }

    void stationsMenuOpensOneWindow() {
        QAction *item = StationsItem();
        QVERIFY(item);
        item->trigger();
        QVERIFY(stationWindowOpen);
        StationDialog *w = stationWindow;
        QCOMPARE(w->windowTitle(), QString("APRS Stations"));
        item->trigger();
        QCOMPARE(stationWindow, w);
        RefreshStationTable();
        QCOMPARE(stationTable->model()->index(0, 0).data().toString(), QString("VZ2EAST"));
        QCOMPARE(stationTable->model()->index(1, 0).data().toString(), QString("VZ1WEST"));
    }

    void doubleClickOnACallsignCentresTheMap() {
        QVERIFY(stationWindowOpen);
        Place(east_, 20.0, 10.0);  // far apart, so that either centre is told apart
        RefreshStationTable();
        g_view.centreLat = 0;
        g_view.centreLon = 0;
        emit stationTable->doubleClicked(stationTable->model()->index(1, 3));  // not the callsign column
        QCOMPARE(g_view.centreLat, 0.0);
        // The view recorded afterwards is the one placed, to the nearest pixel, at a zoom
        // where the bars can reach it (at the start's zoom 3 the window clamps at the west
        // edge of the world, and the centre recorded is the one shown).
        g_view.zoom = 10;
        const double pixel = 360.0 / (256 << g_view.zoom);
        emit stationTable->doubleClicked(stationTable->model()->index(1, 0));
        QVERIFY2(qAbs(g_view.centreLat - 34.10) < 2 * pixel,
                 qPrintable(QString::number(g_view.centreLat)));
        QVERIFY2(qAbs(g_view.centreLon + 118.40) < 2 * pixel,
                 qPrintable(QString::number(g_view.centreLon)));
        emit stationTable->doubleClicked(stationTable->model()->index(0, 0));
        QVERIFY(qAbs(g_view.centreLat - 20.0) < 2 * pixel);
        QVERIFY(qAbs(g_view.centreLon - 10.0) < 2 * pixel);
        const double lat = g_view.centreLat;
        emit stationTable->doubleClicked(stationTable->model()->index(2, 0));  // the empty last row
        QCOMPARE(g_view.centreLat, lat);
    }

    void chooserClickOpensDetails() {
        StationRecord *list[] = {west_, east_};
        ShowStationChooser(list, 2, 300, 200);
        QVERIFY(chooserPopup);
        emit chooserPopup->table->cellClicked(1, 0);  // VZ2EAST after sorting
        QVERIFY(detailsPopup);
        QCOMPARE(detailsPopup->table->item(0, 0)->text(), QString("VZ2EAST"));
        QCOMPARE(detailsPopup->geometry().topLeft(), QPoint(400, 200));
        CloseStationPopups();
    }

    void doubleClickInDetailsOffersTheCallsignOnce() {
        addresseeList.clear();
        ShowStationDetails(west_, 100, 100);
        QVERIFY(detailsPopup);
        emit detailsPopup->table->cellDoubleClicked(0, 1);  // no such column
        QVERIFY(addresseeList.isEmpty());
        emit detailsPopup->table->cellDoubleClicked(0, 0);
        emit detailsPopup->table->cellDoubleClicked(0, 0);
        QCOMPARE(addresseeList, QStringList({"VZ1WEST"}));
        CloseStationPopups();
    }

    void closingTheMainWindowClosesTheList() {
        QVERIFY(stationWindowOpen);
        stationWindow->setGeometry(210, 160, 700, 500);
        QTRY_COMPARE(stationWindow->geometry(), QRect(210, 160, 700, 500));
        window_->close();
        QVERIFY(!stationWindowOpen);
        QSettings s(SettingsFileName(), QSettings::IniFormat);
        QCOMPARE(s.value("stnWinX").toInt(), 210);
        QCOMPARE(s.value("stnWinY").toInt(), 160);
        QCOMPARE(s.value("stnWinWidth").toInt(), 700);
        QCOMPARE(s.value("stnWinHeight").toInt(), 500);
    }
};

QTEST_MAIN(TestStationSlots)
#include "test_station_slots.moc"
