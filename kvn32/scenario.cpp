/*
 * Makes up radio stations, their movements, weather and messages and writes them into a shared
 * region through a RegionWriter. MakeScenario picks a scenario by name; its Start has to come
 * first, because it builds the station list that Step then works from. Step gets a running
 * millisecond clock that decides what is due and a wall time that only dates records and messages.
 * The demo and the bench each draw from one generator seeded from the parameters, so the order of
 * draws shapes everything after it. The helpers at the end do the spherical geometry, locators and
 * weather text.
 */
#include "scenario.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <random>
#include <vector>

#include "station_symbols.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kEarthRadiusKm = 6371.0;
constexpr double kKmPerMile = 1.609344;

double Radians(double deg) {
    return deg * kPi / 180.0;
}
double Degrees(double rad) {
    return rad * 180.0 / kPi;
}

// Haversine great-circle distance; it stays accurate for the short legs of a road. One degree of
// latitude gives 6371 * pi / 180, about 111.2 km.
double DistanceKm(double lat1, double lon1, double lat2, double lon2) {
    const double dLat = Radians(lat2 - lat1);
    const double dLon = Radians(lon2 - lon1);
    const double a =
        std::sin(dLat / 2) * std::sin(dLat / 2) +
        std::cos(Radians(lat1)) * std::cos(Radians(lat2)) * std::sin(dLon / 2) * std::sin(dLon / 2);
    return 2 * kEarthRadiusKm * std::atan2(std::sqrt(a), std::sqrt(1 - a));
}

