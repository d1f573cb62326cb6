// Bounded, seeded mutation run: corpus packets with random byte changes go through the TNC2,
// AX.25 and KISS decoders, which must neither fault (the sanitizers watch every read) nor break
// their invariants.
#include <QRandomGenerator>
#include <QtTest>

#include "aprs_test_data.h"
#include "kvn32/aprs/duplicate_filter.h"
#include "kvn32/aprs/kiss.h"

namespace {

// One of each kind, so that the run means something without the shared corpus.
const char *const kSeeds[] = {
    "N0CALL-9>APRS,WIDE1-1,WIDE2-1:!6028.51N/02505.68E#PHG7220/RELAY",
    "N0CALL>APRS:=6030.35N/02443.91E_150/002g004t039r001P002p004h00b10125XRSW",
    "N0CALL>APRS:@011444z/:JF!T/W-_e!bg001t054r000p010P010h65b10073WS 2300",
    "N0CALL>APRS:!//zPHTfVv>!V_ Tero",
    "N0CALL-2>TQ4W2V,WIDE2-1:`c51!f?>/]\"3x}=",
    "N0CALL>GPSLJ:$GPRMC,145526,A,3349.0378,N,08406.2617,W,23.726,27.9,121207,4.9,W*7A",
    "N0CALL>APRS:$GPGGA,145526,3349.0378,N,08406.2617,W,1,07,1.2,304.0,M,-31.2,M,,*76",
    "N0CALL>APRS:;LEADER   *092345z4903.50N/07201.75W>088/036",
    "N0CALL>APRS:)MOBIL!\\5L!!<*e79VsT",
    "N0CALL>APRS::OH7LZB   :Testing, 1 2 3{1}f001",
    "N0CALL>APRS::BLN1     :Club meeting tonight",
    "N0CALL>APRS::OH7LZB   :ackRe}1j",
    "N0CALL>APRS:>IO91SX/G Net control",
    "N0CALL>APRS:[FN31pr45]",
    "N0CALL>APRS:_10090556c220s004g005t077r010p020P030h50b09900",
    "N0CALL>APRS:$ULTW0053002D028D02FA2813000D87BD000103E8015703430010000C",
    "N0CALL>APRS:!!00000066013D000028710166--------0158053201200210",
    "N0CALL>APRS:T#324,000,038,255,.12,50.12,01000001",
    "N0CALL>APRS:}W6AHM>APRS,TCPIP,N6EX-3*:@230135z3350.28N/11818.85W_269/010g010t065",
    "N0CALL>APRS:<IGATE,MSG_CNT=0,LOC_CNT=3",
};

// Bytes that steer the decoder into its branches.
const char kSpecial[] = "!=/@`'$;):>_[<T}{|*#,.- 0123456789NSEWz/hABKLPZ\x1c\x1d\xc0\xdb";

// Works on its own copy, so the caller's packet stays whole. One to four edits follow one another,
// each on the result of the one before.
QByteArray Mutate(QByteArray b, QRandomGenerator &rng) {
    const int edits = 1 + rng.bounded(4);
    for (int k = 0; k < edits; ++k) {
        // The size is read again for every edit, as the last one may have changed it. An emptied
        // packet gets position 0, because bounded() needs a limit above zero.
        const int n = b.size();
        const int at = n > 0 ? rng.bounded(n) : 0;
        switch (rng.bounded(7)) {
            case 0:
                if (n > 0) {
                    b[at] = static_cast<char>(rng.bounded(256));
                }
                break;
            case 1:
                if (n > 0) {
                    // The limit leaves out the terminating zero that sizeof counts, so only the
                    // listed bytes are drawn.
                    b[at] = kSpecial[rng.bounded(static_cast<int>(sizeof kSpecial) - 1)];
                }
                break;
            case 2:
                // Needs no check for an empty packet: inserting at 0 is valid, and this is the one
                // edit that can make an empty packet grow again.
                b.insert(at, static_cast<char>(rng.bounded(256)));
                break;
            case 3:
                if (n > 0) {
                    // Cuts one to eight bytes but stays inside the packet: with n = 10 and at = 7,
                    // at most three.
                    b.remove(at, 1 + rng.bounded(qMin(8, n - at)));
                }
                break;
            case 4:
                // As at is below n, this drops at least the last byte of a packet that has any; at
                // = 0 empties it.
                b.truncate(at);
                break;
            case 5:
                if (n > 0) {
                    // Repeats a piece of the packet elsewhere in it. mid() stops at the end, so
                    // twelve bytes asked for from the last position give one.
                    b.insert(at, b.mid(rng.bounded(n), 1 + rng.bounded(12)));
                }
                break;
            default:
                if (n > 0) {
                    // Flipping one bit changes the byte for certain, whereas a random replacement
                    // may draw the value already there. Bit 5 turns 'A' (0x41) into 'a' (0x61).
                    b[at] = static_cast<char>(b[at] ^ (1 << rng.bounded(8)));
                }
                break;
        }
    }
    return b;
}

}  // namespace

