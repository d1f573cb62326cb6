// The pure parts of the host's sources: replay timing and log reading, the bounded line
// splitter of the APRS-IS link, reconnection back-off, and the source options.
#include <QtTest>

#include "kvn32/feeds/backoff.h"
#include "kvn32/feeds/line_splitter.h"
#include "kvn32/feeds/replay_feed.h"
#include "kvn32/host_options.h"

namespace {

// The text carries the index, so a comparison shows order and gaps as well as the count.
std::vector<QByteArray> Lines(int n) {
    std::vector<QByteArray> lines;
    for (int i = 0; i < n; ++i)
        lines.push_back("L" + QByteArray::number(i));
    return lines;
}

QByteArrayList Texts(const std::vector<ReplayLine> &lines) {
    QByteArrayList out;
    for (const ReplayLine &l : lines)
        out << l.text;
    return out;
}

}  // namespace

// Qt Test runs a slot once for each row of the _data slot of the same name. Every row builds its
// own feed, splitter or options, so rows do not depend on each other.
class TestFeedParts : public QObject {
    Q_OBJECT

private slots:
    // With spacing 2000 and no opening, line k of the first pass is due at k * 2000 ms, so L4
    // comes at 8000. The second pass starts one gap after the last line, at 8000 + 10000 = 18000.
    void replayTiming_data() {
        QTest::addColumn<int>("opening");
        QTest::addColumn<int>("nowMs");
        QTest::addColumn<QByteArrayList>("due");
        // Five lines, 2 s apart, 10 s gap before the log starts again.
        QTest::newRow("no opening: the first line at once") << 0 << 0 << QByteArrayList{"L0"};
        QTest::newRow("no opening: just before the second") << 0 << 1999 << QByteArrayList{"L0"};
        QTest::newRow("no opening: the second on time") << 0 << 2000 << QByteArrayList{"L0", "L1"};
        // The opening lines are all due at 0, and the spacing counts from there: L3 follows at
        // 2000 and L4 at 4000.
        QTest::newRow("opening of three at once") << 3 << 0 << QByteArrayList{"L0", "L1", "L2"};
        QTest::newRow("after the opening, spaced")
            << 3 << 2000 << QByteArrayList{"L0", "L1", "L2", "L3"};
        // An opening of nine on a log of five ends with the log; it does not run on into the
        // second pass.
        QTest::newRow("opening longer than the log")
            << 9 << 0 << QByteArrayList{"L0", "L1", "L2", "L3", "L4"};
        QTest::newRow("end of the first pass")
            << 0 << 8000 << QByteArrayList{"L0", "L1", "L2", "L3", "L4"};
        QTest::newRow("the gap before the second pass")
            << 0 << 17999 << QByteArrayList{"L0", "L1", "L2", "L3", "L4"};
        QTest::newRow("second pass after the gap")
            << 0 << 18000 << QByteArrayList{"L0", "L1", "L2", "L3", "L4", "L0"};
        // The first pass ends at 4000, so the second starts at 14000 with L0 alone and L1 follows
        // at 16000. Were the opening applied again, L2 would be due as well.
        QTest::newRow("second pass is spaced even after an opening")
            << 3 << 4000 + 10000 + 2000 << QByteArrayList{"L0", "L1", "L2", "L3", "L4", "L0", "L1"};
    }
    void replayTiming() {
        QFETCH(int, opening);
        QFETCH(int, nowMs);
        QFETCH(QByteArrayList, due);
        ReplayTiming t;
        t.spacingMs = 2000;
        t.opening = opening;
        t.loopGapMs = 10000;
        ReplayFeed feed(Lines(5), t);
        // One call far into the replay returns everything due up to then, in order, not just the
        // latest line.
        QCOMPARE(Texts(feed.Due(nowMs)), due);
        // Asking again at the same time gives nothing, since a line is handed out once.
        QVERIFY(feed.Due(nowMs).empty());
    }

