// The real main window attached to a running kvn32-host that then stops answering (frozen)
// and dies (SIGKILL): the client keeps running on the region it has mapped, showing the last
// state, and sending a message through the real host library returns instead of hanging.
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <atomic>
#include <thread>

#include "app/station_pass.h"
#include "app/vozedidaz.h"
#include "host/attach.h"
#include "host/kvn32_api.h"
#include "host/region.h"
#include "map/compose.h"
#include "map/overlay.h"
#include "messages/messages_window.h"
#include "stations/station_dialog.h"
#include "stations/station_list.h"

namespace {

constexpr char kCall[] = "N0CALL-9";
// Hang guard for one request to the host library, whose own deadline is 400 ms: a send that
// has not returned by then is taken as hung. Not a speed check.
constexpr int kHangGuardMs = 10000;

QStringList StationCalls() {
    QStringList calls;
    WalkStations(g_region, [&](StationRecord *s) {
        calls << FieldString(s->callsign);
        return true;
    });
    return calls;
}

}  // namespace

class TestHostLoss : public QObject {
    Q_OBJECT

    QTemporaryDir dir_{QDir::tempPath() + "/vz-host-loss-XXXXXX"};
    QProcess host_;
    QByteArray output_;
    QByteArray regionName_;
    VoZEDIDAZ *main_ = nullptr;

    QStringList LogLines() {
        QFile f(dir_.filePath("requests.log"));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromLatin1(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }

    // Calls the library from a thread of its own, so that a hung call cannot hang the test;
    // false when it did not return within the guard. *result and *ms receive what it gave.
    bool SendDirect(const char *text, int *result, qint64 *ms) {
        std::atomic<bool> done{false};
        std::atomic<int> value{1};
        std::atomic<qint64> elapsed{-1};
        std::thread t([&] {
            QElapsedTimer timer;
            timer.start();
            value = APISendAPRSMessage(text, "G1ABC");
            elapsed = timer.elapsed();
            done = true;
        });
        QElapsedTimer guard;
        guard.start();
        while (!done && guard.elapsed() < kHangGuardMs)
            QTest::qWait(20);
        if (!done) {
            t.detach();
            return false;
        }
        t.join();
        *result = value;
        *ms = elapsed;
        return true;
    }

    // A message typed into the messages window and sent with Return, as a user does.
    void SendTyped(const QString &text) {
        messageDialog *w = g_messages.window;
        w->toBox->setEditText("G1ABC");
        w->textLine->setText(text);
        QVERIFY(QMetaObject::invokeMethod(main_, "returnPressed"));
        QVERIFY(w->textLine->text().isEmpty());  // sent, and the line cleared for the next
    }

    // The tick and full redraws, as the timers and a zoom would run them.
    void RunClient(int ticks) {
        for (int i = 0; i < ticks; ++i) {
            QVERIFY(QMetaObject::invokeMethod(main_, "MyTimer"));
            RedrawStations(true);
            QCoreApplication::processEvents();
        }
        ReleaseMapImageCopies();
        ComposeMap(false);
        RedrawStations(true);
    }

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        regionName_ = "/vz-host-loss-" + QByteArray::number(getpid());
        qputenv("VZ_REGION_NAME", regionName_);
        qputenv("VZ_KVN32_SOCKET", QFile::encodeName(dir_.filePath("kvn32.sock")));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir_.filePath("config")));
        QVERIFY(QDir::setCurrent(dir_.path()));
        {
            QFile ini("VoZEDIDAZ.ini");
            QVERIFY(ini.open(QIODevice::WriteOnly));
            // Near the demo's stations; nothing listens at the tile servers.
            ini.write("[General]\nZoom=10\nLat=50.8467\nLon=4.3525\nCreateJPEG=0\n"
                      "TileServer0=127.0.0.1:9\nTileServer1=127.0.0.1:9\n");
        }
        connect(&host_, &QProcess::readyReadStandardOutput,
                [this] { output_ += host_.readAllStandardOutput(); });
        host_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        host_.start(VZ_KVN32_HOST_BIN,
                    {"--dir", dir_.filePath("host"), "--write-config", "--log",
                     dir_.filePath("requests.log"), "--call", kCall, "--scenario", "demo",
                     "--seed", "5"});
        QVERIFY(host_.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(output_.contains("kvn32-host ready"), 60000);

        main_ = new VoZEDIDAZ;
        for (QTimer *t : main_->findChildren<QTimer *>())
            t->stop();  // the test runs the tick
        main_->show();
        QVERIFY(QMetaObject::invokeMethod(main_, "Stations"));
        QVERIFY(QMetaObject::invokeMethod(main_, "Messages"));
        QTRY_VERIFY_WITH_TIMEOUT((RunClient(1), stationCount >= 5), 30000);
    }
    void cleanupTestCase() {
        if (main_)
            main_->close();
        delete main_;
        if (host_.state() != QProcess::NotRunning) {
            kill(pid_t(host_.processId()), SIGCONT);
            host_.kill();
            host_.waitForFinished();
        }
        shm_unlink(regionName_.constData());
    }

    void liveHostTakesMessages() {
        SendTyped("before the loss");
        QTRY_VERIFY_WITH_TIMEOUT(LogLines().contains("MSG to=G1ABC text=before the loss"), 10000);
        int result = 1;
        qint64 ms = -1;
        QVERIFY(SendDirect("direct", &result, &ms));
        QCOMPARE(result, 0);
    }

    void frozenHost() {
        QVERIFY(kill(pid_t(host_.processId()), SIGSTOP) == 0);
        int result = 0;
        qint64 ms = -1;
        QVERIFY2(SendDirect("to a frozen host", &result, &ms), "the send hung");
        QCOMPARE(result, -1);
        qInfo("send to a frozen host returned -1 after %lld ms", ms);
        SendTyped("typed to a frozen host");
        RunClient(3);
        QVERIFY(stationCount >= 5);
        QVERIFY(kill(pid_t(host_.processId()), SIGCONT) == 0);
    }

    void deadHost() {
        RunClient(1);
        const QStringList before = StationCalls();
        const int listed = stationRows;
        QVERIFY(before.size() >= 5);

        host_.kill();  // SIGKILL: no clean-up, the socket file and the region stay behind
        QVERIFY(host_.waitForFinished(10000));
        QCOMPARE(host_.exitStatus(), QProcess::CrashExit);

        // The client runs on and shows the last state from the region it has mapped.
        RunClient(5);
        QCOMPARE(StationCalls(), before);
        QCOMPARE(stationCount, before.size());
        QCOMPARE(stationRows, listed);
        QVERIFY(main_->isVisible());

        int result = 0;
        qint64 ms = -1;
        QVERIFY2(SendDirect("to a dead host", &result, &ms), "the send hung");
        QCOMPARE(result, -1);
        qInfo("send to a dead host returned -1 after %lld ms", ms);
        SendTyped("typed to a dead host");
        QVERIFY(QMetaObject::invokeMethod(main_, "sendBeacon"));
        RunClient(2);
        QCOMPARE(StationCalls(), before);
    }
};

QTEST_MAIN(TestHostLoss)
#include "test_host_loss.moc"