std::string TimeText(int32_t wallTime) {
    const time_t t = wallTime;
    tm local;
    localtime_r(&t, &local);
    char text[16];
    snprintf(text, sizeof text, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

void SetSymbol(StationRecord *s, char table, char code) {
    const StationSymbol symbol = StationSymbolOf(table, code);
    s->symbolRow = symbol.row;
    s->symbolColumn = symbol.column;
    s->overlayChar = symbol.overlay;
}

// A station heard again at the same place: no new track point.
void Heard(StationRecord *s, int32_t wallTime) {
    s->lastHeard = wallTime;
    s->changed = 1;
}

// Received messages beyond this many are dropped, oldest first, by the bench flow.
constexpr int kBenchReceived = 500;

class NoScenario : public Scenario {
public:
    void Start(int32_t) override {}
    void Step(int64_t, int32_t) override {}
};

// ---------------------------------------------------------------------------------------
// demo: a local scene around the own station.

enum class Kind { kFixed, kMover, kWeather, kObject, kLocator };

struct StationPlan {
    const char *call;
    char table;
    char code;
    Kind kind;
    const char *comment;
    double speedKmh;  // movers
};

// Rows are handled in this order: it decides which mover gets which road, and, as each row draws
// random numbers, a row put in or moved changes the scene for a given seed.
const StationPlan kDemoStations[] = {
    {"VZ1AB-9", '/', '>', Kind::kMover, "Commuting, QRV 145.500", 70},
    {"VZ2CK-9", '/', 'k', Kind::kMover, "Delivery round", 55},
    {"VZ3DL-7", '/', '[', Kind::kMover, "Out for a run", 11},
    {"VZ4EM-9", '/', 'j', Kind::kMover, "Field day team", 45},
    {"VZ5FN-14", '/', 'u', Kind::kMover, "Long haul, monitoring 144.800", 85},
    {"VZ6GP-9", 'E', '>', Kind::kMover, "Electric car", 60},
    {"VZ7HQ-5", '/', 'b', Kind::kMover, "Cycling the river path", 20},
    {"VZ8JR-9", '/', 'U', Kind::kMover, "Bus route 12", 35},
    {"VZ1DIG", '/', '#', Kind::kFixed, "WIDEn-N digipeater, 30 m mast", 0},
    {"VZ2DIG-1", 'S', '#', Kind::kFixed, "Solar powered fill-in digi", 0},
    {"VZ3IG", 'I', '&', Kind::kFixed, "RF to IS gateway", 0},
    {"VZ4IG-10", 'R', '&', Kind::kFixed, "Receive-only iGate", 0},
    {"VZ1MN", '/', '-', Kind::kFixed, "Home station, 2 m and 70 cm", 0},
    {"VZ2PQ", '/', '-', Kind::kFixed, "QRV evenings", 0},
    {"VZ5RS", '/', '-', Kind::kFixed, "Shack in the garden", 0},
    {"VZ6TU", '/', 'y', Kind::kFixed, "Yagi pointing north", 0},
    {"VZ7VW", '/', '-', Kind::kFixed, "Packet node on 144.675", 0},
    {"VZ8XY-2", '/', 'n', Kind::kFixed, "Node, ports 1 and 2", 0},
    {"VZ9ZA", '/', 'K', Kind::kFixed, "School radio club", 0},
    {"VZ3CLB", '/', 'r', Kind::kFixed, "Club repeater site", 0},
    {"VZ4HOS", '/', 'h', Kind::kFixed, "Hospital emergency station", 0},
    {"VZ5EOC", '\\', 'E', Kind::kFixed, "Emergency operations centre", 0},
    {"VZ6CMP", '/', ';', Kind::kFixed, "Portable, camping", 0},
    {"VZ7NTS", '/', 'N', Kind::kFixed, "Traffic net station", 0},
    {"VZ1WX", '/', '_', Kind::kWeather, "Davis Vantage Pro2", 0},
    {"VZ2WX-13", '/', '_', Kind::kWeather, "Hilltop weather", 0},
    {"VZ3WXB", '/', '_', Kind::kWeather, "Weather at the club", 0},
    {"VZ4WX", '\\', '_', Kind::kWeather, "Backyard weather", 0},
    {"VZ5WX-3", '/', '_', Kind::kWeather, "Marina weather", 0},
    {"VZ6LOC", '/', '-', Kind::kLocator, "Position from locator", 0},
    {"FIELDDAY", '/', ';', Kind::kObject, "Field day site, talk-in 145.500", 0},
    {"R145.600", '/', 'r', Kind::kObject, "Repeater 145.600 -0.6 T88.5", 0},
    {"HAMFEST", '\\', 'E', Kind::kObject, "Hamfest Saturday 09:00", 0},
    {"NET-2M", '/', 'N', Kind::kObject, "Net Tuesdays 20:00", 0},
    {"VZ9AB", '/', '-', Kind::kFixed, "Old timer, CW and packet", 0},
    {"VZ8CD-6", '/', 'y', Kind::kFixed, "Satellite station", 0},
    {"VZ7EF", '/', '-', Kind::kFixed, "New licensee, hello all", 0},
    {"VZ6GH-1", '/', '#', Kind::kFixed, "Digi on the water tower", 0},
    {"VZ5IJ", 'W', '_', Kind::kWeather, "Weather with overlay", 0},
};

const char *const kToOwnTexts[] = {
    "Hi, are you on the net tonight?", "QSL your beacon, 73",      "Meet at the field day site?",
    "Your signal is good here",        "Thanks for the digi path", "Can you check the repeater?",
};
const char *const kBetweenTexts[] = {
    "Running late, ETA 20 min", "On my way",         "QRX 5 min",
    "See you at the hamfest",   "Switch to 145.550", "Roger, 73",
};
const char *const kBulletins[][2] = {
    {"BLN1", "Net tonight 20:00 on 145.500"},
    {"BLN2", "Hamfest Saturday 09:00, talk-in R145.600"},
    {"BLN3", "Repeater R145.600 down for maintenance Sunday"},
    {"BLNA", "Field day this weekend, all welcome"},
    {"BLN1WX", "Strong winds expected after midnight"},
};

// The three vectors run in parallel, and along starts at 0 and does not fall. length() needs at
// least one waypoint.
struct Road {
    std::vector<double> lat, lon, along;  // waypoints and the distance to each, km
    double length() const { return along.back(); }
};

// A demo station's live state. plan points into kDemoStations, which outlives it; road is an index
// into roads_ and stays -1 for a station that does not move.
struct DemoStation {
    const StationPlan *plan;
    double lat = 0, lon = 0;
    int port = 1;
    int road = -1;
    double alongKm = 0;
    int direction = 1;
    int64_t nextReportMs = 0;
    int64_t reportEveryMs = 0;
    // weather state
    double windDir = 0, windMph = 0, temperatureF = 0, humidity = 0, pressure = 0;
    int rainDay = 0;
    int numberSeq = 0;  // last message number this station used
};

class DemoScenario : public Scenario {
public:
    DemoScenario(RegionWriter *writer, const ScenarioParams &p)
        : w_(writer), p_(p), random_(p.seed) {}

    // Roads come first, since movers are placed on them at once, and messages last, since Message
    // picks senders from stations_. The six opening messages are dated 24, 20 and so on down to 4
    // minutes back.
    void Start(int32_t wallTime) override {
        MakeRoads();
        int moverIndex = 0;
        for (const StationPlan &plan : kDemoStations) {
            DemoStation d;
            d.plan = &plan;
            d.port = Uniform(0, 3) == 0 ? 2 : 1;
            if (plan.kind == Kind::kMover) {
                // Eight movers share six roads: the seventh and eighth go back to roads 0 and 1.
                d.road = moverIndex++ % int(roads_.size());
                d.alongKm = UniformReal(0, roads_[size_t(d.road)].length());
                d.direction = Uniform(0, 1) ? 1 : -1;
                d.reportEveryMs = Uniform(5, 15) * 1000;
            } else if (plan.kind == Kind::kWeather) {
                d.reportEveryMs = Uniform(120, 300) * 1000;
            } else if (plan.kind == Kind::kObject) {
                d.reportEveryMs = 600 * 1000;
            } else {
                d.reportEveryMs = Uniform(300, 1200) * 1000;
            }
            Destination(p_.latitude, p_.longitude, UniformReal(0, 360), UniformReal(2, 45), &d.lat,
                        &d.lon);
            if (plan.kind == Kind::kLocator) {
                // Snaps the position to the centre of its locator square, all the precision a
                // six-character locator can carry.
                LocatorCentre(LocatorOf(d.lat, d.lon), &d.lat, &d.lon);
            }
            d.windDir = Uniform(0, 359);
            d.windMph = Uniform(0, 15);
            d.temperatureF = Uniform(40, 75);
            d.humidity = Uniform(40, 95);
            d.pressure = Uniform(10050, 10250);
            // A first report at a random second within the station's own interval spreads the
            // stations out; with 600000 ms it falls between 1 and 600 s.
            d.nextReportMs = Uniform(1, int(d.reportEveryMs / 1000)) * 1000;
            stations_.push_back(d);
            // The pointer is good for this call only: the next push_back may move the elements.
            Open(&stations_.back(), wallTime);
        }
        // A host that has been up a while already holds a few messages.
        for (int i = 0; i < 6; ++i)
            Message(wallTime - (6 - i) * 240);
        nextMessageMs_ = Uniform(10, 30) * 1000;
    }

    void Step(int64_t nowMs, int32_t wallTime) override {
        for (DemoStation &d : stations_) {
            // A late Step makes up each missed report in turn, so movers cover the full distance,
            // though all get the same wallTime. The loop ends because every interval is at least 5
            // s.
            while (d.nextReportMs <= nowMs) {
                Report(&d, double(d.reportEveryMs) / 1000.0, wallTime);
                d.nextReportMs += d.reportEveryMs;
            }
        }
        while (nextMessageMs_ <= nowMs) {
            Message(wallTime);
            nextMessageMs_ += Uniform(20, 60) * 1000;
        }
        // The hamfest object is taken down and put up again now and then.
        const bool killed = (nowMs / 1000) % 900 >= 600;
        if (StationRecord *s = w_->FindStation("HAMFEST")) {
            const char status = killed ? '_' : 0;
            // Written only on a change, so the record is not flagged at every Step.
            if (s->status != status) {
                s->status = status;
                s->changed = 1;
            }
        }
    }

private:
    int Uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random_); }
    double UniformReal(double lo, double hi) {
        return std::uniform_real_distribution<double>(lo, hi)(random_);
    }

    // Lays six roads out from near the centre, about 60 degrees apart, each of eight legs of 2 to
    // 6 km that wander up to 30 degrees from the road's heading. Nine waypoints result, and a
    // length of 16 to 48 km.
    void MakeRoads() {
        for (int r = 0; r < 6; ++r) {
            Road road;
            double lat, lon;
            Destination(p_.latitude, p_.longitude, UniformReal(0, 360), UniformReal(0.5, 3), &lat,
                        &lon);
            const double heading = r * 60 + UniformReal(-20, 20);
            road.lat.push_back(lat);
            road.lon.push_back(lon);
            road.along.push_back(0);
            for (int i = 0; i < 8; ++i) {
                double nlat, nlon;
                const double step = UniformReal(2, 6);
                Destination(lat, lon, heading + UniformReal(-30, 30), step, &nlat, &nlon);
                road.lat.push_back(nlat);
                road.lon.push_back(nlon);
                road.along.push_back(road.along.back() + DistanceKm(lat, lon, nlat, nlon));
                lat = nlat;
                lon = nlon;
            }
            roads_.push_back(road);
        }
    }

    // Position and course on a road at a distance along it, in the direction of travel.
    void OnRoad(const Road &road, double along, int direction, double *lat, double *lon,
                double *course) const {
        // Finds the leg whose end is not before along, or the last leg. With waypoints at 0, 4 and
        // 9 km and a distance of 5, i stops at 2 and f is (5 - 4) / 5 = 0.2.
        size_t i = 1;
        while (i + 1 < road.along.size() && road.along[i] < along)
            ++i;
        const double span = road.along[i] - road.along[i - 1];
        const double f = span > 0 ? std::clamp((along - road.along[i - 1]) / span, 0.0, 1.0) : 0;
        *lat = road.lat[i - 1] + f * (road.lat[i] - road.lat[i - 1]);
        *lon = road.lon[i - 1] + f * (road.lon[i] - road.lon[i - 1]);
        const double forward =
            BearingDeg(road.lat[i - 1], road.lon[i - 1], road.lat[i], road.lon[i]);
        *course = direction > 0 ? forward : std::fmod(forward + 180.0, 360.0);
    }

    // km/h times seconds over 3600 is km. Past an end the station is mirrored back and turns: on a
    // 30 km road 30.1 becomes 29.9 with direction -1. One turn a call is enough, because the
    // longest step, 85 km/h for 90 s, is about 2.1 km.
    void Advance(DemoStation *d, double seconds) {
        const Road &road = roads_[size_t(d->road)];
        d->alongKm += d->direction * d->plan->speedKmh * seconds / 3600.0;
        if (d->alongKm > road.length()) {
            d->alongKm = 2 * road.length() - d->alongKm;
            d->direction = -1;
        } else if (d->alongKm < 0) {
            d->alongKm = -d->alongKm;
            d->direction = 1;
        }
    }

    std::string Weather(DemoStation *d) {
        // A random walk on the kept state, so each report stays close to the one before. Adding
        // 360 keeps the argument of fmod positive: 5 - 20 + 360 is 345.
        d->windDir = std::fmod(d->windDir + UniformReal(-20, 20) + 360.0, 360.0);
        d->windMph = std::clamp(d->windMph + UniformReal(-3, 3), 0.0, 40.0);
        d->temperatureF = std::clamp(d->temperatureF + UniformReal(-1, 1), -20.0, 110.0);
        d->humidity = std::clamp(d->humidity + UniformReal(-3, 3), 10.0, 100.0);
        d->pressure = std::clamp(d->pressure + UniformReal(-5, 5), 9700.0, 10400.0);
        const int rainHour = Uniform(0, 4) == 0 ? Uniform(1, 12) : 0;
        d->rainDay += rainHour;
        return WeatherReport(int(d->windDir), int(d->windMph), int(d->windMph) + Uniform(0, 8),
                             int(std::lround(d->temperatureF)), rainHour, d->rainDay, d->rainDay,
                             int(d->humidity), int(d->pressure));
    }

    // The first packet of a station: its record, and a short track for a mover.
    void Open(DemoStation *d, int32_t wallTime) {
        // StationFor can yield no record; the station then stays in stations_, and Report asks for
        // it again.
        StationRecord *s = w_->StationFor(d->plan->call);
        if (!s)
            return;
        SetSymbol(s, d->plan->table, d->plan->code);
        s->port = d->port;
        s->fromLocator = d->plan->kind == Kind::kLocator ? 1 : 0;
        RegionWriter::SetText(s->firstText, d->plan->comment);
        char path[64];
        snprintf(path, sizeof path, "via %s", d->port == 2 ? "VZ1DIG*,WIDE2-1" : "WIDE1-1,WIDE2-1");
        RegionWriter::SetText(s->secondText,
                              d->plan->kind == Kind::kObject ? "Object from VZ3CLB" : path);
        if (d->plan->kind == Kind::kMover) {
            // A few minutes of track behind it.
            const int points = 6;
            const double every = double(d->reportEveryMs) / 1000.0;
            // Backs the station up by six intervals, turning it round before and after, so the
            // replay below ends where it started even if a road end lies between. With a report
            // every 10 s the seven points are stamped from 60 s back up to wallTime.
            d->direction = -d->direction;
            Advance(d, every * points);
            d->direction = -d->direction;
            for (int i = points; i >= 0; --i) {
                if (i < points)
                    Advance(d, every);
                Move(s, d, wallTime - int32_t(i * every));
            }
            return;
        }
        if (d->plan->kind == Kind::kWeather)
            RegionWriter::SetText(s->weather, Weather(d).c_str());
        w_->MoveStation(s, d->lat, d->lon, wallTime - Uniform(0, 1800));
    }

    void Move(StationRecord *s, DemoStation *d, int32_t wallTime) {
        double course = 0;
        OnRoad(roads_[size_t(d->road)], d->alongKm, d->direction, &d->lat, &d->lon, &course);
        s->course = std::round(course);
        // The record gets miles per hour with some scatter, while Advance keeps to the plan's
        // exact speed: 80 km/h shows as about 40 to 55.
        s->speed = std::round(d->plan->speedKmh / kKmPerMile * UniformReal(0.8, 1.1));
        w_->MoveStation(s, d->lat, d->lon, wallTime);
    }

    void Report(DemoStation *d, double seconds, int32_t wallTime) {
        StationRecord *s = w_->StationFor(d->plan->call);
        if (!s)
            return;
        switch (d->plan->kind) {
            case Kind::kMover:
                Advance(d, seconds);
                Move(s, d, wallTime);
                break;
            case Kind::kWeather:
                RegionWriter::SetText(s->weather, Weather(d).c_str());
                Heard(s, wallTime);
                break;
            default:
                // Latitude and longitude both 0 stand for a record without a position; such a one
                // is placed, others are only marked as heard.
                if (s->latitude == 0 && s->longitude == 0)
                    w_->MoveStation(s, d->lat, d->lon, wallTime);
                else
                    Heard(s, wallTime);
                break;
        }
    }

    // Draws again until one fits. It needs a filled stations_, and with talker set a station that
    // is neither object nor weather, or it would not return.
    DemoStation *RandomStation(bool talker) {
        for (;;) {
            DemoStation *d = &stations_[size_t(Uniform(0, int(stations_.size()) - 1))];
            const Kind k = d->plan->kind;
            if (!talker || (k != Kind::kObject && k != Kind::kWeather))
                return d;
        }
    }

    void Message(int32_t wallTime) {
        DemoStation *from = RandomStation(true);
        const int kind = Uniform(0, 9);
        std::string to, text, number;
        if (kind < 4) {
            to = p_.ownCall;
            text = kToOwnTexts[Uniform(0, int(std::size(kToOwnTexts)) - 1)];
            number = std::to_string(++from->numberSeq);
        } else if (kind < 7) {
            DemoStation *other = RandomStation(true);
            // A station does not write to itself, so at least two talkers must exist.
            while (other == from)
                other = RandomStation(true);
            to = other->plan->call;
            text = kBetweenTexts[Uniform(0, int(std::size(kBetweenTexts)) - 1)];
            if (Uniform(0, 1))
                number = std::to_string(++from->numberSeq);
        } else {
            const auto &b = kBulletins[Uniform(0, int(std::size(kBulletins)) - 1)];
            to = b[0];
            text = b[1];
            // Most bulletins go out unnumbered; a few senders number everything.
            if (Uniform(0, 3) == 0)
                number = std::to_string(++from->numberSeq);
        }
        w_->AddReceived(from->plan->call, to.c_str(), text.c_str(), number.c_str(),
                        TimeText(wallTime).c_str());
        if (StationRecord *s = w_->FindStation(from->plan->call)) {
            RegionWriter::SetText(s->lastMessage, text.c_str());
            s->changed = 1;
        }
    }

    RegionWriter *w_;
    ScenarioParams p_;
    std::mt19937 random_;
    std::vector<Road> roads_;
    std::vector<DemoStation> stations_;
    int64_t nextMessageMs_ = 0;
};

