// Which received messages raise the new-message alert, and telling new ones from those seen.
#include <QtTest>
#include <cstring>
#include <random>
#include <vector>

#include "kvn32/region_writer.h"
#include "messages/message_alert.h"

class TestMessageAlert : public QObject {
    Q_OBJECT

    std::vector<uint8_t> mem_;

    RegionWriter Make(int messages = 32) {
        mem_.assign(RegionWriter::SizeFor(4, messages), 0);
        return RegionWriter(mem_.data(), mem_.size(), 4, messages);
    }
    static QStringList Senders(const std::vector<FreshMessage> &fresh) {
        QStringList out;
        for (const FreshMessage &m : fresh) out << QString::fromLatin1(m.from + ":" + m.text);
        return out;
    }

private slots:
    void whoIsAlerted_data() {
        QTest::addColumn<QByteArray>("from");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("allSsids");
        QTest::addColumn<bool>("alert");
        QTest::newRow("to the own call") << QByteArray("G0ABC") << QByteArray("N0CALL-9")
                                         << QByteArray("hi") << false << true;
        QTest::newRow("other SSID, all SSIDs off") << QByteArray("G0ABC") << QByteArray("N0CALL-7")
                                                   << QByteArray("hi") << false << false;
        QTest::newRow("other SSID, all SSIDs on") << QByteArray("G0ABC") << QByteArray("N0CALL-7")
                                                  << QByteArray("hi") << true << true;
        QTest::newRow("bare base call, all SSIDs on") << QByteArray("G0ABC") << QByteArray("N0CALL")
                                                      << QByteArray("hi") << true << true;
        QTest::newRow("longer call sharing the prefix") << QByteArray("G0ABC") << QByteArray("N0CALLX")
                                                        << QByteArray("hi") << true << false;
        QTest::newRow("to someone else") << QByteArray("G0ABC") << QByteArray("G1XYZ")
                                         << QByteArray("hi") << true << false;
        QTest::newRow("acknowledgement") << QByteArray("G0ABC") << QByteArray("N0CALL-9")
                                         << QByteArray("ack12") << false << false;
        QTest::newRow("rejection") << QByteArray("G0ABC") << QByteArray("N0CALL-9")
                                   << QByteArray("rej12") << false << false;
        QTest::newRow("own message") << QByteArray("N0CALL-9") << QByteArray("N0CALL-9")
                                     << QByteArray("note to self") << true << false;
        QTest::newRow("text mentioning ack later") << QByteArray("G0ABC") << QByteArray("N0CALL-9")
                                                   << QByteArray("please ack") << false << true;
    }
    void whoIsAlerted() {
        QFETCH(QByteArray, from);
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, text);
        QFETCH(bool, allSsids);
        QFETCH(bool, alert);
        QCOMPARE(AlertsOwnCall(from, key, text, "N0CALL-9", allSsids), alert);
    }

    // What is there at the first look is old; later only messages not there before count, in
    // list order, also after the list was emptied and filled again.
    void newOnesOnly() {
        RegionWriter w = Make();
        w.AddReceived("G0OLD", "N0CALL-9", "old", "1", "10:00");
        MessageAlertWatch watch;
        auto poll = [&] { return Senders(watch.Poll(w.view(), w.header()->receivedHead, "N0CALL-9", true)); };
        QCOMPARE(poll(), QStringList());
        QCOMPARE(poll(), QStringList());
        w.AddReceived("G0NEW", "N0CALL-9", "first", "2", "10:01");
        w.AddReceived("G0ABC", "G1XYZ", "not mine", "3", "10:01");
        w.AddReceived("G0NEW", "N0CALL-5", "second", "4", "10:02");
        QCOMPARE(poll(), QStringList({"G0NEW:first", "G0NEW:second"}));
        QCOMPARE(poll(), QStringList());
        // The same words again later are a new message; a message that comes back after the
        // list was cleared is one too.
        w.AddReceived("G0NEW", "N0CALL-9", "first", "2", "10:05");
        QCOMPARE(poll(), QStringList({"G0NEW:first"}));
        w.ClearReceived();
        QCOMPARE(poll(), QStringList());
        w.AddReceived("G0OLD", "N0CALL-9", "old", "1", "10:00");
        QCOMPARE(poll(), QStringList({"G0OLD:old"}));
    }

    // changed(), which the host's pulse takes for activity, tells any difference from the last
    // look: a message added, the oldest dropped, one rewritten where it stands. A message that
    // comes twice in one look alerts once.
    void changedAndRepeats() {
        RegionWriter w = Make();
        MessageAlertWatch watch;
        auto poll = [&] {
            return Senders(watch.Poll(w.view(), w.header()->receivedHead, "N0CALL-9", true));
        };
        w.AddReceived("G0OLD", "N0CALL-9", "old", "1", "10:00");
        w.AddReceived("G0MID", "G1XYZ", "middle", "2", "10:00");
        w.AddReceived("G0END", "G1XYZ", "last", "3", "10:00");
        QCOMPARE(poll(), QStringList());
        QVERIFY(!watch.changed());
        QCOMPARE(poll(), QStringList());
        QVERIFY(!watch.changed());
        w.AddReceived("G0TWO", "N0CALL-9", "twice", "4", "10:01");
        w.AddReceived("G0TWO", "N0CALL-9", "twice", "4", "10:01");
        QCOMPARE(poll(), QStringList({"G0TWO:twice"}));
        QVERIFY(watch.changed());
        QCOMPARE(poll(), QStringList());
        QVERIFY(!watch.changed());
        RegionLink *head = &w.header()->receivedHead;
        w.RemoveMessage(head, RegionRecord<MessageRecord>(w.view(), *head));
        QCOMPARE(poll(), QStringList());
        QVERIFY(watch.changed());
        // The second of four rewritten: the head, the count and the last record stay the same.
        MessageRecord *second = RegionRecord<MessageRecord>(
            w.view(), RegionRecord<MessageRecord>(w.view(), *head)->link);
        QCOMPARE(QByteArray(second->from), QByteArray("G0END"));
        memcpy(second->to, "N0CALL-9 ", 10);
        memcpy(second->text, "rewritten", 10);
        QCOMPARE(poll(), QStringList({"G0END:rewritten"}));
        QVERIFY(watch.changed());
        QCOMPARE(poll(), QStringList());
        QVERIFY(!watch.changed());
    }

    // Random appends (from a few texts, so that repeats come), drops, rewrites and clears: each
    // look alerts to exactly the messages whose texts were not in the list at the look before,
    // once each, in list order, and changed() tells whether the two lists' texts differ.
    void matchesPlainSets() {
        RegionWriter w = Make(64);
        RegionLink *head = &w.header()->receivedHead;
        MessageAlertWatch watch;
        std::mt19937 random(21);
        const auto texts = [&] {
            QStringList all;
            WalkMessages(w.view(), *head, [&](const MessageRecord *m) {
                all << QString::fromLatin1(FieldBytes(m->from) + "|" + FieldBytes(m->to) + "|" +
                                           FieldBytes(m->number) + "|" + FieldBytes(m->timeText) +
                                           "|" + FieldBytes(m->text));
                return true;
            });
            return all;
        };
        const auto nth = [&](int n) {
            MessageRecord *m = RegionRecord<MessageRecord>(w.view(), *head);
            for (int i = 0; i < n && m; ++i) m = RegionRecord<MessageRecord>(w.view(), m->link);
            return m;
        };
        QStringList before = texts();
        watch.Poll(w.view(), *head, "N0CALL-9", false);
        for (int look = 0; look < 400; ++look) {
            for (int change = int(random() % 4); change > 0; --change) {
                const int count = texts().size();
                const int what = int(random() % 20);
                const QByteArray text = "t" + QByteArray::number(int(random() % 12));
                if (what < 12) {
                    w.AddReceived("G0A", "N0CALL-9", text.constData(), "", "10:00");
                } else if (what < 16 && count > 0) {
                    w.RemoveMessage(head, nth(what < 14 ? 0 : int(random() % count)));
                } else if (what < 19 && count > 0) {
                    MessageRecord *m = nth(int(random() % count));
                    memset(m->text, 0, sizeof m->text);
                    memcpy(m->text, text.constData(), size_t(text.size()));
                } else if (what == 19) {
                    w.ClearReceived();
                }
            }
            const QStringList now = texts();
            QStringList expected;
            for (const QString &t : now)
                if (!before.contains(t) && !expected.contains(t)) expected << t;
            QStringList alerted;
            for (const FreshMessage &m : watch.Poll(w.view(), *head, "N0CALL-9", false))
                alerted << QString::fromLatin1(m.text);
            for (QString &t : expected) t = t.section('|', 4);
            QCOMPARE(alerted, expected);
            const QSet<QString> a(before.begin(), before.end()), b(now.begin(), now.end());
            QCOMPARE(watch.changed(), a != b);
            before = now;
        }
    }
};

QTEST_GUILESS_MAIN(TestMessageAlert)
#include "test_message_alert.moc"
