// kvn32-host's logic without its process: the request frame, the log, the sent list with its
// numbers, retries and acknowledgements, the requests, the clear requests, the options and
// the scenarios.
#include <QtTest>
#include <memory>
#include <vector>

#include "host/region.h"
#include "kvn32/host_core.h"
#include "kvn32/host_options.h"
#include "kvn32/region_writer.h"
#include "kvn32/request_frame.h"
#include "kvn32/request_log.h"
#include "kvn32/scenario.h"
#include "kvn32/sent_list.h"
#include "kvn32/station_symbols.h"
#include "kvn32/symbol_sheet_install.h"

// The data tables below have std::string columns, and addColumn and QFETCH carry their values in a
// QVariant, which needs the type declared as a metatype before its first use.
Q_DECLARE_METATYPE(std::string)

namespace {

// Zeroed memory for one test and the writer that works on it. mem has to stay the first member:
// members are built in the order they are declared, and the writer is handed the address and size
// of the buffer. For the same reason the vector must not be resized, nor a Region copied, once the
// writer exists.
struct Region {
    Region(int stations, int messages)
        : mem(RegionWriter::SizeFor(stations, messages)),
          writer(mem.data(), mem.size(), stations, messages) {}
    std::vector<uint8_t> mem;
    RegionWriter writer;
};

// Follows the list from sentHead and keeps its order, which the numbering test relies on: the
// oldest message comes first. The callback returns true to go on to the next record. The pointers
// lead into the region's own memory, so they are of use only while that Region lives.
std::vector<MessageRecord *> Sent(const RegionWriter &w) {
    std::vector<MessageRecord *> out;
    WalkMessages(w.view(), w.header()->sentHead, [&](MessageRecord *m) {
        out.push_back(m);
        return true;
    });
    return out;
}

// The count is the return value of WalkMessages; the callback does nothing but keep the walk going
// to the end of the list.
int Received(const RegionWriter &w) {
    return WalkMessages(w.view(), w.header()->receivedHead, [](MessageRecord *) { return true; });
}

// With these numbers an unanswered message goes out 0, 15, 30 and 45 s after it was sent. An
// acknowledgement comes after 2 to 8 s, before the first retry at 15 s, so an acknowledged message
// stays at one transmission. Tests pass a chance of 0 or 1 where the outcome must not hang on the
// random numbers.
SentPolicy Policy(double ackProbability) {
    SentPolicy p;
    p.retryIntervalMs = 15000;
    p.maxTransmissions = 4;
    p.ackProbability = ackProbability;
    p.ackMinMs = 2000;
    p.ackMaxMs = 8000;
    return p;
}

// A slot counts as used when its latitude is not 0.0, so a point exactly on the equator would be
// missed. The scenario test that uses this keeps its stations within a degree of 50.8 north.
int TrackPoints(const StationRecord *s) {
    int n = 0;
    for (int i = 0; i < kTrackSlots; ++i)
        n += s->trackLat[i] != 0.0;
    return n;
}

}  // namespace

// Qt Test runs each private slot as a test, and a slot whose name ends in _data fills the table
// for the slot it is named after, which then runs once per row. Time is passed in as plain
// numbers, so minutes of retries or scenario traffic are played through without waiting for a
// clock.
class TestHostLogic : public QObject {
    Q_OBJECT

private slots:
    // ---- request frame

    void frameRoundTrip_data() {
        // The columns are std::string and not QString because a request carries raw bytes, among
        // them values that are not valid UTF-8.
        QTest::addColumn<std::string>("text");
        QTest::addColumn<std::string>("addressee");
        std::string all;
        for (int c = 1; c < 256; ++c)
            all.push_back(char(c));
        QTest::newRow("plain") << std::string("hello") << std::string("VZ1AB-9");
        QTest::newRow("empty text") << std::string() << std::string("VZ1AB-9");
        // The text contains what looks like the head of another frame. It has to come back as
        // text, because the length in the frame and not a line end says where the text stops.
        QTest::newRow("newline cannot start a second request")
            << std::string("one\nKVR1B") << std::string("VZ1AB");
        QTest::newRow("every byte but NUL") << all << all;
        // 70000 is more than 65535, so a length cut to 16 bits would show up here.
        QTest::newRow("long") << std::string(70000, 'x') << std::string("SERVER");
    }
    // Encodes a message, then decodes it cut short, and decodes it with a second frame behind it.
    // The cut lengths go up one by one to 7 and then in steps of about a seventh, so the row with
    // 70000 characters needs fewer than a hundred attempts instead of 70000.
    void frameRoundTrip() {
        QFETCH(std::string, text);
        QFETCH(std::string, addressee);
        const std::string frame = EncodeMessageRequest(text, addressee);
        HostRequest r;
        size_t used = 0;
        // Every cut short of the whole frame waits for more.
        for (size_t n = 0; n < frame.size(); n += 1 + n / 7)
            QCOMPARE(DecodeRequest(frame.data(), n, &r, &used), DecodeResult::kNeedMore);
        // A second frame behind the first is not taken with it.
        const std::string two = frame + EncodeBeaconRequest();
        QCOMPARE(DecodeRequest(two.data(), two.size(), &r, &used), DecodeResult::kComplete);
        // used tells the caller how many bytes to drop from its buffer. If it took in the beacon
        // behind the message, that second request would be lost.
        QCOMPARE(used, frame.size());
        QCOMPARE(r.kind, kRequestMessage);
        QVERIFY(r.text == text);
        QVERIFY(r.addressee == addressee);
    }

