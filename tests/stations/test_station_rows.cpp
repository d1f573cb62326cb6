// The station list's rows: their texts follow the records from refresh to refresh, and their
// order is a stable sort by the values shown (position, range, bearing, the full time last
// heard) or by text as the table widget compares texts.
#include <QtTest>
#include <array>
#include <cmath>
#include <vector>

#include "host/station_chain.h"
#include "stations/station_format.h"
#include "stations/station_rows.h"
#include "stations_fixture.h"

namespace {

using Texts = std::array<QString, kStationColumns>;

// Options of a list seen from the own position given.
ListOptions OwnAt(double latitude, double longitude) {
    ListOptions o;
    o.ownLatitude = latitude;
    o.ownLongitude = longitude;
    return o;
}

// What a value column sorts by, from the record: the position, its range and bearing, and
// the full time last heard.
double Value(const StationRecord &s, const ListOptions &o, int column) {
    switch (column) {
        case 1:
            return s.latitude;
        case 2:
            return s.longitude;
        case 3:
            return RangeBetween(o.ownLatitude, o.ownLongitude, s.latitude, s.longitude, o.km);
        case 4:
            return BearingBetween(o.ownLatitude, o.ownLongitude, s.latitude, s.longitude);
        case 5:
            return s.lastHeard;
    }
    return 0;
}

// The rows formatted afresh in list order, then stable-sorted: columns 1 to 5 by value (a
// position that is no number first), the others by the comparison of
// QTableWidgetItem::operator< (QString::localeAwareCompare of the texts).
std::vector<Texts> Reference(const RegionView &r, const ListOptions &o, int column,
                             bool ascending) {
    std::vector<std::pair<Texts, double>> rows;
    WalkStations(r, [&](StationRecord *s) {
        if (!IsListed(*s, o.suppressNoPosn))
            return true;
        Texts t;
        FormatStationRow(*s, o, t.data());
        rows.push_back({t, Value(*s, o, column)});
        return true;
    });
    const auto below = [](double a, double b) {
        return (std::isnan(a) && !std::isnan(b)) || a < b;
    };
    if (column >= 1 && column <= 5) {
        std::stable_sort(rows.begin(), rows.end(), [&](const auto &a, const auto &b) {
            return ascending ? below(a.second, b.second) : below(b.second, a.second);
        });
    } else if (column >= 0 && column < kStationColumns) {
        std::stable_sort(rows.begin(), rows.end(), [&](const auto &a, const auto &b) {
            return ascending ? a.first[column].localeAwareCompare(b.first[column]) < 0
                             : b.first[column].localeAwareCompare(a.first[column]) < 0;
        });
    }
    std::vector<Texts> texts;
    for (const auto &row : rows)
        texts.push_back(row.first);
    return texts;
}

// A walk of the list that clears the changed flags, as the overlay's does, with the rows
// riding along.
void RideClearingFlags(StationChain &chain, StationRows &rows, const ListOptions &o) {
    chain.Walk(
        g_region, {offsetof(StationRecord, changed)}, [](const StationRecord *, size_t) {},
        [](StationRecord *s, ptrdiff_t) {
            s->changed = 0;
            return true;
        },
        rows.Rider(o));
}

QString Mismatch(const std::vector<Texts> &want, const std::vector<const StationRow *> &got) {
    if (want.size() != got.size())
        return QString("%1 rows, want %2").arg(got.size()).arg(want.size());
    for (size_t i = 0; i < want.size(); ++i)
        for (int c = 0; c < kStationColumns; ++c)
            if (want[i][c] != got[i]->text[c])
                return QString("row %1 column %2: '%3', want '%4'")
                    .arg(i)
                    .arg(c)
                    .arg(got[i]->text[c], want[i][c]);
    return QString();
}

}  // namespace

class TestStationRows : public QObject {
    Q_OBJECT

