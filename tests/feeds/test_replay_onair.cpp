// The real on-air log of a busy evening around Los Angeles, replayed into a region in memory
// the way kvn32-host replays it: stations with plausible positions, weather stations, and the
// moving stations of the log's own track list with their tracks.
#include <QtTest>
#include <cmath>
#include <vector>

#include "host/region.h"
#include "kvn32/aprs/aprs_decoder.h"
#include "kvn32/feeds/replay_feed.h"
#include "kvn32/host_core.h"
#include "kvn32/region_writer.h"
#include "kvn32/station_db.h"
#include "kvn32/station_symbols.h"
#include "shared_data.h"

namespace {

// Fixed wall clock in Unix seconds, so that heard times depend on the replay alone and two runs
// can be compared.
constexpr int32_t kStart = 1700000000;
const char kOwn[] = "VZ0TST-9";

// Southern California, generously: the log's digipeaters reach well beyond the city.
bool InSouthernCalifornia(double lat, double lon) {
    return lat > 32.0 && lat < 36.5 && lon > -121.0 && lon < -114.0;
}

// Counts the slots with a non-zero latitude. Zero marks an unused slot, and the scan covers the
// whole array, so the used slots need not be contiguous.
int TrackPoints(const StationRecord *s) {
    int n = 0;
    for (int i = 0; i < kTrackSlots; ++i)
        n += s->trackLat[i] != 0.0;
    return n;
}

// A region in memory with the host core writing to it. Each test builds its own, so nothing
// carries over from one replay to the next.
struct Replayed {
    Replayed()
        : mem(RegionWriter::SizeFor(1000, 1000)),
          writer(mem.data(), mem.size(), 1000, 1000),
          core(&writer, &log, SentPolicy(), 1) {
        log.SetEcho(false);
        core.SetUpOwnStation(kOwn, 34.0522, -118.2437, '/', '>', kStart);
    }
    // One pass through the log at its replay spacing; the feed clock runs with the lines.
    void Play(const QByteArray &bytes, int passes = 1) {
        ReplayTiming timing;
        ReplayFeed feed(ReadReplayLog(bytes), timing);
        // The opening lines take no time of their own; only the rest are spaced out. With 986
        // lines, an opening of 100, a spacing of 10 ms and a gap of 1000 ms, a pass would take 886
        // * 10 + 1000 = 9860 ms. The log must not be shorter than the opening.
        const int64_t passMs =
            timing.spacingMs * int64_t(feed.size() - size_t(timing.opening)) + timing.loopGapMs;
        for (int64_t t = 0; t < passMs * passes; t += timing.spacingMs) {
            for (const ReplayLine &line : feed.Due(t)) {
                ++lines;
                // Both clocks come from t: at t = 2500 the feed clock is 2500 ms and the wall
                // clock kStart + 2. The last argument is true only for lines of the first pass.
                core.Receive(DecodeTnc2(line.text), kReplayPort, t, kStart + int32_t(t / 1000),
                             line.pass == 1);
            }
        }
    }
    // The own station is left out, so the counts cover only what the log brought in. The pointers
    // are good only while this Replayed lives.
    std::vector<StationRecord *> Stations() {
        std::vector<StationRecord *> out;
        WalkStations(writer.view(), [&](StationRecord *s) {
            if (!FieldEquals(s->callsign, QByteArray(kOwn)))
                out.push_back(s);
            return true;
        });
        return out;
    }

    // Members are initialized in this order: the writer needs the memory, and the core takes the
    // addresses of writer and log.
    std::vector<uint8_t> mem;
    RegionWriter writer;
    RequestLog log;
    HostCore core;
    int lines = 0;
};

QByteArray ReadAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

class TestReplayOnAir : public QObject {
    Q_OBJECT

    QByteArray log_;

private slots:
    // A skip or failure here keeps the other tests from running, so they can rely on log_ being
    // filled.
    void initTestCase() {
        const QString path = SharedDataFile(kOnAirLog);
        if (path.isEmpty())
            QSKIP("the shared on-air log is not here");
        log_ = ReadAll(path);
        QVERIFY(!log_.isEmpty());
    }

