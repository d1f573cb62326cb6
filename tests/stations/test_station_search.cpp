// Which rows the station list's search line leaves.
#include <QtTest>

#include "stations/station_rows.h"
#include "stations_fixture.h"

class TestStationSearch : public QObject {
    Q_OBJECT

private slots:
    void matching_data() {
        QTest::addColumn<QString>("needle");
        QTest::addColumn<QString>("left");  // callsigns, in the order given
        QTest::newRow("empty leaves all")
            << "" << "VZ1ONE G4TRI-9 VZ3TRI N0CALL vz1one-LONG ÉTÉ";
        QTest::newRow("prefix") << "VZ" << "VZ1ONE VZ3TRI vz1one-LONG";
        QTest::newRow("substring, any case") << "tri" << "G4TRI-9 VZ3TRI";
        QTest::newRow("a letter in many") << "o" << "VZ1ONE vz1one-LONG";
        QTest::newRow("with SSID") << "i-9" << "G4TRI-9";
        QTest::newRow("none") << "XYZ" << "";
        QTest::newRow("the whole field") << "VZ1ONE-LONG" << "vz1one-LONG";
        QTest::newRow("longer than any callsign") << "VZ1ONE-LONGER" << "";
        QTest::newRow("not plain ASCII") << "étÉ" << "ÉTÉ";
    }
    // The plain scan of the texts, and the rows' own search in the order they were sorted.
    void matching() {
        QFETCH(QString, needle);
        QFETCH(QString, left);
        const QStringList calls = {"VZ1ONE", "G4TRI-9", "VZ3TRI", "N0CALL", "vz1one-LONG",
                                   "ÉTÉ"};
        std::vector<StationRow> rows(size_t(calls.size()));
        std::vector<const StationRow *> order;
        for (size_t i = 0; i < rows.size(); ++i) {
            rows[i].text[0] = calls[int(i)];
            rows[i].text[1] = "TRI";  // other columns are not searched
            order.push_back(&rows[i]);
        }
        QStringList got;
        for (const StationRow *r : RowsMatching(order, needle)) got << r->text[0];
        QCOMPARE(got.join(' '), left);

        MemoryRegion region(8);
        for (const QString &call : calls)
            region.Add(call.toUtf8().constData(), 1, 1);
        StationRows listed;
        listed.Collect(g_region, ListOptions());
        const std::vector<const StationRow *> &sorted = listed.Sorted(9, true);  // list order
        QStringList own;
        for (const StationRow *r : listed.Matching(needle)) own << r->text[0];
        QCOMPARE(own.join(' '), left);
        QCOMPARE(sorted.size(), rows.size());
    }

    // Over stations of every kind (both cases, SSIDs, non-ASCII and invalid UTF-8 callsigns,
    // hidden ones) and every sort, the rows' search gives the plain scan of the sorted rows.
    void sameAsThePlainScan_data() {
        QTest::addColumn<int>("column");
        QTest::newRow("by callsign") << 0;
        QTest::newRow("by last heard") << 5;
        QTest::newRow("no such column") << 9;
    }
    void sameAsThePlainScan() {
        QFETCH(int, column);
        MemoryRegion region(400);
        RandomStations random(uint32_t(column + 7));
        random.Add(region.writer(), 300);
        StationRows listed;
        for (int round = 0; round < 3; ++round) {
            random.Change(g_region, 0.3);
            listed.Collect(g_region, ListOptions());
            const std::vector<const StationRow *> sorted = listed.Sorted(column, false);
            for (const char *needle : {"A", "w6", "-1", "1", "ÖH", "\xef\xbf\xbd", "BAD", " ", "9Z9"}) {
                const QString n = QString::fromUtf8(needle);
                QVERIFY2(listed.Matching(n) == RowsMatching(sorted, n),
                         qPrintable(QString("round %1, '%2'").arg(round).arg(n)));
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestStationSearch)
#include "test_station_search.moc"
