// The real main window attached to a region that a second thread rewrites at random while the
// tick, the overlay, the composition, the zoom steps, the station list, the messages window
// and the popups read it: pointers anywhere, texts without terminators, positions that are no
// numbers, indices out of range, lists rewired into cycles. The client reads the region
// without locks, as its format demands, so the race is the point; the sanitizers catch any
// read outside the mapping or any undefined arithmetic. Afterwards a well-formed region must
// show exactly as it should.
//
// VZ_FUZZ_ROUNDS sets the number of mutations (default 2000), VZ_FUZZ_SEED the seed (default
// random, printed).
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QSettings>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <random>
#include <thread>

#include "app/station_pass.h"
#include "app/vozedidaz.h"
#include "app/window_parts.h"
#include "host/region.h"
#include "map/label_image.h"
#include "map/label_overlay.h"
#include "map/map_view.h"
#include "map/overlay.h"
#include "map/compose.h"
#include "map/tile_fetcher.h"
#include "messages/messages_window.h"
#include "stations/popup_dialog.h"
#include "stations/popups.h"
#include "stations/station_dialog.h"
#include "stations/station_list.h"
#include "tests/reliability/region_mutator.h"
#include "tests/reliability/reliability_support.h"
#include "tests/support/region_fixture.h"

namespace {

constexpr int kStations = 300;
constexpr int kMessages = 300;
constexpr double kLat = 51.5, kLon = -0.12;

// A symbol sheet of 16 columns and 6 rows of 21-pixel cells, so that rows and columns beyond
// it are out of range.
void WriteSymbolSheet(const QString &path) {
    QImage sheet(16 * 21, 6 * 21, QImage::Format_RGB32);
    sheet.fill(Qt::white);
    QPainter p(&sheet);
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 16; ++c)
            p.fillRect(c * 21 + 3, r * 21 + 3, 16, 16, QColor::fromHsv((r * 16 + c) * 3, 200, 200));
    p.end();
    QDir().mkpath(QFileInfo(path).path());
    QVERIFY(sheet.save(path));
}

uint64_t SeedFromEnvironment() {
    bool ok = false;
    const qulonglong seed = qEnvironmentVariable("VZ_FUZZ_SEED").toULongLong(&ok);
    return ok ? seed : std::random_device{}() * 0x100000000ull + std::random_device{}();
}

int RoundsFromEnvironment() {
    bool ok = false;
    const int rounds = qEnvironmentVariableIntValue("VZ_FUZZ_ROUNDS", &ok);
    return ok && rounds > 0 ? rounds : 2000;
}

// The fetcher's debug log and the offscreen platform's notes would drown the summary.
void QuietMessages(QtMsgType type, const QMessageLogContext &context, const QString &text) {
    if (type == QtDebugMsg || text.contains("propagateSizeHints"))
        return;
    g_previousHandler(type, context, text);
}

}  // namespace

