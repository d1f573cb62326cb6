// The station details popup and the chooser: their lines, sizes and places, the clicks in
// them, the weather lines, and long or damaged texts.
#include <QHeaderView>
#include <QTableWidget>
#include <QtTest>
#include <cmath>
#include <ctime>

#include "app/options.h"
#include "stations/popup_dialog.h"
#include "stations/popups.h"
#include "stations/station_details.h"
#include "stations/station_format.h"
#include "stations/station_list.h"
#include "stations_fixture.h"

// Stands where the main window does: records the clicks of the popups' tables.
class Receiver : public QObject {
    Q_OBJECT

public:
    QList<QPair<int, int>> doubleClicks, clicks;

public slots:
    // Both slots take row and column, the arguments that QTableWidget's cellClicked and
    // cellDoubleClicked carry. They only record; nothing here passes a click on to ChooserClicked,
    // so the tests that need a chooser row opened call that function themselves.
    void stnDoubleClicked(int row, int col) { doubleClicks << qMakePair(row, col); }
    void itemClicked(int row, int col) { clicks << qMakePair(row, col); }
};

namespace {

// A fixed day at 12:05:09 UTC. 1700000000 % 86400 is 80000, so the subtraction gives midnight,
// 1699920000, and the sum is 1699963509. Under TZ UTC0 a heard time reads 12:05:09.
const int kNoon = 1700000000 - 1700000000 % 86400 + 12 * 3600 + 5 * 60 + 9;

// Fills every field the details popup prints, so a test can name whole lines. An empty weather
// text gives the six basic lines, any other text adds seven weather lines, and locator adds one
// more line directly under the callsign.
StationRecord *Station(MemoryRegion &region, const char *call, bool locator, const char *weather) {
    StationRecord *s = region.Add(call, 52.5, -0.12, kNoon, "last message");
    RegionWriter::SetText(s->firstText, "first text");
    RegionWriter::SetText(s->secondText, "second text");
    RegionWriter::SetText(s->weather, weather);
    s->fromLocator = locator ? 1 : 0;
    s->port = 3;
    s->course = 90;
    s->speed = 12.5;
    return s;
}

QStringList Lines(const popupDialog *p) {
    QStringList lines;
    for (int r = 0; r < p->table->rowCount(); ++r) {
        const QTableWidgetItem *item = p->table->item(r, 0);
        lines << (item ? item->text() : QString("<none>"));
    }
    return lines;
}

// Closing only schedules the popups for deletion. A test function does not return to the event
// loop by itself, so the deferred deletes are delivered here by hand; otherwise old popups would
// pile up from one test to the next.
void Dispose() {
    CloseStationPopups();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace

class TestStationPopups : public QObject {
    Q_OBJECT

    Receiver receiver_;

private slots:
    // Runs before each test, because options, time zone and the receiver are shared by all of
    // them. localTimeOption changes the first two, and without this reset the tests after it would
    // inherit local time and EST5.
    void init() {
        g_options = Options();
        receiver_.doubleClicks.clear();
        receiver_.clicks.clear();
        qputenv("TZ", "UTC0");
        // The C library may keep the zone it read earlier, so it has to be told that TZ changed.
        tzset();
    }
    // Runs after each test, a failed one included, so an early return from a QCOMPARE leaves no
    // popup to block the next test's opening. The test's own region is already destroyed by then,
    // so closing must not depend on the station records.
    void cleanup() {
        Dispose();
        QVERIFY(!detailsPopup && !chooserPopup);
    }

    void detailsWithoutWeather() {
        MemoryRegion region(8, 51.5, -0.12);
        StationRecord *s = Station(region, "G0ABC-7", false, "");
        OpenStationDetails(s, 300, 200, &receiver_);
        QVERIFY(detailsPopup);
        // The region is created with 51.5, -0.12 and the station lies one degree due north of it,
        // hence bearing 0. This line is built with the same format and range function as the
        // expected text; the literal comparison below then pins the actual figures, such as 69.0
        // for the distance.
        const QString distance =
            QString::asprintf("Distance %6.1f Bearing %3.0f Course %1.0f\u00b0 Speed %3.1f",
                              RangeBetween(51.5, -0.12, 52.5, -0.12, false), 0.0, 90.0, 12.5);
        QCOMPARE(Lines(detailsPopup),
                 QStringList({"G0ABC-7", "first text", "last message", "second text",
                              "Last Heard: 12:05:09 on Port 3", distance}));
        QCOMPARE(distance, QString::fromUtf8("Distance   69.0 Bearing   0 Course 90° Speed 12.5"));
        // Six rows of 20 pixels plus 20 make the height of 140. The width is 400 without weather
        // lines and 500 with them.
        QCOMPARE(detailsPopup->geometry(), QRect(300, 200, 400, 140));
        QVERIFY(detailsPopup->isVisible());
        QVERIFY(!detailsPopup->parent());
        QVERIFY(detailsPopup->windowTitle().isEmpty());
    }

    void detailsWithLocatorAndWeather() {
        MemoryRegion region(8, 51.5, -0.12);
        StationRecord *s = Station(region, "G0WX", true, "_220/004g005t077r001p002P003h50b09900");
        OpenStationDetails(s, 10, 20, &receiver_);
        const QStringList lines = Lines(detailsPopup);
        // Six basic lines, the locator line and seven weather lines. The locator line takes index
        // 1 and moves the rest down, so the weather starts at 7 here and at 6 in weatherLines. The
        // height follows as 14 * 20 + 20 = 300.
        QCOMPARE(lines.size(), 14);
        QCOMPARE(lines[1], QString("Approximate Position From Locator"));
        QCOMPARE(lines.mid(7), QStringList({"Wind Speed 4 MPH", "Wind Gust 5 MPH",
                                            QString::fromUtf8("Wind Direction 220°"),
                                            QString::fromUtf8("Temperature 77° F"),
                                            "Pressure 990.0", "Humidity 50%",
                                            "Rainfall Last Hour/Last 24H/Today 0.01, 0.02, "
                                            "0.03 (inches)"}));
        QCOMPARE(detailsPopup->geometry(), QRect(10, 20, 500, 300));
    }

    // The seven weather lines: every value the report carries, whatever the field order, and
    // "--" for a value it does not carry or carries as unknown.
    void weatherLines_data() {
        QTest::addColumn<QByteArray>("weather");
        QTest::addColumn<QStringList>("lines");
        // Takes the values in the order the popup shows them, which is not the order of the
        // report: "_180/003g006" has the direction first, but is passed as "3", "6", "180".
        const auto lines = [](const char *speed, const char *gust, const char *dir,
                              const char *temp, const char *pressure, const char *humidity,
                              const char *rain) {
            return QStringList(
                {QString("Wind Speed %1 MPH").arg(speed), QString("Wind Gust %1 MPH").arg(gust),
                 QString::fromUtf8("Wind Direction %1°").arg(dir),
                 QString::fromUtf8("Temperature %1° F").arg(temp),
                 QString("Pressure %1").arg(pressure), QString("Humidity %1%").arg(humidity),
                 QString("Rainfall Last Hour/Last 24H/Today %1 (inches)").arg(rain)});
        };
        // The minus sign takes one of the three places of the temperature, t-14. The rain,
        // humidity and pressure after it must still be found. Pressure is in tenths, so b09875
        // reads 987.5.
        QTest::newRow("below 0 F, the fields after it read")
            << QByteArray("_180/003g006t-14r000p000P000h36b09875")
            << lines("3", "6", "180", "-14", "987.5", "36", "0.00, 0.00, 0.00");
        QTest::newRow("below 0 F written last")
            << QByteArray("_180/003g006r000p000P000h36b09875t-14")
            << lines("3", "6", "180", "-14", "987.5", "36", "0.00, 0.00, 0.00");
        // Humidity has two digits, so 100 is written as 00. The row also separates a reported zero
        // from a missing value: wind 000/000 shows 0, while the absent gust and rain show "--".
        QTest::newRow("h00 is 100 %") << QByteArray("_000/000t050h00b10132")
                                      << lines("0", "--", "0", "50", "1013.2", "100", "--, --, --");
        // Only the last-hour rain is unknown. Its dashes must be stepped over as one field, so
        // that p012 and P003 still give 0.12 and 0.03 and the temperature at the very end is read.
        QTest::newRow("dashes skip an unknown rain, the rest read")
            << QByteArray("_090/010g015r---p012P003h80b10001t045")
            << lines("10", "15", "90", "45", "1000.1", "80", "--, 0.12, 0.03");
        // Dots and spaces stand for unknown values just as dashes do. They still fill their
        // places, so t072 and h55 behind them are read.
        QTest::newRow("unknown wind, spaces for an unknown gust")
            << QByteArray("_.../...g   t072h55")
            << lines("--", "--", "--", "72", "--", "55", "--, --, --");
        // Here c carries the direction and s the speed, in place of the 220/004 form. The values
        // shown are the same as for that form.
        QTest::newRow("positionless order, c and s first")
            << QByteArray("_c220s004g005t077r001p002P003h50b09900")
            << lines("4", "5", "220", "77", "990.0", "50", "0.01, 0.02, 0.03");
        // The text contains the letters r, p, t and h, yet none of them may be taken for a field.
        // It is not empty, though, so the seven lines still appear, all with "--".
        QTest::newRow("no underscore: nothing reported")
            << QByteArray("no report here")
            << lines("--", "--", "--", "--", "--", "--", "--, --, --");
    }
    void weatherLines() {
        QFETCH(QByteArray, weather);
        QFETCH(QStringList, lines);
        MemoryRegion region(8);
        StationRecord *s = Station(region, "G0WX", false, weather.constData());
        OpenStationDetails(s, 0, 0, &receiver_);
        const QStringList shown = Lines(detailsPopup);
        QCOMPARE(shown.size(), 13);
        QCOMPARE(shown.mid(6), lines);
        QCOMPARE(detailsPopup->geometry().size(), QSize(500, 280));
    }

    void detailsTable() {
        MemoryRegion region(8);
        OpenStationDetails(Station(region, "G0ABC", false, ""), 0, 0, &receiver_);
        QTableWidget *t = detailsPopup->table;
        QCOMPARE(t->parent(), detailsPopup);
        QCOMPARE(t->columnCount(), 1);
        QCOMPARE(t->rowCount(), 6);
        QVERIFY(t->horizontalHeader()->isHidden());
        QVERIFY(t->verticalHeader()->isHidden());
        QCOMPARE(t->rowHeight(0), 20);
        QCOMPARE(t->verticalHeader()->sectionResizeMode(0), QHeaderView::Fixed);
        QVERIFY(t->horizontalHeader()->stretchLastSection());
        QCOMPARE(t->horizontalHeader()->minimumSectionSize(), 200);
        // No current cell, so the popup opens without a row marked as chosen.
        QVERIFY(!t->currentIndex().isValid());
        // The table gets its size from the popup through events, so the check has to let the event
        // loop run. The resize that follows shows that the table keeps filling the popup
        // afterwards.
        QTRY_COMPARE(t->geometry(), QRect(0, 0, 400, 140));
        detailsPopup->resize(450, 160);
        QTRY_COMPARE(t->geometry(), QRect(0, 0, 450, 160));
    }

    void localTimeOption() {
        // EST5 is five hours behind UTC with no daylight saving rule, so 12:05:09 becomes 07:05:09
        // whatever the date.
        qputenv("TZ", "EST5");
        tzset();
        g_options.localTime = 1;
        MemoryRegion region(8);
        OpenStationDetails(Station(region, "G0ABC", false, ""), 0, 0, &receiver_);
        QCOMPARE(Lines(detailsPopup)[4], QString("Last Heard: 07:05:09 on Port 3"));
    }

    void onlyOneDetailsPopup() {
        MemoryRegion region(8);
        OpenStationDetails(Station(region, "FIRST", false, ""), 0, 0, &receiver_);
        popupDialog *first = detailsPopup;
        // While one details popup is recorded, a second request is dropped whole: the same window
        // stays, with its old text.
        OpenStationDetails(Station(region, "SECOND", false, ""), 50, 50, &receiver_);
        QCOMPARE(detailsPopup, first);
        QCOMPARE(Lines(detailsPopup)[0], QString("FIRST"));
    }

    // A stored text may hold 391 bytes; a line is cut at 255 bytes, before a character that
    // would not fit whole.
    void longLinesAreCut_data() {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QByteArray>("line");
        const QByteArray a254(254, 'a');
        QTest::newRow("391 ASCII bytes") << QByteArray(391, 'x') << QByteArray(255, 'x');
        // 254 bytes plus the two of the character would be 256, one too many, so the whole
        // character goes and 254 bytes remain. In the next row 253 + 2 is exactly 255 and the
        // character stays.
        QTest::newRow("a two-byte character across the cut")
            << a254 + "\xc3\xa9" + QByteArray(100, 'b') << a254;
        QTest::newRow("a two-byte character just fits")
            << QByteArray(253, 'a') + "\xc3\xa9" + "zzz" << QByteArray(253, 'a') + "\xc3\xa9";
        QTest::newRow("a four-byte character across the cut")
            << QByteArray(253, 'a') + "\xf0\x9f\x93\xa1" + "zz" << QByteArray(253, 'a');
        QTest::newRow("exactly 255 bytes") << QByteArray(255, 'q') << QByteArray(255, 'q');
    }
    void longLinesAreCut() {
        QFETCH(QByteArray, message);
        QFETCH(QByteArray, line);
        MemoryRegion region(8);
        StationRecord *s = Station(region, "G0ABC", false, "");
        RegionWriter::SetText(s->lastMessage, message.constData());
        OpenStationDetails(s, 0, 0, &receiver_);
        QCOMPARE(Lines(detailsPopup)[2].toUtf8(), line);
    }

    void textsFillingTheirFieldsAreReadWithinThem() {
        MemoryRegion region(8);
        StationRecord *s = Station(region, "G0ABC", false, "");
        // With no terminator in the field, a plain string read would run on into the memory behind
        // it. The expected lengths of 12 and 120 show that the field's size ends the read.
        memset(s->callsign, 'C', sizeof s->callsign);  // no terminator anywhere
        memset(s->firstText, 'F', sizeof s->firstText);
        OpenStationDetails(s, 0, 0, &receiver_);
        QCOMPARE(Lines(detailsPopup)[0], QString(12, 'C'));
        QCOMPARE(Lines(detailsPopup)[1], QString(120, 'F'));
    }

    void outlandishNumbersStayWithinTheLine() {
        MemoryRegion region(8);
        StationRecord *s = Station(region, "G0ABC", false, "");
        // Together with the NAN latitude this checks number formatting at its extremes. The
        // distance prints as nan padded to six places, and the course alone overfills the line,
        // which must stop at 255 bytes.
        s->course = 1e300;  // %1.0f of it is 301 digits
        s->latitude = NAN;
        OpenStationDetails(s, 0, 0, &receiver_);
        const QString line = Lines(detailsPopup)[5];
        QCOMPARE(line.toUtf8().size(), 255);
        QVERIFY(line.startsWith("Distance    nan Bearing "));
        QVERIFY(line.contains("Course 1000000000000000052504760255204420248704468581108159154915"));
    }

    void composeLineCutsAtACharacterBoundary() {
        // 254 bytes of text, then the two bytes of the degree sign: the sign is dropped.
        const QString line = ComposeLine("%s\u00b0", QByteArray(254, 'n').constData());
        QCOMPARE(line, QString(254, 'n'));
        QCOMPARE(ComposeLine("%d\u00b0 F", 77), QString::fromUtf8("77° F"));
    }

    void chooserSortedAscending() {
        MemoryRegion region(8);
        StationRecord *list[] = {region.Add("CHARLIE", 1, 1), region.Add("ALPHA", 2, 2),
                                 region.Add("BRAVO", 3, 3)};
        // The stations are passed unsorted, so the expected order can only come from the chooser.
        // Its height follows the same rule as the details popup: 3 * 20 + 20 = 80.
        OpenStationChooser(list, 3, 400, 300, &receiver_);
        QVERIFY(chooserPopup);
        QCOMPARE(Lines(chooserPopup), QStringList({"ALPHA", "BRAVO", "CHARLIE"}));
        QCOMPARE(chooserPopup->geometry(), QRect(400, 300, 100, 80));
        QCOMPARE(chooserX, 400);
        QCOMPARE(chooserY, 300);
        QCOMPARE(chooserPopup->table->horizontalHeader()->minimumSectionSize(), 60);
        QCOMPARE(chooserPopup->table->rowHeight(0), 20);
        QVERIFY(!chooserPopup->table->currentIndex().isValid());
        popupDialog *first = chooserPopup;
        OpenStationChooser(list, 2, 0, 0, &receiver_);  // one at a time
        QCOMPARE(chooserPopup, first);
        // The ignored second call must not overwrite the recorded position either, since details
        // opened from the chooser are placed by it.
        QCOMPARE(chooserX, 400);
    }

    void chooserHoldsMoreThanAHundred() {
        MemoryRegion region(200);
        std::vector<StationRecord *> list;
        // Numbers are padded to three digits so that sorting as text agrees with counting: S002
        // comes before S010, and S000 and S149 are the ends.
        for (int i = 0; i < 150; ++i)
            list.push_back(region.Add(qPrintable(QString("S%1").arg(i, 3, 10, QChar('0'))), 1, 1));
        OpenStationChooser(list.data(), 150, 0, 0, &receiver_);
        const QStringList lines = Lines(chooserPopup);
        QCOMPARE(lines.size(), 150);
        QCOMPARE(lines.first(), QString("S000"));
        QCOMPARE(lines.last(), QString("S149"));
        QVERIFY(!lines.contains("<none>"));
    }

    void chooserClickOpensDetailsBesideIt() {
        MemoryRegion region(8);
        StationRecord *a = Station(region, "ALPHA", false, "");
        StationRecord *b = Station(region, "BRAVO", false, "_220/004g005");
        StationRecord *list[] = {b, a};
        OpenStationChooser(list, 2, 400, 300, &receiver_);
        ChooserClicked(1, 0, &receiver_);  // BRAVO, second after sorting
        QVERIFY(detailsPopup);
        QCOMPARE(Lines(detailsPopup)[0], QString("BRAVO"));
        // The details stand directly to the right of the chooser: its x of 400 plus its width of
        // 100 gives 500, at the same y.
        QCOMPARE(detailsPopup->geometry(), QRect(500, 300, 500, 280));
        popupDialog *bravo = detailsPopup;
        ChooserClicked(0, 0, &receiver_);  // ALPHA replaces it
        // The old popup has to be still allocated here, because its visibility is read next. That
        // holds as long as replaced popups are deleted through the event loop and not at once; it
        // also keeps the new popup from getting the same address.
        QVERIFY(detailsPopup != bravo);
        QVERIFY(!bravo->isVisible());
        QCOMPARE(Lines(detailsPopup)[0], QString("ALPHA"));
        QCOMPARE(detailsPopup->geometry(), QRect(500, 300, 400, 140));
        QVERIFY(chooserPopup->isVisible());
    }

    void chooserClicksThatDoNothing() {
        MemoryRegion region(8);
        StationRecord *a = Station(region, "ALPHA", false, "");
        StationRecord *list[] = {a};
        OpenStationChooser(list, 1, 0, 0, &receiver_);
        ChooserClicked(5, 0, &receiver_);  // no item there
        QVERIFY(!detailsPopup);
        // The chooser row still says ALPHA, but no station bears that callsign any more. A click
        // finds the station by the row's text at that moment, so it opens nothing.
        RegionWriter::SetText(a->callsign, "GONE");  // left the list since
        ChooserClicked(0, 0, &receiver_);
        QVERIFY(!detailsPopup);
    }

    void clicksReachTheReceiver() {
        MemoryRegion region(8);
        StationRecord *a = Station(region, "ALPHA", false, "");
        StationRecord *list[] = {a, Station(region, "BRAVO", false, "")};
        OpenStationChooser(list, 2, 0, 0, &receiver_);
        QTableWidget *c = chooserPopup->table;
        // Mouse events go to the viewport, the child widget that displays the cells, and
        // visualItemRect gives positions in its coordinates.
        QTest::mouseClick(c->viewport(), Qt::LeftButton, Qt::NoModifier,
                          c->visualItemRect(c->item(1, 0)).center());
        QCOMPARE(receiver_.clicks, (QList<QPair<int, int>>{{1, 0}}));

        OpenStationDetails(a, 0, 0, &receiver_);
        QTableWidget *d = detailsPopup->table;
        const QPoint line = d->visualItemRect(d->item(0, 0)).center();
        // An item view reports a double click only on the item that was pressed before it, so a
        // plain click comes first. The single entry expected below shows that this plain click is
        // not counted as a double one.
        QTest::mouseClick(d->viewport(), Qt::LeftButton, Qt::NoModifier, line);
        QTest::mouseDClick(d->viewport(), Qt::LeftButton, Qt::NoModifier, line);
        QCOMPARE(receiver_.doubleClicks, (QList<QPair<int, int>>{{0, 0}}));
    }

    void textOfADetailsLine() {
        MemoryRegion region(8);
        OpenStationDetails(Station(region, "G0ABC", false, ""), 0, 0, &receiver_);
        QString text;
        QVERIFY(DetailsTextAt(0, 0, &text));
        QCOMPARE(text, QString("G0ABC"));
        QVERIFY(DetailsTextAt(3, 0, &text));
        QCOMPARE(text, QString("second text"));
        // The table has one column and, without weather, rows 0 to 5. Column 1 and row 6 are each
        // the first position outside it, and both must return false.
        QVERIFY(!DetailsTextAt(0, 1, &text));
        QVERIFY(!DetailsTextAt(6, 0, &text));
    }

    void closingForgetsBoth() {
        MemoryRegion region(8);
        StationRecord *a = Station(region, "ALPHA", false, "");
        StationRecord *list[] = {a, a};
        OpenStationChooser(list, 2, 0, 0, &receiver_);
        OpenStationDetails(a, 0, 0, &receiver_);
        // QPointer turns null when its object is deleted. That lets the test tell the two stages
        // apart: hidden but still existing after the close, gone once the deferred deletes have
        // run.
        QPointer<popupDialog> details = detailsPopup, chooser = chooserPopup;
        CloseStationPopups();
        QVERIFY(!detailsPopup && !chooserPopup);
        QVERIFY(!details->isVisible() && !chooser->isVisible());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!details && !chooser);  // disposed of, never shown again
        CloseStationPopups();           // nothing open: nothing happens
    }

    void aPopupClosedByTheUserStaysRecorded() {
        MemoryRegion region(8);
        StationRecord *a = Station(region, "ALPHA", false, "");
        OpenStationDetails(a, 0, 0, &receiver_);
        popupDialog *p = detailsPopup;
        // Closing the window this way only hides it. The pointer stays set and goes on blocking
        // new details until CloseStationPopups clears it.
        p->close();
        QCOMPARE(detailsPopup, p);
        OpenStationDetails(a, 0, 0, &receiver_);  // none until the pointer crossed empty map
        QCOMPARE(detailsPopup, p);
        QVERIFY(!p->isVisible());
    }
};

// Supplies main with a QApplication, which widgets need. The moc output is included below because
// the Q_OBJECT classes are defined in this source file and not in a header.
QTEST_MAIN(TestStationPopups)
#include "test_station_popups.moc"
