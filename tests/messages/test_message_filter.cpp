// Which received messages are listed, the keys the rules compare, and the sent state text.
#include <QtTest>
#include <cstring>

#include "kvn32/region_writer.h"
#include "messages/message_filter.h"

// Lets a QVariant hold the filter, which addColumn and QFETCH need to pass it from a data row to
// the test. It has to stand at global scope, ahead of its first use in a column.
Q_DECLARE_METATYPE(ReceivedFilter)

// A received record as the host stores it: addressee space-padded to nine characters.
static MessageRecord Received(const char *from, const char *to, const char *number) {
    MessageRecord m;
    // Fields not set below stay zero, and an empty number leaves its field all zero, which is how
    // the rows express "not numbered".
    memset(&m, 0, sizeof m);
    RegionWriter::SetText(m.from, from);
    RegionWriter::SetAddressee(m.to, to);
    RegionWriter::SetText(m.number, number);
    RegionWriter::SetText(m.text, "text");
    return m;
}

// The four flags are plain ints in a fixed order, so a swapped pair still compiles. Filter(1, 1,
// 0, 1) reads as OnlyMine on, OnlySeq on, ShowBulls off, all SSIDs on.
static ReceivedFilter Filter(int onlyMine, int onlySeq, int showBulls, int allSsids) {
    ReceivedFilter f;
    f.onlyMine = onlyMine;
    f.onlySeq = onlySeq;
    f.showBulls = showBulls;
    f.allSsids = allSsids;
    return f;
}

