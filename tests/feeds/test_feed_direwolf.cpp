// End to end over a real software TNC: a few lines of the on-air log made into 1200 Bd audio
// by gen_packets, decoded by direwolf, read by kvn32-host over KISS into its region; a message
// typed in the client goes to direwolf as a KISS frame, which direwolf transmits into an audio
// file that atest decodes back. direwolf listens on every address, so the whole test runs in a
// network namespace of its own where only loopback exists. It skips (exit 77) where the
// namespace, the programs or the log are missing.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QRegularExpression>
#include <QtTest>
#include <cstdlib>
#include <set>
#include <vector>

#include "host/kvn32_api.h"
#include "host_process.h"
#include "kvn32/aprs/aprs_decoder.h"
#include "kvn32/station_db.h"
#include "kvn32/station_symbols.h"
#include "shared_data.h"

namespace {

bool g_skipped = false;
constexpr char kNamespaceMark[] = "VZ_FEED_NETNS";
constexpr int kStations = 8;

#define SKIP_ALL(why)     \
    do {                  \
        g_skipped = true; \
        QSKIP(why);       \
    } while (0)

bool Printable(const QByteArray &line) {
    for (char c : line)
        if (c < ' ' || c > '~')
            return false;
    return true;
}

// Runs a program to its end; false when it cannot start, fails, or takes over a minute.
bool Run(const QString &program, const QStringList &args, QByteArray *output = nullptr,
         const QByteArray &input = QByteArray()) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForStarted(10000))
        return false;
    if (!input.isNull())
        p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return false;
    }
    if (output)
        *output = p.readAll();
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

}  // namespace

class TestFeedDirewolf : public QObject {
    Q_OBJECT

    QTemporaryDir dir_{QDir::tempPath() + "/vz-feed-direwolf-XXXXXX"};
    QProcess direwolf_;
    QByteArray direwolfOutput_;
    int fifo_ = -1;
    QList<QByteArray> lines_;  // the packets on the air, as TNC2 lines

    QString Path(const QString &name) const { return dir_.filePath(name); }
    QByteArray DirewolfOutput() {
        direwolfOutput_ += direwolf_.readAll();
        return direwolfOutput_;
    }

