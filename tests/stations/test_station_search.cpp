// Which rows the station list's search line leaves.
#include <QtTest>

#include "stations/station_rows.h"

class TestStationSearch : public QObject {
    Q_OBJECT

private slots:
    void matching_data() {
        QTest::addColumn<QString>("needle");
        QTest::addColumn<QString>("left");  // callsigns, in the order given
        QTest::newRow("empty leaves all") << "" << "VZ1ONE G4TRI-9 VZ3TRI N0CALL";
        QTest::newRow("prefix") << "VZ" << "VZ1ONE VZ3TRI";
        QTest::newRow("substring, any case") << "tri" << "G4TRI-9 VZ3TRI";
        QTest::newRow("with SSID") << "i-9" << "G4TRI-9";
        QTest::newRow("none") << "XYZ" << "";
    }
    void matching() {
        QFETCH(QString, needle);
        QFETCH(QString, left);
        std::vector<StationRow> rows(4);
        const char *calls[] = {"VZ1ONE", "G4TRI-9", "VZ3TRI", "N0CALL"};
        std::vector<const StationRow *> order;
        for (size_t i = 0; i < rows.size(); ++i) {
            rows[i].text[0] = calls[i];
            rows[i].text[1] = "TRI";  // other columns are not searched
            order.push_back(&rows[i]);
        }
        QStringList got;
        for (const StationRow *r : RowsMatching(order, needle)) got << r->text[0];
        QCOMPARE(got.join(' '), left);
    }
};

QTEST_GUILESS_MAIN(TestStationSearch)
#include "test_station_search.moc"
