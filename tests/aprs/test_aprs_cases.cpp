// Hand-written cases of the APRS library: KISS framing, AX.25 frames, the APRS-IS passcode and
// lines, the duplicate window, bulletins and other forms no corpus holds, the weather text, and
// locator positions.
#include <QtTest>

#include "kvn32/aprs/aprs_decoder.h"
#include "kvn32/aprs/aprsis.h"
#include "kvn32/aprs/duplicate_filter.h"
#include "kvn32/aprs/kiss.h"

namespace {

// N counts the literal's closing zero, so N - 1 keeps exactly the written bytes, zeros inside
// included. The literal "\xC0\x00\xDB\xC0" has N = 5 and gives 4 bytes, while the plain QByteArray
// constructor would stop at the first zero and give 1.
template <int N>
QByteArray Bytes(const char (&s)[N]) {
    return QByteArray(s, N - 1);
}

// The counter is an int because an 8-bit one could not reach 256 and end the loop. The result
// holds each value from 0x00 to 0xFF once, and with them the KISS delimiter, the escape byte and
// zero.
QByteArray AllBytes() {
    QByteArray b;
    for (int i = 0; i < 256; ++i) {
        b.append(static_cast<char>(i));
    }
    return b;
}

}  // namespace

// Qt Test runs the private slots as tests in the order they are declared. A slot named like
// another plus "_data" is not a test: it fills the table first, and its partner then runs once for
// each row. The column names and types given there must match the QFETCH lines of the partner, or
// the row fails at run time.
class TestAprsCases : public QObject {
    Q_OBJECT

private slots:
    void kissRoundTrip_data() {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("port");
        QTest::addColumn<int>("command");
        QTest::newRow("plain text") << QByteArray("N0CALL>APRS:>hello") << 0 << 0;
        QTest::newRow("FEND inside") << QByteArray("a\xC0z") << 0 << 0;
        QTest::newRow("FESC inside") << QByteArray("a\xDBz") << 0 << 0;
        QTest::newRow("FESC then FEND") << QByteArray("\xDB\xC0") << 0 << 0;
        // DC and DD have a special meaning only right after DB, so as data they must pass
        // unchanged. Here the third byte is itself DB and becomes DB DD, and the DC after it must
        // not be taken as the end of that escape.
        QTest::newRow("escape codes as data") << QByteArray("\xDC\xDD\xDB\xDC") << 0 << 0;
        QTest::newRow("every byte") << AllBytes() << 0 << 0;
        QTest::newRow("port 5") << QByteArray("x") << 5 << 0;
        // The highest port together with a nonzero command fills both halves of the type byte: 15
        // << 4 | 6 is 0xF6.
        QTest::newRow("port 15, command 6") << QByteArray("\x01") << 15 << 6;
    }

    void kissRoundTrip() {
        QFETCH(QByteArray, data);
        QFETCH(int, port);
        QFETCH(int, command);
        const QByteArray wire = KissEncode(data, port, command);
        QCOMPARE(wire.front(), kKissFend);
        QCOMPARE(wire.back(), kKissFend);
        // Exactly two FENDs means that one inside the data has been replaced by its escape. For
        // the row with all 256 byte values a FEND left as it is would make the count three.
        QCOMPARE(wire.count(kKissFend), 2);
        // Both sides are cast to unsigned char because 0xF6 in a signed char is negative and would
        // not equal the int 246.
        QCOMPARE(static_cast<unsigned char>(wire[1]),
                 static_cast<unsigned char>(port << 4 | command));
        const auto whole = KissDecode(wire);
        QVERIFY(whole);
        QCOMPARE(whole->data, data);
        QCOMPARE(whole->port, port);
        QCOMPARE(whole->command, command);
        // Byte by byte through the stream splitter gives the same single frame.
        KissDeframer deframer;
        QList<KissFrame> frames;
        // Feeding one byte at a time puts a read boundary at each possible place, between an
        // escape byte and its code too, so the deframer has to keep its state from one call to the
        // next.
        for (char c : wire) {
            frames += deframer.feed(QByteArray(1, c));
        }
        // The opening FEND ends an empty stretch, which must not count as a frame; otherwise there
        // would be two here.
        QCOMPARE(frames.size(), 1);
        QCOMPARE(frames[0].data, data);
        QCOMPARE(frames[0].port, port);
    }

    void kissEscapesAsTheProtocolSays() {
        // The round trip above would also pass with some other pair of escape codes used on both
        // sides. This pins the bytes on the wire: C0 becomes DB DC and DB becomes DB DD, behind a
        // type byte of 0 for the default port and command. The lengths are given because that zero
        // byte would cut the expected text short.
        QCOMPARE(KissEncode(QByteArray("\xC0\xDB", 2)),
                 QByteArray("\xC0\x00\xDB\xDC\xDB\xDD\xC0", 7));
    }

    void kissStream() {
        KissDeframer deframer;
        // Noise before the first FEND, idle FENDs, two frames sharing a FEND, a frame split
        // over two reads, and a frame with a bad escape that must be dropped alone.
        QList<KissFrame> frames = deframer.feed(Bytes("noise\xC0\xC0\xC0\x00one\xC0\x10tw"));
        // The leading "o" completes the "tw" of the read before, so the frame must come out of
        // this call as "two". Its type byte 0x10 was in the first read and gives port 1, command
        // 0. DB followed by X is no valid escape, and the FEND behind "bad" has to bring the
        // deframer back in step for "three".
        frames += deframer.feed(Bytes("o\xC0\x00\xDBXbad\xC0\x00three\xC0"));
        QCOMPARE(frames.size(), 3);
        QCOMPARE(frames[0].data, QByteArray("one"));
        QCOMPARE(frames[1].data, QByteArray("two"));
        QCOMPARE(frames[1].port, 1);
        QCOMPARE(frames[2].data, QByteArray("three"));
        // KissDecode takes one whole frame and answers with an empty optional when it cannot: for
        // an unknown escape code, for an escape byte with nothing behind it, and for two FENDs
        // with nothing between them.
        QVERIFY(!KissDecode(Bytes("\xC0\x00\xDBX\xC0")));
        QVERIFY(!KissDecode(Bytes("\xC0\x00\xDB\xC0")));
        QVERIFY(!KissDecode(QByteArray("\xC0\xC0")));
    }

    void kissDropsOverlongFrames() {
        // The limit counts data bytes without the type byte: 16 of them pass although the frame
        // then holds 17 bytes between its FENDs, and 17 are refused. Both frames arrive in one
        // read, so the test also shows that dropping the first leaves the second intact.
        KissDeframer deframer(16);
        const QList<KissFrame> frames =
            deframer.feed(KissEncode(QByteArray(17, 'x')) + KissEncode(QByteArray(16, 'y')));
        QCOMPARE(frames.size(), 1);
        QCOMPARE(frames[0].data, QByteArray(16, 'y'));
    }

    // Checks the encoder against bytes worked out by hand. On the wire the destination comes
    // before the source, and each character is shifted left by one, so 'A' 0x41 becomes 0x82 and
    // the padding blank 0x40. The seventh byte of WIDE2-1* is 0x80 for "repeated", 0x60 for the
    // reserved bits, 1 << 1 for the SSID and 1 for the last address: 0xE3. Three addresses of 7
    // bytes, control, PID and 3 payload bytes make 26.
    void ax25KnownFrame() {
        const auto frame = EncodeAx25Ui("N0CALL-1>APRS,WIDE2-1*:>hi");
        QVERIFY(frame);
        const QByteArray expected(
            "\x82\xA0\xA4\xA6\x40\x40\xE0"  // APRS, C bit
            "\x9C\x60\x86\x82\x98\x98\x62"  // N0CALL-1
            "\xAE\x92\x88\x8A\x64\x40\xE3"  // WIDE2-1, H bit, last address
            "\x03\xF0>hi",
            26);
        // Compared as spaced hex so that a failure prints the differing bytes in a readable form.
        QCOMPARE(frame->toHex(' '), expected.toHex(' '));
    }