    void fillsTheRegion() {
        Replayed r;
        r.Play(log_);
        // Exact for this log: a changed log, or a pass length that cuts lines off or runs into the
        // next pass, shows up here.
        QCOMPARE(r.lines, 986);
        const std::vector<StationRecord *> stations = r.Stations();
        int placed = 0, inArea = 0, weather = 0, moving = 0, withSymbol = 0;
        // The cell given for no symbol at all, to tell real symbols from it.
        const StationSymbol unknown = StationSymbolOf(0, 0);
        for (const StationRecord *s : stations) {
            QVERIFY(s->port == kReplayPort);
            QVERIFY(s->lastHeard >= kStart);
            if (s->latitude != 0 || s->longitude != 0) {
                ++placed;
                inArea += InSouthernCalifornia(s->latitude, s->longitude);
            }
            if (s->weather[0]) {
                ++weather;
                // The client reads the wind direction right after the underscore.
                const QByteArray wx = FieldBytes(s->weather);
                // The size is tested first so that the indexing stays in range. A value such as
                // "_220/004" passes: underscore, three characters of direction, a slash at index
                // 4, eight characters in all.
                QVERIFY2(wx.size() >= 8 && wx[0] == '_' && wx[4] == '/', wx.constData());
            }
            moving += TrackPoints(s) >= 3;
            withSymbol += s->symbolRow != unknown.row || s->symbolColumn != unknown.column;
        }
        // Printed ahead of the checks, so the counts are there when one of them fails.
        qInfo("%d stations, %d placed (%d in the area), %d with weather, %d moving",
              int(stations.size()), placed, inArea, weather, moving);
        QVERIFY(stations.size() >= 60);
        QVERIFY(placed >= 50);
        // A few distant stations and objects are fine; most are around Los Angeles.
        QVERIFY(inArea >= placed * 9 / 10);
        QVERIFY(weather >= 3);
        QVERIFY(moving >= 15);
        // Compares totals: stations without a position may count towards withSymbol too.
        QVERIFY(withSymbol >= placed);
    }

    void movingStationsEndWhereTheLogSays() {
        const QString path = SharedDataFile(kOnAirTracks);
        if (path.isEmpty())
            QSKIP("the shared track list is not here");
        struct Last {
            double lat, lon;
            QByteArray symbol;
            int distinct;
        };
        QMap<QByteArray, Last> last;
        const QList<QByteArray> rows = ReadAll(path).split('\n');
        // Row 0 is skipped as the heading. A blank line at the end splits into one field and falls
        // to the size check.
        for (int i = 1; i < rows.size(); ++i) {
            const QList<QByteArray> f = rows[i].split('\t');
            if (f.size() < 9)
                continue;
            // Later rows for a callsign overwrite earlier ones, so its last row in the file
            // decides.
            last[f[0]] = Last{f[2].toDouble(), f[3].toDouble(), f[6], f[7].toInt()};
        }
        QVERIFY(last.size() >= 20);
        Replayed r;
        r.Play(log_);
        for (auto it = last.cbegin(); it != last.cend(); ++it) {
            const StationRecord *s = r.writer.FindStation(it.key().constData());
            QVERIFY2(s, it.key().constData());
            const QString where = QString("%1 at %2 %3, want %4 %5")
                                      .arg(QString::fromLatin1(it.key()))
                                      .arg(s->latitude, 0, 'f', 5)
                                      .arg(s->longitude, 0, 'f', 5)
                                      .arg(it->lat, 0, 'f', 5)
                                      .arg(it->lon, 0, 'f', 5);
            // APRS positions in hundredths of a minute have steps of 1/6000 degree, about 1.67e-4,
            // so the tolerance is just over one step.
            QVERIFY2(
                std::fabs(s->latitude - it->lat) < 2e-4 && std::fabs(s->longitude - it->lon) < 2e-4,
                qPrintable(where));
            const StationSymbol want = StationSymbolOf(it->symbol[0], it->symbol[1]);
            QCOMPARE(s->symbolRow, want.row);
            QCOMPARE(s->symbolColumn, want.column);
            // A track holds at most kTrackSlots points, so a larger distinct count is capped to
            // that.
            QVERIFY2(TrackPoints(s) >= std::min(it->distinct, kTrackSlots),
                     qPrintable(where + QString(": %1 track points").arg(TrackPoints(s))));
        }
    }

    void loopingKeepsPlacesAndTracks() {
        Replayed once;
        once.Play(log_);
        Replayed twice;
        twice.Play(log_, 2);
        const std::vector<StationRecord *> a = once.Stations();
        const std::vector<StationRecord *> b = twice.Stations();
        QCOMPARE(b.size(), a.size());
        // Compares by index, which needs equal sizes, checked above, and the same walk order in
        // both regions; the callsign check catches a difference in order.
        for (size_t i = 0; i < a.size(); ++i) {
            QCOMPARE(FieldBytes(b[i]->callsign), FieldBytes(a[i]->callsign));
            QCOMPARE(b[i]->latitude, a[i]->latitude);
            QCOMPARE(b[i]->longitude, a[i]->longitude);
            QCOMPARE(TrackPoints(b[i]), TrackPoints(a[i]));
        }
        // Heard again in the second pass, and its messages not listed twice.
        int32_t firstPassEnd = 0;
        for (const StationRecord *s : a)
            firstPassEnd = std::max(firstPassEnd, s->lastHeard);
        // Both runs share kStart and the timing, so a time beyond the single run's latest can only
        // come from the second pass.
        int later = 0;
        for (const StationRecord *s : b)
            later += s->lastHeard > firstPassEnd;
        QVERIFY(later > int(b.size()) / 2);
        const auto count = [](const RegionWriter &w) {
            return WalkMessages(w.view(), w.header()->receivedHead,
                                [](MessageRecord *) { return true; });
        };
        QCOMPARE(count(twice.writer), count(once.writer));
    }
};

QTEST_GUILESS_MAIN(TestReplayOnAir)
#include "test_replay_onair.moc"
