// The region writer lays out what the client's own checks accept and keeps its lists whole
// through adding, removing, replacing and clearing.
#include <QtTest>
#include <memory>
#include <set>
#include <vector>

#include "host/attach.h"
#include "host/region.h"
#include "kvn32/region_writer.h"

namespace {

// A region in a heap block of exactly its size, so that a write past it is a fault.
struct Region {
    // A size of 0 means exactly SizeFor(stations, messages). The parameter hides the member of the
    // same name, so the allocation and the writer take this->size. new uint8_t[n] leaves the bytes
    // unset, so the tests don't start from a zeroed block.
    explicit Region(int stations, int messages, size_t size = 0)
        : size(size ? size : RegionWriter::SizeFor(stations, messages)),
          mem(new uint8_t[this->size]),
          writer(mem.get(), this->size, stations, messages) {}
    // Members are built in this order: mem needs size, and writer needs both. Moving writer up
    // would hand it a pointer that isn't set yet.
    size_t size;
    std::unique_ptr<uint8_t[]> mem;
    RegionWriter writer;
};

// Goes through WalkStations and not the writer's own lookups, so a wrong link or order shows in
// the returned list.
QStringList Calls(const RegionWriter &w) {
    QStringList out;
    WalkStations(w.view(), [&](StationRecord *s) {
        out << FieldString(s->callsign);
        return true;
    });
    return out;
}

// The head is passed by value, so callers read it from the header again for each call. Adding,
// removing or clearing may have changed it.
QStringList Texts(const RegionWriter &w, uint32_t head) {
    QStringList out;
    WalkMessages(w.view(), head, [&](MessageRecord *m) {
        out << FieldString(m->text);
        return true;
    });
    return out;
}

// Splitting an empty string would give one empty entry, not none. An empty column would then add a
// station with no name and make an expected count 1 where 0 is meant.
QStringList Split(const QString &s) {
    return s.isEmpty() ? QStringList() : s.split(' ');
}

}  // namespace

// The test framework runs each private slot, and a slot ending in _data supplies the rows for its
// namesake. Every test builds its own Region, so none depends on what another left behind.
class TestRegionWriter : public QObject {
    Q_OBJECT

private slots:
    // The last two rows set one capacity to 0, so that a region with an empty station or message
    // table is checked as well.
    void layoutPassesClientChecks_data() {
        QTest::addColumn<int>("stations");
        QTest::addColumn<int>("messages");
        QTest::newRow("one of each") << 1 << 1;
        QTest::newRow("a few") << 5 << 7;
        QTest::newRow("stations only") << 9 << 0;
        QTest::newRow("messages only") << 0 << 9;
    }
    void layoutPassesClientChecks() {
        QFETCH(int, stations);
        QFETCH(int, messages);
        Region r(stations, messages);
        RegionWriter &w = r.writer;
        w.SetOwnStation("VZ0DEM-9", 50.5, -3.25);
        for (int i = 0; i < stations; ++i)
            QVERIFY(w.AddStation("VZ1S-" + QByteArray::number(i + 1)));
        for (int i = 0; i < messages; ++i) {
            const QByteArray text = "message " + QByteArray::number(i);
            // Even numbers are received and odd ones sent, so received gets the extra one. With 7
            // messages, 1, 3 and 5 are sent and 0, 2, 4 and 6 received, which gives the 7 / 2 = 3
            // and 7 - 3 = 4 compared below.
            if (i % 2)
                QVERIFY(w.AddSent("VZ0DEM-9", "VZ1AB", text, "1"));
            else
                QVERIFY(w.AddReceived("VZ1AB", "VZ0DEM-9", text, "", "12:00:00"));
        }

        const RegionView v = w.view();
        const SharedRegionHeader *h = RegionHeader(v);
        const StationArea *a = RegionArea(v);
        // A failed QVERIFY returns from the test, so the lines below are reached only with both
        // pointers set.
        QVERIFY(h && a);
        QCOMPARE(int(h->version), 1);
        QCOMPARE(size_t(h->regionSize), r.size);
        QCOMPARE(a->MaxStations, stations);
        char padded[10];
        QCOMPARE(OwnCallFromArea(*a, padded), QByteArray("VZ0DEM-9"));
        // 50.5 and -3.25 have exact binary forms, so rounding plays no part in the comparison.
        QCOMPARE(a->ownLatitude, 50.5);
        QCOMPARE(a->ownLongitude, -3.25);

        // Every record the client reaches lies wholly inside the region and apart from the
        // header, the area and every other record.
        std::set<const uint8_t *> seen;
        // The insert comes last, so only a record within the bounds is noted. It yields false for
        // a start address already seen, so a record reached twice, in one list or through two,
        // fails as well.
        auto inside = [&](const void *p, size_t len) {
            const uint8_t *b = static_cast<const uint8_t *>(p);
            return b >= v.base + kStationAreaOffset + sizeof(StationArea) &&
                   b + len <= v.base + v.size && seen.insert(b).second;
        };
        // QVERIFY normally expands to a plain return on failure, which a callback returning bool
        // can't use. The callbacks gather their verdict here and it is checked after the walks.
        bool allInside = true;
        const int reached = WalkStations(v, [&](StationRecord *s) {
            // The whole stride is measured, so the full slot of the last station has to fit in the
            // region too.
            allInside = allInside && inside(s, RegionWriter::kStationStride);
            return true;
        });
        QCOMPARE(reached, stations);
        QCOMPARE(w.StationCount(), stations);
        int sent = 0, received = 0;
        WalkMessages(v, h->sentHead, [&](MessageRecord *m) {
            allInside = allInside && inside(m, sizeof *m);
            ++sent;
            return true;
        });
        WalkMessages(v, h->receivedHead, [&](MessageRecord *m) {
            allInside = allInside && inside(m, sizeof *m);
            ++received;
            return true;
        });
        QVERIFY(allInside);
        QCOMPARE(sent, messages / 2);
        QCOMPARE(received, messages - messages / 2);
        // One distinct address for each record added: the row with 5 stations and 7 messages must
        // give 12.
        QCOMPARE(int(seen.size()), stations + messages);
    }