    // The second column is the line as it comes back from the frame. It differs from the first
    // where two spellings mean the same frame, as with the SSID -0, which is the same as none.
    void ax25RoundTrip_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QByteArray>("back");
        QTest::newRow("no path") << QByteArray("N0CALL>APRS:!4903.50N/07201.75W-")
                                 << QByteArray("N0CALL>APRS:!4903.50N/07201.75W-");
        QTest::newRow("ssid 15 and 0") << QByteArray("AB1CDE-15>APZ123-0,WIDE1-1:>x")
                                       << QByteArray("AB1CDE-15>APZ123,WIDE1-1:>x");
        QTest::newRow("first of two repeated")
            << QByteArray("N0CALL-9>S3UWTS,WB6JAR-10*,WIDE2-1:`-)l v/]")
            << QByteArray("N0CALL-9>S3UWTS,WB6JAR-10*,WIDE2-1:`-)l v/]");
        // Each digipeater has its own "repeated" bit in the frame, but the text form marks only
        // the last one that is set. The star of WA6YLB-7 therefore disappears on the way back, and
        // the star of W6SCE-10 implies it.
        QTest::newRow("every repeated one marked")
            << QByteArray("WA6YLB>APRX46,WA6YLB-7*,W6SCE-10*:>hi")
            << QByteArray("WA6YLB>APRX46,WA6YLB-7,W6SCE-10*:>hi");
        // Eight digipeaters are the most a frame takes here; the row with nine stands among the
        // refused lines below.
        QTest::newRow("eight digipeaters") << QByteArray("A>B,C1,C2,C3,C4,C5,C6,C7,C8:>x")
                                           << QByteArray("A>B,C1,C2,C3,C4,C5,C6,C7,C8:>x");
        // The explicit length 8 covers the 4 header characters and 4 payload bytes, the first of
        // which is zero. A carriage return and a FEND are ordinary payload at this level.
        QTest::newRow("binary payload")
            << QByteArray("A>B:\x00\xC0\r\xFF", 8) << QByteArray("A>B:\x00\xC0\r\xFF", 8);
    }

    void ax25RoundTrip() {
        QFETCH(QByteArray, line);
        QFETCH(QByteArray, back);
        const auto frame = EncodeAx25Ui(line);
        QVERIFY(frame);
        const AprsPacket p = DecodeAx25(*frame);
        QVERIFY(!p.source.isEmpty());
        QCOMPARE(FormatTnc2(p), back);
        // Encoding the returned line must give the identical frame, so the changed spelling has
        // lost nothing. For the row with two starred digipeaters this needs the encoder to set the
        // bit on those before the starred one as well.
        QCOMPARE(EncodeAx25Ui(back), frame);
    }

    // These lines are legal or nearly so as text, but an address field has room only for six
    // capital letters or digits and a numeric SSID of 0 to 15. The encoder must refuse them as a
    // whole instead of cutting a call short, which would send the packet under another station's
    // name. The q construct fails on its lower-case letter.
    void ax25RefusesWhatDoesNotFit_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("q construct") << QByteArray("N0CALL>APRS,TCPIP*,qAC,T2X:>x");
        QTest::newRow("seven letters") << QByteArray("N0CALLX>APRS:>x");
        QTest::newRow("ssid 16") << QByteArray("N0CALL-16>APRS:>x");
        QTest::newRow("letter ssid") << QByteArray("KJ4ERJ-AL>APRS:>x");
        QTest::newRow("lower case") << QByteArray("n0call>APRS:>x");
        QTest::newRow("nine digipeaters") << QByteArray("A>B,C1,C2,C3,C4,C5,C6,C7,C8,C9:>x");
        QTest::newRow("no header") << QByteArray(">x");
        QTest::newRow("no payload separator") << QByteArray("A>B");
    }

    void ax25RefusesWhatDoesNotFit() {
        QFETCH(QByteArray, line);
        QVERIFY(!EncodeAx25Ui(line));
    }

    void ax25DecodeRejects_data() {
        // The good frame has three addresses of 7 bytes, so bytes 0 to 20 are addresses, 21 is the
        // control byte, 22 the PID and the payload starts at 23. The offsets below depend on this
        // line: another digipeater in it would move them by 7.
        const QByteArray good = *EncodeAx25Ui("N0CALL>APRS,WIDE1-1:>x");
        QTest::addColumn<QByteArray>("frame");
        QByteArray notUi = good;
        notUi[21] = 0x3F;
        QTest::newRow("control not UI") << notUi;
        QByteArray pid = good;
        pid[22] = static_cast<char>(0xCF);
        QTest::newRow("PID not F0") << pid;
        QTest::newRow("cut in the address field") << good.left(10);
        // left(22) keeps bytes 0 to 21, so the control byte is still there and the PID is the
        // first thing missing.
        QTest::newRow("cut before the PID") << good.left(22);
        QByteArray noEnd = good;
        // Bit 0 of an SSID byte marks the last address. With it cleared in byte 20 the address
        // field appears to go on into the control byte, the PID and the payload.
        noEnd[20] = static_cast<char>(noEnd[20] & ~1);
        QTest::newRow("no last-address bit") << noEnd;
        QByteArray badChar = good;
        // The star is shifted left like any address character, so bit 0 stays clear and only the
        // character itself is at fault. It is byte 0, the first letter of the destination.
        badChar[0] = static_cast<char>('*' << 1);
        QTest::newRow("bad address character") << badChar;
        QTest::newRow("empty") << QByteArray();
    }

    // DecodeAx25 always returns a packet, so a failure shows in its type. The error text has to be
    // filled too, because it is what tells the caller the reason.
    void ax25DecodeRejects() {
        QFETCH(QByteArray, frame);
        const AprsPacket p = DecodeAx25(frame);
        QCOMPARE(AprsTypeName(p.type), "invalid");
        QVERIFY(!p.error.isEmpty());
    }

    void passcode_data() {
        QTest::addColumn<QByteArray>("call");
        QTest::addColumn<int>("passcode");
        QTest::newRow("N0CALL") << QByteArray("N0CALL") << 13023;
        // The passcode belongs to the base call: the SSID is cut off and the letters are raised to
        // capitals before the calculation, so "n0call-9" gives the same number as "N0CALL".
        QTest::newRow("lower case and SSID do not count") << QByteArray("n0call-9") << 13023;
    }

    void passcode() {
        QFETCH(QByteArray, call);
        QFETCH(int, passcode);
        QCOMPARE(AprsIsPasscode(call), passcode);
    }

    void aprsIsLines() {
        QCOMPARE(AprsIsLoginLine("N0CALL-10", 13023, "kvn32-host", "0.1", "r/51/0/100"),
                 QByteArray("user N0CALL-10 pass 13023 vers kvn32-host 0.1 filter r/51/0/100\r\n"));
        // Without a filter argument the word "filter" is left out too. The passcode -1 is passed
        // on as it is; on APRS-IS it stands for a login without verification.
        QCOMPARE(AprsIsLoginLine("N0CALL", -1, "x", "1"),
                 QByteArray("user N0CALL pass -1 vers x 1\r\n"));
        // The payload is cut at its first line end, so ">one\rtwo" goes out as one line and "two"
        // is gone. Left in, the carriage return could make the server read the rest as a line of
        // its own.
        QCOMPARE(AprsIsLine(FormatTnc2("N0CALL", "APRS", {"TCPIP*"}, ">one\rtwo")),
                 QByteArray("N0CALL>APRS,TCPIP*:>one\r\n"));
    }

    // Each row is the second packet after ("N0CALL", ">hi") at time 0. The default window is 30000
    // ms and half open: a copy at 29999 is dropped and one at 30000 is passed. Source and payload
    // must both match, apart from blanks and line ends at the end of the payload.
    void duplicateWindow_data() {
        QTest::addColumn<QByteArray>("secondSource");
        QTest::addColumn<QByteArray>("secondPayload");
        QTest::addColumn<qint64>("secondAtMs");
        QTest::addColumn<bool>("dropped");
        QTest::newRow("same packet within the window")
            << QByteArray("N0CALL") << QByteArray(">hi") << qint64(29999) << true;
        QTest::newRow("same packet as the window ends")
            << QByteArray("N0CALL") << QByteArray(">hi") << qint64(30000) << false;
        QTest::newRow("other source")
            << QByteArray("N0CALL-1") << QByteArray(">hi") << qint64(10) << false;
        QTest::newRow("other payload")
            << QByteArray("N0CALL") << QByteArray(">ho") << qint64(10) << false;
        QTest::newRow("trailing CR LF and blanks do not count")
            << QByteArray("N0CALL") << QByteArray(">hi \r\n") << qint64(10) << true;
    }

    void duplicateWindow() {
        QFETCH(QByteArray, secondSource);
        QFETCH(QByteArray, secondPayload);
        QFETCH(qint64, secondAtMs);
        QFETCH(bool, dropped);
        AprsDuplicateFilter filter;
        // isDuplicate also records what it is asked about, so this first call is what the second
        // one is measured against. The time comes in as an argument, which lets the test reach the
        // end of the window without waiting.
        QVERIFY(!filter.isDuplicate("N0CALL", ">hi", 0));
        QCOMPARE(filter.isDuplicate(secondSource, secondPayload, secondAtMs), dropped);
    }

    // A dropped copy must not extend the window, or a station repeating itself often enough would
    // stay silent for good. The copy at 1100 comes only 500 ms after the one at 600 but 1100 after
    // the first, so it passes. It starts a new window, in which the copy at 1500 is 400 ms old and
    // is dropped.
    void duplicateWindowRunsFromFirstCopy() {
        AprsDuplicateFilter filter(1000);
        QVERIFY(!filter.isDuplicate("A", ">x", 0));
        QVERIFY(filter.isDuplicate("A", ">x", 600));
        QVERIFY(!filter.isDuplicate("A", ">x", 1100));
        QVERIFY(filter.isDuplicate("A", ">x", 1500));
    }

    // The packets come 1 ms apart, so the last is at 4999, far inside the 30000 ms window, and
    // none of them can expire. The limit of 500 can hold only if older entries are thrown out
    // early, and the size is checked after each packet because a peak in between would count as
    // well.
    void duplicateTableStaysWithinItsBound() {
        // A flood of distinct packets within one window.
        AprsDuplicateFilter filter(30000, 500);
        for (int i = 0; i < 5000; ++i) {
            QVERIFY(!filter.isDuplicate("N0CALL", QByteArray::number(i), i));
            QVERIFY2(filter.size() <= 500, qPrintable(QString::number(filter.size())));
        }
        // Right after the flood, repeats are still caught.
        QVERIFY(filter.isDuplicate("N0CALL", "4999", 5000));
    }

    // A Mic-E packet carries its latitude in the destination address, so the same payload can mean
    // different places. The comparison must include the destination call but not its SSID, which
    // digipeaters count down on the way. The three payloads here are identical, and only the third
    // call, SS5PQQ for SS5PPQ, makes a new packet.
    void duplicateMicEByDestination() {
        AprsDuplicateFilter filter;
        QVERIFY(!filter.isDuplicate(DecodeTnc2("AE6MP>SS5PPQ-2,WIDE2-2:`.](n->>/\"4W}"), 0));
        // A digipeater counted the SSID down: the same packet.
        QVERIFY(filter.isDuplicate(DecodeTnc2("AE6MP>SS5PPQ-1,N6EX-5*:`.](n->>/\"4W}"), 5));
        // Another latitude in the destination: a new position.
        QVERIFY(!filter.isDuplicate(DecodeTnc2("AE6MP>SS5PQQ-2,WIDE2-2:`.](n->>/\"4W}"), 6));
    }

    // A gateway wraps the packet it passes on in one of its own, so the outer source differs from
    // gateway to gateway. What counts is the source and payload inside. The copies through IGATE1
    // and IGATE2 and the one heard directly are therefore one packet, whatever their paths.
    void duplicateThirdPartyByCarriedPacket() {
        AprsDuplicateFilter filter;
        QVERIFY(!filter.isDuplicate(DecodeTnc2("IGATE1>APRS:}N0CALL>APRS,TCPIP,IGATE1*:>hi"), 0));
        QVERIFY(filter.isDuplicate(DecodeTnc2("IGATE2>APRS:}N0CALL>APRS,TCPIP,IGATE2*:>hi"), 5));
        QVERIFY(filter.isDuplicate(DecodeTnc2("N0CALL>APRS,WIDE1-1:>hi"), 6));
    }

    // At 10 ms apart about 100 packets fall in a window of 1000 ms. The bound of 200 leaves room
    // for expired entries that are removed a little later, but would catch a table that keeps all
    // 10000.
    void duplicateTableStaysSmall() {
        AprsDuplicateFilter filter(1000);
        for (int i = 0; i < 10000; ++i) {
            filter.isDuplicate("N0CALL", QByteArray::number(i), i * 10);
        }
        QVERIFY2(filter.size() <= 200, qPrintable(QString::number(filter.size())));
    }

    // An addressee field is nine characters wide, filled with blanks, with a colon behind it. The
    // rows expect the filling to be gone from the addressee and trailing blanks from the text.
    void bulletins_data() {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QByteArray>("addressee");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("numbered bulletin")
            << QByteArray(":BLN1     :Snow expected tonight") << QByteArray("BLN1")
            << QByteArray("Snow expected tonight");
        QTest::newRow("announcement") << QByteArray(":BLNA     :Hamfest Saturday 0800  ")
                                      << QByteArray("BLNA") << QByteArray("Hamfest Saturday 0800");
        // The bulletin number and group name fill all nine characters here, so there is no blank
        // to mark the end and the field width alone decides.
        QTest::newRow("group bulletin")
            << QByteArray(":BLN3WXNET:Net moved to 146.52") << QByteArray("BLN3WXNET")
            << QByteArray("Net moved to 146.52");
        // In a message to a station a brace starts the message number, and a text such as "ack12"
        // is an acknowledgement. Nobody acknowledges a bulletin, so in this row and the next both
        // must stay plain text.
        QTest::newRow("a brace stays text") << QByteArray(":BLN2     :Meeting {room 4}")
                                            << QByteArray("BLN2") << QByteArray("Meeting {room 4}");
        QTest::newRow("never an ack")
            << QByteArray(":BLN4     :ack12") << QByteArray("BLN4") << QByteArray("ack12");
    }

    void bulletins() {
        QFETCH(QByteArray, payload);
        QFETCH(QByteArray, addressee);
        QFETCH(QByteArray, text);
        const AprsPacket p = DecodeTnc2("N0CALL>APRS,WIDE2-1:" + payload);
        QCOMPARE(AprsTypeName(p.type), "bulletin");
        QCOMPARE(p.addressee, addressee);
        QCOMPARE(p.messageText, text);
        QVERIFY(p.messageNumber.isEmpty());
    }

    void messagesOfOtherForms_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<QByteArray>("text");
        // PARM lines name the channels of a station's own telemetry, so they count as telemetry
        // only when source and addressee agree, SSID included. The next row differs just in the
        // "-1" and must stay a message that someone can read.
        QTest::newRow("telemetry names to oneself")
            << QByteArray("N0CALL>APRS::N0CALL   :PARM.Vbat,Temp") << QByteArray("telemetry")
            << QByteArray("PARM.Vbat,Temp");
        QTest::newRow("telemetry names to another station are a message")
            << QByteArray("N0CALL>APRS::N0CALL-1 :PARM.Vbat") << QByteArray("message")
            << QByteArray("PARM.Vbat");
        // Without padding the nine characters after the first colon are "N0CALL:hi", and no colon
        // follows them. The decoder must not settle for the earlier colon.
        QTest::newRow("short addressee is refused")
            << QByteArray("N0CALL>APRS::N0CALL:hi") << QByteArray("invalid") << QByteArray();
        QTest::newRow("blank addressee is refused")
            << QByteArray("N0CALL>APRS::         :hi") << QByteArray("invalid") << QByteArray();
    }

    void messagesOfOtherForms() {
        QFETCH(QByteArray, line);
        QFETCH(QByteArray, type);
        QFETCH(QByteArray, text);
        const AprsPacket p = DecodeTnc2(line);
        QCOMPARE(AprsTypeName(p.type), type.constData());
        // The refused rows expect an empty text, so a failed decode may not leave half-read fields
        // behind.
        QCOMPARE(p.messageText, text);
    }

    void messagePayloadsDecodeBack() {
        const QByteArray payload = FormatMessagePayload("N0CALL-7", "Hi {there} | ~ok", "12");
        // A brace would start the message number too early, so '{', '|' and '~' each become a
        // blank while '}' stays. The text keeps its length: " | ~" turns into four blanks. The
        // call is padded to nine characters and the number follows behind the one remaining brace.
        QCOMPARE(payload, QByteArray(":N0CALL-7 :Hi  there}    ok{12"));
        const AprsPacket p = DecodeAprsPayload("N1CALL", "APRS", {}, payload);
        QCOMPARE(AprsTypeName(p.type), "message");
        QCOMPARE(p.addressee, QByteArray("N0CALL-7"));
        QCOMPARE(p.messageText, QByteArray("Hi  there}    ok"));
        QCOMPARE(p.messageNumber, QByteArray("12"));
        // Both fields are cut to their limits: the 11 letters of the call to 9 and the 80 of the
        // text to 67, which with two colons makes 78 bytes.
        QCOMPARE(FormatMessagePayload("TOOLONGCALL", QByteArray(80, 'x')).size(), 1 + 9 + 1 + 67);
        // The answer goes the other way: N0CALL-7, which received the message, sends the ack to
        // N1CALL, and the number must come back unchanged for the sender to match it.
        const AprsPacket ack =
            DecodeAprsPayload("N0CALL-7", "APRS", {}, FormatAckPayload("N1CALL", "12"));
        QCOMPARE(AprsTypeName(ack.type), "ack");
        QCOMPARE(ack.ackId, QByteArray("12"));
        QCOMPARE(
            AprsTypeName(DecodeAprsPayload("A", "B", {}, FormatAckPayload("N1", "7", true)).type),
            "rej");
    }

    // The weather text always reads "_", three digits of direction, "/", three of speed, then
    // the fields the client knows, whatever form the report came in.
    void weatherText_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QByteArray>("text");
        // The input has the temperature first, while the text puts it last behind the pressure.
        // The order of the output is fixed and does not follow the report.
        QTest::newRow("positionless")
            << QByteArray("A>B:_10090556c220s004g005t077r010p020P030h50b09900")
            << QByteArray("_220/004g005r010p020P030h50b09900t077");
        QTest::newRow("positionless, fields it does not carry dropped")
            << QByteArray("A>B:_10090556c220s004g005t077r010p020P030h50b09900s5.5.ABS1.2CDF")
            << QByteArray("_220/004g005r010p020P030h50b09900t077");
        // A field of blanks means that the station has no value. It is left out and not turned
        // into zero, so only wind direction and speed remain.
        QTest::newRow("blank values dropped")
            << QByteArray("A>B:_10090556c220s112g   t   r   h  b     .ABS1.2CDF")
            << QByteArray("_220/112");
        QTest::newRow("with position, fields in the text's order")
            << QByteArray("A>B:=6030.35N/02443.91E_150/002g004t039r001P002p004h00b10125XRSW")
            << QByteArray("_150/002g004r001p004P002h00b10125t039");
        // The wind is the one part that is kept when unknown, as dots, because the text needs its
        // fixed "_ddd/sss" start.
        QTest::newRow("unknown wind")
            << QByteArray("A>B:@011241z3558.58N/13629.67E_.../...g001t033r000p020P020b09860h98")
            << QByteArray("_.../...g001r000p020P020h98b09860t033");
        QTest::newRow("below zero")
            << QByteArray("A>B:_11230221c298s000g000t-05r000p000P000h10b10163wRSW")
            << QByteArray("_298/000g000r000p000P000h10b10163t-05");
        // The dots stand where a letter and its value should be. The reader has to step over them
        // and still find h00 and b10125-like fields behind, here b10175, without inventing a value
        // for the missing one.
        QTest::newRow("field whose letter was lost")
            << QByteArray("A>B:=3617.37N/11908.94W_009/000g000t064r000p000....h00b10175dU2ks.c")
            << QByteArray("_009/000g000r000p000h00b10175t064");
        // In the compressed form the two bytes after the symbol '_' hold the wind. For 'e' this is
        // (101 - 33) * 4 = 272 degrees, and '!' is 33 - 33 = 0, which means speed 0. The gust and
        // the other fields follow as usual after the type byte 'b'.
        QTest::newRow("compressed, wind from the course and speed bytes")
            << QByteArray("A>B:@011444z/:JF!T/W-_e!bg001t054r000p010P010h65b10073WS 2300")
            << QByteArray("_272/000g001r000p010P010h65b10073t054");
        // The values are groups of four hexadecimal digits. 028D is 653 tenths of a degree
        // Fahrenheit and gives t065, 2813 is 10259 tenths of a hPa and gives b10259, and 03E8 is
        // 1000 tenths of a percent. Humidity has two digits, so 100 percent is written h00.
        QTest::newRow("Peet Bros packet mode")
            << QByteArray("A>B:$ULTW0053002D028D02FA2813000D87BD000103E8015703430010000C")
            << QByteArray("_064/001g005P016h00b10259t065");
        // The same kind of groups in another order, with dashes for sensors that are not there.
        // The last group, 0210, is 528 tenths of a km/h, or 32.8 mph, and gives the speed 033. The
        // dashes leave the humidity out.
        QTest::newRow("Peet Bros logging mode")
            << QByteArray("A>B:!!00000066013D000028710166--------0158053201200210")
            << QByteArray("_144/033P288b10353t032");
        QTest::newRow("dashes for unknown values, below 0 F")
            << QByteArray("A>B:=4000.00N/01000.00E_180/005g---t-14r---p012P...h72b09987")
            << QByteArray("_180/005p012h72b09987t-14");
        // The 's' behind the pressure is snowfall, not wind speed, so the speed must stay 003.
        // L049 and s012 do not appear in the text, but they have to be read past to reach r001.
        QTest::newRow("luminosity and snow are read past")
            << QByteArray("A>B:_01011200c090s003g007t030h88b10020L049s012r001 Hilltop")
            << QByteArray("_090/003g007r001h88b10020t030");
    }

    void weatherText() {
        QFETCH(QByteArray, line);
        QFETCH(QByteArray, text);
        const AprsPacket p = DecodeTnc2(line);
        QCOMPARE(AprsTypeName(p.type), "weather");
        QCOMPARE(p.weatherText, text);
        // Formatting the decoded values again must give the text stored in the packet, so the two
        // cannot drift apart for these reports, and no conversion of units may change a digit.
        QCOMPARE(FormatWeatherText(p.weather), text);
    }

    // The expected position is the centre of the square, not its corner. FN31 starts at 40 + 1 =
    // 41 degrees north and -80 + 3 * 2 = -74 degrees, and half of its size of 1 by 2 degrees is
    // added: 41.5 and -73. Each further pair narrows the box, and the centre moves with it.
    void maidenheadCentres_data() {
        QTest::addColumn<QByteArray>("locator");
        QTest::addColumn<double>("lat");
        QTest::addColumn<double>("lon");
        QTest::newRow("square") << QByteArray("FN31") << 41.5 << -73.0;
        QTest::newRow("square at the origin") << QByteArray("JJ00") << 0.5 << 1.0;
        QTest::newRow("subsquare") << QByteArray("IO91SX") << 51.979167 << -0.458333;
        QTest::newRow("lower case subsquare") << QByteArray("io91sx") << 51.979167 << -0.458333;
        QTest::newRow("extended square") << QByteArray("FN31pr45") << 41.73125 << -72.7125;
        QTest::newRow("south-west corner square")
            << QByteArray("AA00aa00") << -89.997917 << -179.995833;
    }

    void maidenheadCentres() {
        QFETCH(QByteArray, locator);
        QFETCH(double, lat);
        QFETCH(double, lon);
        double gotLat = 0, gotLon = 0;
        QVERIFY(MaidenheadToLatLon(locator, &gotLat, &gotLon));
        // The table gives the values to six decimals, so they can differ from the exact centre in
        // the seventh; the tolerance covers that.
        QVERIFY2(qAbs(gotLat - lat) < 1e-6, qPrintable(QString::number(gotLat, 'f', 7)));
        QVERIFY2(qAbs(gotLon - lon) < 1e-6, qPrintable(QString::number(gotLon, 'f', 7)));
    }

    // A locator has 4, 6 or 8 characters. The first two letters end at R, as 18 fields of 20
    // degrees make the full circle, and the third pair ends at X, as a square has 24 subsquares
    // along each side.
    void maidenheadRejects_data() {
        QTest::addColumn<QByteArray>("locator");
        QTest::newRow("three characters") << QByteArray("FN3");
        QTest::newRow("five characters") << QByteArray("FN31p");
        QTest::newRow("field beyond R") << QByteArray("ZZ31");
        QTest::newRow("subsquare beyond X") << QByteArray("FN31zz");
        QTest::newRow("digits for letters") << QByteArray("1234");
        QTest::newRow("empty") << QByteArray();
    }

    void maidenheadRejects() {
        QFETCH(QByteArray, locator);
        double lat = 0, lon = 0;
        QVERIFY(!MaidenheadToLatLon(locator, &lat, &lon));
    }

    // A status text starts with a position only if a valid locator, a symbol table and a symbol
    // code stand at its very start, followed by a blank or the end. Ordinary words can come close
    // to that, so a near miss has to leave the text whole.
    void statusLocator_data() {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<bool>("located");
        QTest::addColumn<QByteArray>("symbol");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("subsquare, symbol, text") << QByteArray(">IO91SX/G Net control") << true
                                                 << QByteArray("/G") << QByteArray("Net control");
        // After the four characters FN31 the 'A' is an overlay in the place of the symbol table
        // and '#' is the symbol code.
        QTest::newRow("square, overlay symbol")
            << QByteArray(">FN31A# Digi") << true << QByteArray("A#") << QByteArray("Digi");
        QTest::newRow("locator alone")
            << QByteArray(">IO91SX/G") << true << QByteArray("/G") << QByteArray();
        QTest::newRow("ordinary text") << QByteArray(">Greater LA IGate") << false << QByteArray()
                                       << QByteArray("Greater LA IGate");
        QTest::newRow("a path hint") << QByteArray(">WIDE2-2 is best path in SoCal") << false
                                     << QByteArray() << QByteArray("WIDE2-2 is best path in SoCal");
        // "/G" is followed by a letter, not by a blank, so the locator is not accepted and no part
        // of it may be taken from the text.
        QTest::newRow("locator run into a word")
            << QByteArray(">IO91SX/Gnet") << false << QByteArray() << QByteArray("IO91SX/Gnet");
        // The control bytes are removed first and the blanks at the ends after that. In the other
        // order the blank before \x1c would be left at the end of the text.
        QTest::newRow("control bytes dropped")
            << QByteArray(">\x01Net\x09 control\x7f \x1c") << false << QByteArray()
            << QByteArray("Net control");
        QTest::newRow("control bytes after a locator")
            << QByteArray(">IO91SX/G Net\x0d control\x1b") << true << QByteArray("/G")
            << QByteArray("Net control");
        QTest::newRow("after a timestamp it is text") << QByteArray(">092345zIO91SX/G hi") << false
                                                      << QByteArray() << QByteArray("IO91SX/G hi");
    }

    void statusLocator() {
        QFETCH(QByteArray, payload);
        QFETCH(bool, located);
        QFETCH(QByteArray, symbol);
        QFETCH(QByteArray, text);
        const AprsPacket p = DecodeTnc2("N0CALL>APRS:" + payload);
        QCOMPARE(AprsTypeName(p.type), "status");
        QCOMPARE(p.statusText, text);
        // A status report has no other source for a position here, so both flags must agree with
        // the table.
        QCOMPARE(p.fromLocator, located);
        QCOMPARE(p.hasPosition, located);
        if (located) {
            double lat = 0, lon = 0;
            QVERIFY(MaidenheadToLatLon(p.locator, &lat, &lon));
            QCOMPARE(p.latitude, lat);
            QCOMPARE(p.longitude, lon);
            // The empty QByteArray comes first so that the two characters are appended. Adding the
            // characters to each other would give an integer sum.
            QCOMPARE(QByteArray() + p.symbolTable + p.symbolCode, symbol);
        }
    }

    // A real Mic-E frame: message bits, speed, course, altitude and the comment left over.
    void micEFields() {
        // The destination starts with T, Q and 4, letter, letter, digit, which gives the bits 110.
        // Less 28, the bytes '!', 'f' and '?' are 5, 74 and 35: the speed is 5 * 10 + 7 = 57
        // knots, and the course 4 * 100 + 35 - 400 = 35 degrees. The altitude is base 91: 1 * 8281
        // + 18 * 91 + 87 - 10000 = 6 m. What remains around it is the comment "]=".
        const AprsPacket p = DecodeTnc2("OH7LZB-2>TQ4W2V,WIDE2-1,qAo,OH7LZB:`c51!f?>/]\"3x}=");
        QCOMPARE(AprsTypeName(p.type), "position");
        QCOMPARE(p.micEBits, QByteArray("110"));
        QCOMPARE(p.micEMessage, QByteArray("En Route"));
        QVERIFY(p.hasAltitude);
        QCOMPARE(p.altitudeM, 6.0);
        QCOMPARE(p.courseDeg, 35);
        QCOMPARE(p.speedKnots, 57.0);
        QCOMPARE(p.comment, QByteArray("]="));
    }

    // Longitudes whose degree byte wraps: 100..109 and 0..9 degrees.
    void micELongitudeRanges_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<double>("lon");
        // The 'P' as fifth destination character adds 100 degrees and the '0' as sixth means east.
        // 'q' is 113 - 28 = 85, plus 100 is 185, and values from 180 to 189 have 80 taken off:
        // 105. The ':' gives 30 minutes.
        QTest::newRow("105 east") << QByteArray("N0CALL>350PP0:`q:\x1c\x1e\x1cv>/") << 105.5;
        // '{' is 123 - 28 = 95, plus 100 is 195, and from 190 up 190 is taken off, which leaves 5
        // degrees. The 'P' at the end of the destination makes it west.
        QTest::newRow("5 west") << QByteArray("N0CALL>350PPP:`{:\x1c\x1e\x1cv>/") << -5.5;
        QTest::newRow("45 east") << QByteArray("N0CALL>350P00:`I:\x1c\x1e\x1cv>/") << 45.5;
        QTest::newRow("179 west") << QByteArray("N0CALL>350PPP:`k:\x1c\x1e\x1cv>/") << -179.5;
    }

    void micELongitudeRanges() {
        QFETCH(QByteArray, line);
        QFETCH(double, lon);
        const AprsPacket p = DecodeTnc2(line);
        QVERIFY2(p.hasPosition, p.error.constData());
        QCOMPARE(p.latitude, 35.0);
        QVERIFY2(qAbs(p.longitude - lon) < 1e-9, qPrintable(QString::number(p.longitude)));
        // The bytes \x1e, \x1c and 'v' less 28 are 2, 0 and 90, in each row: speed 2 * 10 = 20
        // knots and course 90.
        QCOMPARE(p.courseDeg, 90);
        QCOMPARE(p.speedKnots, 20.0);
    }

    // Between the leading quote and the symbol "-/" there are only five bytes where Mic-E has six.
    // The position comes first and can still be read, but course and speed are shared out over the
    // last three bytes and cannot. With acceptBrokenMicE off the same line is refused as a whole.
    void micEStrictOption() {
        const QByteArray line = "KD0KZE>TUPX9R,RS0ISS*,qAR,K0GDI-6:'yaIl -/]Greetings via ISS=";
        QVERIFY(DecodeTnc2(line).hasPosition);
        QVERIFY(!DecodeTnc2(line).hasCourseSpeed);
        AprsDecodeOptions strict;
        strict.acceptBrokenMicE = false;
        QCOMPARE(AprsTypeName(DecodeTnc2(line, strict).type), "invalid");
    }

    void nmeaSentences_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<QByteArray>("symbol");
        QTest::addColumn<int>("course");        // -1: none
        QTest::addColumn<double>("altitudeM");  // -1: none
        QTest::newRow("GGA with altitude")
            << QByteArray(
                   "A>GPSMV:$GPGGA,145526,3349.0378,N,08406.2617,W,1,07,1.2,304.0,M,-31.2,M,,*76")
            << QByteArray("position") << QByteArray("/>") << -1 << 304.0;
        // A sentence has no symbol of its own; the destination names it. In GPSC30 the 'C' selects
        // the primary table and 30 counts from '!' as 1, which gives '>'. GPSE30 in the next row
        // is the same code in the alternate table.
        QTest::newRow("GLL") << QByteArray("A>GPSC30:$GPGLL,3349.0378,N,08406.2617,W,145526,A*30")
                             << QByteArray("position") << QByteArray("/>") << -1 << -1.0;
        // North is reported as 360, so a course of 0.0 in the sentence still counts as a known
        // course. The talker GN must be accepted like GP.
        QTest::newRow("RMC of another talker, course 0 is north")
            << QByteArray("A>GPSE30:$GNRMC,145526,A,3349.0378,N,08406.2617,W,0.0,0.0,121207,,*1E")
            << QByteArray("position") << QByteArray("\\>") << 360 << -1.0;
        // The coordinates are there, but the fix quality behind them is 0, so they must not become
        // a position.
        QTest::newRow("GGA without fix")
            << QByteArray("A>APRS:$GPGGA,145526,3349.0378,N,08406.2617,W,0,00,,,M,,M,,*47")
            << QByteArray("invalid") << QByteArray() << -1 << -1.0;
        // The same sentence as in the GLL row, where the checksum is 30; one digit off is enough
        // to refuse it.
        QTest::newRow("checksum mismatch")
            << QByteArray("A>APRS:$GPGLL,3349.0378,N,08406.2617,W,145526,A*31")
            << QByteArray("invalid") << QByteArray() << -1 << -1.0;
        // A sentence of a known kind that holds no position is "other", not "invalid": there is
        // nothing the matter with it.
        QTest::newRow("sentence without a position")
            << QByteArray("A>APRS:$GPVTG,054.7,T,034.4,M,005.5,N,010.2,K") << QByteArray("other")
            << QByteArray() << -1 << -1.0;
    }

    void nmeaSentences() {
        QFETCH(QByteArray, line);
        QFETCH(QByteArray, type);
        QFETCH(QByteArray, symbol);
        QFETCH(int, course);
        QFETCH(double, altitudeM);
        const AprsPacket p = DecodeTnc2(line);
        QCOMPARE(AprsTypeName(p.type), type.constData());
        if (type != "position") {
            QVERIFY(!p.hasPosition);
            return;
        }
        // The rows with a position share one place, so it is not a column: 3349.0378 N is 33 +
        // 49.0378 / 60 = 33.817297 degrees. The longitude is west and negative, hence the plus
        // sign.
        QVERIFY(qAbs(p.latitude - 33.817297) < 1e-5);
        QVERIFY(qAbs(p.longitude + 84.104362) < 1e-5);
        QCOMPARE(QByteArray() + p.symbolTable + p.symbolCode, symbol);
        QCOMPARE(p.hasCourseSpeed, course >= 0);
        if (course >= 0) {
            QCOMPARE(p.courseDeg, course);
        }
        QCOMPARE(p.hasAltitude, altitudeM >= 0);
        if (altitudeM >= 0) {
            QCOMPARE(p.altitudeM, altitudeM);
        }
    }

    // An object has a name of nine characters with blanks, then '*' for live or '_' for killed,
    // then a timestamp it cannot do without. An item has a name of free length, ended by '!' or
    // '_', and no timestamp.
    void objectsAndItems_data() {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<bool>("killed");
        QTest::newRow("live object") << QByteArray(";LEADER   *092345z4903.50N/07201.75W>088/036")
                                     << QByteArray("object") << QByteArray("LEADER") << false;
        // The underscore does two jobs in one: it ends the name, which may hold a blank, and marks
        // the item as killed.
        QTest::newRow("killed item") << QByteArray(")AID #2_4903.50N/07201.75WA")
                                     << QByteArray("item") << QByteArray("AID #2") << true;
        // The '_' after the longitude is the weather station symbol. In a plain position it would
        // make the packet a weather report, but an object stays one and keeps its name.
        QTest::newRow("weather object keeps its type")
            << QByteArray(";WX1      *092345z4903.50N/07201.75W_090/005t050")
            << QByteArray("object") << QByteArray("WX1") << false;
        QTest::newRow("object without timestamp") << QByteArray(";LEADER   *4903.50N/07201.75W>")
                                                  << QByteArray("invalid") << QByteArray() << false;
    }

    void objectsAndItems() {
        QFETCH(QByteArray, payload);
        QFETCH(QByteArray, type);
        QFETCH(QByteArray, name);
        QFETCH(bool, killed);
        const AprsPacket p = DecodeAprsPayload("N0CALL", "APRS", {}, payload);
        QCOMPARE(AprsTypeName(p.type), type.constData());
        QCOMPARE(p.objectName, name);
        QCOMPARE(p.killed, killed);
        QCOMPARE(p.hasPosition, type != "invalid");
    }

    // The type compared is that of the innermost packet, so a readable outer header does not hide
    // a carried packet that could not be read.
    void thirdParty_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QByteArray>("innermost");
        QTest::newRow("carries a position")
            << QByteArray("N6EX-3>APJI23:}W6AHM>APRS,TCPIP,N6EX-3*:!3350.28N/11818.85W-")
            << QByteArray("position");
        QTest::newRow("carried header broken")
            << QByteArray("N6EX-3>APJI23:}W6AHM_APRS:>hi") << QByteArray("invalid");
        // Six packets are carried inside one another here. The decoder has to stop at some depth
        // and mark the place as invalid, since a line could otherwise drive the nesting as deep as
        // its length allows.
        QTest::newRow("nested too deep")
            << QByteArray("A>B:}C>D:}E>F:}G>H:}I>J:}K>L:}M>N:>deep") << QByteArray("invalid");
    }

    void thirdParty() {
        QFETCH(QByteArray, line);
        QFETCH(QByteArray, innermost);
        const AprsPacket p = DecodeTnc2(line);
        QCOMPARE(AprsTypeName(InnermostPacket(p).type), innermost.constData());
    }

    // Most timestamps leave out the month or the year, so the result depends on when the packet
    // was heard. In the first four rows the expected time is the latest one before the reference
    // that fits the digits. The reference is given, so the results do not depend on the clock.
    void timestamps_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QDateTime>("reference");
        QTest::addColumn<QDateTime>("expected");
        const auto utc = [](int y, int mo, int d, int h, int mi, int s = 0) {
            return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
        };
        QTest::newRow("day and time of last month")
            << QByteArray("A>B:@312359z4903.50N/07201.75W-") << utc(2024, 4, 1, 0, 10)
            << utc(2024, 3, 31, 23, 59);
        // Seen on 1 May, day 31 cannot be in May yet, and April has only 30 days. Going back a
        // single month would give a date that does not exist, so the search goes on to March.
        QTest::newRow("day 31 seen in a 30-day month is two months back")
            << QByteArray("A>B:@310000z4903.50N/07201.75W-") << utc(2024, 5, 1, 0, 0)
            << utc(2024, 3, 31, 0, 0);
        QTest::newRow("time of yesterday")
            << QByteArray("A>B:/235959h4903.50N/07201.75W-") << utc(2024, 6, 2, 0, 0, 30)
            << utc(2024, 6, 1, 23, 59, 59);
        QTest::newRow("month and day of last year")
            << QByteArray("A>B:_12312359c220s004") << utc(2025, 1, 1, 0, 5)
            << utc(2024, 12, 31, 23, 59);
        // The sentence carries its own full date, 121207 for 12 December 2007, so a reference many
        // years later must not move it.
        QTest::newRow("NMEA date whatever the reference")
            << QByteArray(
                   "A>GPS:$GPRMC,145526,A,3349.0378,N,08406.2617,W,23.726,27.9,121207,4.9,W*7A")
            << utc(2030, 1, 1, 0, 0) << utc(2007, 12, 12, 14, 55, 26);
    }

    void timestamps() {
        QFETCH(QByteArray, line);
        QFETCH(QDateTime, reference);
        QFETCH(QDateTime, expected);
        const auto t = AprsTimestampUtc(DecodeTnc2(line), reference);
        QVERIFY(t);
        QCOMPARE(*t, expected);
    }

    // What a comment carries besides text is decoded and leaves the text; the text is what
    // the sender wrote for people.
    void commentsKeepOnlyText_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QByteArray>("comment");
        QTest::addColumn<QByteArray>("phg");
        QTest::addColumn<int>("powerW");  // -1: no PHG or DFS decoded
        QTest::addColumn<int>("heightFt");
        QTest::addColumn<int>("gainDb");
        QTest::addColumn<int>("directivityDeg");
        QTest::addColumn<double>("rangeMiles");  // -1: none
        QTest::addColumn<double>("altitudeFt");  // -1: none
        // The power is the square of its digit, 2 * 2 = 4 W, and the height 10 ft doubled as often
        // as its digit says, 10 * 2 = 20 ft. The gain is read as it is. The fifth digit is the
        // beacon rate: it leaves the comment with the slash but is not part of phg.
        QTest::newRow("PHG with beacon rate and slash")
            << QByteArray("A>B:=4000.00N/01000.00E#PHG21306/Digi on the hill")
            << QByteArray("Digi on the hill") << QByteArray("2130") << 4 << 20 << 3 << 0 << -1.0
            << -1.0;
        // The height code may go past 9 along the character table. ';' is 11 above '0', so the
        // height is 10 * 2^11 = 20480 ft. The directivity digit 4 means 4 * 45 = 180 degrees, and
        // the text starts right behind it without a slash.
        QTest::newRow("PHG run into the text, height code above 9")
            << QByteArray("A>B:!4000.00N/01000.00E#PHG5;64Mountain digi")
            << QByteArray("Mountain digi") << QByteArray("5;64") << 25 << 20480 << 6 << 180 << -1.0
            << -1.0;
        QTest::newRow("PHG after a compressed position")
            << QByteArray("A>B:!/5L!!<*e7#  !PHG5132/Compressed digi")
            << QByteArray("Compressed digi") << QByteArray("5132") << 25 << 20 << 3 << 90 << -1.0
            << -1.0;
        QTest::newRow("PHG, then altitude, then text")
            << QByteArray("A>B:!4000.00N/01000.00E#PHG5760/A=004530/Valley, CA")
            << QByteArray("Valley, CA") << QByteArray("5760") << 25 << 1280 << 6 << 0 << -1.0
            << 4530.0;
        // A blank in front is enough to make it text. The extension counts only directly after the
        // symbol.
        QTest::newRow("PHG not at the start is text")
            << QByteArray("A>B:=4000.00N/01000.00E? PHG92603/Probe") << QByteArray("PHG92603/Probe")
            << QByteArray() << -1 << 0 << 0 << 0 << -1.0 << -1.0;
        QTest::newRow("RNG") << QByteArray("A>B:!4000.00N/01000.00E#RNG0050 Wide area")
                             << QByteArray("Wide area") << QByteArray() << -1 << 0 << 0 << 0 << 50.0
                             << -1.0;
        // DFS has the layout of PHG, but its first digit is a signal strength and goes into powerW
        // unsquared: 2 stays 2. The height code 3 gives 80 ft, and phg stays empty because it
        // holds the digits of PHG alone.
        QTest::newRow("DFS") << QByteArray("A>B:!4000.00N/01000.00E\\DFS2360/Fox hunt")
                             << QByteArray("Fox hunt") << QByteArray() << 2 << 80 << 6 << 0 << -1.0
                             << -1.0;
        // Behind course and speed the bearing 270 and the group 729 are taken off as well. They
        // have no column here; the row checks that they do not end up in the text.
        QTest::newRow("course, speed and a direction-finding bearing")
            << QByteArray("A>B:!4000.00N/01000.00E\\088/036/270/729Hunter") << QByteArray("Hunter")
            << QByteArray() << -1 << 0 << 0 << 0 << -1.0 << -1.0;
        // The altitude is cut out together with the slash before it, while the slash behind it
        // belongs to the text and stays.
        QTest::newRow("altitude inside the text")
            << QByteArray("A>B:!4000.00N/01000.00E#W1 on the hill/A=003747/mail me")
            << QByteArray("W1 on the hill/mail me") << QByteArray() << -1 << 0 << 0 << 0 << -1.0
            << 3747.0;
        QTest::newRow("course, speed and altitude only")
            << QByteArray("A>B:!4000.00N/01000.00E>353/023/A=006600") << QByteArray()
            << QByteArray() << -1 << 0 << 0 << 0 << -1.0 << 6600.0;
        // An altitude has exactly six digits. With four it is left in the text and no altitude is
        // reported.
        QTest::newRow("a short altitude is text")
            << QByteArray("A>B:!4000.00N/01000.00E&LA IGate/A=1350/x")
            << QByteArray("LA IGate/A=1350/x") << QByteArray() << -1 << 0 << 0 << 0 << -1.0 << -1.0;
        QTest::newRow("comment telemetry")
            << QByteArray("A>B:!4000.00N/01000.00E>Tero, Volvo|!!!!|") << QByteArray("Tero, Volvo")
            << QByteArray() << -1 << 0 << 0 << 0 << -1.0 << -1.0;
        QTest::newRow("control bytes")
            << QByteArray("A>B:!4000.00N/01000.00E>Mobile\x01 unit\x7f\x1c")
            << QByteArray("Mobile unit") << QByteArray() << -1 << 0 << 0 << 0 << -1.0 << -1.0;
        QTest::newRow("weather software code")
            << QByteArray("A>B:=4000.00N/01000.00E_150/002g004t039h00b10125XU2k") << QByteArray()
            << QByteArray() << -1 << 0 << 0 << 0 << -1.0 << -1.0;
        // Only a code directly behind the weather fields is dropped. Once the sender's own text
        // has begun, a program name in braces is part of it.
        QTest::newRow("weather text with a software tail stays")
            << QByteArray("A>B:=4000.00N/01000.00E_150/002t039h50 Hilltop WX {UIV32N}")
            << QByteArray("Hilltop WX {UIV32N}") << QByteArray() << -1 << 0 << 0 << 0 << -1.0
            << -1.0;
        QTest::newRow("luminosity after the weather fields")
            << QByteArray("A>B:=4000.00N/01000.00E_150/002t039h50b10125L049Hilltop")
            << QByteArray("Hilltop") << QByteArray() << -1 << 0 << 0 << 0 << -1.0 << -1.0;
        QTest::newRow("positionless weather software code")
            << QByteArray("A>B:_11221839c046s000g000t054h32b10185tU2k") << QByteArray()
            << QByteArray() << -1 << 0 << 0 << 0 << -1.0 << -1.0;
    }

    void commentsKeepOnlyText() {
        QFETCH(QByteArray, line);
        QFETCH(QByteArray, comment);
        QFETCH(QByteArray, phg);
        QFETCH(int, powerW);
        QFETCH(int, heightFt);
        QFETCH(int, gainDb);
        QFETCH(int, directivityDeg);
        QFETCH(double, rangeMiles);
        QFETCH(double, altitudeFt);
        const AprsPacket p = DecodeTnc2(line);
        // Positionless weather reports are in the table too, so a missing position is accepted for
        // the weather type alone.
        QVERIFY2(p.hasPosition || p.type == AprsType::Weather, p.error.constData());
        QCOMPARE(p.comment, comment);
        QCOMPARE(p.phg, phg);
        // The column powerW also says whether radio data is expected at all: -1 requires that
        // there is none. The block below then compares values only if they exist, and rangeMiles
        // and altitudeFt work the same way.
        QCOMPARE(p.radio.has_value(), powerW >= 0);
        if (p.radio) {
            QCOMPARE(p.radio->powerW, powerW);
            QCOMPARE(p.radio->heightFt, heightFt);
            QCOMPARE(p.radio->gainDb, gainDb);
            QCOMPARE(p.radio->directivityDeg, directivityDeg);
        }
        QCOMPARE(p.hasRange, rangeMiles >= 0);
        if (p.hasRange) {
            QCOMPARE(p.rangeMiles, rangeMiles);
        }
        QCOMPARE(p.hasAltitude, altitudeFt >= 0);
        if (p.hasAltitude) {
            // The table is in feet, as the packets are, while the packet record holds metres: 4530
            // ft becomes 1380.744 m.
            QVERIFY2(qAbs(p.altitudeM - altitudeFt * 0.3048) < 1e-9,
                     qPrintable(QString::number(p.altitudeM)));
        }
    }

    // Blanked digits give the centre of the box they leave open, in both coordinates.
    void ambiguousPositions_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<int>("ambiguity");
        QTest::addColumn<double>("lat");
        QTest::addColumn<double>("lon");
        QTest::newRow("none") << QByteArray("A>B:!4903.57N/07201.78W-") << 0 << 49 + 3.57 / 60
                              << -(72 + 1.78 / 60);
        // "03.5 " can stand for 3.50 up to 3.60 minutes, so the centre is 3.55. West longitudes
        // take the half step before the sign is set and so move away from zero.
        QTest::newRow("hundredths' last digit")
            << QByteArray("A>B:!4903.5 N/07201.7 W-") << 1 << 49 + 3.55 / 60 << -(72 + 1.75 / 60);
        QTest::newRow("hundredths")
            << QByteArray("A>B:!4903.  N/07201.  W-") << 2 << 49 + 3.5 / 60 << -(72 + 1.5 / 60);
        // With the minutes blanked down to their tens, "0 .  " covers 0 to 10 minutes, and the
        // centre is 5.
        QTest::newRow("tenths of ten minutes")
            << QByteArray("A>B:!490 .  N/0720 .  W-") << 3 << 49 + 5 / 60.0 << -(72 + 5 / 60.0);
        QTest::newRow("whole degrees")
            << QByteArray("A>B:!49  .  N/072  .  W-") << 4 << 49.5 << -72.5;
        // The longitude is given in full but is still used only as finely as the latitude: 01.78
        // is treated like "01.  " and becomes 1.5. Reading the digits as they are would give a
        // precision the sender chose not to give.
        QTest::newRow("the latitude's blanks rule the longitude")
            << QByteArray("A>B:!4903.  N/07201.78W-") << 2 << 49 + 3.5 / 60 << -(72 + 1.5 / 60);
    }

    void ambiguousPositions() {
        QFETCH(QByteArray, line);
        QFETCH(int, ambiguity);
        QFETCH(double, lat);
        QFETCH(double, lon);
        const AprsPacket p = DecodeTnc2(line);
        QVERIFY2(p.hasPosition, p.error.constData());
        QCOMPARE(p.ambiguity, ambiguity);
        QVERIFY2(qAbs(p.latitude - lat) < 1e-9, qPrintable(QString::number(p.latitude, 'f', 7)));
        QVERIFY2(qAbs(p.longitude - lon) < 1e-9, qPrintable(QString::number(p.longitude, 'f', 7)));
    }

    // A timestamp whose type letter means nothing known is dropped; the position stays.
    void timestampOfUnknownKind_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("valid");
        QTest::newRow("'=' as the type")
            << QByteArray("A>B:@051342=4948.24N/00817.83E-Home") << true;
        QTest::newRow("'I' as the type")
            << QByteArray("A>B:/051344I4716.85N/00817.83E-Home") << true;
        // With a digit missing the 'z' stands one place early, and the position no longer starts
        // where the fixed width of seven characters puts it. This is a damaged packet and not an
        // unknown type letter, so it is refused.
        QTest::newRow("five digits") << QByteArray("A>B:@05134z4948.24N/00817.83E-Home") << false;
    }

    void timestampOfUnknownKind() {
        QFETCH(QByteArray, line);
        QFETCH(bool, valid);
        const AprsPacket p = DecodeTnc2(line);
        QCOMPARE(p.hasPosition, valid);
        if (valid) {
            QCOMPARE(AprsTypeName(p.type), "position");
            // Nothing of the dropped timestamp may remain, neither its digits nor its letter, so
            // that no later step derives a time from it.
            QVERIFY(p.timestamp.isEmpty());
            QCOMPARE(p.timestampKind, '\0');
            QCOMPARE(p.comment, QByteArray("Home"));
            // The two valid rows have different latitudes but the same longitude, 8 degrees and
            // 17.83 minutes, so this one value serves for both.
            QVERIFY(qAbs(p.longitude - (8 + 17.83 / 60)) < 1e-9);
        }
    }

    // There are two ways to have no time: a packet without a timestamp, and one whose digits name
    // no real moment, here day 00 at 99:99. Both must give an empty result whatever the reference,
    // so the current time can be used.
    void noTimestamp() {
        QVERIFY(!AprsTimestampUtc(DecodeTnc2("A>B:!4903.50N/07201.75W-"),
                                  QDateTime::currentDateTimeUtc()));
        QVERIFY(!AprsTimestampUtc(DecodeTnc2("A>B:@009999z4903.50N/07201.75W-"),
                                  QDateTime::currentDateTimeUtc()));
    }
};

// The GUILESS main sets up a QCoreApplication, so the tests need no display. The moc file is
// included after it because a class with Q_OBJECT defined in a .cpp file needs its generated code
// in the same file, behind the class.
QTEST_GUILESS_MAIN(TestAprsCases)
#include "test_aprs_cases.moc"