    void sortCases() {
        QTest::addColumn<int>("column");
        QTest::addColumn<bool>("ascending");
        const char *names[] = {"callsign", "lat", "lon", "range", "bearing", "heard", "message"};
        for (int c = 0; c < kStationColumns; ++c) {
            QTest::newRow(qPrintable(QString(names[c]) + " descending")) << c << false;
            QTest::newRow(qPrintable(QString(names[c]) + " ascending")) << c << true;
        }
        QTest::newRow("no such column keeps list order") << 9 << true;
        QTest::newRow("column -1 keeps list order") << -1 << false;
    }

private slots:
    void orderMatchesTableSort_data() { sortCases(); }
    void orderMatchesTableSort() {
        QFETCH(int, column);
        QFETCH(bool, ascending);
        MemoryRegion region(400, 34.0, -118.0);
        RandomStations random(uint32_t(column * 2 + ascending + 11));
        random.Add(region.writer(), 400);
        ListOptions o = OwnAt(34.0, -118.0);
        StationRows rows;
        rows.Collect(g_region, o);
        const QString m =
            Mismatch(Reference(g_region, o, column, ascending), rows.Sorted(column, ascending));
        QVERIFY2(m.isEmpty(), qPrintable(m));
    }

    void followsChangesOverRefreshes_data() { sortCases(); }
    void followsChangesOverRefreshes() {
        QFETCH(int, column);
        QFETCH(bool, ascending);
        MemoryRegion region(300, 34.0, -118.0);
        RandomStations random(uint32_t(column * 7 + ascending + 3));
        random.Add(region.writer(), 200);
        ListOptions o;
        StationRows rows;
        for (int round = 0; round < 24; ++round) {
            // What a host and a user do between refreshes.
            switch (round % 8) {
                case 1:
                    random.Change(g_region, 0.05);
                    break;
                case 2:
                    random.Add(region.writer(), 7);
                    break;
                case 3: {  // heard again: unlinked and linked anew at the end
                    int k = 0;
                    std::vector<StationRecord *> gone;
                    WalkStations(g_region, [&](StationRecord *s) {
                        if (k++ % 9 == 0)
                            gone.push_back(s);
                        return true;
                    });
                    for (StationRecord *s : gone)
                        region.writer().RemoveStation(s);
                    random.Add(region.writer(), int(gone.size()) / 2);
                    break;
                }
                case 4:
                    o.km = !o.km;
                    break;
                case 5:
                    o.localTime = !o.localTime;
                    break;
                case 6:
                    o.ownLatitude += 0.5;
                    o.suppressNoPosn = !o.suppressNoPosn;
                    break;
                case 7:
                    random.Change(g_region, 0.3);
                    break;
            }
            rows.Collect(g_region, o);
            const QString m =
                Mismatch(Reference(g_region, o, column, ascending), rows.Sorted(column, ascending));
            QVERIFY2(m.isEmpty(), qPrintable(QString("round %1: ").arg(round) + m));
        }
    }

    void sortColumnAndOrderChanges() {
        MemoryRegion region(200);
        RandomStations random(5);
        random.Add(region.writer(), 150);
        ListOptions o;
        StationRows rows;
        const int columns[] = {0, 3, 3, 5, 0, 6, 1};
        const bool orders[] = {false, true, false, false, true, true, false};
        for (int i = 0; i < 7; ++i) {
            random.Change(g_region, 0.1);
            rows.Collect(g_region, o);
            const QString m = Mismatch(Reference(g_region, o, columns[i], orders[i]),
                                       rows.Sorted(columns[i], orders[i]));
            QVERIFY2(m.isEmpty(), qPrintable(QString("step %1: ").arg(i) + m));
        }
    }