    // The block was not zeroed, so the values checked here must have been written by the writer
    // itself.
    void newStationIsBlank() {
        Region r(2, 0);
        StationRecord *s = r.writer.AddStation("VZ1AB-9");
        QVERIFY(s);
        QCOMPARE(s->labelImage, 0u);
        QCOMPARE(s->changed, 1);
        QCOMPARE(s->mapX, -1);
        QCOMPARE(s->mapY, -1);
        QCOMPARE(int(s->status), 0);
        QCOMPARE(r.writer.FindStation("VZ1AB-9"), s);
        // A lookup must match the whole callsign. The station is VZ1AB-9, and its beginning alone
        // must find nothing.
        QVERIFY(!r.writer.FindStation("VZ1AB"));
    }

    // The rows take a record from the head, the middle and the tail, and empty the list entirely,
    // since each case changes different links. Adding afterwards shows that the end of the list is
    // still right.
    void stationListStaysConsistent_data() {
        QTest::addColumn<QString>("added");
        QTest::addColumn<QString>("removed");
        QTest::addColumn<QString>("addedAfter");
        QTest::addColumn<QString>("expected");
        QTest::newRow("remove the head") << "A B C"
                                         << "A"
                                         << ""
                                         << "B C";
        QTest::newRow("remove the middle") << "A B C"
                                           << "B"
                                           << ""
                                           << "A C";
        // With C gone, B is the last record, so D has to be linked behind B. A tail still pointing
        // to C would lose D from the walk.
        QTest::newRow("remove the tail, then add") << "A B C"
                                                   << "C"
                                                   << "D"
                                                   << "A B D";
        QTest::newRow("remove all, then add") << "A B C"
                                              << "A B C"
                                              << "D E"
                                              << "D E";
        QTest::newRow("remove the only one") << "A"
                                             << "A"
                                             << ""
                                             << "";
        // All four slots are in use, so E and F fit only where B and D were. The list still
        // follows the order of adding, not the position of the slots.
        QTest::newRow("freed slots are reused") << "A B C D"
                                                << "B D"
                                                << "E F"
                                                << "A C E F";
    }
    void stationListStaysConsistent() {
        QFETCH(QString, added);
        QFETCH(QString, removed);
        QFETCH(QString, addedAfter);
        QFETCH(QString, expected);
        // Four slots are enough for the largest row, and no row adds more than four stations at a
        // time, so no add here needs a replacement.
        Region r(4, 0);
        RegionWriter &w = r.writer;
        for (const QString &c : Split(added))
            QVERIFY(w.AddStation(qPrintable(c)));
        for (const QString &c : Split(removed)) {
            StationRecord *s = w.FindStation(qPrintable(c));
            QVERIFY(s);
            // From here on s points to a freed slot and must not be read. The lookup by callsign
            // confirms that the record has left the list.
            w.RemoveStation(s);
            QVERIFY(!w.FindStation(qPrintable(c)));
        }
        for (const QString &c : Split(addedAfter))
            QVERIFY(w.AddStation(qPrintable(c)));
        QCOMPARE(Calls(w), Split(expected));
        QCOMPARE(w.StationCount(), Split(expected).size());
        // A head of 0 marks an empty list, so it must be 0 exactly when no station is expected.
        QCOMPARE(int(w.area()->stationHead == 0), int(expected.isEmpty()));
    }