// ---------------------------------------------------------------------------------------
// bench: many stations, a steady packet rate.

struct BenchStation {
    std::string call;
    double lat, lon, course, speedKmh;
    int kind;  // 0 fixed, 1 mover, 2 weather
};

// Loads the region with as many stations as asked for and a packet count tied to the clock; unlike
// the demo, a station keeps no timetable of its own.
class BenchScenario : public Scenario {
public:
    BenchScenario(RegionWriter *writer, const ScenarioParams &p)
        : w_(writer), p_(p), random_(p.seed) {}

    void Start(int32_t wallTime) override {
        for (int i = 0; i < p_.stations; ++i) {
            BenchStation b;
            b.call = BenchCall(i);
            // Dense over Europe, sparse elsewhere.
            if (Real(0, 1) < 0.6) {
                b.lat = Real(36, 70);
                b.lon = Real(-10, 35);
            } else {
                b.lat = Real(-60, 70);
                b.lon = Real(-180, 180);
            }
            const double k = Real(0, 1);
            b.kind = k < 0.4 ? 1 : k < 0.5 ? 2 : 0;
            b.course = Real(0, 360);
            b.speedKmh = Real(20, 110);
            stations_.push_back(b);
            StationRecord *s = w_->StationFor(b.call.c_str());
            if (!s)
                continue;
            static const char kCodes[] = ">k-#_&yjub";
            // sizeof counts the closing zero, so 1 is taken off and ten codes remain; a fixed
            // station 13 gets kCodes[3], '#'.
            const char code = b.kind == 2 ? '_' : kCodes[i % (sizeof kCodes - 1)];
            SetSymbol(s, i % 7 == 0 ? '\\' : '/', code);
            s->port = 1 + i % 2;
            RegionWriter::SetText(s->firstText, "bench station");
            w_->MoveStation(s, b.lat, b.lon, wallTime);
        }
        // Fills the list to its limit, so that from the first Step on each added message also
        // causes a removal.
        for (int i = 0; i < kBenchReceived; ++i)
            Message(wallTime);
    }