    void replayMarksThePass() {
        ReplayTiming t;
        t.spacingMs = 1000;
        t.opening = 0;
        t.loopGapMs = 1000;
        ReplayFeed feed(Lines(3), t);
        // Spacing and gap are both 1000, so the three passes run on evenly: lines at 0 to 2000,
        // 3000 to 5000, then 6000 and 7000. That makes 3 + 3 + 2 = 8 lines, and the third pass is
        // cut after its second.
        const std::vector<ReplayLine> lines = feed.Due(7000);
        QCOMPARE(int(lines.size()), 8);
        const int passes[] = {1, 1, 1, 2, 2, 2, 3, 3};
        for (int i = 0; i < 8; ++i)
            QCOMPARE(lines[size_t(i)].pass, passes[i]);
    }

    void replayLimitKeepsTheRestForLater() {
        ReplayTiming t;
        t.opening = 100;
        // The whole log is due at 0, and a limit of 40 splits it into 40, 40 and 20. The last call
        // stops at 20 although its limit allows more, because the second pass is not due yet.
        ReplayFeed feed(Lines(100), t);
        QCOMPARE(int(feed.Due(0, 40).size()), 40);
        QCOMPARE(int(feed.Due(0, 40).size()), 40);
        const std::vector<ReplayLine> rest = feed.Due(0, 40);
        QCOMPARE(int(rest.size()), 20);
        QCOMPARE(rest.back().text, QByteArray("L99"));
    }

    void emptyReplayGivesNothing() {
        ReplayFeed feed({}, ReplayTiming());
        QVERIFY(feed.Due(1000000).empty());
    }

