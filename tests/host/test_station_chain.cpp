// Walks that read the last walk's records ahead visit exactly what a plain walk visits, in the
// same order, whatever the host did to the list in between.
#include <QtTest>
#include <algorithm>
#include <random>
#include <unordered_map>
#include <vector>

#include "host/region.h"
#include "host/station_chain.h"
#include "kvn32/region_writer.h"

namespace {

// A region whose list order the test sets directly, link by link.
class Slots {
public:
    // Eight records beyond count are made as spares, so a test can link in stations that an
    // earlier walk never met. view_ and all_ point into mem_, so a copied Slots would still refer
    // to the original's memory.
    explicit Slots(int count) : mem_(RegionWriter::SizeFor(count + 8, 4)) {
        RegionWriter w(mem_.data(), mem_.size(), count + 8, 4);
        view_ = w.view();
        for (int i = 0; i < count + 8; ++i) {
            StationRecord *s = w.AddStation(QByteArray::number(i).constData());
            s->changed = i;
            all_.push_back(s);
        }
    }
    RegionView view() const { return view_; }
    StationRecord *at(size_t i) const { return all_[i]; }
    // Links the records in this order; the last one's link is `end`.
    void Link(const std::vector<StationRecord *> &order, uint32_t end = 0) {
        // With an empty order the head itself takes `end`. Records left out of the order keep
        // their old links, but the head no longer leads to them.
        RegionArea(view_)->stationHead = order.empty() ? end : Address(order.front());
        for (size_t i = 0; i < order.size(); ++i)
            order[i]->link = i + 1 < order.size() ? Address(order[i + 1]) : end;
    }
    // Links hold region addresses, not pointers of this process, so each record has to be
    // translated before it is linked.
    uint32_t Address(const StationRecord *s) const { return RegionAddressOf(view_, s); }

private:
    std::vector<uint8_t> mem_;
    RegionView view_;
    std::vector<StationRecord *> all_;
};

// The reference answer: the records in the order WalkStations meets them, with repeats when the
// list loops.
std::vector<StationRecord *> Plain(const RegionView &r) {
    std::vector<StationRecord *> met;
    WalkStations(r, [&](StationRecord *s) {
        met.push_back(s);
        return true;
    });
    return met;
}

}  // namespace