    void beaconFrame() {
        const std::string frame = EncodeBeaconRequest();
        HostRequest r;
        size_t used = 0;
        QCOMPARE(DecodeRequest(frame.data(), frame.size() - 1, &r, &used), DecodeResult::kNeedMore);
        QCOMPARE(DecodeRequest(frame.data(), frame.size(), &r, &used), DecodeResult::kComplete);
        QCOMPARE(r.kind, kRequestBeacon);
        QCOMPARE(used, frame.size());
    }

    // A refusal must come as soon as the bytes seen so far rule out a valid frame. A single X is
    // therefore invalid and not the start of something to wait for, and KVR1Q is refused at its
    // kind byte, before there are any lengths to read.
    void badFramesAreRefused_data() {
        QTest::addColumn<QByteArray>("bytes");
        // The size 13 is given in the rows with binary lengths because the literals contain NUL
        // bytes, where the plain constructor would stop. It is made up of four bytes of magic, one
        // for the kind and four for each length. No payload follows: the announced length alone
        // must lead to the refusal, otherwise the decoder would wait for that much data.
        QTest::newRow("a text line") << QByteArray("MSG hello\n");
        QTest::newRow("wrong magic, first byte") << QByteArray("X");
        QTest::newRow("unknown kind") << QByteArray("KVR1Q");
        QTest::newRow("text longer than allowed")
            << QByteArray("KVR1M\x01\x00\x10\x00\x00\x00\x00\x00", 13);
        QTest::newRow("addressee longer than allowed")
            << QByteArray("KVR1M\x00\x00\x00\x00\xff\xff\xff\xff", 13);
    }
    void badFramesAreRefused() {
        QFETCH(QByteArray, bytes);
        HostRequest r;
        size_t used = 0;
        QCOMPARE(DecodeRequest(bytes.constData(), size_t(bytes.size()), &r, &used),
                 DecodeResult::kInvalid);
    }

    void oversizedFieldIsNotEncoded() {
        // An empty string is the encoder's sign of refusal; it cannot be mistaken for a frame,
        // since even empty fields give one with a header. The limit itself is still allowed, and
        // one byte more is not.
        QVERIFY(EncodeMessageRequest(std::string(kRequestFieldMax + 1, 'x'), "VZ1AB").empty());
        QVERIFY(!EncodeMessageRequest(std::string(kRequestFieldMax, 'x'), "VZ1AB").empty());
    }

    // ---- log

