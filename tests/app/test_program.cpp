// The real program's start against hosts that are missing, incompatible or damaged.
#include <QDeadlineTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <fcntl.h>
#include <sys/mman.h>

#include <functional>

#include "host/region.h"
#include "tests/support/region_fixture.h"

class TestProgram : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

    // Starts the client in dir_ with the region name given.
    void start(QProcess &p, const QByteArray &region) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VZ_REGION_NAME", QString::fromUtf8(region));
        env.insert("VZ_ERRORBOX_LOG", dir_.path() + "/errors.log");
        env.insert("XDG_CONFIG_HOME", dir_.path() + "/config");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("VZ_KVN32_SOCKET", dir_.path() + "/none.sock");
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(dir_.path());
        p.start(qEnvironmentVariable("VZ_CLIENT"), QStringList());
    }

    // Runs the client in dir_ with the region name given; returns its exit code. With kill it
    // is stopped instead, once it has written a whole line and `settled` (when given) holds.
    int run(const QByteArray &region, QByteArray *out, int timeoutMs, bool kill = false,
            const std::function<bool()> &settled = {}) {
        QProcess p;
        start(p, region);
        if (!p.waitForStarted()) return -100;
        if (kill) {
            QDeadlineTimer deadline(timeoutMs);
            out->clear();
            while (p.state() == QProcess::Running && !deadline.hasExpired()) {
                *out += p.readAllStandardOutput();
                if (out->contains('\n') && (!settled || settled())) break;
                p.waitForReadyRead(100);
            }
            *out += p.readAllStandardOutput();
            p.kill();
            p.waitForFinished();
            return 0;
        }
        if (!p.waitForFinished(timeoutMs)) {
            p.kill();
            return -101;
        }
        *out = p.readAllStandardOutput();
        return p.exitCode();
    }

    QByteArray errors() {
        QFile f(dir_.path() + "/errors.log");
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }

private slots:
    void init() { QFile::remove(dir_.path() + "/errors.log"); }

    void noHost() {
        const QByteArray name = "/vz-test-nohost-" + QByteArray::number(QCoreApplication::applicationPid());
        QByteArray out;
        QElapsedTimer t;
        t.start();
        QCOMPARE(run(name, &out, 30000), 1);
        // Five attempts about two seconds apart.
        QVERIFY2(t.elapsed() >= 9000, qPrintable(QString::number(t.elapsed())));
        QCOMPARE(errors(),
                 QByteArray("Could not get size of Mapping object\n\nis APRS configured in KVN32.cfg?\n--\n"));
        const int fd = shm_open(name.constData(), O_RDONLY, 0);
        QCOMPARE(fd, -1);
        QVERIFY(!QFile::exists(dir_.path() + "/VoZEDIDAZ.ini"));
    }

    void versionMismatch() {
        RegionFixture region;
        region.writer().header()->version = 2;
        QByteArray out;
        QCOMPARE(run(region.name(), &out, 10000), 1);
        QCOMPARE(errors(), QByteArray("Version Mismatch with kvn32.dll\n--\n"));
        QVERIFY(!QFile::exists(dir_.path() + "/VoZEDIDAZ.ini"));
    }

    void sizeBeyondTheObjectIsRefused() {
        RegionFixture region;
        region.writer().header()->regionSize = 64 * 1024 * 1024;
        QByteArray out;
        QCOMPARE(run(region.name(), &out, 20000), 1);
        QVERIFY(errors().startsWith("Could not get size of Mapping object"));
    }

    void startupLine() {
        RegionFixture region(321, 8, "VZ0DEM");
        QByteArray out;
        run(region.name(), &out, 60000, true,
            [&] { return region.writer().header()->messagesChanged == 1; });
        QCOMPARE(out, QByteArray("KVN32 Configured with MaxStations 321 APRSCall VZ0DEM   \n"));
        QCOMPARE(region.writer().header()->messagesChanged, uint8_t(1));
        QVERIFY(errors().isEmpty());
    }

    // A second client on the same region would overwrite the first one's label slots: it is
    // refused before it touches the region, and the first runs on as it was.
    void secondClientIsRefused() {
        RegionFixture region(16, 8);
        for (const char *call : {"VZ1AA", "VZ1BB", "VZ1CC"}) {
            StationRecord *s = region.writer().AddStation(call);
            QVERIFY(s);
            region.writer().MoveStation(s, 51.5, -0.1, 1700000000);
        }
        QProcess first;
        start(first, region.name());
        QVERIFY(first.waitForStarted());
        // Its first draw fills the label slots.
        auto labels = [&] {
            QList<uint32_t> values;
            WalkStations(region.writer().view(), [&](StationRecord *s) {
                values << s->labelImage;
                return true;
            });
            return values;
        };
        QTRY_VERIFY_WITH_TIMEOUT(!labels().contains(0u), 60000);
        const QList<uint32_t> drawn = labels();
        region.writer().header()->messagesChanged = 0;

        QByteArray out;
        QCOMPARE(run(region.name(), &out, 60000), 1);
        QCOMPARE(errors(),
                 QByteArray("Another VoZEDIDAZ is already attached to this host's region.\n--\n"));
        QCOMPARE(out, QByteArray());  // it never got as far as the start-up line
        QCOMPARE(labels(), drawn);
        QCOMPARE(region.writer().header()->messagesChanged, uint8_t(0));
        QCOMPARE(first.state(), QProcess::Running);

        // Another region is another lock.
        RegionFixture other(16, 8, "VZ0OTH");
        run(other.name(), &out, 60000, true);
        QVERIFY(out.startsWith("KVN32 Configured"));

        first.kill();
        first.waitForFinished();
        // Once the first is gone, a client can take its place.
        run(region.name(), &out, 60000, true);
        QVERIFY(out.startsWith("KVN32 Configured"));
    }
};

QTEST_GUILESS_MAIN(TestProgram)
#include "test_program.moc"
