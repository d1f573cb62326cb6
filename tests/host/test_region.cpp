// Pointer checks, bounded walks and texts of a region built in memory.
#include <QtTest>
#include <vector>

#include "host/attach.h"
#include "host/region.h"
#include "kvn32/region_writer.h"

// Builds regions in mem_ through RegionWriter, spoils links or texts by hand, and checks that the
// readers stay within the mapping. Most tests call Make(), add records, and read them back through
// the writer's view. The writer and the view point into mem_, so another Make() in the same test
// would leave the earlier ones stale. The pointer and own callsign tables use buffers of their
// own.
class TestRegion : public QObject {
    Q_OBJECT

    std::vector<uint8_t> mem_;

    RegionWriter Make(int stations = 4, int messages = 4) {
        // One test object serves all slots, so assign also wipes what the previous test left in
        // the buffer.
        mem_.assign(RegionWriter::SizeFor(stations, messages), 0);
        return RegionWriter(mem_.data(), mem_.size(), stations, messages);
    }

private slots:
    void pointerCheck_data() {
        QTest::addColumn<qint64>("offset");  // from the base, may be negative
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("valid");
        QTest::newRow("null pointer") << qint64(-0x43000000LL) << 4 << false;
        QTest::newRow("below the base") << qint64(-4) << 4 << false;
        QTest::newRow("first byte") << qint64(0) << 4 << true;
        // Offset 984 plus 16 bytes ends exactly at 1000, the size of the buffer, and is accepted.
        // The next row starts at 985 and would need byte 1000, which does not exist.
        QTest::newRow("record ending at the last byte") << qint64(1000 - 16) << 16 << true;
        QTest::newRow("record one byte past the end") << qint64(1000 - 15) << 16 << false;
        QTest::newRow("at the end") << qint64(1000) << 1 << false;
        QTest::newRow("far beyond") << qint64(0x3C000000) << 4 << false;
    }
    void pointerCheck() {
        QFETCH(qint64, offset);
        QFETCH(int, length);
        QFETCH(bool, valid);
        std::vector<uint8_t> buf(1000);
        RegionView r{buf.data(), buf.size()};
        void *p = RegionPointer(r, uint32_t(kRegionBase + offset), size_t(length));
        QCOMPARE(p != nullptr, valid);
        // The expected pointer is formed for valid rows only, since buf.data() + offset would be
        // out of bounds for the others.
        if (valid) QCOMPARE(p, static_cast<void *>(buf.data() + offset));
    }

    void walkFollowsListInOrder() {
        RegionWriter w = Make();
        w.AddStation("AA1A");
        w.AddStation("BB2B");
        w.AddStation("CC3C");
        QStringList calls;
        WalkStations(w.view(), [&](StationRecord *s) {
            calls << FieldString(s->callsign);
            return true;
        });
        QCOMPARE(calls, QStringList({"AA1A", "BB2B", "CC3C"}));
    }

    void hostileLists_data() {
        QTest::addColumn<int>("kind");
        QTest::newRow("cycle of two records") << 0;
        QTest::newRow("record pointing at itself") << 1;
        QTest::newRow("link outside the mapping") << 2;
        QTest::newRow("link to the last bytes") << 3;
    }
    void hostileLists() {
        QFETCH(int, kind);
        RegionWriter w = Make();
        StationRecord *a = w.AddStation("AA1A");
        StationRecord *b = w.AddStation("BB2B");
        const uint32_t end = kRegionBase + uint32_t(mem_.size());
        switch (kind) {
            // Here the walk goes a, b, a, b and so on. In case 1 record a leads back to itself and
            // b is never reached.
            case 0: b->link = w.PointerTo(a); break;
            case 1: a->link = w.PointerTo(a); break;
            case 2: b->link = end + 0x1000; break;
            // This address lies inside the mapping, but only 8 bytes remain there, too few for a
            // StationRecord. Checking the start address alone would let it through.
            case 3: b->link = end - 8; break;
        }
        int visited = 0;
        const int n = WalkStations(w.view(), [&](StationRecord *) {
            ++visited;
            return true;
        });
        QCOMPARE(n, visited);
        QVERIFY(n >= 1);
        // The looping lists have no end, so only this bound, taken from the mapping's size and the
        // record's size, stops the walk.
        QVERIFY(size_t(n) <= RegionWalkBound(w.view(), sizeof(StationRecord)));
        // Both records are visited before the bad link in b is met, and that link ends the walk.
        if (kind >= 2) QCOMPARE(n, 2);
    }

    void messageWalkIsBounded() {
        RegionWriter w = Make(1, 3);
        MessageRecord *m = w.AddReceived("K1ABC", "N0CALL", "hi", "1", "12:00");
        // With the only message linked to itself, the walk must run for exactly the bound.
        m->link = w.PointerTo(m);
        const int n = WalkMessages(w.view(), w.header()->receivedHead, [](MessageRecord *) { return true; });
        QCOMPARE(size_t(n), RegionWalkBound(w.view(), sizeof(MessageRecord)));
    }

    void textsStayInsideTheirField() {
        RegionWriter w = Make();
        StationRecord *s = w.AddStation("AA1A");
        memset(s->callsign, 'X', sizeof s->callsign);  // no terminator
        QCOMPARE(FieldBytes(s->callsign), QByteArray(12, 'X'));
        QCOMPARE(FieldBytes(s->firstText), QByteArray());
    }

    void ownCall_data() {
        QTest::addColumn<QByteArray>("aprsCall");
        QTest::addColumn<QByteArray>("own");
        QTest::addColumn<QByteArray>("padded");
        QTest::newRow("bare call") << QByteArray("N0CALL") << QByteArray("N0CALL") << QByteArray("N0CALL   ");
        QTest::newRow("with SSID") << QByteArray("N0CALL-9") << QByteArray("N0CALL-9") << QByteArray("N0CALL-9 ");
        QTest::newRow("nine characters") << QByteArray("VZ0DEM-15") << QByteArray("VZ0DEM-15") << QByteArray("VZ0DEM-15");
        QTest::newRow("longer than nine is cut") << QByteArray("ABCDEFGHIJK") << QByteArray("ABCDEFGHI") << QByteArray("ABCDEFGHI");
        QTest::newRow("trailing spaces in the field") << QByteArray("G4X  ") << QByteArray("G4X") << QByteArray("G4X      ");
    }
    void ownCall() {
        QFETCH(QByteArray, aprsCall);
        QFETCH(QByteArray, own);
        QFETCH(QByteArray, padded);
        StationArea area{};
        // The area starts zeroed, so a terminator follows a shorter callsign.
        memcpy(area.APRSCall, aprsCall.constData(), size_t(qMin(aprsCall.size(), 11)));
        // Room for nine characters and the terminator: "N0CALL" is filled up with three spaces.
        char buf[10];
        QCOMPARE(OwnCallFromArea(area, buf), own);
        QCOMPARE(QByteArray(buf), padded);
    }
};

QTEST_APPLESS_MAIN(TestRegion)
#include "test_region.moc"