    void Step(int64_t nowMs, int32_t wallTime) override {
        if (stations_.empty())
            return;
        // The total owed since the clock's zero, not a share per Step, so fractions are not lost:
        // at a rate of 40, 2500 ms make 100 packets.
        const int64_t due = int64_t(double(nowMs) * p_.rate / 1000.0);
        // A stalled clock must not turn into one giant burst.
        if (due - sent_ > 100000)
            sent_ = due - 100000;
        for (; sent_ < due; ++sent_) {
            Packet(size_t(Index()), wallTime);
            if (sent_ % 20 == 0)
                Message(wallTime);
        }
    }

private:
    double Real(double lo, double hi) {
        return std::uniform_real_distribution<double>(lo, hi)(random_);
    }
    int Index() {
        return std::uniform_int_distribution<int>(0, int(stations_.size()) - 1)(random_);
    }

    // Reads i as a digit and three letters, the digit changing fastest: 260 is VZ0ABA. After
    // 175760 (10 * 26 * 26 * 26) calls the letters start over and a suffix tells the rounds apart,
    // so 175760 is VZ0AAA-2. Calls are distinct for i below 2812160.
    static std::string BenchCall(int i) {
        char call[12];
        snprintf(call, sizeof call, "VZ%d%c%c%c", i % 10, 'A' + (i / 10) % 26, 'A' + (i / 260) % 26,
                 'A' + (i / 6760) % 26);
        std::string s = call;
        if (i >= 175760)
            s += "-" + std::to_string(1 + (i / 175760) % 15);
        return s;
    }

