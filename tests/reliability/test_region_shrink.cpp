// The real main window attached to a region whose host cuts the object short (ftruncate):
// reading a page past the object's new end raises SIGBUS, which used to end the client at its
// first walk of the message tables. Now the tick notices the shorter object, keeps what is left
// as a private copy and says in the status bar that the host is gone; a read that runs past the
// end before the tick noticed finds zeros instead of a fault.
#include <QApplication>
#include <QDir>
#include <QSettings>
#include <QStatusBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <thread>

#include "app/station_pass.h"
#include "app/vozedidaz.h"
#include "host/region.h"
#include "map/compose.h"
#include "map/overlay.h"
#include "platform/shared_region.h"
#include "messages/messages.h"
#include "messages/messages_window.h"
#include "stations/popups.h"
#include "stations/station_dialog.h"
#include "stations/station_list.h"
#include "tests/reliability/region_mutator.h"
#include "tests/support/region_fixture.h"

namespace {

constexpr int kStations = 60;
constexpr int kMessages = 60;
constexpr double kLat = 51.5, kLon = -0.12;

enum Cut { kInMessages, kInStations, kToHeader, kToNothing };
enum Reader { kTickFirst, kReadFirst };

// Stations whose records lie wholly inside the first `keep` bytes (they are laid out in list
// order, one slot after another).
int StationsWithin(const RegionMutator &m, size_t keep) {
    int n = 0;
    for (size_t offset : m.StationOffsets())
        n += offset + sizeof(StationRecord) <= keep;
    return n;
}

}  // namespace

class TestRegionShrink : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    std::unique_ptr<RegionFixture> region_;
    std::unique_ptr<RegionMutator> mutator_;
    VoZEDIDAZ *window_ = nullptr;

    bool Invoke(const char *slot) { return QMetaObject::invokeMethod(window_, slot); }

    // A fresh region of stations and messages and the main window on it, both lists open.
    void Start() {
        region_ = std::make_unique<RegionFixture>(kStations, kMessages, "N0CALL-9", kLat, kLon);
        const RegionView v = region_->writer().view();
        mutator_ = std::make_unique<RegionMutator>(v.base, v.size, kStations, kMessages);
        mutator_->Rebuild(kLat, kLon);
        window_ = new VoZEDIDAZ;
        for (QTimer *t : window_->findChildren<QTimer *>())
            t->stop();  // the test runs the tick
        window_->show();
        QVERIFY(Invoke("Stations"));
        QVERIFY(Invoke("Messages"));
        QVERIFY(Invoke("MyTimer"));
        RedrawStations(true);
        QCOMPARE(stationCount, kStations);
    }
    void Stop() {
        CloseStationPopups();
        if (window_)
            window_->close();
        delete window_;
        window_ = nullptr;
        mutator_.reset();
        region_.reset();
    }

    // Every reader of the region once, bypassing the tick's check.
    void ReadEverything() {
        if (SharedRegionHeader *h = RegionHeader(g_region))
            h->messagesChanged = 1;
        RefreshMessageTables();
        RedrawStations(true);
        ReleaseMapImageCopies();
        ComposeMap(false);
        RedrawStations(true);
        std::vector<StationRecord *> some;
        WalkStations(g_region, [&](StationRecord *s) {
            some.push_back(s);
            return some.size() < 8;
        });
        if (!some.empty()) {
            ShowStationDetails(some.back(), 200, 200);
            ShowStationChooser(some.data(), int(some.size()), 150, 150);
        }
        QCoreApplication::processEvents();
    }

    bool SaysHostGone() const {
        return window_->statusBar()->currentMessage().startsWith("Host gone");
    }