    void logEscaping_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("logged");
        QTest::newRow("printable") << QByteArray("filter m/50") << QByteArray("filter m/50");
        QTest::newRow("newline") << QByteArray("a\nb") << QByteArray("a\\x0ab");
        // The backslash is escaped too, so that the log stays unambiguous: a typed \x0a is logged
        // with two backslashes, a real newline with one.
        QTest::newRow("backslash") << QByteArray("a\\x0ab") << QByteArray("a\\\\x0ab");
        // Escaping goes byte by byte, so a two-byte UTF-8 character such as c3 a9 becomes two
        // escapes.
        QTest::newRow("control and high bytes")
            << QByteArray("\x01\x7f\xc3\xa9") << QByteArray("\\x01\\x7f\\xc3\\xa9");
    }
    void logEscaping() {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, logged);
        QCOMPARE(QByteArray::fromStdString(EscapeLogText(bytes.toStdString())), logged);
    }

    void logFileGetsEveryLine() {
        QTemporaryDir dir;
        const QString path = dir.filePath("requests.log");
        {
            // The log lives in a scope of its own and is destroyed before the file is read. The
            // test thus asks that the lines are in the file once the log is gone, not that each
            // one is there right after Write.
            RequestLog log;
            log.SetEcho(false);
            QVERIFY(log.Open(path.toStdString()));
            log.Write("BEACON");
            log.Write("SERVER filter m/50");
        }
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("BEACON\nSERVER filter m/50\n"));
    }

    // ---- sent list

    void sentMessagesAreNumbered() {
        Region r(4, 8);
        SentList sent(&r.writer, Policy(0), 1);
        for (int i = 0; i < 3; ++i)
            QVERIFY(sent.Send("VZ0DEM-9", "VZ1AB", "hi", false, 0));
        const std::vector<MessageRecord *> list = Sent(r.writer);
        QCOMPARE(int(list.size()), 3);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(FieldBytes(list[size_t(i)]->number), QByteArray::number(i + 1));
            // Send counts as the first transmission, so retries starts at 1 although no Tick has
            // run yet.
            QCOMPARE(list[size_t(i)]->retries, 1);
            QCOMPARE(list[size_t(i)]->acked, 0);
            QCOMPARE(FieldBytes(list[size_t(i)]->from), QByteArray("VZ0DEM-9"));
        }
    }

    // Both sides of the first boundary are covered: at 14999 ms there is still one transmission,
    // at 15000 ms there are two. After the fourth the count stays put however much time goes by.
    void retriesCountTransmissions_data() {
        QTest::addColumn<qint64>("at");
        QTest::addColumn<int>("retries");
        QTest::newRow("just sent") << qint64(0) << 1;
        QTest::newRow("before the first retry") << qint64(14999) << 1;
        QTest::newRow("first retry") << qint64(15000) << 2;
        QTest::newRow("second retry") << qint64(30000) << 3;
        QTest::newRow("last retry") << qint64(45000) << 4;
        QTest::newRow("long after") << qint64(10000000) << 4;
    }
    // Each row runs twice, once with a tick every second and once with a single jump to the end.
    // Both must give the same count, so a Tick that comes late has to catch up on every interval
    // it missed: one Tick at 45000 takes retries from 1 to 4.
    void retriesCountTransmissions() {
        QFETCH(qint64, at);
        QFETCH(int, retries);
        for (const bool stepwise : {true, false}) {
            Region r(4, 8);
            // The chance is 1.0 but Send is told that the station does not answer, so acked must
            // stay 0 because of the station and not by luck.
            SentList sent(&r.writer, Policy(1.0), 1);
            MessageRecord *m = sent.Send("VZ0DEM-9", "VZ1AB", "hi", false, 0);
            if (stepwise)
                for (qint64 t = 0; t < at; t += 1000)
                    sent.Tick(t);
            sent.Tick(at);
            QCOMPARE(m->retries, retries);
            QCOMPARE(m->acked, 0);
            // With no acknowledgement to come, a message stops being pending at its fourth
            // transmission and not one interval later.
            QCOMPARE(sent.Pending(), retries < 4 ? 1 : 0);
        }
    }

    void answeringStationAcknowledges() {
        // The seed decides the delay that is drawn, so twenty seeds try different delays against
        // the same limits.
        for (uint32_t seed = 1; seed <= 20; ++seed) {
            Region r(4, 8);
            SentList sent(&r.writer, Policy(1.0), seed);
            MessageRecord *m = sent.Send("VZ0DEM-9", "VZ1AB", "hi", true, 1000);
            // The flag is cleared after Send so that the check further down sees only what the
            // acknowledgement itself sets.
            r.writer.header()->messagesChanged = 0;
            qint64 ackedAt = -1;
            // The message is sent at 1000, so its acknowledgement is due between 3000 and 9000.
            // Ticks come every 100 ms and 9000 is one of them, so even the longest delay is
            // noticed inside the window. If none arrives, the loop ends at 70000 with ackedAt
            // still -1 and the check fails.
            for (qint64 t = 1000; t <= 70000 && ackedAt < 0; t += 100) {
                sent.Tick(t);
                if (m->acked)
                    ackedAt = t;
            }
            QVERIFY(ackedAt >= 1000 + 2000 && ackedAt <= 1000 + 8000);
            QCOMPARE(m->retries, 1);
            QCOMPARE(int(r.writer.header()->messagesChanged), 1);
            QCOMPARE(sent.Pending(), 0);
        }
    }

    void lateAcknowledgementEndsTheRetries() {
        Region r(4, 8);
        SentPolicy p = Policy(1.0);
        p.ackMinMs = p.ackMaxMs = 70000;  // after the last retry at 45 s
        SentList sent(&r.writer, p, 1);
        MessageRecord *m = sent.Send("VZ0DEM-9", "VZ1AB", "hi", true, 0);
        for (qint64 t = 0; t < 70000; t += 1000)
            sent.Tick(t);
        QCOMPARE(m->retries, 4);
        QCOMPARE(m->acked, 0);
        // All four transmissions are done, yet the message is still pending because its
        // acknowledgement is due at 70000. Dropping it after the last retry, as happens with a
        // message nobody answers, would lose that acknowledgement.
        QCOMPARE(sent.Pending(), 1);
        sent.Tick(70000);
        QCOMPARE(m->acked, 1);
        QCOMPARE(m->retries, 4);
        QCOMPARE(sent.Pending(), 0);
    }

    // Either of two things alone keeps acked at 0: a chance of nil, or a station that does not
    // answer even when the chance is 1.0.
    void acknowledgementsFollowTheirChance_data() {
        QTest::addColumn<double>("chance");
        QTest::addColumn<bool>("answers");
        QTest::newRow("never when the chance is nil") << 0.0 << true;
        QTest::newRow("never from a station that does not answer") << 1.0 << false;
        QTest::newRow("some, not all, at 70%") << 0.7 << true;
    }
    void acknowledgementsFollowTheirChance() {
        QFETCH(double, chance);
        QFETCH(bool, answers);
        // There is a slot for each of the 100 messages, so none is dropped and the totals below
        // cover them all.
        Region r(1, 100);
        SentList sent(&r.writer, Policy(chance), 42);
        for (int i = 0; i < 100; ++i)
            sent.Send("VZ0DEM-9", "VZ1AB", "hi", answers, 0);
        // One jump far past every deadline settles each message, acknowledged or given up, so
        // nothing is pending at the end.
        sent.Tick(10000000);
        int acked = 0;
        for (MessageRecord *m : Sent(r.writer)) {
            acked += m->acked != 0;
            // Both the acknowledgement and the retries lie in the past at this Tick. The
            // acknowledgement, after 8 s at the latest, has to be applied first, since the first
            // retry is only due at 15 s; otherwise acknowledged messages would show 4 instead of
            // 1.
            QCOMPARE(m->retries, m->acked ? 1 : 4);
        }
        // At 70% about 70 of 100 are expected, with a standard deviation near 4.6. The limits of
        // 40 and 95 are more than five deviations away, so they do not depend on the exact
        // sequence that seed 42 gives.
        if (chance == 0.0 || !answers)
            QCOMPARE(acked, 0);
        else
            QVERIFY(acked > 40 && acked < 95);
        QCOMPARE(sent.Pending(), 0);
    }

    void droppedMessagesLeaveTheBookkeeping() {
        Region r(1, 2);
        SentList sent(&r.writer, Policy(0), 1);
        MessageRecord *first = sent.Send("VZ0DEM-9", "VZ1AB", "one", false, 0);
        sent.Send("VZ0DEM-9", "VZ1AB", "two", false, 0);
        QCOMPARE(sent.Pending(), 2);
        // The table is full: the third message takes the first one's slot.
        MessageRecord *third = sent.Send("VZ0DEM-9", "VZ1AB", "three", false, 0);
        // The same address shows that the slot was reused. The sent list must then stop following
        // the first message: an entry left behind would make Pending 3, and the Tick at 15000
        // would count two retries on the one record.
        QCOMPARE(third, first);
        QCOMPARE(sent.Pending(), 2);
        sent.Tick(15000);
        QCOMPARE(third->retries, 2);
        QCOMPARE(FieldBytes(third->number), QByteArray("3"));

        // ClearSent empties the list in the region, and Forget drops what the sent list still
        // tracks about those records. Both are needed, or later ticks would go on working on slots
        // that are no longer in use.
        r.writer.ClearSent();
        sent.Forget();
        QCOMPARE(sent.Pending(), 0);
        sent.Tick(30000);
        // Forgetting the messages does not restart the numbering: after three messages the next
        // number is 4.
        QCOMPARE(sent.NextNumber(), std::string("4"));
    }

    // ---- requests

    void messageRequestJoinsTheSentList_data() {
        // Addressees are stored padded with spaces to nine characters, so the expected values
        // carry their trailing blanks: VZ1AB-9 has seven characters and gets two.
        QTest::addColumn<QByteArray>("addressee");
        QTest::addColumn<QByteArray>("storedTo");
        QTest::addColumn<bool>("acknowledged");
        QTest::newRow("a station the host hears")
            << QByteArray("VZ1AB-9") << QByteArray("VZ1AB-9  ") << true;
        QTest::newRow("an unknown station")
            << QByteArray("VZ9ZZ") << QByteArray("VZ9ZZ    ") << false;
        // The own station is in the station table as well, so being known is not enough for an
        // acknowledgement; a message to oneself stays unanswered.
        QTest::newRow("the own station")
            << QByteArray("VZ0DEM-9") << QByteArray("VZ0DEM-9 ") << false;
    }
    void messageRequestJoinsTheSentList() {
        QFETCH(QByteArray, addressee);
        QFETCH(QByteArray, storedTo);
        QFETCH(bool, acknowledged);
        Region r(4, 8);
        RequestLog log;
        log.SetEcho(false);
        HostCore core(&r.writer, &log, Policy(1.0), 3);
        QVERIFY(core.SetUpOwnStation("VZ0DEM-9", 50, 4, '/', '>', 1000));
        r.writer.AddStation("VZ1AB-9");
        // The second argument is the millisecond clock that Tick carries on from, the third the
        // time of day in seconds. The newline in the text shows the two treatments side by side:
        // escaped in the log, unchanged in the stored message.
        core.Handle(HostRequest{kRequestMessage, "hello\nworld", addressee.toStdString()}, 0, 1000);
        QCOMPARE(QByteArray::fromStdString(log.last()),
                 "MSG to=" + addressee + " text=hello\\x0aworld");
        std::vector<MessageRecord *> list = Sent(r.writer);
        QCOMPARE(int(list.size()), 1);
        // Reads exactly nine bytes so that the padding is part of the comparison.
        QCOMPARE(QByteArray(list[0]->to, 9), storedTo);
        QCOMPARE(FieldBytes(list[0]->text), QByteArray("hello\nworld"));
        QCOMPARE(FieldBytes(list[0]->number), QByteArray("1"));
        QCOMPARE(FieldBytes(list[0]->from), QByteArray("VZ0DEM-9"));
        // At 100 s both the longest acknowledgement delay of 8 s and the last retry at 45 s have
        // passed, so the message is settled either way.
        core.Tick(100000);
        QCOMPARE(list[0]->acked != 0, acknowledged);
        QCOMPARE(list[0]->retries, acknowledged ? 1 : 4);
    }

    void serverCommandIsLoggedNotSent_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("filter");
        QTest::newRow("filter") << QByteArray("filter m/50") << QByteArray("m/50");
        QTest::newRow("filter with area") << QByteArray("filter m/50 a/52.512/-1.250/51.001/0.987")
                                          << QByteArray("m/50 a/52.512/-1.250/51.001/0.987");
        // Only the first space separates the command from its argument. The second belongs to the
        // filter, which therefore begins with a blank.
        QTest::newRow("empty filter with area") << QByteArray("filter  a/1.000/2.000/0.000/3.000")
                                                << QByteArray(" a/1.000/2.000/0.000/3.000");
        QTest::newRow("another command keeps the filter")
            << QByteArray("passcode?") << QByteArray("m/10");
    }
    void serverCommandIsLoggedNotSent() {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, filter);
        Region r(4, 8);
        RequestLog log;
        log.SetEcho(false);
        HostCore core(&r.writer, &log, Policy(1.0), 3);
        core.SetUpOwnStation("VZ0DEM-9", 50, 4, '/', '>', 1000);
        // Sets a known filter first, so that the rows can tell one that was replaced from one that
        // was kept.
        core.Handle(HostRequest{kRequestMessage, "filter m/10", "SERVER"}, 0, 1000);
        core.Handle(HostRequest{kRequestMessage, text.toStdString(), "SERVER"}, 0, 1000);
        QCOMPARE(QByteArray::fromStdString(log.last()), "SERVER " + text);
        QCOMPARE(QByteArray::fromStdString(core.lastFilter()), filter);
        QVERIFY(Sent(r.writer).empty());
    }

    void beaconRefreshesTheOwnStation() {
        Region r(4, 8);
        RequestLog log;
        log.SetEcho(false);
        HostCore core(&r.writer, &log, Policy(1.0), 3);
        QVERIFY(core.SetUpOwnStation("VZ0DEM-9", 50.25, 4.5, '/', '>', 1000));
        StationRecord *own = r.writer.FindStation("VZ0DEM-9");
        QVERIFY(own);
        const StationSymbol car = StationSymbolOf('/', '>');
        QCOMPARE(own->symbolRow, car.row);
        QCOMPARE(own->symbolColumn, car.column);
        // Set to 0 so that the 1 found below must come from the beacon and not from setting up the
        // station.
        own->changed = 0;
        // trackIndex names the slot written next. The beacon has to fill that slot and move the
        // index on by one, from the last slot, kTrackSlots - 1, back to 0.
        const int index = own->trackIndex;
        core.Handle(HostRequest{kRequestBeacon, {}, {}}, 0, 2000);
        QCOMPARE(log.last(), std::string("BEACON"));
        QCOMPARE(own->changed, 1);
        QCOMPARE(own->lastHeard, 2000);
        QCOMPARE(own->trackIndex, (index + 1) % kTrackSlots);
        QCOMPARE(own->trackTime[index], 2000);
        QCOMPARE(own->latitude, 50.25);
        QCOMPARE(own->longitude, 4.5);
    }

    // A valid call has a base of at most six characters, without lower case, and may end in an
    // SSID from 1 to 15. The longest is therefore nine characters, six plus the hyphen plus two
    // digits, which is the width of the fields in the region.
    void ownCallMustFit_data() {
        QTest::addColumn<QString>("call");
        QTest::addColumn<bool>("valid");
        QTest::newRow("with SSID") << "VZ0DEM-9" << true;
        QTest::newRow("without SSID") << "VZ0DEM" << true;
        QTest::newRow("SSID 15") << "VZ0DE-15" << true;
        QTest::newRow("SSID 16") << "VZ0DE-16" << false;
        QTest::newRow("SSID 0 written") << "VZ0DEM-0" << false;
        QTest::newRow("nine characters") << "VZ0DEM-15" << true;
        QTest::newRow("lower case") << "vz0dem-9" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("base too long") << "VZ0DEMO" << false;
    }
    void ownCallMustFit() {
        QFETCH(QString, call);
        QFETCH(bool, valid);
        QCOMPARE(IsValidCall(call), valid);
    }

    void clearRequests_data() {
        QTest::addColumn<int>("clearReceived");
        QTest::addColumn<int>("clearSent");
        QTest::newRow("none") << 0 << 0;
        QTest::newRow("received") << 1 << 0;
        QTest::newRow("sent") << 0 << 1;
        QTest::newRow("both") << 1 << 1;
        // Both values have the top bit set and would be negative in a signed char, so a comparison
        // with 1 or a test for greater than zero would miss them.
        QTest::newRow("any non-zero byte counts") << 0x80 << 0xFF;
    }
    void clearRequests() {
        QFETCH(int, clearReceived);
        QFETCH(int, clearSent);
        // Twelve message slots leave room for three received and three sent messages, so none is
        // pushed out before the clearing.
        Region r(4, 12);
        RequestLog log;
        log.SetEcho(false);
        HostCore core(&r.writer, &log, Policy(0), 3);
        core.SetUpOwnStation("VZ0DEM-9", 50, 4, '/', '>', 1000);
        for (int i = 0; i < 3; ++i) {
            r.writer.AddReceived("VZ1AB", "VZ0DEM-9", "hi", "", "12:00:00");
            core.Handle(HostRequest{kRequestMessage, "hi", "VZ1AB"}, 0, 1000);
        }
        SharedRegionHeader *h = r.writer.header();
        // Adding the messages may have set the flag, so it is reset; what is found later comes
        // from PollClearRequests alone.
        h->messagesChanged = 0;
        h->clearReceived = uint8_t(clearReceived);
        h->clearSent = uint8_t(clearSent);
        // The result is the number of lists cleared, 0 to 2. Each request byte has to be reset as
        // well, or the second poll at the end would clear again and throw away messages that came
        // in between.
        QCOMPARE(core.PollClearRequests(), (clearReceived != 0) + (clearSent != 0));
        QCOMPARE(Received(r.writer), clearReceived ? 0 : 3);
        QCOMPARE(int(Sent(r.writer).size()), clearSent ? 0 : 3);
        QCOMPARE(int(h->clearReceived), 0);
        QCOMPARE(int(h->clearSent), 0);
        QCOMPARE(int(h->messagesChanged), clearReceived || clearSent ? 1 : 0);
        // Clearing the sent list must also end the retries of its messages, while clearing the
        // received list leaves them pending.
        QCOMPARE(core.sent().Pending(), clearSent ? 0 : 3);
        // A request seen once is not acted on again.
        QCOMPARE(core.PollClearRequests(), 0);
    }

    // ---- options

    void options_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("ok");
        QTest::newRow("defaults") << QStringList() << true;
        QTest::newRow("everything") << QStringList{"--region-name",
                                                   "/vz-x",
                                                   "--socket",
                                                   "/tmp/x.sock",
                                                   "--dir",
                                                   "d",
                                                   "--write-config",
                                                   "--max-stations",
                                                   "10",
                                                   "--messages",
                                                   "20",
                                                   "--call",
                                                   "VZ0ABC-7",
                                                   "--lat",
                                                   "-33.9",
                                                   "--lon",
                                                   "151.2",
                                                   "--scenario",
                                                   "bench",
                                                   "--stations",
                                                   "5",
                                                   "--rate",
                                                   "2.5",
                                                   "--log",
                                                   "l",
                                                   "--speed",
                                                   "10",
                                                   "--seed",
                                                   "7"}
                                    << true;
        QTest::newRow("unknown option") << QStringList{"--colour"} << false;
        QTest::newRow("unknown scenario") << QStringList{"--scenario", "party"} << false;
        QTest::newRow("latitude out of range") << QStringList{"--lat", "91"} << false;
        QTest::newRow("longitude not a number") << QStringList{"--lon", "east"} << false;
        QTest::newRow("no stations") << QStringList{"--max-stations", "0"} << false;
        QTest::newRow("region beyond 2 GB") << QStringList{"--max-stations", "700000"} << false;
        QTest::newRow("zero speed") << QStringList{"--speed", "0"} << false;
        QTest::newRow("bad call") << QStringList{"--call", "NOT A CALL"} << false;
        QTest::newRow("stray argument") << QStringList{"extra"} << false;
    }
    void options() {
        QFETCH(QStringList, args);
        QFETCH(bool, ok);
        HostOptions o;
        QString error;
        // Starts as true so that the check below proves the parser sets it to false itself, also
        // when it fails.
        bool help = true;
        QCOMPARE(ParseHostOptions(args, &o, &error, &help), ok);
        QVERIFY(!help);
        // An error text is present exactly when parsing fails, so a caller can print it without
        // further checks.
        QCOMPARE(error.isEmpty(), ok);
    }

    void optionValues() {
        HostOptions o;
        QString error;
        bool help = false;
        // The value -33.9 begins with a hyphen and still has to be taken as the value of --lat,
        // not as another option.
        QVERIFY(ParseHostOptions({"--region-name", "/vz-x", "--socket", "/tmp/x.sock", "--call",
                                  "VZ0ABC-7", "--lat", "-33.9", "--lon", "151.2", "--messages",
                                  "20", "--speed", "10", "--seed", "7", "--write-config"},
                                 &o, &error, &help));
        QCOMPARE(o.regionName, QString("/vz-x"));
        QCOMPARE(o.socketPath, QString("/tmp/x.sock"));
        QCOMPARE(o.call, QString("VZ0ABC-7"));
        QCOMPARE(o.latitude, -33.9);
        QCOMPARE(o.longitude, 151.2);
        QCOMPARE(o.messages, 20);
        QCOMPARE(o.speed, 10.0);
        QVERIFY(o.seedGiven);
        QCOMPARE(o.seed, 7u);
        QVERIFY(o.writeConfig);
    }

    // The environment is read at each parse and not remembered from the first. The same
    // HostOptions is used again, so the second parse must also overwrite the names the first one
    // left in it.
    void defaultNamesComeFromTheEnvironment() {
        qputenv("VZ_REGION_NAME", "/vz-from-env");
        qputenv("VZ_KVN32_SOCKET", "/tmp/from-env.sock");
        HostOptions o;
        QString error;
        bool help = false;
        QVERIFY(ParseHostOptions({}, &o, &error, &help));
        QCOMPARE(o.regionName, QString("/vz-from-env"));
        QCOMPARE(o.socketPath, QString("/tmp/from-env.sock"));
        qunsetenv("VZ_REGION_NAME");
        qunsetenv("VZ_KVN32_SOCKET");
        QVERIFY(ParseHostOptions({}, &o, &error, &help));
        QCOMPARE(o.regionName, QString("/VUVERERStationsMappingObject"));
    }

    // ---- symbols and sheet

    void symbolCells_data() {
        // The sheet has 16 columns and two tables of six rows each. The cell comes from the
        // distance of the code from '!': for '>' it is 62 - 33 = 29, which is row 1, column 13.
        // The alternate table adds 6 rows, so '_' with 95 - 33 = 62 goes from row 3 to row 9,
        // column 14. A table character other than the two slashes uses the alternate half and is
        // kept as the overlay.
        QTest::addColumn<char>("table");
        QTest::addColumn<char>("code");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("column");
        QTest::addColumn<char>("overlay");
        QTest::newRow("first primary") << '/' << '!' << 0 << 0 << '\0';
        QTest::newRow("primary car") << '/' << '>' << 1 << 13 << '\0';
        QTest::newRow("last primary") << '/' << '~' << 5 << 13 << '\0';
        QTest::newRow("first alternate") << '\\' << '!' << 6 << 0 << '\0';
        QTest::newRow("alternate weather") << '\\' << '_' << 9 << 14 << '\0';
        QTest::newRow("overlay digit") << 'S' << '#' << 6 << 2 << 'S';
        QTest::newRow("overlay letter") << 'E' << '>' << 7 << 13 << 'E';
    }
    void symbolCells() {
        QFETCH(char, table);
        QFETCH(char, code);
        QFETCH(int, row);
        QFETCH(int, column);
        QFETCH(char, overlay);
        const StationSymbol s = StationSymbolOf(table, code);
        QCOMPARE(s.row, row);
        QCOMPARE(s.column, column);
        QCOMPARE(s.overlay, overlay);
    }

    void placeholderSheetHasTheGrid() {
        const QImage sheet = PlaceholderSymbolSheet();
        // Each cell is 21 pixels wide and high, which for 16 columns and 12 rows gives 336 x 252.
        QCOMPARE(sheet.size(), QSize(16 * 21, 12 * 21));
        // The gaps between the 16 x 16 squares stay white; the squares are coloured.
        QCOMPARE(sheet.pixel(0, 0), QColor(Qt::white).rgb());
        QCOMPARE(sheet.pixel(21 * 5 + 2, 21 * 7 + 10), QColor(Qt::white).rgb());
        QVERIFY(sheet.pixel(21 * 5 + 10, 21 * 7 + 10) != QColor(Qt::white).rgb());
        // Rows 7 and 1 are six apart, so the two squares stand for the same code in the alternate
        // and the primary table; they must differ in colour to be told apart.
        QVERIFY(sheet.pixel(21 * 5 + 10, 21 * 7 + 10) != sheet.pixel(21 * 5 + 10, 21 * 1 + 10));
    }

    void sheetIsInstalledWithoutATool() {
        QTemporaryDir dir;
        QString error;
        // The path names a tool that does not exist. Installing must succeed all the same, with an
        // image of the placeholder's size and no other file left in the folder.
        QVERIFY(InstallSymbolSheet(dir.path(), dir.filePath("no-such-tool"), &error));
        const QImage sheet(dir.filePath("VUVERER/Symbols.png"));
        QCOMPARE(sheet.size(), QSize(336, 252));
        QCOMPARE(QDir(dir.filePath("VUVERER")).entryList(QDir::Files), QStringList{"Symbols.png"});
    }

    // ---- scenarios and their helpers

    void weatherReportFormat_data() {
        QTest::addColumn<QList<int>>("values");
        QTest::addColumn<QString>("text");
        QTest::newRow("a summer day") << QList<int>{220, 4, 5, 77, 1, 2, 3, 50, 9900}
                                      << "_220/004g005t077r001p002P003h50b09900";
        // The fields have fixed widths. A temperature of -5 becomes -05 to fill its three places,
        // and a humidity of 100 is written as 00 because there are only two.
        QTest::newRow("frost, saturated air") << QList<int>{0, 0, 0, -5, 0, 0, 0, 100, 10132}
                                              << "_000/000g000t-05r000p000P000h00b10132";
    }
    void weatherReportFormat() {
        QFETCH(QList<int>, values);
        QFETCH(QString, text);
        const std::string w = WeatherReport(values[0], values[1], values[2], values[3], values[4],
                                            values[5], values[6], values[7], values[8]);
        QCOMPARE(QString::fromStdString(w), text);
    }

    void locatorRoundTrip_data() {
        QTest::addColumn<double>("lat");
        QTest::addColumn<double>("lon");
        QTest::addColumn<QString>("locator");
        // For the longitude, 4.3525 + 180 = 184.3525 gives 9 fields of 20 degrees (J), then 2
        // squares of 2 degrees, then 0.3525 x 12 = 4.23 (e). For the latitude, 50.8467 + 90 =
        // 140.8467 gives 14 fields of 10 degrees (O), 0 squares, and 0.8467 x 24 = 20.3 (u).
        QTest::newRow("Brussels") << 50.8467 << 4.3525 << "JO20eu";
        QTest::newRow("south west") << -33.9 << -70.65 << "FF46qc";
        QTest::newRow("far corner") << 89.99 << 179.99 << "RR99xx";
    }
    void locatorRoundTrip() {
        QFETCH(double, lat);
        QFETCH(double, lon);
        QFETCH(QString, locator);
        const std::string loc = LocatorOf(lat, lon);
        QCOMPARE(QString::fromStdString(loc), locator);
        double clat = 0, clon = 0;
        QVERIFY(LocatorCentre(loc, &clat, &clon));
        // The centre lies within half a subsquare (2.5' of latitude, 5' of longitude).
        QVERIFY(qAbs(clat - lat) <= 1.0 / 48 + 1e-9);
        QVERIFY(qAbs(clon - lon) <= 1.0 / 24 + 1e-9);
        // The centre is half a cell away from every edge, so encoding it again must give the same
        // locator in spite of rounding.
        QCOMPARE(LocatorOf(clat, clon), loc);
        // Refused are a locator that is too short and one whose letters lie beyond R, the last of
        // the 18 fields.
        QVERIFY(!LocatorCentre("JO2", &clat, &clon));
        QVERIFY(!LocatorCentre("ZZ99aa", &clat, &clon));
    }

    void destinationAndBearingAgree_data() {
        QTest::addColumn<double>("lat");
        QTest::addColumn<double>("lon");
        QTest::addColumn<double>("bearing");
        QTest::addColumn<double>("km");
        QTest::newRow("north") << 50.0 << 4.0 << 0.0 << 10.0;
        QTest::newRow("south east") << 50.0 << 4.0 << 135.0 << 40.0;
        // 50 km at this latitude is about 0.46 degrees, which would lead to 180.36; the result has
        // to be wrapped to about -179.64.
        QTest::newRow("across the date line") << 10.0 << 179.9 << 90.0 << 50.0;
        QTest::newRow("southern hemisphere west") << -33.9 << 151.2 << 270.0 << 25.0;
    }
    void destinationAndBearingAgree() {
        QFETCH(double, lat);
        QFETCH(double, lon);
        QFETCH(double, bearing);
        QFETCH(double, km);
        double tlat = 0, tlon = 0;
        Destination(lat, lon, bearing, km, &tlat, &tlon);
        QVERIFY(tlon >= -180 && tlon <= 180);
        double b = BearingDeg(lat, lon, tlat, tlon);
        // Brings the difference into the range from -180 to 180, so that bearings on either side
        // of north compare as close: 359.98 against 0 gives 899.98, then 179.98 after the
        // remainder, and so -0.02.
        double diff = std::fmod(b - bearing + 540.0, 360.0) - 180.0;
        QVERIFY2(qAbs(diff) < 0.05, qPrintable(QString::number(b)));
    }

    void demoScenarioFillsTheRegion() {
        Region r(100, 200);
        ScenarioParams p;
        p.ownCall = "VZ0DEM-9";
        p.latitude = 50.8467;
        p.longitude = 4.3525;
        p.seed = 11;
        std::unique_ptr<Scenario> s = MakeScenario("demo", &r.writer, p);
        QVERIFY(s);
        s->Start(1700000000);

        int stations = 0, weather = 0, locator = 0, overlay = 0, moving = 0;
        bool cellsValid = true, positioned = true;
        WalkStations(r.writer.view(), [&](StationRecord *st) {
            ++stations;
            cellsValid = cellsValid && st->symbolRow >= 0 && st->symbolRow < 12 &&
                         st->symbolColumn >= 0 && st->symbolColumn < 16;
            // Distance from the centre is checked as well as a latitude other than 0, so a station
            // left without a position is caught.
            positioned = positioned && st->latitude != 0.0 &&
                         qAbs(st->latitude - p.latitude) < 1.0 &&
                         qAbs(st->longitude - p.longitude) < 1.5;
            if (st->weather[0]) {
                ++weather;
                cellsValid = cellsValid && st->weather[0] == '_';
            }
            locator += st->fromLocator != 0;
            overlay += st->overlayChar != 0;
            moving += TrackPoints(st) > 1;
            return true;
        });
        QVERIFY(stations >= 30);
        QVERIFY(cellsValid);
        QVERIFY(positioned);
        QVERIFY(weather >= 3);
        QCOMPARE(locator, 1);
        QVERIFY(overlay >= 2);
        QVERIFY(moving >= 5);

        // Both counters go on through the second walk after the steps, so a message that is still
        // in the list then is counted twice. That does no harm, as they are only checked for being
        // above zero.
        int toOwn = 0, bulletins = 0;
        WalkMessages(r.writer.view(), r.writer.header()->receivedHead, [&](MessageRecord *m) {
            toOwn += QByteArray(m->to, 9) == "VZ0DEM-9 ";
            bulletins += QByteArray(m->to, 3) == "BLN";
            return true;
        });
        QVERIFY(Received(r.writer) > 0);

        // Movers report every few seconds: their tracks grow, and messages keep coming.
        std::vector<int> before;
        WalkStations(r.writer.view(), [&](StationRecord *st) {
            before.push_back(TrackPoints(st));
            return true;
        });
        const int receivedBefore = Received(r.writer);
        // Plays ten minutes in steps of half a second, with the time of day moving on by one
        // second for every two steps.
        for (int64_t t = 0; t <= 600000; t += 500)
            s->Step(t, 1700000000 + int32_t(t / 1000));
        int grown = 0;
        size_t i = 0;
        // Matches stations by their place in the walk, which relies on both walks visiting them in
        // the same order. The check against before.size() covers stations that were added in the
        // meantime.
        WalkStations(r.writer.view(), [&](StationRecord *st) {
            grown += i < before.size() && TrackPoints(st) > before[i];
            ++i;
            return true;
        });
        QVERIFY(grown >= 5);
        QVERIFY(Received(r.writer) > receivedBefore);
        WalkMessages(r.writer.view(), r.writer.header()->receivedHead, [&](MessageRecord *m) {
            toOwn += QByteArray(m->to, 9) == "VZ0DEM-9 ";
            bulletins += QByteArray(m->to, 3) == "BLN";
            return true;
        });
        QVERIFY(toOwn > 0);
        QVERIFY(bulletins > 0);
    }

    void benchScenarioKeepsItsRate() {
        Region r(300, 1000);
        ScenarioParams p;
        p.ownCall = "VZ0DEM-9";
        p.seed = 5;
        p.stations = 250;
        p.rate = 200;
        std::unique_ptr<Scenario> s = MakeScenario("bench", &r.writer, p);
        QVERIFY(s);
        s->Start(1700000000);
        QCOMPARE(r.writer.StationCount(), 250);
        QCOMPARE(Received(r.writer), 500);
        int europe = 0;
        WalkStations(r.writer.view(), [&](StationRecord *st) {
            // The marks left by Start are wiped in the same walk that counts positions, so that
            // the count after Step shows only that one second.
            st->changed = 0;
            europe +=
                st->latitude > 36 && st->latitude < 70 && st->longitude > -10 && st->longitude < 35;
            return true;
        });
        QVERIFY(europe > 100);
        // One second at 200 packets a second marks many stations changed, not all.
        s->Step(1000, 1700000001);
        int changed = 0;
        WalkStations(r.writer.view(), [&](StationRecord *st) {
            changed += st->changed != 0;
            return true;
        });
        // 200 packets can mark no more than 200 stations, and fewer when a station is picked more
        // than once. The lower limit leaves ample room for such repeats.
        QVERIFY(changed > 50 && changed <= 200);
        QCOMPARE(Received(r.writer), 500);
    }

    void unknownScenarioIsRefused() {
        Region r(1, 1);
        // An unknown name gives a null pointer, whereas "none" is a valid choice and still gives
        // an object that can be called like the others.
        QVERIFY(!MakeScenario("party", &r.writer, ScenarioParams()));
        QVERIFY(MakeScenario("none", &r.writer, ScenarioParams()));
    }
};

// The guiless main creates a QCoreApplication, so the tests run without a display; QImage does not
// need one. The moc include below is required because the class with Q_OBJECT is defined in this
// source file and not in a header.
QTEST_GUILESS_MAIN(TestHostLogic)
#include "test_host_logic.moc"