// Each test walks a region with one StationChain, changes the list or the mapping, and walks
// again. The peek callback gets records of the last walk with their index in it. The visit
// callback gets the records of the present list, with that same index or a negative number when
// the record was not recognised.
class TestStationChain : public QObject {
    Q_OBJECT

private slots:
    void followsTheListAfterChanges_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("change");
        for (int count : {40, 300}) {
            // Thirteen changes at two lengths give 26 rows.
            for (const char *c :
                 {"none", "head taken out", "tail taken out", "new at the tail", "run taken out",
                  "long run taken out", "new in the middle", "moved to the end", "reversed",
                  "shuffled", "loops back", "link outside", "emptied"}) {
                QTest::newRow(qPrintable(QString("%1 records, %2").arg(count).arg(c)))
                    << count << QString(c);
            }
        }
    }
    void followsTheListAfterChanges() {
        QFETCH(int, count);
        QFETCH(QString, change);
        Slots region(count);
        std::vector<StationRecord *> order;
        for (int i = 0; i < count; ++i)
            order.push_back(region.at(size_t(i)));
        region.Link(order);
        StationChain chain;
        const auto noPeek = [](const StationRecord *, size_t) {};
        // The first walk has nothing to read ahead and only fills the chain with the unchanged
        // order.
        chain.Walk(region.view(), {}, noPeek, [](StationRecord *, ptrdiff_t) { return true; });
        QCOMPARE(chain.Last(), order);

        // Taken before the change, so it is 20 for 40 records and 150 for 300.
        const size_t mid = order.size() / 2;
        uint32_t end = 0;
        std::mt19937 rng(7);
        if (change == "head taken out") {
            order.erase(order.begin());
        } else if (change == "tail taken out") {
            order.resize(order.size() - 3);
        } else if (change == "new at the tail") {
            order.push_back(region.at(size_t(count)));
        } else if (change == "run taken out") {
            order.erase(order.begin() + ptrdiff_t(mid), order.begin() + ptrdiff_t(mid + 3));
        } else if (change == "long run taken out") {
            // With 300 records this cuts 150 to 169 out of the middle. With 40 it removes 20 to
            // 39, the whole second half, so nothing follows the gap.
            order.erase(order.begin() + ptrdiff_t(mid), order.begin() + ptrdiff_t(mid + 20));
        } else if (change == "new in the middle") {
            order.insert(order.begin() + ptrdiff_t(mid), region.at(size_t(count + 1)));
        } else if (change == "moved to the end") {
            // Record 3 goes to the end and those after it move up by one.
            std::rotate(order.begin() + 3, order.begin() + 4, order.end());
        } else if (change == "reversed") {
            std::reverse(order.begin(), order.end());
        } else if (change == "shuffled") {
            std::shuffle(order.begin(), order.end(), rng);
        } else if (change == "loops back") {
            // The last record leads back to the middle, so with 40 records the walk goes 0 to 39,
            // then 20 to 39 again and again until its bound.
            end = region.Address(order[mid]);
        } else if (change == "link outside") {
            end = 0xFFFFFF00u;
        } else if (change == "emptied") {
            order.clear();
        }
        // The chain still remembers the old order at this point, which is what the next walk has
        // to cope with.
        region.Link(order, end);

        // Each record visited, what was read of it ahead, and the plain walk's answer. Twice:
        // the second walk starts from records the changed list gave the first (a list that
        // loops gives a record twice). Each record's flag starts as its number, and a visit
        // writes it: every peek must see the record as it was before any visit.
        for (int round = 0; round < 2; ++round) {
            std::unordered_map<const StationRecord *, int32_t> before;
            for (int i = 0; i < count + 8; ++i) {
                // Visits of the previous round wrote -1 here, so the numbers are set again, spares
                // included.
                region.at(size_t(i))->changed = i;
                before[region.at(size_t(i))] = i;
            }
            // A copy, because the walk replaces the chain's list while the indexes given to the
            // callbacks refer to the old one.
            const std::vector<StationRecord *> last = chain.Last();
            std::vector<int32_t> peeked(last.size(), -1);
            std::vector<int> peeks(last.size(), 0);
            std::vector<StationRecord *> met;
            int knownVisits = 0;
            const int n = chain.Walk(
                region.view(), {offsetof(StationRecord, changed)},
                [&](const StationRecord *s, size_t i) {
                    peeked[i] = s->changed;
                    ++peeks[i];
                },
                [&](StationRecord *s, ptrdiff_t known) {
                    if (known >= 0) {
                        // The index names this very record of the last walk, and its peek ran.
                        if (last[size_t(known)] != s || peeks[size_t(known)] != 1)
                            return false;
                        ++knownVisits;
                    }
                    // A peek that ran after a visit to the same record would find -1 instead of
                    // the record's number.
                    s->changed = -1;
                    met.push_back(s);
                    return true;
                });
            const std::vector<StationRecord *> plain = Plain(region.view());
            QCOMPARE(met, plain);
            QCOMPARE(size_t(n), plain.size());
            QCOMPARE(chain.Last(), plain);
            // Holds for records no longer on the list too: each entry of the last walk is peeked
            // once, and a record entered twice is peeked once per entry.
            for (size_t i = 0; i < last.size(); ++i) {
                QCOMPARE(peeks[i], 1);
                QCOMPARE(peeked[i], before[last[i]]);
            }
            // For these changes every record common to both walks must be recognised: from 40
            // records, 39 without the head and 37 without the last three. The other changes
            // promise the right order but no count.
            if (round == 0 && (change == "none" || change == "new at the tail" ||
                               change == "head taken out" || change == "tail taken out"))
                QCOMPARE(knownVisits, int(std::min(last.size(), plain.size())));
        }
    }

    void stopsWhereTheVisitSays() {
        Slots region(50);
        std::vector<StationRecord *> order;
        for (int i = 0; i < 50; ++i)
            order.push_back(region.at(size_t(i)));
        region.Link(order);
        StationChain chain;
        chain.Walk(
            region.view(), {}, [](const StationRecord *, size_t) {},
            [](StationRecord *, ptrdiff_t) { return true; });
        // The first pass starts from fifty remembered records, the second from the ten that the
        // first one left.
        for (int pass = 0; pass < 2; ++pass) {
            // Every record of the last walk is peeked, also past where this one stops.
            const size_t last = chain.Last().size();
            size_t peeks = 0;
            int visits = 0;
            const int n = chain.Walk(
                region.view(), {}, [&](const StationRecord *, size_t) { ++peeks; },
                [&](StationRecord *, ptrdiff_t) { return ++visits < 10; });
            // The tenth visit returns false, yet its record is counted and kept in the chain.
            QCOMPARE(n, 10);
            QCOMPARE(chain.Last().size(), size_t(10));
            QCOMPARE(peeks, last);
        }
    }

    // A walk over another mapping reads nothing ahead from the records of the last one.
    void anotherMappingStartsAfresh() {
        // Both regions are built alike, so their records sit at equal offsets and the mapping
        // alone tells them apart.
        Slots first(30), second(30);
        std::vector<StationRecord *> a, b;
        for (int i = 0; i < 30; ++i) {
            a.push_back(first.at(size_t(i)));
            b.push_back(second.at(size_t(i)));
        }
        first.Link(a);
        second.Link(b);
        StationChain chain;
        chain.Walk(
            first.view(), {}, [](const StationRecord *, size_t) {},
            [](StationRecord *, ptrdiff_t) { return true; });
        int peeks = 0, known = 0;
        chain.Walk(
            second.view(), {}, [&](const StationRecord *, size_t) { ++peeks; },
            [&](StationRecord *, ptrdiff_t k) {
                known += k >= 0;
                return true;
            });
        QCOMPARE(peeks, 0);
        QCOMPARE(known, 0);
        QCOMPARE(chain.Last(), b);
        // An empty view visits nothing and also clears what the chain remembered.
        QCOMPARE(chain.Walk(
                     RegionView(), {}, [](const StationRecord *, size_t) {},
                     [](StationRecord *, ptrdiff_t) { return true; }),
                 0);
        QVERIFY(chain.Last().empty());
    }
};

QTEST_GUILESS_MAIN(TestStationChain)
#include "test_station_chain.moc"