private slots:
    void initTestCase() {
        qputenv("XDG_CONFIG_HOME", dir_.path().toUtf8());
        QVERIFY(QDir::setCurrent(dir_.path()));
        QSettings s("VoZEDIDAZ.ini", QSettings::IniFormat);
        s.setValue("Zoom", 10);
        s.setValue("Lat", kLat);
        s.setValue("Lon", kLon);
        s.setValue("CreateJPEG", 0);
        s.setValue("TileServer0", "127.0.0.1:9");  // nothing listens: downloads fail at once
        s.setValue("TileServer1", "127.0.0.1:9");
    }
    void cleanup() { Stop(); }

    void cutBetweenOrBeforeTicks_data() {
        QTest::addColumn<int>("cut");
        QTest::addColumn<int>("reader");
        const struct {
            const char *name;
            Cut cut;
        } cuts[] = {{"in the message tables", kInMessages},
                    {"in the station records", kInStations},
                    {"to the header", kToHeader},
                    {"to nothing", kToNothing}};
        for (const auto &c : cuts) {
            QTest::addRow("%s, tick first", c.name) << int(c.cut) << int(kTickFirst);
            QTest::addRow("%s, read first", c.name) << int(c.cut) << int(kReadFirst);
        }
    }
    void cutBetweenOrBeforeTicks() {
        QFETCH(int, cut);
        QFETCH(int, reader);
        Start();
        if (QTest::currentTestFailed())
            return;
        size_t keep = 0;
        switch (Cut(cut)) {
            // At page boundaries, so that the reads past them fault.
            case kInMessages:
                keep = mutator_->MessageOffsets()[kMessages / 2] & ~size_t(4095);
                break;
            case kInStations:
                keep = mutator_->StationOffsets()[kStations / 3] & ~size_t(4095);
                break;
            case kToHeader:
                keep = 16;
                break;
            case kToNothing:
                keep = 0;
                break;
        }
        QVERIFY(region_->Cut(keep));
        if (reader == kReadFirst) {
            ReadEverything();  // runs into the cut before the tick can notice it
            QVERIFY(RegionGuardTripped());
        }
        QVERIFY(Invoke("MyTimer"));
        QVERIFY(SaysHostGone());
        ReadEverything();
        for (int i = 0; i < 3; ++i)
            QVERIFY(Invoke("MyTimer"));
        QVERIFY(window_->isVisible());
        QVERIFY(SaysHostGone());
        // Seen by the tick, what the object still held stays on show; read first, the view
        // was already zeros when the tick came.
        const int expected = reader == kTickFirst ? StationsWithin(*mutator_, keep) : 0;
        QCOMPARE(stationCount, expected);
        QCOMPARE(stationRows, expected);
    }

    // The host cuts its object at a random moment of the client's work, many times over:
    // VZ_SHRINK_ROUNDS times (default 6), seeded by VZ_SHRINK_SEED (default random, printed).
    void cutWhileReading() {
        bool ok = false;
        const int given = qEnvironmentVariableIntValue("VZ_SHRINK_ROUNDS", &ok);
        const int rounds = ok && given > 0 ? given : 6;
        const qulonglong chosen = qEnvironmentVariable("VZ_SHRINK_SEED").toULongLong(&ok);
        const qulonglong seed = ok ? chosen : std::random_device{}();
        qInfo("region cuts: %d rounds, seed %llu (VZ_SHRINK_SEED=%llu to repeat)", rounds, seed,
              seed);
        std::mt19937_64 rng(seed);
        int tripped = 0;
        for (int round = 0; round < rounds; ++round) {
            Start();
            if (QTest::currentTestFailed())
                return;
            const size_t keep = size_t(rng() % region_->size());
            const int delayUs = int(rng() % 40000);
            std::thread host([&] {
                std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
                region_->Cut(keep);
            });
            QElapsedTimer deadline;
            deadline.start();
            while (!SaysHostGone() && deadline.elapsed() < 60000) {
                ReadEverything();
                QVERIFY(Invoke("MyTimer"));
            }
            host.join();
            QVERIFY2(SaysHostGone(), qPrintable(QString("cut to %1 bytes").arg(keep)));
            QVERIFY(stationCount <= StationsWithin(*mutator_, keep));
            tripped += RegionGuardTripped();
            ReadEverything();
            Stop();
        }
        qInfo("region cuts: %d of %d ran into the cut before the tick saw it", tripped, rounds);
    }
};

QTEST_MAIN(TestRegionShrink)
#include "test_region_shrink.moc"