    void readReplayLog_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArrayList>("lines");
        QTest::newRow("LF and CR LF")
            << QByteArray("A>B:1\nC>D:2\r\nE>F:3") << QByteArrayList{"A>B:1", "C>D:2", "E>F:3"};
        QTest::newRow("blank and comment lines")
            << QByteArray("\n# a comment\nA>B:1\n\r\n\n") << QByteArrayList{"A>B:1"};
        // Only the line end is taken off. Control bytes and bytes above 127 stay, as a log can
        // hold them and the decoder has to see them.
        QTest::newRow("bytes kept as they are")
            << QByteArray("A>B:\xb0\x1c\x7f\nC>D:x")
            << QByteArrayList{QByteArray("A>B:\xb0\x1c\x7f"), "C>D:x"};
        // The long line vanishes whole, without a shortened rest, and the line after it is still
        // read.
        QTest::newRow("an overlong line is dropped")
            << QByteArray("A>B:1\n" + QByteArray(2000, 'x') + "\nC>D:2")
            << QByteArrayList{"A>B:1", "C>D:2"};
    }
    void readReplayLog() {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArrayList, lines);
        QByteArrayList got;
        for (const QByteArray &l : ReadReplayLog(bytes))
            got << l;
        QCOMPARE(got, lines);
    }

    void readReplayLogKeepsAtMostMaxLines() {
        // Fifty valid lines against a cap of 20. The lines are all alike, so this checks how many
        // are kept, not which.
        const QByteArray bytes = QByteArray("A>B:x\n").repeated(50);
        QCOMPARE(int(ReadReplayLog(bytes, 1024, 20).size()), 20);
    }

    void lineSplitter_data() {
        QTest::addColumn<QByteArrayList>("chunks");
        QTest::addColumn<QByteArrayList>("lines");
        QTest::addColumn<int>("dropped");
        QTest::newRow("CR LF lines in one chunk")
            << QByteArrayList{"# banner\r\nA>B:1\r\n"} << QByteArrayList{"# banner", "A>B:1"} << 0;
        // The chunk border falls between CR and LF, so the CR must be held back until the next
        // chunk shows that it belongs to the line end.
        QTest::newRow("a line across chunks")
            << QByteArrayList{"A>B", ":1\r", "\nC>D:2\n"} << QByteArrayList{"A>B:1", "C>D:2"} << 0;
        // Unlike a log file, where a last line without LF counts, a stream may still bring the
        // rest of it.
        QTest::newRow("a partial line waits")
            << QByteArrayList{"A>B:1\nC>D"} << QByteArrayList{"A>B:1"} << 0;
        QTest::newRow("empty lines skipped")
            << QByteArrayList{"\r\n\n\nA>B:1\n"} << QByteArrayList{"A>B:1"} << 0;
        // The bound counts the text without its line end: 16 bytes and a CR make 17 before the LF,
        // and the line still passes.
        QTest::newRow("line of exactly the bound") << QByteArrayList{QByteArray(16, 'a') + "\r\n"}
                                                   << QByteArrayList{QByteArray(16, 'a')} << 0;
        QTest::newRow("one byte over the bound")
            << QByteArrayList{QByteArray(17, 'a') + "\nA>B:1\n"} << QByteArrayList{"A>B:1"} << 1;
        // The line passes 16 bytes in the second chunk. What follows up to the LF belongs to the
        // same line, so the c's and the d must not surface as a line, and the drop counts once,
        // not once per chunk.
        QTest::newRow("an overlong line over chunks is dropped to its end")
            << QByteArrayList{QByteArray(10, 'a'), QByteArray(10, 'b'), QByteArray(10, 'c'),
                              "d\nA>B:1\n"}
            << QByteArrayList{"A>B:1"} << 1;
    }
    void lineSplitter() {
        QFETCH(QByteArrayList, chunks);
        QFETCH(QByteArrayList, lines);
        QFETCH(int, dropped);
        LineSplitter s(16);
        QByteArrayList got;
        for (const QByteArray &c : chunks)
            got += s.Feed(c);
        QCOMPARE(got, lines);
        QCOMPARE(s.dropped(), dropped);
    }

    void lineSplitterBoundsAFlood() {
        // A peer that never ends its line: the buffer stays within the bound.
        LineSplitter s(512);
        const QByteArray chunk(64 * 1024, 'x');
        for (int i = 0; i < 160; ++i) {  // 10 MiB
            QVERIFY(s.Feed(chunk).isEmpty());
            // One byte above the bound of 512 is allowed, since a line of full length may still
            // have its CR in the buffer.
            QVERIFY(s.buffered() <= 513);
        }
        // The first LF ends the flood, and only then do lines count again.
        QCOMPARE(s.Feed("\nA>B:after\n"), QByteArrayList{"A>B:after"});
    }

    void backoffDoublesUpToTheCap() {
        Backoff b(1000, 60000);
        QList<int> delays;
        for (int i = 0; i < 9; ++i)
            delays << b.Next();
        // Doubling 32000 would give 64000, so the seventh delay is held at 60000 and stays there.
        QCOMPARE(delays, (QList<int>{1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000, 60000}));
        b.Reset();
        QCOMPARE(b.Next(), 1000);
    }

    void hostPort_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::newRow("name") << "localhost:14580" << true << "localhost" << 14580;
        QTest::newRow("IPv4") << "127.0.0.1:8001" << true << "127.0.0.1" << 8001;
        // The brackets separate the colons of the address from the one before the port, and they
        // are not part of the host returned.
        QTest::newRow("IPv6 in brackets") << "[::1]:8001" << true << "::1" << 8001;
        QTest::newRow("no port") << "localhost" << false << "" << 0;
        QTest::newRow("no host") << ":8001" << false << "" << 0;
        QTest::newRow("port 0") << "localhost:0" << false << "" << 0;
        // 65536 is one more than a quint16 holds; stored unchecked it would wrap to 0.
        QTest::newRow("port too big") << "localhost:65536" << false << "" << 0;
        QTest::newRow("port not a number") << "localhost:80a" << false << "" << 0;
    }
    void hostPort() {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(QString, host);
        QFETCH(int, port);
        QString h;
        quint16 p = 0;
        QCOMPARE(ParseHostPort(text, &h, &p), ok);
        // For rejected text the host and port columns are only fillers and are not compared.
        if (ok) {
            QCOMPARE(h, host);
            QCOMPARE(int(p), port);
        }
    }

    // The demo scenario is the default only while no source is given; a replay, KISS or APRS-IS
    // turns the default to none, and an explicit --scenario wins over both. A passcode of -1
    // stands for none given.
    void sourceOptions_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("env");  // VZ_APRSIS_PASSCODE, empty for unset
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<int>("passcode");
        QTest::newRow("no source: the demo scenario")
            << QStringList{} << "" << true << "demo" << -1;
        QTest::newRow("a replay alone: no scenario")
            << QStringList{"--replay", "log.tnc2"} << "" << true << "none" << -1;
        QTest::newRow("a replay with a scenario asked for")
            << QStringList{"--replay", "log.tnc2", "--scenario", "demo"} << "" << true << "demo"
            << -1;
        QTest::newRow("KISS alone")
            << QStringList{"--kiss", "127.0.0.1:8001"} << "" << true << "none" << -1;
        QTest::newRow("APRS-IS receive only by default")
            << QStringList{"--aprsis", "127.0.0.1:14580"} << "" << true << "none" << -1;
        QTest::newRow("passcode option")
            << QStringList{"--aprsis", "127.0.0.1:14580", "--passcode", "12345"} << "" << true
            << "none" << 12345;
        QTest::newRow("passcode from the environment")
            << QStringList{"--aprsis", "127.0.0.1:14580"} << "23456" << true << "none" << 23456;
        // A passcode alone is not a source, so the scenario stays demo.
        QTest::newRow("option over environment")
            << QStringList{"--passcode", "7"} << "23456" << true << "demo" << 7;
        QTest::newRow("passcode out of range")
            << QStringList{"--passcode", "32768"} << "" << false << "" << 0;
        // A malformed variable fails the parse even though no option here uses APRS-IS.
        QTest::newRow("environment passcode not a number")
            << QStringList{} << "abc" << false << "" << 0;
        QTest::newRow("bad KISS address")
            << QStringList{"--kiss", "8001"} << "" << false << "" << 0;
        QTest::newRow("bad APRS-IS address")
            << QStringList{"--aprsis", "host:"} << "" << false << "" << 0;
        QTest::newRow("path with a bad hop")
            << QStringList{"--path", "WIDE1-1,TOOLONGCALL"} << "" << false << "" << 0;
        // AX.25 has room for eight digipeaters, so nine is one too many.
        QTest::newRow("path with nine hops")
            << QStringList{"--path", "A,B,C,D,E,F,G,H,I"} << "" << false << "" << 0;
        // An empty path is accepted and not taken for one hop with a bad name.
        QTest::newRow("empty path") << QStringList{"--path", ""} << "" << true << "demo" << -1;
        QTest::newRow("negative opening")
            << QStringList{"--replay-opening", "-1"} << "" << false << "" << 0;
    }
    void sourceOptions() {
        QFETCH(QStringList, args);
        QFETCH(QString, env);
        QFETCH(bool, ok);
        QFETCH(QString, scenario);
        QFETCH(int, passcode);
        // Unset, not merely empty, so that a variable from the tester's environment cannot decide
        // the row.
        if (env.isEmpty())
            qunsetenv("VZ_APRSIS_PASSCODE");
        else
            qputenv("VZ_APRSIS_PASSCODE", env.toLatin1());
        HostOptions o;
        QString error;
        bool help = false;
        const bool parsed = ParseHostOptions(args, &o, &error, &help);
        // Cleared before the first comparison, because a failing QCOMPARE returns at once and
        // would leave the variable set for later tests.
        qunsetenv("VZ_APRSIS_PASSCODE");
        QCOMPARE(parsed, ok);
        if (!ok) {
            // A rejected passcode is never echoed back.
            if (!env.isEmpty())
                QVERIFY2(!error.contains(env), qPrintable(error));
            return;
        }
        QCOMPARE(o.scenario, scenario);
        QCOMPARE(o.passcode, passcode);
    }

    void sourceOptionValues() {
        HostOptions o;
        QString error;
        bool help = false;
        // All options in one call, so a value stored in the wrong field shows up; the two
        // addresses differ in both host and port for that reason.
        QVERIFY(ParseHostOptions(
            {"--kiss", "[::1]:8001", "--aprsis", "localhost:14580", "--aprsis-filter",
             "r/34/-118/100", "--path", "WIDE2-1", "--replay", "x.tnc2", "--replay-opening", "5"},
            &o, &error, &help));
        QCOMPARE(o.kissHost, QString("::1"));
        QCOMPARE(int(o.kissPort), 8001);
        QCOMPARE(o.aprsisHost, QString("localhost"));
        QCOMPARE(int(o.aprsisPort), 14580);
        QCOMPARE(o.aprsisFilter, QString("r/34/-118/100"));
        QCOMPARE(o.rfPath, QString("WIDE2-1"));
        QCOMPARE(o.replayFile, QString("x.tnc2"));
        QCOMPARE(o.replayOpening, 5);
        QVERIFY(o.liveSources());
    }
};

QTEST_GUILESS_MAIN(TestFeedParts)
#include "test_feed_parts.moc"