    // B was heard at 100, C at 200 and A at 300. D therefore takes the place of B, or of C when B
    // is exempt.
    void fullTableReplacesLeastRecentlyHeard_data() {
        QTest::addColumn<QString>("kept");      // callsign exempt from replacement, or empty
        QTest::addColumn<QString>("expected");  // the list after a fourth station came
        QTest::newRow("oldest goes") << ""
                                     << "A C D";
        QTest::newRow("the kept station stays though oldest") << "B"
                                                              << "A B D";
    }
    void fullTableReplacesLeastRecentlyHeard() {
        QFETCH(QString, kept);
        QFETCH(QString, expected);
        Region r(3, 0);
        RegionWriter &w = r.writer;
        // The exemption is set before B exists, so it has to hold by callsign and not by record.
        if (!kept.isEmpty())
            w.KeepStation(qPrintable(kept));
        const int32_t heard[] = {300, 100, 200};  // A, B, C
        const char *calls[] = {"A", "B", "C"};
        // The table starts empty, so StationFor adds each station here, and MoveStation then sets
        // the time that decides the replacement.
        for (int i = 0; i < 3; ++i)
            w.MoveStation(w.StationFor(calls[i]), 1, 1, heard[i]);
        // AddStation returns null on a full table and replaces nothing. Only StationFor makes
        // room.
        QVERIFY(!w.AddStation("D"));
        StationRecord *d = w.StationFor("D");
        QVERIFY(d);
        QCOMPARE(FieldString(d->callsign), QString("D"));
        // The replaced station had one track point and a time. D must not inherit them, so both
        // fields are back at 0.
        QCOMPARE(d->trackIndex, 0);
        QCOMPARE(d->lastHeard, 0);
        QCOMPARE(Calls(w), Split(expected));
        // A survives in both rows, so StationFor must return the existing record. The count of 3
        // shows that no second one was added.
        QCOMPARE(w.StationFor("A"), w.FindStation("A"));
        QCOMPARE(w.StationCount(), 3);
    }

    // The row sizes lie below, at and beyond the ring's capacity. The last goes round twice and
    // one point further, so the oldest point is not in slot 0.
    void trackRingRunsOldestToNewest_data() {
        QTest::addColumn<int>("points");
        QTest::newRow("one point") << 1;
        QTest::newRow("ring just full") << kTrackSlots;
        QTest::newRow("ring wrapped") << kTrackSlots + 37;
        QTest::newRow("wrapped twice") << 2 * kTrackSlots + 1;
    }
    void trackRingRunsOldestToNewest() {
        QFETCH(int, points);
        Region r(1, 0);
        StationRecord *s = r.writer.AddStation("VZ1AB-9");
        // Latitudes start at 10.001 and grow, so none is 0, the value that marks a slot as empty.
        // Times run from 1001 upwards and identify each point.
        for (int i = 1; i <= points; ++i)
            r.writer.MoveStation(s, 10 + i * 0.001, 20, 1000 + i);
        QVERIFY(s->trackIndex >= 0 && s->trackIndex < kTrackSlots);
        QCOMPARE(s->latitude, 10 + points * 0.001);
        QCOMPARE(s->lastHeard, 1000 + points);
        // The client's walk: 100 slots from trackIndex, empty ones (latitude 0) skipped.
        std::vector<int32_t> times;
        // trackIndex is the slot to be written next. In a full ring that slot holds the oldest
        // point, so the walk starts there. In a ring not yet full it is empty, and the walk skips
        // on until it comes round to slot 0.
        for (int k = 0; k < kTrackSlots; ++k) {
            const int slot = (s->trackIndex + k) % kTrackSlots;
            if (s->trackLat[slot] != 0.0)
                times.push_back(s->trackTime[slot]);
        }
        // With 137 points in 100 slots, the first 37 are overwritten, and the times must run from
        // 1038 to 1137 without a gap.
        const int kept = qMin(points, kTrackSlots);
        QCOMPARE(int(times.size()), kept);
        for (int k = 0; k < kept; ++k)
            QCOMPARE(times[size_t(k)], 1000 + points - kept + 1 + k);
    }