    void Packet(size_t i, int32_t wallTime) {
        BenchStation &b = stations_[i];
        StationRecord *s = w_->StationFor(b.call.c_str());
        if (!s)
            return;
        if (b.kind == 1) {
            b.course = std::fmod(b.course + Real(-15, 15) + 360.0, 360.0);
            // One packet stands for a minute of travel: 90 km/h moves it 1.5 km. The old place is
            // passed by value, so it can be overwritten.
            Destination(b.lat, b.lon, b.course, b.speedKmh / 60.0, &b.lat, &b.lon);
            b.lat = std::clamp(b.lat, -85.0, 85.0);
            s->course = std::round(b.course);
            s->speed = std::round(b.speedKmh / kKmPerMile);
            w_->MoveStation(s, b.lat, b.lon, wallTime);
        } else if (b.kind == 2) {
            const std::string wx = WeatherReport(
                int(Real(0, 359)), int(Real(0, 20)), int(Real(0, 30)), int(Real(20, 90)), 0,
                int(Real(0, 50)), int(Real(0, 50)), int(Real(20, 100)), int(Real(9800, 10300)));
            RegionWriter::SetText(s->weather, wx.c_str());
            if (s->latitude == 0 && s->longitude == 0)
                w_->MoveStation(s, b.lat, b.lon, wallTime);
            else
                Heard(s, wallTime);
        } else if (s->latitude == 0 && s->longitude == 0) {
            w_->MoveStation(s, b.lat, b.lon, wallTime);
        } else {
            Heard(s, wallTime);
        }
    }

