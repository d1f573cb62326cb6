// The real kvn32-host against a flood of connections to its request socket: more than its
// descriptors allow, more than it serves at once, and 2 MiB pushed down each of them. One
// failed accept used to end the request server for good (the socket file went with it), and
// every byte sent was held: here the host says what happens, stays bounded in memory, and
// takes the host library's requests again once the flood is gone.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <vector>

#include "host/kvn32_api.h"
#include "kvn32/request_frame.h"

namespace {

// One kind of pressure on the request socket.
struct Flood {
    int descriptorLimit;  // the host's RLIMIT_NOFILE; 0 leaves it
    int connections;      // opened and held
    qint64 bytesEach;     // pushed down each one, as a request that never ends
};

// kB of one field of /proc/PID/status ("VmRSS", "VmHWM"); -1 when unreadable.
qint64 StatusKb(qint64 pid, const char *field) {
    QFile f(QString("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(QByteArray(field) + ':'))
            return line.mid(qstrlen(field) + 1).trimmed().split(' ').first().toLongLong();
    return -1;
}

int ConnectTo(const QByteArray &path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path, path.constData(), size_t(path.size()));
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0)
        return fd;
    if (fd >= 0)
        close(fd);
    return -1;
}

}  // namespace

Q_DECLARE_METATYPE(Flood)

class TestHostFlood : public QObject {
    Q_OBJECT

    QTemporaryDir dir_{QDir::tempPath() + "/vz-host-flood-XXXXXX"};
    int case_ = 0;

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        signal(SIGPIPE, SIG_IGN);  // the host drops connections that the test still writes to
    }

    void hostOutlivesTheFlood_data() {
        QTest::addColumn<Flood>("flood");
        QTest::addColumn<QString>("said");  // a line the host prints about it
        QTest::newRow("out of descriptors") << Flood{32, 200, 0} << "cannot accept a request";
        QTest::newRow("more than it serves at once")
            << Flood{0, 200, 0} << "requests open; further ones wait";
        QTest::newRow("2 MiB down each of 200")
            << Flood{0, 200, qint64(2) << 20} << "requests open; further ones wait";
    }
    void hostOutlivesTheFlood() {
        QFETCH(Flood, flood);
        QFETCH(QString, said);
        const QString name = QString::number(++case_);
        const QByteArray socketPath = QFile::encodeName(dir_.filePath(name + ".sock"));
        const QByteArray region = "/vz-host-flood-" + QByteArray::number(getpid()) + "-" +
                                  name.toLatin1();
        qputenv("VZ_KVN32_SOCKET", socketPath);

        QProcess host;
        QByteArray output;
        connect(&host, &QProcess::readyReadStandardOutput,
                [&] { output += host.readAllStandardOutput(); });
        host.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QStringList args = {VZ_KVN32_HOST_BIN, "--region-name", QString::fromLatin1(region),
                            "--socket", QFile::decodeName(socketPath), "--dir",
                            dir_.filePath("host" + name), "--scenario", "none"};
        // The limit is the shell's, handed down to the host it becomes.
        const QString limit =
            flood.descriptorLimit ? QString("ulimit -n %1; ").arg(flood.descriptorLimit) : "";
        host.start("/bin/sh", QStringList{"-c", limit + "exec \"$@\"", "sh"} + args);
        QVERIFY(host.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(output.contains("kvn32-host ready"), 60000);
        QCOMPARE(APISendAPRSMessage("before", "VZ1AB"), 0);
        const qint64 pid = host.processId();
        const qint64 before = StatusKb(pid, "VmRSS");
        QVERIFY(before > 0);

        std::vector<int> held;
        for (int i = 0; i < flood.connections; ++i) {
            const int fd = ConnectTo(socketPath);
            if (fd >= 0)
                held.push_back(fd);
        }
        QVERIFY(!held.empty());
        if (flood.bytesEach > 0) {
            // A message frame that claims the largest fields, then body bytes, as fast as the
            // host takes them, for as long as it keeps the connections.
            std::string head(kRequestMagic, sizeof kRequestMagic);
            head.push_back(kRequestMessage);
            const uint32_t field = kRequestFieldMax;
            for (int k = 0; k < 2; ++k)
                for (int b = 0; b < 4; ++b)
                    head.push_back(char((field >> (8 * b)) & 0xFF));
            const std::string chunk(64 * 1024, 'z');
            std::vector<qint64> sent(held.size(), 0);
            for (size_t i = 0; i < held.size(); ++i)
                sent[i] = send(held[i], head.data(), head.size(), MSG_NOSIGNAL) > 0 ? 0 : -1;
            QElapsedTimer pushing;
            pushing.start();
            bool any = true;
            while (any && pushing.elapsed() < 10000) {
                any = false;
                for (size_t i = 0; i < held.size(); ++i) {
                    if (sent[i] < 0 || sent[i] >= flood.bytesEach)
                        continue;
                    const ssize_t n = send(held[i], chunk.data(), chunk.size(), MSG_NOSIGNAL);
                    if (n > 0)
                        sent[i] += n;
                    else if (errno != EAGAIN && errno != EWOULDBLOCK)
                        sent[i] = -1;
                    any = true;
                }
                QCoreApplication::processEvents();
            }
        }
        QTRY_VERIFY_WITH_TIMEOUT(output.contains(said.toLatin1()), 60000);
        QVERIFY(QFile::exists(QFile::decodeName(socketPath)));
        const qint64 peak = StatusKb(pid, "VmHWM");
        qInfo("%zu connections held; host resident %lld kB before, peak %lld kB", held.size(),
              before, peak);
        // What the host may hold: its limits (kMaxPendingBytes and the read buffers of its
        // connections), not the 400 MB pushed at it.
        QVERIFY2(peak - before < 64 * 1024, qPrintable(QString("grew by %1 kB").arg(peak - before)));

        for (int fd : held)
            close(fd);
        // Once the flood is gone the host library gets through again, to the same socket.
        QTRY_VERIFY_WITH_TIMEOUT(APISendAPRSMessage("after", "VZ1AB") == 0, 60000);
        QVERIFY(QFile::exists(QFile::decodeName(socketPath)));
        QCOMPARE(host.state(), QProcess::Running);
        QTRY_VERIFY_WITH_TIMEOUT(output.contains("MSG to=VZ1AB text=after"), 60000);

        host.terminate();
        QVERIFY(host.waitForFinished(30000));
        QCOMPARE(host.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(TestHostFlood)
#include "test_host_flood.moc"