// Table-driven: QtTest calls each _data slot first, then the slot of the same name once per row.
// The first two tests put whole records through ShowReceivedRecord; the rest check the key, base
// call and state text helpers by themselves.
class TestMessageFilter : public QObject {
    Q_OBJECT

private slots:
    // The rows fit this order of rules: a message from or to the own call is listed; a bulletin is
    // listed when ShowBulls is on; of the remainder, OnlyMine hides everything and OnlySeq hides
    // what has no number. Many rows come in pairs that differ in one flag, so a failure points to
    // the rule behind that flag.
    void shown_data() {
        QTest::addColumn<QByteArray>("own");
        QTest::addColumn<QByteArray>("from");
        QTest::addColumn<QByteArray>("to");
        QTest::addColumn<QByteArray>("number");
        QTest::addColumn<ReceivedFilter>("filter");
        QTest::addColumn<bool>("shown");

        // Own call N0CALL-9, OnlyMine on, all SSIDs on, ShowBulls off.
        const ReceivedFilter mine = Filter(1, 1, 0, 1);
        QTest::newRow("to the own call") << QByteArray("N0CALL-9") << QByteArray("K1ABC")
                                         << QByteArray("N0CALL-9") << QByteArray() << mine << true;
        // With all SSIDs on, the parts before the dash are compared, so N0CALL matches N0CALL-9.
        QTest::newRow("to the own base call")
            << QByteArray("N0CALL-9") << QByteArray("K1ABC") << QByteArray("N0CALL") << QByteArray()
            << mine << true;
        QTest::newRow("from the own call") << QByteArray("N0CALL-9") << QByteArray("N0CALL-9")
                                           << QByteArray("K1ABC") << QByteArray() << mine << true;
        QTest::newRow("bulletin hidden by OnlyMine")
            << QByteArray("N0CALL-9") << QByteArray("K1ABC") << QByteArray("BLN1") << QByteArray()
            << mine << false;
        // The record of the base call row above with only allSsids cleared: now the whole call
        // must match.
        QTest::newRow("to the own base call, one SSID only")
            << QByteArray("N0CALL-9") << QByteArray("K1ABC") << QByteArray("N0CALL") << QByteArray()
            << Filter(1, 1, 0, 0) << false;
        // An exact match needs no SSID rule, so it is listed with the flag off as well.
        QTest::newRow("to the own call, one SSID only")
            << QByteArray("N0CALL-9") << QByteArray("K1ABC") << QByteArray("N0CALL-9")
            << QByteArray() << Filter(1, 1, 0, 0) << true;

        // OnlyMine off, OnlySeq on: between two other stations only numbered ones.
        const ReceivedFilter seq = Filter(0, 1, 0, 1);
        QTest::newRow("others, numbered, OnlySeq")
            << QByteArray("N0CALL-9") << QByteArray("K1ABC") << QByteArray("W2XYZ")
            << QByteArray("001") << seq << true;
        QTest::newRow("others, not numbered, OnlySeq")
            << QByteArray("N0CALL-9") << QByteArray("K1ABC") << QByteArray("W2XYZ") << QByteArray()
            << seq << false;
        QTest::newRow("others, not numbered, no filter")
            << QByteArray("N0CALL-9") << QByteArray("K1ABC") << QByteArray("W2XYZ") << QByteArray()
            << Filter(0, 0, 0, 1) << true;
        // The own call is exempt from OnlySeq; the same filter hides an unnumbered message between
        // two other stations.
        QTest::newRow("own, not numbered, OnlySeq")
            << QByteArray("N0CALL-9") << QByteArray("K1ABC") << QByteArray("N0CALL-9")
            << QByteArray() << seq << true;

        // Bulletins: "Show Bulls" off does not hide them by itself.
        QTest::newRow("bulletin, no filter")
            << QByteArray("N0CALL-9") << QByteArray("K1ABC") << QByteArray("BLN1") << QByteArray()
            << Filter(0, 0, 0, 1) << true;
        QTest::newRow("bulletin not numbered, OnlySeq")
            << QByteArray("N0CALL-9") << QByteArray("K1ABC") << QByteArray("BLN1") << QByteArray()
            << seq << false;
        // Differs from the row before only in ShowBulls, which lifts the OnlySeq rule for
        // bulletins.
        QTest::newRow("bulletin not numbered, OnlySeq, ShowBulls")
            << QByteArray("N0CALL-9") << QByteArray("K1ABC") << QByteArray("BLN1") << QByteArray()
            << Filter(0, 1, 1, 1) << true;
        // ShowBulls also overrides OnlyMine, and a letter after BLN serves as well as a digit.
        QTest::newRow("bulletin, OnlyMine, ShowBulls")
            << QByteArray("N0CALL-9") << QByteArray("K1ABC") << QByteArray("BLNA") << QByteArray()
            << Filter(1, 1, 1, 0) << true;
        // ShowBulls is off here, so the bulletin is listed for its sender alone.
        QTest::newRow("bulletin from the own call, OnlyMine")
            << QByteArray("N0CALL-9") << QByteArray("N0CALL-9") << QByteArray("BLN1")
            << QByteArray() << Filter(1, 1, 0, 0) << true;
        QTest::newRow("bulletin from another own SSID, OnlyMine")
            << QByteArray("N0CALL-9") << QByteArray("N0CALL-3") << QByteArray("BLN1")
            << QByteArray() << mine << true;
        // N0CALL-3 and N0CALL-9 share only the base call, which does not count once allSsids is
        // off.
        QTest::newRow("bulletin from another own SSID, OnlyMine, one SSID")
            << QByteArray("N0CALL-9") << QByteArray("N0CALL-3") << QByteArray("BLN1")
            << QByteArray() << Filter(1, 1, 0, 0) << false;
        // ShowBulls is on and OnlyMine would hide anything else, so a search for BLN anywhere in
        // the addressee would wrongly list this one.
        QTest::newRow("BLN only at the start marks a bulletin")
            << QByteArray("N0CALL-9") << QByteArray("K1ABC") << QByteArray("XBLN1") << QByteArray()
            << Filter(1, 0, 1, 0) << false;

        // Case counts.
        QTest::newRow("own call in lower case is not the own call")
            << QByteArray("N0CALL-9") << QByteArray("K1ABC") << QByteArray("n0call-9")
            << QByteArray() << mine << false;
        // The sender is compared by case just as the addressee is in the row above.
        QTest::newRow("sender in lower case is not the own call")
            << QByteArray("N0CALL-9") << QByteArray("n0call-9") << QByteArray("K1ABC")
            << QByteArray() << mine << false;

        // Base calls both ways.
        QTest::newRow("own N0CALL, from N0CALL-15")
            << QByteArray("N0CALL") << QByteArray("N0CALL-15") << QByteArray("K1ABC")
            << QByteArray() << mine << true;
        QTest::newRow("own N0CALL, to N0CALL-15")
            << QByteArray("N0CALL") << QByteArray("K1ABC") << QByteArray("N0CALL-15")
            << QByteArray() << mine << true;
        // Here the own call carries the SSID and the other side does not, so the SSID must be cut
        // from the own call too.
        QTest::newRow("own N0CALL-15, from N0CALL")
            << QByteArray("N0CALL-15") << QByteArray("N0CALL") << QByteArray("K1ABC")
            << QByteArray() << mine << true;
        QTest::newRow("own N0CALL-15, to N0CALL")
            << QByteArray("N0CALL-15") << QByteArray("K1ABC") << QByteArray("N0CALL")
            << QByteArray() << mine << true;
        QTest::newRow("own N0CALL, to N0CALL-15, one SSID")
            << QByteArray("N0CALL") << QByteArray("K1ABC") << QByteArray("N0CALL-15")
            << QByteArray() << Filter(1, 1, 0, 0) << false;
        QTest::newRow("own N0CALL-15, from N0CALL, one SSID")
            << QByteArray("N0CALL-15") << QByteArray("N0CALL") << QByteArray("K1ABC")
            << QByteArray() << Filter(1, 1, 0, 0) << false;
        // The base calls are compared whole: N0CALLX has no dash and stays N0CALLX, although it
        // begins with N0CALL.
        QTest::newRow("own N0CALL, to N0CALLX is another call")
            << QByteArray("N0CALL") << QByteArray("K1ABC") << QByteArray("N0CALLX") << QByteArray()
            << mine << false;
    }
    void shown() {
        QFETCH(QByteArray, own);
        QFETCH(QByteArray, from);
        QFETCH(QByteArray, to);
        QFETCH(QByteArray, number);
        QFETCH(ReceivedFilter, filter);
        QFETCH(bool, shown);
        const MessageRecord m = Received(from.constData(), to.constData(), number.constData());
        QCOMPARE(ShowReceivedRecord(m, own, filter), shown);
    }