    void Message(int32_t wallTime) {
        const BenchStation &from = stations_.empty() ? BenchStation{} : stations_[size_t(Index())];
        const std::string fromCall = from.call.empty() ? "VZ0BEN" : from.call;
        ++messages_;
        // The last digit of the count decides: 0 to 2 go to the own call, 3 to 7 to a random
        // station, 8 and 9 to a bulletin. Message 28 goes to BLN2, as 28 % 9 is 1.
        const int kind = int(messages_ % 10);
        const std::string to =
            kind < 3   ? p_.ownCall
            : kind < 8 ? (stations_.empty() ? "VZ0BEN" : stations_[size_t(Index())].call)
                       : "BLN" + std::to_string(1 + messages_ % 9);
        char text[64];
        snprintf(text, sizeof text, "Bench message %lld", (long long)messages_);
        const std::string number = kind % 2 ? std::to_string(messages_ % 100000) : "";
        w_->AddReceived(fromCall.c_str(), to.c_str(), text, number.c_str(),
                        TimeText(wallTime).c_str());
        // Keep the list at the size a client shows.
        SharedRegionHeader *h = w_->header();
        // Counts the whole list for every message; as each call adds one at most, removing one is
        // enough to hold the limit.
        const int count =
            WalkMessages(w_->view(), h->receivedHead, [](MessageRecord *) { return true; });
        if (count > kBenchReceived) {
            if (MessageRecord *first = RegionRecord<MessageRecord>(w_->view(), h->receivedHead))
                w_->RemoveMessage(&h->receivedHead, first);
        }
    }