class TestRegionFuzz : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    RegionFixture *region_ = nullptr;
    RegionMutator *mutator_ = nullptr;
    VoZEDIDAZ *window_ = nullptr;

    bool Invoke(const char *slot) { return QMetaObject::invokeMethod(window_, slot); }

    // Some station records as a walk finds them now (for the popups).
    std::vector<StationRecord *> SomeStations(size_t max) {
        std::vector<StationRecord *> found;
        WalkStations(g_region, [&](StationRecord *s) {
            found.push_back(s);
            return found.size() < max;
        });
        return found;
    }

    // One of the client's actions, chosen by step.
    void Step(int step, std::mt19937_64 &rng) {
        switch (step % 9) {
            case 0:
            case 4:
            case 7:
                QVERIFY(Invoke("MyTimer"));
                break;
            case 1:
                RedrawStations(true);
                break;
            case 2:
                ReleaseMapImageCopies();
                ComposeMap(false);
                RedrawStations(true);
                break;
            case 3:
                QVERIFY(Invoke(g_view.zoom >= 12 ? "ZoomOut" : g_view.zoom <= 8 ? "ZoomIn"
                                                 : rng() % 2 ? "ZoomIn" : "ZoomOut"));
                break;
            case 5: {
                CloseStationPopups();
                const std::vector<StationRecord *> some = SomeStations(1 + rng() % kStations);
                if (!some.empty()) {
                    ShowStationDetails(some.back(), 200, 200);
                    std::vector<StationRecord *> chooser(some.end() - std::min<size_t>(some.size(), 12),
                                                         some.end());
                    ShowStationChooser(chooser.data(), int(chooser.size()), 150, 150);
                }
                break;
            }
            case 6:
                QVERIFY(Invoke(rng() % 4 == 0 ? "Home" : "MyTimer"));
                break;
            default:
                if (stationTable && stationTable->model()->rowCount() > 1)
                    QMetaObject::invokeMethod(window_, "callClicked",
                                              Q_ARG(int, int(rng() % stationTable->model()->rowCount())),
                                              Q_ARG(int, 0));
                break;
        }
        QCoreApplication::processEvents();
        // Outside an event loop, objects let go with deleteLater (replies, popups) would
        // otherwise pile up for the whole run.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

private slots:
    void initTestCase() {
        g_previousHandler = qInstallMessageHandler(QuietMessages);
        qputenv("XDG_CONFIG_HOME", dir_.path().toUtf8());
        QVERIFY(QDir::setCurrent(dir_.path()));
        {
            QSettings host(QSettings::NativeFormat, QSettings::UserScope, "Dorwick", "KVN32");
            host.setValue("KVN Directory", dir_.path() + "/host");
        }
        WriteSymbolSheet(dir_.path() + "/host/VUVERER/Symbols.png");
        {
            QSettings s("VoZEDIDAZ.ini", QSettings::IniFormat);
            s.setValue("Zoom", 10);
            s.setValue("Lat", kLat);
            s.setValue("Lon", kLon);
            s.setValue("CreateJPEG", 0);
            // Nothing listens there: every download fails at once.
            s.setValue("TileServer0", "127.0.0.1:9");
            s.setValue("TileServer1", "127.0.0.1:9");
        }
        region_ = new RegionFixture(kStations, kMessages, "N0CALL-9", kLat, kLon);
        const RegionView v = region_->writer().view();
        mutator_ = new RegionMutator(v.base, v.size, kStations, kMessages);
        mutator_->Rebuild(kLat, kLon);
        QCOMPARE(int(mutator_->StationOffsets().size()), kStations);
        QCOMPARE(int(mutator_->MessageOffsets().size()), kMessages);

        window_ = new VoZEDIDAZ;
        // The test runs the tick itself.
        for (QTimer *t : window_->findChildren<QTimer *>())
            t->stop();
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_));
        QVERIFY(Invoke("MyTimer2"));
        QVERIFY(Invoke("Stations"));
        QVERIFY(Invoke("Messages"));
        QVERIFY(stationWindowOpen);
        QVERIFY(g_messages.messagesWindowOpen);
    }
    void cleanupTestCase() {
        CloseStationPopups();
        delete window_;
        delete mutator_;
        delete region_;
    }

    void wellFormedRegionShowsEverything() {
        QVERIFY(Invoke("MyTimer"));
        RedrawStations(true);
        QCOMPARE(stationCount, kStations);
        QCOMPARE(stationRows, kStations);
        QCOMPARE(g_messages.window->receivedTable->rowCount(), mutator_->ShownReceived() + 1);
        QCOMPARE(g_messages.window->sentTable->rowCount(), mutator_->Sent() + 1);
    }

    void hostileHostWhileTicking() {
        const uint64_t seed = SeedFromEnvironment();
        const int rounds = RoundsFromEnvironment();
        qInfo("region fuzz: seed %llu, %d mutations (VZ_FUZZ_SEED=%llu to repeat)",
              (unsigned long long)seed, rounds, (unsigned long long)seed);
        std::mt19937_64 mutatorRng(seed), clientRng(seed ^ 0x5DEECE66Dull);

        // The mutator makes a burst of mutations per client step, spread over the step, so the
        // rewrites land in the middle of the client's walks.
        std::atomic<int> steps{0};
        std::atomic<bool> done{false};
        std::atomic<bool> stop{false};
        int kinds[RegionMutator::kKinds] = {};
        std::thread host([&] {
            int made = 0, seenStep = 0;
            while (made < rounds && !stop.load()) {
                const int burst = 1 + int(mutatorRng() % 6);
                for (int i = 0; i < burst && made < rounds; ++i, ++made) {
                    ++kinds[mutator_->Mutate(mutatorRng)];
                    std::this_thread::sleep_for(std::chrono::microseconds(mutatorRng() % 3000));
                }
                while (steps.load() == seenStep && !stop.load())
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                seenStep = steps.load();
            }
            done = true;
        });
        int step = 0;
        while (!done.load()) {
            Step(step++, clientRng);
            if (QTest::currentTestFailed())
                break;
            steps = step;
        }
        stop = true;
        host.join();
        QString summary;
        for (int k = 0; k < RegionMutator::kKinds; ++k)
            summary += QString(" %1 %2;").arg(RegionMutator::KindName(k)).arg(kinds[k]);
        qInfo("region fuzz: %d client steps;%s label images held %zu (%zu bytes); tile requests "
              "queued %d; peak RSS %lld MB",
              step, qPrintable(summary), g_labels.size(), g_labels.bytes(), g_fetcher.queuedTiles,
              PeakResidentBytes() >> 20);
        QVERIFY(step > 0);
    }

    // After the storm, a region laid out well again shows every station and message.
    void recoversWhenTheRegionIsWellFormedAgain() {
        mutator_->Rebuild(kLat, kLon);
        CloseStationPopups();
        QVERIFY(Invoke("MyTimer"));
        RedrawStations(true);
        QCOMPARE(stationCount, kStations);
        QCOMPARE(stationRows, kStations);
        QCOMPARE(g_messages.window->receivedTable->rowCount(), mutator_->ShownReceived() + 1);
        QCOMPARE(g_messages.window->sentTable->rowCount(), mutator_->Sent() + 1);
        QVERIFY(stationTable->model()->index(0, 0).data().isValid());
        const std::vector<StationRecord *> some = SomeStations(1);
        QCOMPARE(int(some.size()), 1);
        ShowStationDetails(some[0], 200, 200);
        QVERIFY(detailsPopup);
        QCOMPARE(detailsPopup->table->item(0, 0)->text(), QString("G0FZ-0"));
    }
};

int main(int argc, char **argv) {
    // A long run by hand outlasts the test library's five-minute watchdog.
    if (qEnvironmentVariableIsSet("VZ_FUZZ_ROUNDS") &&
        !qEnvironmentVariableIsSet("QTEST_FUNCTION_TIMEOUT"))
        qputenv("QTEST_FUNCTION_TIMEOUT", "86400000");
    QApplication app(argc, argv);
    TestRegionFuzz test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "test_region_fuzz.moc"
