// bench_stations: the station list refresh (RefreshStationTable) at 1,000, 10,000 and
// 50,000 stations, with 5% of the stations changing before every refresh, beside the plain
// refresh that makes new items for every cell and sorts them with the table's own sort; and
// typing into the list's search line; and the tick as the client runs it: about 100 records
// changed by the host, the one walk of the list that clears their changed flags with the
// table riding along, the refresh and the repaint of the window, beside the walk alone and the
// walk with a rider that reads what the table's must and keeps nothing.
//   bench_stations [--runs N] [--sizes 1000,10000,50000] [--naive-up-to 10000] [--cold-only]
//                  [--search-only] [--tick-only]
#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLineEdit>
#include <QTableWidget>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "app/options.h"
#include "host/attach.h"
#include "host/station_chain.h"
#include "platform/large_pages.h"
#include "stations/station_dialog.h"
#include "stations/station_list.h"
#include "tests/stations/naive_station_table.h"
#include "tests/stations/stations_fixture.h"

class Receiver : public QObject {
    Q_OBJECT

public slots:
    void callClicked(int, int) {}
};

namespace {

struct Figures {
    double median = 0, p95 = 0, max = 0;
};

Figures Summarise(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    Figures f;
    if (ms.empty())
        return f;
    f.median = ms[ms.size() / 2];
    f.p95 = ms[std::min(ms.size() - 1, size_t(double(ms.size()) * 0.95))];
    f.max = ms.back();
    return f;
}

double Ms(const QElapsedTimer &t) {
    return double(t.nsecsElapsed()) / 1e6;
}

void Print(const char *what, int stations, double first, const Figures &f) {
    printf("%-44s %6d  first %8.1f  median %7.2f  p95 %7.2f  max %7.2f ms\n", what, stations, first,
           f.median, f.p95, f.max);
    fflush(stdout);
}

enum class Traffic { kChanges, kChangesSortedByTime, kChangesAndArrivals, kFeedCold };

// Evicts the caches as a second of other work (the host's writes, painting, tiles) would.
void EvictCaches() {
    static std::vector<char> other(96 << 20);
    for (size_t i = 0; i < other.size(); i += 64)
        other[i] = char(other[i] + 1);
}

// Refreshes of the real station window; each after 5% of the stations changed.
void RunFast(int stations, int runs, Traffic traffic, Receiver *receiver) {
    MemoryRegion region(stations + runs * 20, 34.0, -118.0);
    RandomStations random{uint32_t(stations)};
    random.Add(region.writer(), stations);
    OpenStationWindow(receiver);
    if (traffic == Traffic::kChangesSortedByTime)
        stationTable->horizontalHeader()->setSortIndicator(5, Qt::DescendingOrder);
    QElapsedTimer t;
    t.start();
    RefreshStationTable();
    const double first = Ms(t);
    QCoreApplication::processEvents();
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        if (traffic == Traffic::kFeedCold) {
            random.Change(g_region, 100.0 / stations);
            EvictCaches();
        } else {
            random.Change(g_region, 0.05);
        }
        if (traffic == Traffic::kChangesAndArrivals)
            random.Add(region.writer(), 10);
        t.restart();
        RefreshStationTable();
        ms.push_back(Ms(t));
        QCoreApplication::processEvents();
    }
    const char *what =
        traffic == Traffic::kChanges               ? "refresh, by callsign, 5% changing"
        : traffic == Traffic::kChangesSortedByTime ? "refresh, by last heard, 5% changing"
        : traffic == Traffic::kChangesAndArrivals  ? "refresh, by callsign, 5% changing, +10 new"
                                                   : "refresh, by callsign, 100 changing, cold";
    Print(what, stations, first, Summarise(ms));
    if (traffic == Traffic::kChanges) {
        // A click on another header: every key anew and a full sort, once.
        std::vector<double> click;
        for (int section : {3, 0, 6, 0}) {
            stationTable->horizontalHeader()->setSortIndicator(section, Qt::AscendingOrder);
            t.restart();
            RefreshStationTable();
            click.push_back(Ms(t));
        }
        Print("refresh after a click on another header", stations, click[0], Summarise(click));
    }
    CloseStationWindow();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Typing into the search line (Ctrl+F) of a filled window: each letter filters the rows and
// repaints the table, timed until the repaint is done.
void RunSearch(int stations, int runs, Receiver *receiver) {
    MemoryRegion region(stations, 34.0, -118.0);
    RandomStations random{uint32_t(stations)};
    random.Add(region.writer(), stations);
    OpenStationWindow(receiver);
    RefreshStationTable();
    QCoreApplication::processEvents();
    QLineEdit *line = stationWindow->searchLine;
    line->show();
    const QStringList typed = {"K", "K1", "K1A", "K1", "K", "", "1", "A", ""};
    std::vector<double> ms;
    QElapsedTimer t;
    for (int i = 0; i < runs; ++i) {
        for (const QString &text : typed) {
            t.restart();
            line->setText(text);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
            ms.push_back(Ms(t));
        }
    }
    Print("search line, one letter typed or erased", stations, ms.front(), Summarise(ms));
    CloseStationWindow();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A rider that reads what the table's rider must read of every record and keeps nothing: the
// walk it rides is the floor of the table's share.
class BareRider : public ChainRider {
public:
    void Begin(const StationChain &) override { listed_ = 0; }
    void Ahead(const StationRecord *s, size_t) override { listed_ += s->status != '_'; }
    void VisitedInPlace(const StationChain &, size_t) override {}
    void Visit(StationRecord *, ptrdiff_t) override {}
    void End(const StationChain &) override {}
    const std::vector<size_t> &Offsets() const override {
        static const std::vector<size_t> offsets = {offsetof(StationRecord, status)};
        return offsets;
    }
    size_t listed_ = 0;
};

// Ticks: ~100 records changed and flagged, caches evicted by the rest of a second, then the
// overlay's walk (reads and clears the changed flags) with the table riding along, the
// refresh and the window's repaint. Beside it the same walk alone, reading the flags: the
// floor the list adds to.
// The records in large pages, as the program asks for the host's region once it is filled
// (a walk of every record is bound by address translation in small pages).
void InLargePages(const RegionView &r) { AskLargePages(r.base, r.size); }

void RunTick(int stations, int runs, int sortColumn, Receiver *receiver) {
    MemoryRegion region(stations, 34.0, -118.0);
    RandomStations random{uint32_t(stations)};
    random.Add(region.writer(), stations);
    InLargePages(g_region);
    OpenStationWindow(receiver);
    stationTable->horizontalHeader()->setSortIndicator(sortColumn, Qt::DescendingOrder);
    StationChain chain, floorChain, bareChain;  // the floors' walks on chains of their own
    BareRider bare;
    const auto walk = [&](ChainRider *rider, bool clear) {
        long long flagged = 0;
        (rider == &bare ? bareChain : rider ? chain : floorChain).Walk(
            g_region, {offsetof(StationRecord, changed)}, [](const StationRecord *, size_t) {},
            [&](StationRecord *s, ptrdiff_t) {
                // As the overlay: a flag is written only where it is up.
                if (s->changed != 0) {
                    ++flagged;
                    if (clear)
                        s->changed = 0;
                }
                return true;
            },
            rider);
        return flagged;
    };
    walk(StationTableRider(), true);
    RefreshStationTable();
    QCoreApplication::processEvents();
    walk(&bare, false);
    std::vector<double> ms, floor, bareFloor, ridden, refreshed;
    QElapsedTimer t;
    for (int i = 0; i < runs; ++i) {
        random.Change(g_region, 100.0 / stations);
        EvictCaches();
        t.restart();
        walk(nullptr, false);
        floor.push_back(Ms(t));
        EvictCaches();
        t.restart();
        walk(&bare, false);
        bareFloor.push_back(Ms(t));
        EvictCaches();
        t.restart();
        walk(StationTableRider(), true);
        ridden.push_back(Ms(t));
        RefreshStationTable();
        refreshed.push_back(Ms(t));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        ms.push_back(Ms(t));
        QCoreApplication::processEvents();
    }
    Print(sortColumn == 5 ? "tick, by last heard: walk+refresh+repaint" : "tick, by callsign: walk+refresh+repaint",
          stations, ms.front(), Summarise(ms));
    Print("  the walk with the table riding", stations, ridden.front(), Summarise(ridden));
    Print("  that and the refresh", stations, refreshed.front(), Summarise(refreshed));
    Print("  floor: the walk alone, reading the flags", stations, floor.front(),
          Summarise(floor));
    Print("  floor: the walk with a rider that keeps nothing", stations, bareFloor.front(),
          Summarise(bareFloor));
    // The table's own share, tick by tick: its walk beside the bare rider's, the refresh and
    // repaint after it (each tick's pair measured under the same load).
    std::vector<double> share, refresh, repaint;
    for (size_t i = 0; i < ms.size(); ++i) {
        share.push_back(ridden[i] - bareFloor[i]);
        refresh.push_back(refreshed[i] - ridden[i]);
        repaint.push_back(ms[i] - refreshed[i]);
    }
    Print("  the table's share of the walk (paired)", stations, share.front(), Summarise(share));
    Print("  the refresh after it (paired)", stations, refresh.front(), Summarise(refresh));
    Print("  the repaint after that (paired)", stations, repaint.front(), Summarise(repaint));
    // A repaint of every cell in view, as when every row in view changed (a new station at the
    // top of a list sorted by last heard shifts all the rows below it).
    std::vector<double> whole;
    for (int i = 0; i < 10; ++i) {
        stationTable->viewport()->update();
        t.restart();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        whole.push_back(Ms(t));
    }
    Print("  a repaint of every cell in view", stations, whole.front(), Summarise(whole));
    CloseStationWindow();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The plain refresh on a table of the same make.
void RunNaive(int stations, int runs) {
    MemoryRegion region(stations, 34.0, -118.0);
    RandomStations random{uint32_t(stations)};
    random.Add(region.writer(), stations);
    std::unique_ptr<QTableWidget> table(NewStationTable());
    table->show();
    ListOptions o;
    OwnPosition(&o.ownLatitude, &o.ownLongitude);
    QElapsedTimer t;
    t.start();
    NaiveRefresh(table.get(), g_region, o);
    const double first = Ms(t);
    QCoreApplication::processEvents();
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        random.Change(g_region, 0.05);
        t.restart();
        NaiveRefresh(table.get(), g_region, o);
        ms.push_back(Ms(t));
        QCoreApplication::processEvents();
    }
    Print("plain refresh (new items, sortItems)", stations, first, Summarise(ms));
}

}  // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    // The program's font, which decides how many cells fit their column.
    QFont font = app.font();
    font.setPixelSize(11);
    app.setFont(font);
    int runs = 30;
    int naiveUpTo = 10000;
    bool coldOnly = false;
    std::vector<int> sizes = {1000, 10000, 50000};
    const QStringList args = app.arguments();
    coldOnly = args.contains("--cold-only");
    const bool searchOnly = args.contains("--search-only");
    const bool tickOnly = args.contains("--tick-only");
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == "--runs")
            runs = args[i + 1].toInt();
        if (args[i] == "--naive-up-to")
            naiveUpTo = args[i + 1].toInt();
        if (args[i] == "--sizes") {
            sizes.clear();
            for (const QString &s : args[i + 1].split(','))
                sizes.push_back(s.toInt());
        }
    }
    g_options = Options();
    Receiver receiver;
    printf("%d refreshes per line; 'first' is the refresh that fills a new window\n", runs);
    for (int n : sizes) {
        if (searchOnly) {
            RunSearch(n, runs, &receiver);
            continue;
        }
        RunTick(n, runs, 0, &receiver);
        RunTick(n, runs, 5, &receiver);
        if (tickOnly)
            continue;
        RunFast(n, runs, Traffic::kFeedCold, &receiver);
        if (coldOnly)
            continue;
        RunFast(n, runs, Traffic::kChanges, &receiver);
        RunFast(n, runs, Traffic::kChangesAndArrivals, &receiver);
        RunFast(n, runs, Traffic::kChangesSortedByTime, &receiver);
        RunSearch(n, std::max(1, runs / 10), &receiver);
        if (n <= naiveUpTo)
            RunNaive(n, runs);
    }
    return 0;
}

#include "bench_stations.moc"