    RegionWriter *w_;
    ScenarioParams p_;
    std::mt19937 random_;
    std::vector<BenchStation> stations_;
    int64_t sent_ = 0;
    int64_t messages_ = 0;
};

}  // namespace

// The scenario keeps the writer pointer but copies params, so the writer must outlive it. An
// unknown name gives null, which the caller has to check.
std::unique_ptr<Scenario> MakeScenario(const std::string &name, RegionWriter *writer,
                                       const ScenarioParams &params) {
    if (name == "none")
        return std::make_unique<NoScenario>();
    if (name == "demo")
        return std::make_unique<DemoScenario>(writer, params);
    if (name == "bench")
        return std::make_unique<BenchScenario>(writer, params);
    return nullptr;
}

std::string WeatherReport(int directionDeg, int speedMph, int gustMph, int temperatureF,
                          int rainHour, int rainDay, int rainMidnight, int humidity,
                          int pressureTenths) {
    char text[64];
    // Clamping keeps each field at its width, since readers find values by position. Two humidity
    // digits cannot hold 100, which is written 00, so a real 0 is raised to 1. For example 90, 10,
    // 15, 72, 0, 5, 5, 65, 10132 gives _090/010g015t072r000p005P005h65b10132.
    snprintf(text, sizeof text, "_%03d/%03dg%03dt%03dr%03dp%03dP%03dh%02db%05d",
             std::clamp(directionDeg, 0, 360), std::clamp(speedMph, 0, 999),
             std::clamp(gustMph, 0, 999), std::clamp(temperatureF, -99, 999),
             std::clamp(rainHour, 0, 999), std::clamp(rainDay, 0, 999),
             std::clamp(rainMidnight, 0, 999), humidity >= 100 ? 0 : std::clamp(humidity, 1, 99),
             std::clamp(pressureTenths, 0, 99999));
    return text;
}