    void zeroByteAddresseeNeverShown_data() {
        QTest::addColumn<ReceivedFilter>("filter");
        QTest::newRow("no filter") << Filter(0, 0, 0, 1);
        QTest::newRow("show bulls") << Filter(0, 0, 1, 1);
        QTest::newRow("only mine") << Filter(1, 0, 0, 1);
    }
    void zeroByteAddresseeNeverShown() {
        QFETCH(ReceivedFilter, filter);
        // From the own call and numbered: every rule would list it but the addressee check.
        MessageRecord m = Received("N0CALL-9", "N0CALL-9", "001");
        // Only the first byte is cleared; the rest of the addressee stays in place behind it.
        m.to[0] = 0;
        QVERIFY(!ShowReceivedRecord(m, "N0CALL-9", filter));
        // Putting the byte back makes the same record show again, which proves that the byte alone
        // hid it.
        m.to[0] = 'N';
        QVERIFY(ShowReceivedRecord(m, "N0CALL-9", filter));
    }

    // Inputs are raw field bytes, with the padding or missing terminator that a stored record can
    // have.
    void addresseeKey_data() {
        QTest::addColumn<QByteArray>("field");
        QTest::addColumn<QByteArray>("key");
        QTest::newRow("padded") << QByteArray("N0CALL   ") << QByteArray("N0CALL");
        // Six letters, a dash and two digits fill all nine places, so there is no space to cut at.
        QTest::newRow("nine characters") << QByteArray("N0CALL-15") << QByteArray("N0CALL-15");
        QTest::newRow("cut at the first space") << QByteArray("AB CD    ") << QByteArray("AB");
        // Twelve bytes without a space: the key stops after ten, at J.
        QTest::newRow("no terminator: first 10 bytes")
            << QByteArray("ABCDEFGHIJKL") << QByteArray("ABCDEFGHIJ");
        QTest::newRow("all spaces") << QByteArray("         ") << QByteArray();
    }
    void addresseeKey() {
        QFETCH(QByteArray, field);
        QFETCH(QByteArray, key);
        QCOMPARE(AddresseeKey(field), key);
    }

    void baseCall_data() {
        QTest::addColumn<QByteArray>("call");
        QTest::addColumn<QByteArray>("base");
        QTest::newRow("with SSID") << QByteArray("N0CALL-15") << QByteArray("N0CALL");
        QTest::newRow("without SSID") << QByteArray("N0CALL") << QByteArray("N0CALL");
        // A-B-C gives A; cutting at the last dash would give A-B.
        QTest::newRow("first dash") << QByteArray("A-B-C") << QByteArray("A");
        // The dash is the eleventh byte, and the result is the ten bytes before it.
        QTest::newRow("dash past 10 bytes")
            << QByteArray("ABCDEFGHIJ-1") << QByteArray("ABCDEFGHIJ");
        QTest::newRow("empty") << QByteArray() << QByteArray();
    }
    void baseCall() {
        QFETCH(QByteArray, call);
        QFETCH(QByteArray, base);
        QCOMPARE(BaseCall(call), base);
    }

    // A nonzero acked gives "A" whatever the counter says; otherwise a counter of 0 gives "F" and
    // any other value is printed as a decimal number.
    void sentState_data() {
        QTest::addColumn<int>("acked");
        QTest::addColumn<int>("retries");
        QTest::addColumn<QString>("state");
        QTest::newRow("retries left") << 0 << 3 << "3";
        QTest::newRow("retries left, two digits") << 0 << 12 << "12";
        QTest::newRow("no retries left") << 0 << 0 << "F";
        QTest::newRow("acknowledged") << 1 << 0 << "A";
        QTest::newRow("acknowledged with retries left") << 1 << 4 << "A";
        QTest::newRow("acknowledged, two-digit counter") << 1 << 12 << "A";
        // 7 shows that acked is taken as zero or nonzero, not compared with 1.
        QTest::newRow("acknowledged, negative counter") << 7 << -1 << "A";
        // Only exactly 0 turns into "F"; -1 is printed as it stands.
        QTest::newRow("negative counter") << 0 << -1 << "-1";
    }
    void sentState() {
        QFETCH(int, acked);
        QFETCH(int, retries);
        QFETCH(QString, state);
        QCOMPARE(SentStateText(acked, retries), state);
    }
};

// No application object is created, so tests added here cannot rely on an event loop.
QTEST_APPLESS_MAIN(TestMessageFilter)
#include "test_message_filter.moc"
