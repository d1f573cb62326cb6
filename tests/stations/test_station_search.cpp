// Which rows the station list's search line leaves.
#include <QtTest>

#include "stations/station_rows.h"

class TestStationSearch : public QObject {
    Q_OBJECT

private slots:
    void matching_data() {
        QTest::addColumn<QString>("needle");
        QTest::addColumn<QString>("left");  // callsigns, in the order given
        QTest::newRow("empty leaves all")
            << "" << "VZ1ONE G4TRI-9 VZ3TRI N0CALL VZ1ONE-LONGNAME1 ÉTÉ";
        QTest::newRow("prefix") << "VZ" << "VZ1ONE VZ3TRI VZ1ONE-LONGNAME1";
        QTest::newRow("substring, any case") << "tri" << "G4TRI-9 VZ3TRI";
        QTest::newRow("a letter in many") << "o" << "VZ1ONE VZ1ONE-LONGNAME1";
        QTest::newRow("with SSID") << "i-9" << "G4TRI-9";
        QTest::newRow("none") << "XYZ" << "";
        QTest::newRow("longer than a key") << "ONE-LONG" << "VZ1ONE-LONGNAME1";
        QTest::newRow("not plain ASCII") << "étÉ" << "ÉTÉ";
    }
    void matching() {
        QFETCH(QString, needle);
        QFETCH(QString, left);
        const QStringList calls = {"VZ1ONE", "G4TRI-9", "VZ3TRI", "N0CALL", "VZ1ONE-LONGNAME1",
                                   "ÉTÉ"};
        std::vector<StationRow> rows(size_t(calls.size()));
        std::vector<const StationRow *> order;
        for (size_t i = 0; i < rows.size(); ++i) {
            rows[i].text[0] = calls[int(i)];
            rows[i].text[1] = "TRI";  // other columns are not searched
            order.push_back(&rows[i]);
        }
        // The plain scan and the one through the keys give the same rows.
        QStringList got, keyed;
        for (const StationRow *r : RowsMatching(order, needle)) got << r->text[0];
        for (const StationRow *r : RowsMatching(order, MakeSearchKeys(order), needle))
            keyed << r->text[0];
        QCOMPARE(got.join(' '), left);
        QCOMPARE(keyed.join(' '), left);
    }
};

QTEST_GUILESS_MAIN(TestStationSearch)
#include "test_station_search.moc"