    // The index lies in the shared record, so the writer can't rely on the value it finds there.
    // The rows go below the ring, just past it and far beyond it.
    void trackIndexFromOutsideStaysInTheRecord_data() {
        QTest::addColumn<int>("index");
        QTest::newRow("negative") << -5;
        QTest::newRow("one past the ring") << kTrackSlots;
        QTest::newRow("huge") << (1 << 30);
    }
    void trackIndexFromOutsideStaysInTheRecord() {
        QFETCH(int, index);
        Region r(2, 0);
        StationRecord *s = r.writer.AddStation("A");
        StationRecord *next = r.writer.AddStation("B");
        // QByteArray copies the bytes, so this snapshot doesn't change with the record and shows
        // any stray write into B.
        const QByteArray before(reinterpret_cast<const char *>(next), sizeof *next);
        s->trackIndex = index;
        r.writer.MoveStation(s, 5, 6, 77);
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(next), sizeof *next), before);
        // An index out of range is taken as 0: the point goes into slot 0 and the index moves on
        // to 1.
        QCOMPARE(s->trackLat[0], 5.0);
        QCOMPARE(s->trackIndex, 1);
    }

    void messageListsStayConsistent() {
        Region r(0, 4);
        RegionWriter &w = r.writer;
        SharedRegionHeader *h = w.header();
        // Cleared by hand, so that the 1 seen afterwards can only come from the call under test.
        // The same is done before the removal below.
        h->messagesChanged = 0;
        MessageRecord *first = w.AddReceived("VZ1AB", "VZ0DEM", "one", "1", "10:00:00");
        QCOMPARE(int(h->messagesChanged), 1);
        // The addressee is padded with spaces to nine characters, and NULs fill the rest of the 12
        // bytes: 6 letters, 3 spaces, 3 NULs. The explicit length is needed because the literal
        // contains NULs.
        QCOMPARE(QByteArray(first->to, 12), QByteArray("VZ0DEM   \0\0\0", 12));
        QCOMPARE(FieldBytes(first->timeText), QByteArray("10:00:00"));
        MessageRecord *second = w.AddReceived("VZ1AB", "VZ0DEM", "two", "", "10:01:00");
        w.AddSent("VZ0DEM", "VZ1AB", "three", "7");
        w.AddReceived("VZ1AB", "VZ0DEM", "four", "", "10:02:00");
        QCOMPARE(Texts(w, h->receivedHead), QStringList({"one", "two", "four"}));
        QCOMPARE(Texts(w, h->sentHead), QStringList({"three"}));

        h->messagesChanged = 0;
        // The address of the head is passed because removing the first message has to change the
        // head itself. This call takes a message from the middle, the next one the head.
        w.RemoveMessage(&h->receivedHead, second);
        QCOMPARE(int(h->messagesChanged), 1);
        QCOMPARE(Texts(w, h->receivedHead), QStringList({"one", "four"}));
        w.RemoveMessage(&h->receivedHead, first);
        QCOMPARE(Texts(w, h->receivedHead), QStringList({"four"}));
        // The freed slots take new messages, appended at the end.
        w.AddReceived("VZ1AB", "VZ0DEM", "five", "", "");
        // Three received and one sent filled the four slots, and two were removed. "five" and
        // "six" therefore fit without pushing out "four".
        w.AddReceived("VZ1AB", "VZ0DEM", "six", "", "");
        QCOMPARE(Texts(w, h->receivedHead), QStringList({"four", "five", "six"}));
    }

    // Both lists share the three slots, but a new message displaces only the oldest of its own
    // list. r3 pushes out r1, although s1 was added earlier.
    void fullMessageTableDropsOldestOfTheList() {
        Region r(0, 3);
        RegionWriter &w = r.writer;
        SharedRegionHeader *h = w.header();
        w.AddSent("VZ0DEM", "VZ1AB", "s1", "1");
        w.AddReceived("VZ1AB", "VZ0DEM", "r1", "", "");
        w.AddReceived("VZ1AB", "VZ0DEM", "r2", "", "");
        QVERIFY(w.AddReceived("VZ1AB", "VZ0DEM", "r3", "", ""));
        QCOMPARE(Texts(w, h->receivedHead), QStringList({"r2", "r3"}));
        QCOMPARE(Texts(w, h->sentHead), QStringList({"s1"}));
        // s1 is the only sent message, so its list loses its single entry and gains s2, while the
        // received list stays as it was.
        QVERIFY(w.AddSent("VZ0DEM", "VZ1AB", "s2", "2"));
        QCOMPARE(Texts(w, h->sentHead), QStringList({"s2"}));
        QCOMPARE(Texts(w, h->receivedHead), QStringList({"r2", "r3"}));
    }

    void clearEmptiesOneList_data() {
        QTest::addColumn<bool>("sent");
        QTest::newRow("received") << false;
        QTest::newRow("sent") << true;
    }
    void clearEmptiesOneList() {
        QFETCH(bool, sent);
        Region r(0, 6);
        RegionWriter &w = r.writer;
        SharedRegionHeader *h = w.header();
        // Adding to the lists in turn fills all six slots and mixes the two lists, so clearing one
        // has to leave links running between its slots intact.
        for (int i = 0; i < 3; ++i) {
            w.AddReceived("VZ1AB", "VZ0DEM", "r", "", "");
            w.AddSent("VZ0DEM", "VZ1AB", "s", "1");
        }
        h->messagesChanged = 0;
        if (sent)
            w.ClearSent();
        else
            w.ClearReceived();
        QCOMPARE(int(h->messagesChanged), 1);
        QCOMPARE(Texts(w, sent ? h->sentHead : h->receivedHead).size(), 0);
        QCOMPARE(Texts(w, sent ? h->receivedHead : h->sentHead).size(), 3);
        // Every slot of the emptied list is free again.
        for (int i = 0; i < 3; ++i)
            QVERIFY(sent ? w.AddSent("VZ0DEM", "VZ1AB", "n", "2")
                         : w.AddReceived("VZ1AB", "VZ0DEM", "n", "", ""));
        // The three new messages went into the freed slots and took nothing from the other list.
        QCOMPARE(Texts(w, sent ? h->receivedHead : h->sentHead).size(), 3);
    }

    // Stations are given room first and messages get what remains. In the first row not even all
    // four stations fit, so no message slot is left.
    void smallBufferLowersCapacity_data() {
        QTest::addColumn<int>("stationsFitting");
        QTest::addColumn<int>("messagesFitting");
        QTest::newRow("two stations, no message room") << 2 << 0;
        QTest::newRow("all stations, some messages") << 4 << 2;
    }
    void smallBufferLowersCapacity() {
        QFETCH(int, stationsFitting);
        QFETCH(int, messagesFitting);
        // Room for what fits plus a few stray bytes, less than the capacities asked for.
        Region r(4, 4,
                 RegionWriter::SizeFor(stationsFitting, 0) +
                     size_t(messagesFitting) * RegionWriter::kMessageStride + 5);
        RegionWriter &w = r.writer;
        // The lowered capacity must appear both in the writer and in the area the client reads, or
        // the two would disagree on where the table ends.
        QCOMPARE(w.MaxStations(), stationsFitting);
        QCOMPARE(w.MessageCapacity(), messagesFitting);
        QCOMPARE(w.area()->MaxStations, stationsFitting);
        int added = 0;
        // The loop ends at the first null, so it counts how many stations really go in: 2 or 4.
        while (w.AddStation(qPrintable(QString("S%1").arg(added))))
            ++added;
        QCOMPARE(added, stationsFitting);
        // Six messages are more than fit in either row, so the list ends at its capacity of 2 or
        // stays empty. The results are not checked, as there may be no slot at all.
        for (int i = 0; i < 6; ++i)
            w.AddReceived("VZ1AB", "VZ0DEM", "r", "", "");
        QCOMPARE(Texts(w, w.header()->receivedHead).size(), messagesFitting);
    }

    // Each text is longer than its field. The callsign is cut from 14 characters to 11, the
    // addressee from 11 to 9, the text from 300 to 103 and the number from 9 to 7.
    void textsAreCutToTheirFields() {
        Region r(1, 1);
        StationRecord *s = r.writer.AddStation("VZ1ABCDEFGHIJK");
        QCOMPARE(FieldBytes(s->callsign), QByteArray("VZ1ABCDEFGH"));
        MessageRecord *m = r.writer.AddSent("VZ0DEM-9", "VZ1ABCDEFGH",
                                            QByteArray(300, 'x').constData(), "123456789");
        QCOMPARE(QByteArray(m->to, 12), QByteArray("VZ1ABCDEF\0\0\0", 12));
        QCOMPARE(FieldBytes(m->text), QByteArray(103, 'x'));
        QCOMPARE(FieldBytes(m->number), QByteArray("1234567"));
    }
};

// These tests need no window, so the application object is created without a GUI.
QTEST_GUILESS_MAIN(TestRegionWriter)
#include "test_region_writer.moc"