    // Rows read riding along another walk of the list are the rows a walk of their own
    // gives, also when the chain walked without them in between or they walked alone.
    void ridesAnotherWalk() {
        MemoryRegion region(300, 34.0, -118.0);
        RandomStations random(23);
        random.Add(region.writer(), 200);
        ListOptions o;
        StationRows rows;
        StationChain chain;
        int visits = 0;
        const auto walk = [&](ChainRider *rider) {
            return chain.Walk(
                g_region, {}, [](const StationRecord *, size_t) {},
                [&](StationRecord *, ptrdiff_t) {
                    ++visits;
                    return true;
                },
                rider);
        };
        for (int round = 0; round < 12; ++round) {
            random.Change(g_region, 0.2);
            if (round % 4 == 1)
                random.Add(region.writer(), 9);
            if (round % 4 == 2) {
                // A walk the rows did not ride, of a list one station shorter at its head.
                region.writer().RemoveStation(chain.Last().front());
                walk(nullptr);
            }
            int n;
            if (round % 4 == 3) {
                n = rows.Collect(g_region, o);
            } else {
                QCOMPARE(rows.TakeRide(), -1);
                const int walked = walk(rows.Rider(o));
                n = rows.TakeRide();
                QVERIFY(walked > 0);
                QCOMPARE(rows.TakeRide(), -1);  // one ride, taken once
            }
            const std::vector<Texts> want = Reference(g_region, o, 0, true);
            QCOMPARE(size_t(n), want.size());
            const QString m = Mismatch(want, rows.Sorted(0, true));
            QVERIFY2(m.isEmpty(), qPrintable(QString("round %1: ").arg(round) + m));
        }
        QVERIFY(visits > 0);
    }

    // Riding the walk that clears the changed flags, as the overlay's does: a change the host
    // flags reaches its row at that refresh, one it does not flag within kRecheckEvery
    // refreshes, and the sort follows both.
    void flaggedAndUnflaggedChanges_data() {
        QTest::addColumn<int>("column");
        QTest::addColumn<bool>("flagged");
        QTest::newRow("by callsign, flagged") << 0 << true;
        QTest::newRow("by callsign, not flagged") << 0 << false;
        QTest::newRow("by last heard, flagged") << 5 << true;
        QTest::newRow("by last heard, not flagged") << 5 << false;
        QTest::newRow("by message, not flagged") << 6 << false;
    }
    void flaggedAndUnflaggedChanges() {
        QFETCH(int, column);
        QFETCH(bool, flagged);
        MemoryRegion region(300, 34.0, -118.0);
        RandomStations random(uint32_t(column * 5 + flagged + 41));
        random.Add(region.writer(), 250);
        ListOptions o = OwnAt(34.0, -118.0);
        StationRows rows;
        StationChain chain;
        const auto refresh = [&] {
            RideClearingFlags(chain, rows, o);
            QVERIFY(rows.TakeRide() >= 0);
        };
        for (int round = 0; round < 6; ++round) {
            refresh();
            random.Change(g_region, 0.1, flagged);
            if (round == 3)
                random.Add(region.writer(), 5);  // new stations come flagged
            bool same = false;
            for (uint32_t pass = 0; pass < StationRows::kRecheckEvery && !same; ++pass) {
                refresh();
                same = Mismatch(Reference(g_region, o, column, false), rows.Sorted(column, false))
                           .isEmpty();
                QVERIFY2(same || !flagged, qPrintable(QString("round %1").arg(round)));
            }
            const QString m =
                Mismatch(Reference(g_region, o, column, false), rows.Sorted(column, false));
            QVERIFY2(m.isEmpty(), qPrintable(QString("round %1: ").arg(round) + m));
        }
    }

