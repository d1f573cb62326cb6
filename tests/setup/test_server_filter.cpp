// The area of the view, the filter term and command, and the delayed area filter.
#include <QtTest>
#include <clocale>

#include "app/options.h"
#include "map/geometry.h"
#include "setup/server_filter.h"
#include "tests/support/fake_host.h"

// Checks how the view's area becomes part of the server filter: ViewBounds gives the edges in
// degrees, FilterTermWithArea appends them to the filter text, and FilterCommand puts the command
// word in front. The last test drives the delayed sending, where ArmFilterCountdown starts a count
// that FilterStep runs down. Messages meant for the host land in g_sentToHost, which the tests
// read back.
class TestServerFilter : public QObject {
    Q_OBJECT

    static MapView WholeWindowAtZoom2() {
        // At zoom 2 the world is 4 x 4 tiles of 256 pixels, so 1024 x 1024 pixels from tile 0,0
        // without scroll cover it exactly.
        MapView v;
        v.zoom = 2;
        v.tileX0 = v.tileY0 = 0;
        v.scrollX = v.scrollY = 0;
        v.viewWidth = v.viewHeight = 1024;
        return v;
    }

private slots:
    // The functions tested share these globals, so a count or message left by one test would show
    // up in the next.
    void init() {
        g_sentToHost.clear();
        filterCountdown = 0;
        g_options = Options();
    }

    void boundsOfTheWholeWorld() {
        const ViewArea a = ViewBounds(WholeWindowAtZoom2());
        QCOMPARE(QString::asprintf("%.3f %.3f %.3f %.3f", a.north, a.west, a.south, a.east),
                 QString("85.051 -180.000 -85.051 180.000"));
    }

    void termAndCommand_data() {
        QTest::addColumn<QByteArray>("filter");
        QTest::addColumn<QByteArray>("command");
        QTest::newRow("filter text and area")
            << QByteArray("m/50") << QByteArray("filter m/50 a/85.051/-180.000/-85.051/180.000");
        QTest::newRow("empty filter text gives two spaces")
            << QByteArray() << QByteArray("filter  a/85.051/-180.000/-85.051/180.000");
    }
    void termAndCommand() {
        QFETCH(QByteArray, filter);
        QFETCH(QByteArray, command);
        const QByteArray term = FilterTermWithArea(filter, ViewBounds(WholeWindowAtZoom2()));
        QCOMPARE(FilterCommand(term), command);
    }

    void pointAsSeparatorInAnyLocale() {
        // A locale with a decimal comma must not change the server's syntax.
        if (!setlocale(LC_NUMERIC, "de_DE.UTF-8") && !setlocale(LC_NUMERIC, "fr_FR.UTF-8"))
            QSKIP("no locale with a decimal comma installed");
        const QByteArray term = FilterTermWithArea("m/50", ViewArea{52.512, -1.25, 51.001, 0.987});
        // Reset before the comparison: a failing QCOMPARE returns at once and would leave the
        // decimal comma set for later tests.
        setlocale(LC_NUMERIC, "C");
        QCOMPARE(term, QByteArray("m/50 a/52.512/-1.250/51.001/0.987"));
    }

    void longFilterTextKeepsAreaWhole() {
        const QByteArray filter(999, 'x');
        const QByteArray term = FilterTermWithArea(filter, ViewArea{52.512, -1.25, 51.001, 0.987});
        // The area with its leading space takes 29 characters, so 226 of the 999 remain: the
        // filter text is cut, not the area.
        QCOMPARE(term.size(), 255);
        QVERIFY(term.endsWith(" a/52.512/-1.250/51.001/0.987"));
        // "filter " takes 7 of the 1999 characters, which leaves 1992 for the term.
        QCOMPARE(FilterCommand(QByteArray(2500, 'y')).size(), 1999);
    }

    void sendGoesToServer() {
        SendServerFilter("m/50");
        QCOMPARE(g_sentToHost.size(), 1);
        QCOMPARE(g_sentToHost[0].first, QByteArray("filter m/50"));
        QCOMPARE(g_sentToHost[0].second, QByteArray("SERVER"));
    }

    void countdown_data() {
        QTest::addColumn<bool>("option");
        QTest::addColumn<int>("sentAfter");  // ticks after the last arming; 0: never
        QTest::newRow("option on") << true << 30;
        QTest::newRow("option off") << false << 0;
    }
    void countdown() {
        QFETCH(bool, option);
        QFETCH(int, sentAfter);
        g_options.addViewToFilter = option ? 1 : 0;
        strcpy(g_options.ISFilter, "m/50");
        g_view = WholeWindowAtZoom2();
        ArmFilterCountdown();
        for (int i = 0; i < 29; ++i) FilterStep();
        QVERIFY(g_sentToHost.isEmpty());
        // Armed again one tick before the send was due; without a restart the next FilterStep
        // would send and sentAt would be 1, not 30.
        ArmFilterCountdown();  // scrolling again restarts the 30 ticks
        int sentAt = 0;
        // Stops at the first send; 40 steps go well past the 30 due, so sentAt still 0 means
        // nothing was sent.
        for (int i = 1; i <= 40 && !sentAt; ++i) {
            FilterStep();
            if (!g_sentToHost.isEmpty()) sentAt = i;
        }
        QCOMPARE(sentAt, sentAfter);
        if (sentAt) {
            QVERIFY(g_sentToHost[0].first.startsWith("filter m/50 a/"));
            QCOMPARE(g_sentToHost.size(), 1);
        }
        QCOMPARE(filterCountdown, 0);
    }
};

QTEST_APPLESS_MAIN(TestServerFilter)
#include "test_server_filter.moc"