std::string LocatorOf(double latitude, double longitude) {
    // The upper limits stay just below 360 and 180: at 180 degrees east the first letter would
    // otherwise be S, beyond the last field R.
    const double lon = std::clamp(longitude + 180.0, 0.0, 359.999999);
    const double lat = std::clamp(latitude + 90.0, 0.0, 179.999999);
    std::string loc(6, ' ');
    // Each pair divides the rest of the one before: fields of 20 by 10 degrees, squares of 2 by 1,
    // then 24 parts of each. Latitude 48.2 and longitude 16.4 shift to 138.2 and 196.4 and give
    // JN88ee.
    loc[0] = char('A' + int(lon / 20));
    loc[1] = char('A' + int(lat / 10));
    loc[2] = char('0' + int(std::fmod(lon, 20) / 2));
    loc[3] = char('0' + int(std::fmod(lat, 10)));
    loc[4] = char('a' + int(std::fmod(lon, 2) * 12));
    loc[5] = char('a' + int(std::fmod(lat, 1) * 24));
    return loc;
}

// Undoes LocatorOf up to the size of the square; JN88ee gives 48.1875, 16.375. On false the
// outputs are left alone.
bool LocatorCentre(const std::string &locator, double *latitude, double *longitude) {
    if (locator.size() != 6)
        return false;
    const int f0 = std::toupper(locator[0]) - 'A', f1 = std::toupper(locator[1]) - 'A';
    const int s0 = locator[2] - '0', s1 = locator[3] - '0';
    const int q0 = std::tolower(locator[4]) - 'a', q1 = std::tolower(locator[5]) - 'a';
    if (f0 < 0 || f0 > 17 || f1 < 0 || f1 > 17 || s0 < 0 || s0 > 9 || s1 < 0 || s1 > 9 || q0 < 0 ||
        q0 > 23 || q1 < 0 || q1 > 23)
        return false;
    *longitude = f0 * 20 + s0 * 2 + (q0 + 0.5) / 12.0 - 180.0;
    *latitude = f1 * 10 + s1 + (q1 + 0.5) / 24.0 - 90.0;
    return true;
}

// Great-circle travel with a starting bearing clockwise from north. Inputs come by value, so the
// outputs may be the variables they were read from. remainder brings the longitude back within 180
// degrees either side, 190 becoming -170.
void Destination(double latitude, double longitude, double bearingDeg, double distanceKm,
                 double *toLatitude, double *toLongitude) {
    const double d = distanceKm / kEarthRadiusKm;
    const double b = Radians(bearingDeg);
    const double lat1 = Radians(latitude), lon1 = Radians(longitude);
    const double lat2 =
        std::asin(std::sin(lat1) * std::cos(d) + std::cos(lat1) * std::sin(d) * std::cos(b));
    const double lon2 = lon1 + std::atan2(std::sin(b) * std::sin(d) * std::cos(lat1),
                                          std::cos(d) - std::sin(lat1) * std::sin(lat2));
    *toLatitude = Degrees(lat2);
    *toLongitude = std::remainder(Degrees(lon2), 360.0);
}

// Starting bearing of the great circle from the first point to the second, 0 for north. atan2
// gives -180 to 180, and adding 360 before fmod turns -90, due west, into 270.
double BearingDeg(double latitude1, double longitude1, double latitude2, double longitude2) {
    const double lat1 = Radians(latitude1), lat2 = Radians(latitude2);
    const double dLon = Radians(longitude2 - longitude1);
    const double y = std::sin(dLon) * std::cos(lat2);
    const double x =
        std::cos(lat1) * std::sin(lat2) - std::sin(lat1) * std::cos(lat2) * std::cos(dLon);
    return std::fmod(Degrees(std::atan2(y, x)) + 360.0, 360.0);
}