class TestAprsMutation : public QObject {
    Q_OBJECT

private slots:
    void mutatedPacketsDecodeSafely() {
        QList<QByteArray> seeds;
        for (const char *s : kSeeds) {
            seeds.append(QByteArray(s));
        }
        const QString dir = AprsDataDir();
        if (!dir.isEmpty()) {
            // The corpus is added to the built-in seeds. A longer list changes which packets are
            // drawn, so runs with and without the corpus differ even though the generator starts
            // alike.
            seeds.append(CorpusPackets(dir));
        } else {
            qInfo("shared APRS data not found: mutating the built-in seeds only");
        }
        // A fixed start value lets a failing packet turn up again on the next run.
        QRandomGenerator rng(20051123);
        constexpr int kRuns = 200000;
        // The deframer and the filter outlive the rounds, so whatever state broken input leaves in
        // them meets the input that follows.
        KissDeframer deframer;
        AprsDuplicateFilter dupes;
        int decoded = 0;
        for (int i = 0; i < kRuns; ++i) {
            const QByteArray seed = seeds[rng.bounded(seeds.size())];
            const QByteArray line = Mutate(seed, rng);
            const AprsPacket p = DecodeTnc2(line);
            const QString broken = PacketInvariantViolation(p);
            // The invariants must hold for packets decoded as Invalid too. The line is
            // percent-encoded because it may hold unprintable bytes: 0xC0 appears as %C0.
            QVERIFY2(broken.isEmpty(),
                     qPrintable(broken + ": " + QString::fromLatin1(line.toPercentEncoding())));
            decoded += p.type != AprsType::Invalid ? 1 : 0;
            // The answer is not checked; the call is there to run the filter on damaged packets,
            // with i as a steadily rising second argument.
            dupes.isDuplicate(p, i);

            // The frame of the unmutated packet, then mutated bytes of it, as AX.25 and KISS.
            if (const auto frame = EncodeAx25Ui(seed)) {
                const QByteArray bad = Mutate(*frame, rng);
                const AprsPacket q = DecodeAx25(bad);
                QVERIFY(PacketInvariantViolation(q).isEmpty());
                // The bytes are damaged a second time after KISS encoding, so that the framing
                // itself is hit as well. i & 15 goes round the ports 0 to 15: round 17 uses port
                // 1.
                for (const KissFrame &f : deframer.feed(Mutate(KissEncode(bad, i & 15), rng))) {
                    // Only the range is checked, not equality with i & 15, since the mutation may
                    // have changed the port.
                    QVERIFY(f.port >= 0 && f.port <= 15);
                    QVERIFY(PacketInvariantViolation(DecodeAx25(f.data)).isEmpty());
                }
            }
        }
        // The mutations must leave much decodable, or they test only the first byte checks.
        QVERIFY2(decoded > kRuns / 10, qPrintable(QString::number(decoded)));
    }
};

QTEST_GUILESS_MAIN(TestAprsMutation)
#include "test_aprs_mutation.moc"