    void StopDirewolf() {
        if (direwolf_.state() == QProcess::NotRunning)
            return;
        direwolf_.terminate();
        if (!direwolf_.waitForFinished(10000)) {
            direwolf_.kill();
            direwolf_.waitForFinished();
        }
    }

private slots:
    void initTestCase() {
        if (!qEnvironmentVariableIsSet(kNamespaceMark))
            SKIP_ALL("no private network namespace (unshare -n) here");
        for (const char *program : {"direwolf", "gen_packets", "atest", "sox", "ip"})
            if (QStandardPaths::findExecutable(program).isEmpty() &&
                !QFileInfo::exists(QString("/usr/sbin/") + program))
                SKIP_ALL("direwolf, gen_packets, atest, sox or ip is not installed");
        const QString log = SharedDataFile(kOnAirLog);
        if (log.isEmpty())
            SKIP_ALL("the shared on-air log is not here");
        QVERIFY(dir_.isValid());
        // The namespace starts with loopback down.
        QVERIFY(Run("ip", {"link", "set", "lo", "up"}));

        // A few stations of the log that gen_packets can take as text: one packet each.
        QFile f(log);
        QVERIFY(f.open(QIODevice::ReadOnly));
        std::set<QByteArray> names;
        for (const QByteArray &line : f.readAll().split('\n')) {
            const QByteArray l = line.trimmed();
            const AprsPacket p = DecodeTnc2(l);
            const AprsPacket &inner = InnermostPacket(p);
            if (!Printable(l) || !inner.hasPosition || inner.latitude == 0 ||
                !names.insert(inner.source).second)
                continue;
            lines_ << l;
            if (lines_.size() == kStations)
                break;
        }
        QCOMPARE(lines_.size(), kStations);

        QStringList parts;
        for (int i = 0; i < lines_.size(); ++i) {
            const QString wav = Path(QString("p%1.wav").arg(i));
            // One packet on standard input, without a line end (it would be sent too).
            QVERIFY2(Run("gen_packets", {"-r", "48000", "-o", wav, "-"}, nullptr, lines_[i]),
                     lines_[i].constData());
            parts << wav;
        }
        QVERIFY(Run("sox", parts + QStringList{Path("air.wav")}));

        QFile conf(Path("dw.conf"));
        QVERIFY(conf.open(QIODevice::WriteOnly));
        // Transmitted audio goes to tx.raw in direwolf's working directory, through ALSA's
        // file plugin.
        conf.write(
            "ADEVICE stdin file:tx.raw,raw\n"
            "ARATE 48000\nACHANNELS 1\nCHANNEL 0\nMYCALL VZ0DW\nMODEM 1200\n"
            "AGWPORT 8000\nKISSPORT 8001\n");
        conf.close();

        // direwolf ends when its input does: the test holds the FIFO open for writing.
        QVERIFY(mkfifo(QFile::encodeName(Path("audio.fifo")).constData(), 0600) == 0);
        fifo_ = open(QFile::encodeName(Path("audio.fifo")).constData(), O_RDWR | O_CLOEXEC);
        QVERIFY(fifo_ >= 0);
        direwolf_.setProcessChannelMode(QProcess::MergedChannels);
        direwolf_.setWorkingDirectory(dir_.path());
        direwolf_.setStandardInputFile(Path("audio.fifo"));
        direwolf_.start("direwolf", {"-c", Path("dw.conf"), "-t", "0", "-r", "48000", "-"});
        QVERIFY(direwolf_.waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(DirewolfOutput().contains("Ready to accept KISS TCP client"),
                                 20000);
    }

    void heardOverKissAndSentBack() {
        HostProcess host;
        QString why;
        QVERIFY2(host.Start({"--call", "VZ0TST-9", "--lat", "34.052200", "--lon", "-118.243700",
                             "--kiss", "127.0.0.1:8001"},
                            &why),
                 qPrintable(why));
        QTRY_VERIFY_WITH_TIMEOUT(host.output().contains("KISS connected"), 20000);

        // The audio goes in, with silence behind it so that direwolf sees the channel clear.
        QProcess sox;
        sox.setStandardOutputFile(Path("audio.fifo"));
        sox.start("sox", {Path("air.wav"), "-t", "raw", "-e", "signed-integer", "-b", "16", "-c",
                          "1", "-r", "48000", "-", "pad", "0", "2"});
        QVERIFY(sox.waitForFinished(60000));
        QCOMPARE(sox.exitCode(), 0);

        for (const QByteArray &line : lines_) {
            const AprsPacket decoded = DecodeTnc2(line);
            const AprsPacket &p = InnermostPacket(decoded);
            QTRY_VERIFY2_WITH_TIMEOUT(host.Find(p.source), line.constData(), 30000);
            const StationRecord *s = host.Find(p.source);
            QCOMPARE(s->latitude, p.latitude);
            QCOMPARE(s->longitude, p.longitude);
            QCOMPARE(s->port, kKissFirstPort);
            const StationSymbol want =
                p.symbolCode ? StationSymbolOf(p.symbolTable, p.symbolCode) : StationSymbolOf(0, 0);
            QCOMPARE(s->symbolRow, want.row);
            QCOMPARE(s->symbolColumn, want.column);
            QCOMPARE(s->overlayChar, want.overlay);
        }

        // A message typed in the client: on the air it decodes back to the same packet.
        host.Use();
        QCOMPARE(APISendAPRSMessage("hello over the air", "VZ1AB-9"), 0);
        const QString sent = "VZ0TST-9>APVZ01,WIDE1-1,WIDE2-1::VZ1AB-9  :hello over the air{1";
        QTRY_VERIFY_WITH_TIMEOUT(DirewolfOutput().contains(sent.toLatin1()), 30000);
        // The audio file is complete when direwolf has closed it.
        StopDirewolf();
        QByteArray decoded;
        QVERIFY(Run("sox", {"-t", "raw", "-e", "signed-integer", "-b", "16", "-c", "1", "-r",
                            "48000", Path("tx.raw"), Path("tx.wav")}));
        QVERIFY(Run("atest", {Path("tx.wav")}, &decoded));
        const QRegularExpression packet(R"(\[0\] (\S+>\S+?:.*))");
        QString onAir;
        for (const QString &l : QString::fromLatin1(decoded).split('\n')) {
            const QRegularExpressionMatch m = packet.match(l);
            if (m.hasMatch() && m.captured(1).startsWith("VZ0TST-9>"))
                onAir = m.captured(1).trimmed();
        }
        const AprsPacket back = DecodeTnc2(onAir.toLatin1());
        QCOMPARE(back.type, AprsType::Message);
        QCOMPARE(back.addressee, QByteArray("VZ1AB-9"));
        QCOMPARE(back.messageText, QByteArray("hello over the air"));
        QCOMPARE(back.messageNumber, QByteArray("1"));
        QVERIFY(host.Stop());
    }

    void cleanupTestCase() {
        StopDirewolf();
        if (fifo_ >= 0)
            close(fifo_);
    }
};

int main(int argc, char **argv) {
    // Into a network namespace of our own when one can be had; the test then runs there.
    if (!qEnvironmentVariableIsSet(kNamespaceMark) &&
        system("unshare -n true >/dev/null 2>&1") == 0) {
        setenv(kNamespaceMark, "1", 1);
        std::vector<char *> args = {const_cast<char *>("unshare"), const_cast<char *>("-n"),
                                    const_cast<char *>("--")};
        for (int i = 0; i < argc; ++i)
            args.push_back(argv[i]);
        args.push_back(nullptr);
        execvp("unshare", args.data());
        unsetenv(kNamespaceMark);
    }
    QCoreApplication app(argc, argv);
    TestFeedDirewolf test;
    const int status = QTest::qExec(&test, argc, argv);
    return g_skipped && status == 0 ? 77 : status;
}

#include "test_feed_direwolf.moc"