    // Riding the walk that clears the flags through what the list goes through: stations
    // changed, added, heard again (moved to the end of the list), dropped from anywhere (the
    // last one too), their slots taken by new ones, hidden and shown, or nothing at all; each
    // pass's rows and order are those of a refresh from scratch, for every sort.
    void ridesThroughListChanges_data() { sortCases(); }
    void ridesThroughListChanges() {
        QFETCH(int, column);
        QFETCH(bool, ascending);
        MemoryRegion region(260, 34.0, -118.0);
        RandomStations random(uint32_t(column * 13 + ascending + 101));
        random.Add(region.writer(), 200);
        ListOptions o = OwnAt(34.0, -118.0);
        StationRows rows;
        StationChain chain;
        const auto records = [] {
            std::vector<StationRecord *> list;
            WalkStations(g_region, [&](StationRecord *s) {
                list.push_back(s);
                return true;
            });
            return list;
        };
        StationArea *area = region.writer().area();
        for (int round = 0; round < 40; ++round) {
            std::vector<StationRecord *> list = records();
            const int n = int(list.size());
            switch (random.Pick(8)) {
                case 0:
                    random.Change(g_region, 0.1);
                    break;
                case 6:  // nothing: the walk keeps to the last one's course
                    break;
                case 7:  // the last station dropped: the walk keeps to it, and stops short
                    if (n > 1)
                        region.writer().RemoveStation(list.back());
                    break;
                case 1:
                    random.Add(region.writer(), 1 + random.Pick(6));
                    break;
                case 2:
                    for (int k = 0, m = 1 + random.Pick(4); k < m && n > 2; ++k) {
                        // Heard again: unlinked where it is, linked at the end, flagged.
                        list = records();
                        const int at = random.Pick(int(list.size()) - 1);
                        StationRecord *s = list[size_t(at)];
                        const uint32_t next = s->link;
                        if (at == 0)
                            area->stationHead = next;
                        else
                            list[size_t(at) - 1]->link = next;
                        list.back()->link = region.writer().PointerTo(s);
                        s->link = 0;
                        s->lastHeard += 1;
                        s->changed = 1;
                    }
                    break;
                case 3:
                    for (int k = 0, m = 1 + random.Pick(5); k < m && list.size() > 1; ++k) {
                        region.writer().RemoveStation(list[size_t(random.Pick(int(list.size())))]);
                        list = records();
                    }
                    break;
                case 4:  // dropped, and their slots taken by new stations at once
                    for (int k = 0; k < 3 && list.size() > 1; ++k) {
                        region.writer().RemoveStation(list[size_t(random.Pick(int(list.size())))]);
                        list = records();
                    }
                    random.Add(region.writer(), 3);
                    break;
                case 5:
                    for (int k = 0; k < 4 && n > 0; ++k) {
                        StationRecord *s = list[size_t(random.Pick(n))];
                        s->status = s->status == '_' ? 0 : '_';
                        s->changed = 1;
                    }
                    break;
            }
            RideClearingFlags(chain, rows, o);
            const std::vector<Texts> want = Reference(g_region, o, column, ascending);
            QCOMPARE(size_t(rows.TakeRide()), want.size());
            const QString m = Mismatch(want, rows.Sorted(column, ascending));
            QVERIFY2(m.isEmpty(), qPrintable(QString("round %1: ").arg(round) + m));
        }
    }

    void cyclicListGivesARowPerVisit() {
        MemoryRegion region(8);
        StationRecord *a = region.Add("AAA", 1, 1);
        region.Add("BBB", 2, 2);
        StationRecord *c = region.Add("CCC", 3, 3);
        c->link = region.writer().PointerTo(a);  // a damaged list that loops
        ListOptions o;
        StationRows rows;
        for (int pass = 0; pass < 3; ++pass) {
            const int n = rows.Collect(g_region, o);
            QVERIFY(n > 3);
            QCOMPARE(size_t(n), Reference(g_region, o, 0, false).size());
            const QString m = Mismatch(Reference(g_region, o, 0, false), rows.Sorted(0, false));
            QVERIFY2(m.isEmpty(), qPrintable(m));
        }
    }

    // Texts are kept from one refresh to the next: every change of what a row shows must
    // reach it, and only its own row; flagged by the host at the next refresh, unflagged
    // within kRecheckEvery (a re-read that finds nothing changed leaves the row as it is).
    void changesReachTheirRow_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("flagged");
        for (const char *c :
             {"callsign", "callsign bytes after the terminator", "latitude", "longitude",
              "last heard", "message", "message same length", "message emptied",
              "message longer", "long message same length", "long message one byte shorter",
              "message fills its field", "own position", "km", "local time",
              "course and changed flag only"}) {
            QTest::newRow(qPrintable(QString(c) + ", flagged")) << QString(c) << true;
            QTest::newRow(qPrintable(QString(c) + ", not flagged")) << QString(c) << false;
        }
    }
    void changesReachTheirRow() {
        QFETCH(QString, change);
        QFETCH(bool, flagged);
        qputenv("TZ", "EST5");
        tzset();
        MemoryRegion region(8);
        // Messages past the short copy a row keeps by itself are kept apart.
        const QByteArray longText(70, 'x');
        const bool longBefore = change.startsWith("long message");
        StationRecord *a =
            region.Add("AAA", 1, 1, 1700000000, longBefore ? longText.constData() : "hello");
        region.Add("BBB", 2, 2, 1700000000, "there");
        ListOptions o;
        StationRows rows;
        rows.Collect(g_region, o);
        // Drawn by the overlay meanwhile: the flags are down until the host changes a record.
        WalkStations(g_region, [](StationRecord *s) {
            s->changed = 0;
            return true;
        });
        const QString before = rows.InListOrder()[0]->text[0] + rows.InListOrder()[0]->text[6];
        if (change == "callsign")
            RegionWriter::SetText(a->callsign, "AAB");
        if (change == "callsign bytes after the terminator")
            a->callsign[8] = 'Z';
        if (change == "latitude")
            a->latitude = -1;
        if (change == "longitude")
            a->longitude = 1.5;
        if (change == "last heard")
            a->lastHeard += 61;
        if (change == "message")
            RegionWriter::SetText(a->lastMessage, "hello again");
        if (change == "message same length")
            RegionWriter::SetText(a->lastMessage, "jello");
        if (change == "message emptied")
            RegionWriter::SetText(a->lastMessage, "");
        if (change == "message longer")
            RegionWriter::SetText(a->lastMessage, longText.constData());
        if (change == "long message same length")
            a->lastMessage[65] = 'y';
        if (change == "long message one byte shorter")
            a->lastMessage[69] = 0;
        if (change == "message fills its field")
            memset(a->lastMessage, 'z', sizeof a->lastMessage);
        if (change == "own position")
            o.ownLatitude = 3;
        if (change == "km")
            o.km = true;
        if (change == "local time")
            o.localTime = true;
        if (change == "course and changed flag only")
            a->course = 90;
        if (flagged) {
            a->changed = 1;  // raised by the host after its change
            QCOMPARE(rows.Collect(g_region, o), 2);
        } else {
            for (uint32_t pass = 0; pass < StationRows::kRecheckEvery; ++pass)
                QCOMPARE(rows.Collect(g_region, o), 2);
        }
        QStringList got, want;
        for (const StationRow *r : rows.InListOrder())
            for (const QString &t : r->text)
                got << t;
        WalkStations(g_region, [&](StationRecord *s) {
            QString t[kStationColumns];
            FormatStationRow(*s, o, t);
            for (const QString &x : t)
                want << x;
            return true;
        });
        QCOMPARE(got, want);
        if (change.startsWith("callsign bytes") || change.startsWith("course"))
            QCOMPARE(got[0] + got[6], before);
    }

    void listedRules_data() {
        QTest::addColumn<double>("lat");
        QTest::addColumn<char>("status");
        QTest::addColumn<bool>("suppress");
        QTest::addColumn<bool>("listed");
        QTest::newRow("latitude 0.0, option off") << 0.0 << '\0' << false << true;
        QTest::newRow("latitude 0.0, option on") << 0.0 << '\0' << true << false;
        QTest::newRow("latitude -0.0 is 0.0") << -0.0 << '\0' << true << false;
        QTest::newRow("latitude 0.001, option on") << 0.001 << '\0' << true << true;
        QTest::newRow("status _") << 10.0 << '_' << false << false;
        QTest::newRow("another status") << 10.0 << '*' << true << true;
    }
    void listedRules() {
        QFETCH(double, lat);
        QFETCH(char, status);
        QFETCH(bool, suppress);
        QFETCH(bool, listed);
        MemoryRegion region(4);
        StationRecord *s = region.Add("G0ABC", lat, 10.0);
        s->status = status;
        QCOMPARE(IsListed(*s, suppress), listed);
        ListOptions o;
        o.suppressNoPosn = suppress;
        StationRows rows;
        QCOMPARE(rows.Collect(g_region, o), listed ? 1 : 0);
    }
};

QTEST_GUILESS_MAIN(TestStationRows)
#include "test_station_rows.moc"
