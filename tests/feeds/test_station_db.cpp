// The host's station database and message handling from decoded packets, on a region in
// memory: records from each kind of packet, tracks, objects, weather, locators, the received
// list, acknowledgements both ways, repeats, capacity, and what goes out on transmitters.
#include <QtTest>
#include <vector>

#include "host/region.h"
#include "kvn32/aprs/aprs_decoder.h"
#include "kvn32/host_core.h"
#include "kvn32/region_writer.h"
#include "kvn32/request_log.h"
#include "kvn32/station_db.h"
#include "kvn32/station_symbols.h"
#include "stations/weather.h"

// Feeds packet lines and requests to a HostCore that works on a region held in a plain byte
// vector, then reads the region's station and message records back. A test that needs the core
// builds its own Host, so no records, clock or log carry over from one data row to the next.
// Packets go in through Hear, which decodes the line, moves the clock and returns whether the core
// took the packet. Time is a number the tests advance, so windows of seconds or minutes pass
// without waiting. Frames for the radio are caught once Transmitting has been called; without that
// call the core has no transmitter and may mark messages as answered by itself.
Q_DECLARE_METATYPE(WeatherValues)

namespace {

const char kOwn[] = "VZ0TST-9";
// Signed decimal degrees, north and east positive. ownPositionReport relies on these very numbers:
// 0.0522 degrees are 3.132 minutes, which gives 3403.13N, and 0.2437 degrees are 14.622 minutes,
// which gives 11814.62W.
constexpr double kOwnLat = 34.0522;
constexpr double kOwnLon = -118.2437;
constexpr int32_t kStart = 1700000000;  // 2023-11-14 22:13:20 UTC

// A complete host in one object. The core keeps pointers to the writer and the log, and the writer
// works on mem's buffer, so a Host must stay where it was built and should not be copied or moved.
struct Host {
    explicit Host(int stations = 50, int messages = 50)
        : mem(RegionWriter::SizeFor(stations, messages)),
          writer(mem.data(), mem.size(), stations, messages),
          core(&writer, &log, SentPolicy(), 1) {
        log.SetEcho(false);
        // Puts the own station into the region before any packet is heard. Tests that count
        // stations therefore start from 1, and a table for four stations has room for three
        // others.
        core.SetUpOwnStation(kOwn, kOwnLat, kOwnLon, '/', '>', kStart);
    }
    // Packets are heard 1 s apart unless told otherwise.
    bool Hear(const QByteArray &line, int port = 1) {
        // The clock moves before the packet is received, so the first packet arrives at t = 1000
        // and kStart + 1. A test that wants a gap of N ms between two packets adds N - 1000 to t
        // itself. Both clocks passed on come from t: milliseconds for the windows, whole seconds
        // for the times stored in the records.
        t += 1000;
        return core.Receive(DecodeTnc2(line), port, t, kStart + int32_t(t / 1000));
    }
    // Gives the core a transmitter that records frames instead of sending them. The lambda holds
    // this Host's address and notes t as it stands at the moment of sending, so a test must keep t
    // in step with the times it passes to Handle, Receive or Tick if it wants to use outAt.
    void Transmitting() {
        core.SetTransmitter([this](const QByteArray &info) {
            out.push_back(info);
            outAt.push_back(t);
        });
    }
    // Returns the record inside the region, not a copy. Tests keep the pointer over later packets
    // to watch the same record change, and write to it to play the client's part.
    StationRecord *Find(const QByteArray &name) { return writer.FindStation(name.constData()); }
    // Collects the records of one chain in the order of the walk, starting from a head taken from
    // the region's header. The callback returns true to go on to the next record, so the whole
    // chain is collected.
    std::vector<MessageRecord *> List(uint32_t head) {
        std::vector<MessageRecord *> list;
        WalkMessages(writer.view(), head, [&](MessageRecord *m) {
            list.push_back(m);
            return true;
        });
        return list;
    }
    std::vector<MessageRecord *> Received() { return List(writer.header()->receivedHead); }
    std::vector<MessageRecord *> Sent() { return List(writer.header()->sentHead); }

    // The members are initialised in the order they are declared, whatever the order in the
    // constructor's list. The writer needs mem's buffer, and the core needs the writer and the
    // log, so mem must stay first and core after the other three.
    std::vector<uint8_t> mem;
    RegionWriter writer;
    RequestLog log;
    HostCore core;
    std::vector<QByteArray> out;
    std::vector<int64_t> outAt;  // when each of out went, by t
    int64_t t = 0;
};

// The destination of a frame the host sent: the addressee of a message or ack, "" otherwise.
QByteArray Destination(const QByteArray &info) {
    // Takes the nine-character addressee field after the first colon and drops its padding:
    // ":VZ1AB    :ack42" gives "VZ1AB". Beacons start with another character and all give "", so
    // they count together as one destination.
    return info.startsWith(':') ? info.mid(1, 9).trimmed() : QByteArray();
}

// The most frames in any window of windowMs, in all or (with byDestination) to one destination.
int MostInAWindow(const std::vector<QByteArray> &out, const std::vector<int64_t> &at,
                  int64_t windowMs, bool byDestination) {
    int most = 0;
    for (size_t i = 0; i < out.size(); ++i) {
        int n = 0;
        for (size_t j = i; j < out.size() && at[j] < at[i] + windowMs; ++j)
            n += !byDestination || Destination(out[j]) == Destination(out[i]);
        most = std::max(most, n);
    }
    return most;
}

// Counts the slots in use. A latitude of exactly 0.0 marks an empty slot, so test positions that
// should count as track points must not lie on the equator.
int TrackPoints(const StationRecord *s) {
    int n = 0;
    for (int i = 0; i < kTrackSlots; ++i)
        n += s->trackLat[i] != 0.0;
    return n;
}

// The track from oldest to newest, as a walk from trackIndex reads it.
QList<QPointF> Track(const StationRecord *s) {
    QList<QPointF> points;
    for (int k = 0; k < kTrackSlots; ++k) {
        // Starts at trackIndex and wraps past the end of the arrays. In a full ring that slot
        // holds the oldest point; in a ring still filling up, the empty slots on the way are
        // skipped and the order of the rest stays the same.
        const int i = (s->trackIndex + k) % kTrackSlots;
        if (s->trackLat[i] != 0.0)
            points << QPointF(s->trackLon[i], s->trackLat[i]);
    }
    return points;
}

bool Near(double a, double b) {
    // 1e-5 degrees of latitude is about a metre. The packets give hundredths of a minute, about
    // 0.00017 degrees, so two neighbouring values a packet can express are still told apart.
    return std::fabs(a - b) < 1e-5;
}

}  // namespace

// Qt Test runs each private slot as a test, except those ending in _data, which fill the table for
// the slot of the same name. The test then runs once per row, and QFETCH finds a column by its
// name, so the names and types in addColumn and QFETCH must agree.
class TestStationDb : public QObject {
    Q_OBJECT

private slots:
    void packetMakesRecord_data() {
        // The lines of a row are heard in order by one Host, and the checks look at the record
        // after the last of them. A row with two lines therefore tests what the second packet
        // changes and what it leaves alone.
        QTest::addColumn<QList<QByteArray>>("lines");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<double>("lat");  // 0: no position
        QTest::addColumn<double>("lon");
        QTest::addColumn<QByteArray>("symbol");  // table and code; empty: the unknown cell
        QTest::addColumn<QByteArray>("firstText");
        QTest::addColumn<QByteArray>("secondText");
        QTest::addColumn<QByteArray>("weather");
        QTest::addColumn<bool>("fromLocator");
        QTest::addColumn<int>("trackPoints");

        QTest::newRow("uncompressed position with PHG comment")
            << QList<QByteArray>{"KD6EDM>APW275,N6EX-4*:=3340.25N/11754.88WKPHG2100/WinAPRS "
                                 "2.7.5 -CAORACOSTA ME-275-<530>"}
            << QByteArray("KD6EDM") << 33 + 40.25 / 60 << -(117 + 54.88 / 60)
            << QByteArray("/K") << QByteArray("WinAPRS 2.7.5 -CAORACOSTA ME-275-<530>")
            << QByteArray() << QByteArray() << false << 1;
        // The sentence itself carries no symbol, so the expected /j has to come from the packet's
        // header. The minutes have four decimals here, and the expected position keeps them all.
        QTest::newRow("NMEA RMC of a tracker")
            << QList<QByteArray>{"N6XQY-12>GPSLJ,RELAY,WIDE2-2:$GPRMC,013641.06,A,3348.1607,N,"
                                 "11807.4631,W,34.0,090.5,231105,13.,E*73"}
            << QByteArray("N6XQY-12") << 33 + 48.1607 / 60 << -(118 + 7.4631 / 60)
            << QByteArray("/j") << QByteArray() << QByteArray() << QByteArray() << false << 1;
        // The weather text is written in the host's own order, not the packet's: c046s000 becomes
        // 046/000, and the temperature, which stood before the rain, moves to the end. The letters
        // after the pressure are not weather and do not end up in the comment either.
        QTest::newRow("positionless weather: wind direction right after the underscore")
            << QList<QByteArray>{"W6MAF>APTW01,WB6JAR-10*,WIDE3-2:_11221839c046s000g000t054r000p"
                                 "000P000h32b10185tU2k"}
            << QByteArray("W6MAF") << 0.0 << 0.0 << QByteArray("/_") << QByteArray()
            << QByteArray() << QByteArray("_046/000g000r000p000P000h32b10185t054") << false << 0;
        // The record belongs to the station named in the inner header, W6AHM, not to N6EX-3, which
        // passed the packet on. What is left after the last weather field, v6, becomes the first
        // text.
        QTest::newRow("weather with position through a third-party header")
            << QList<QByteArray>{"N6EX-3>APJI23,N6EX-4,SOCAL1-1:}W6AHM>APRS,TCPIP,N6EX-3*:@230"
                                 "135z3350.28N/11818.85W_269/010g010t065r000P000p000h64b10155v6"}
            << QByteArray("W6AHM") << 33 + 50.28 / 60 << -(118 + 18.85 / 60) << QByteArray("/_")
            << QByteArray("v6") << QByteArray()
            << QByteArray("_269/010g010r000p000P000h64b10155t065") << false << 1;
        // A six-character locator names a cell, and its centre is stored. IO91 starts at 51 N, 2
        // W; S is letter 18, counted from 0, of 24 steps of 1/12 degree, and X is letter 23 of 24
        // steps of 1/24 degree. The half added to each gives the centre: 51 + 23.5/24 and -2 +
        // 18.5/12.
        QTest::newRow("status with a locator")
            << QList<QByteArray>{"TEST>APRS:>IO91SX/- Test status"} << QByteArray("TEST")
            << 51 + 23.5 / 24 << -2 + 18.5 / 12 << QByteArray("/-") << QByteArray()
            << QByteArray("Test status") << QByteArray() << true << 1;
        // West longitudes are still counted eastwards inside the square: FK95 starts at 62 W, and
        // H, letter 7, moves the centre 7.5/12 degree back towards the east, hence 62 - 7.5/12.
        // The text after the bracket becomes the first text, where a status would have gone to the
        // second.
        QTest::newRow("locator beacon without symbol")
            << QList<QByteArray>{"J73GPG-10>WL2K,STSHD,WIDE2*,qAR,J73Z-10:[FK95HI] J73GPG-10 "
                                 "WinLink RMS Packet Node"}
            << QByteArray("J73GPG-10") << 15 + 8.5 / 24 << -(62 - 7.5 / 12) << QByteArray()
            << QByteArray("J73GPG-10 WinLink RMS Packet Node") << QByteArray() << QByteArray()
            << true << 1;
        // The locator status still delivers its text. Position, fromLocator and the single track
        // point stay as the first packet set them.
        QTest::newRow("a locator does not replace a precise position")
            << QList<QByteArray>{"VZ1AB>APRS:!3403.00N/11814.00W-Home",
                                 "VZ1AB>APRS:>DM04UA/- Locator status"}
            << QByteArray("VZ1AB") << 34.05 << -(118 + 14.0 / 60) << QByteArray("/-")
            << QByteArray("Home") << QByteArray("Locator status") << QByteArray() << false << 1;
        // Two track points here against one in the row above: the locator's centre was a point of
        // its own, and the precise position is added after it. fromLocator goes back to false.
        QTest::newRow("a precise position replaces a locator")
            << QList<QByteArray>{"VZ1AB>APRS:>DM04UA/- Locator status",
                                 "VZ1AB>APRS:!3403.00N/11814.00W-Home"}
            << QByteArray("VZ1AB") << 34.05 << -(118 + 14.0 / 60) << QByteArray("/-")
            << QByteArray("Home") << QByteArray("Locator status") << QByteArray() << false << 2;
        // The name field in the packet is padded to nine characters, and the record's callsign has
        // no padding. The record is found under the object's name, not under its sender's.
        QTest::newRow("object under its name, alternate table")
            << QList<QByteArray>{"VZ1AB>APRS:;HAMFEST  *092345z3403.00N\\11814.00WEHamfest "
                                 "Saturday"}
            << QByteArray("HAMFEST") << 34.05 << -(118 + 14.0 / 60) << QByteArray("\\E")
            << QByteArray("Hamfest Saturday") << QByteArray() << QByteArray() << false << 1;
        // An item's name is not padded but ends at the ! that marks it as live, so it may contain
        // a blank and a # as here.
        QTest::newRow("item under its name")
            << QList<QByteArray>{"VZ1AB>APRS:)AID #2!3403.00N/11814.00WAFirst aid"}
            << QByteArray("AID #2") << 34.05 << -(118 + 14.0 / 60) << QByteArray("/A")
            << QByteArray("First aid") << QByteArray() << QByteArray() << false << 1;
        QTest::newRow("same place again adds no track point")
            << QList<QByteArray>{"VZ1AB>APRS:!3403.00N/11814.00W-Home",
                                 "VZ1AB>APRS:!3403.00N/11814.00W-Home again"}
            << QByteArray("VZ1AB") << 34.05 << -(118 + 14.0 / 60) << QByteArray("/-")
            << QByteArray("Home again") << QByteArray() << QByteArray() << false << 1;
        QTest::newRow("an empty comment keeps the last one")
            << QList<QByteArray>{"VZ1AB>APRS:!3403.00N/11814.00W-Home",
                                 "VZ1AB>APRS:!3403.00N/11814.00W-"}
            << QByteArray("VZ1AB") << 34.05 << -(118 + 14.0 / 60) << QByteArray("/-")
            << QByteArray("Home") << QByteArray() << QByteArray() << false << 1;
        QTest::newRow("status alone: heard, no position")
            << QList<QByteArray>{"W6SCE-10>BEACON:>WIDE2-2 is best path in SoCal"}
            << QByteArray("W6SCE-10") << 0.0 << 0.0 << QByteArray() << QByteArray()
            << QByteArray("WIDE2-2 is best path in SoCal") << QByteArray() << false << 0;
        // The second packet has neither position nor comment, so what the first one gave stays:
        // the place, the symbol and Hilltop. Just the weather text is new.
        QTest::newRow("weather later joins a position")
            << QList<QByteArray>{"VZ2WX>APRS:!3403.00N/11814.00W_Hilltop",
                                 "VZ2WX>APRS:_11221839c220s004g005t077r001p002P003h50b09900"}
            << QByteArray("VZ2WX") << 34.05 << -(118 + 14.0 / 60) << QByteArray("/_")
            << QByteArray("Hilltop") << QByteArray()
            << QByteArray("_220/004g005r001p002P003h50b09900t077") << false << 1;
    }
    void packetMakesRecord() {
        QFETCH(QList<QByteArray>, lines);
        QFETCH(QByteArray, name);
        QFETCH(double, lat);
        QFETCH(double, lon);
        QFETCH(QByteArray, symbol);
        QFETCH(QByteArray, firstText);
        QFETCH(QByteArray, secondText);
        QFETCH(QByteArray, weather);
        QFETCH(bool, fromLocator);
        QFETCH(int, trackPoints);
        Host h;
        // Port 3 is not Hear's default, so the check of s->port below shows that the number was
        // carried through and not filled in.
        for (const QByteArray &line : lines)
            QVERIFY2(h.Hear(line, 3), line.constData());
        StationRecord *s = h.Find(name);
        // QVERIFY leaves the test function when it fails, so nothing below follows a null pointer.
        // The same check guards the other lookups in this class.
        QVERIFY(s);
        QCOMPARE(FieldBytes(s->callsign), name);
        QVERIFY2(Near(s->latitude, lat), qPrintable(QString::number(s->latitude, 'f', 6)));
        QVERIFY2(Near(s->longitude, lon), qPrintable(QString::number(s->longitude, 'f', 6)));
        // An empty symbol in the row stands for the cell that StationSymbolOf gives for two zero
        // codes. Indexing the empty array instead would read a character that is not there.
        const StationSymbol want =
            symbol.isEmpty() ? StationSymbolOf(0, 0) : StationSymbolOf(symbol[0], symbol[1]);
        QCOMPARE(s->symbolRow, want.row);
        QCOMPARE(s->symbolColumn, want.column);
        QCOMPARE(s->overlayChar, want.overlay);
        QCOMPARE(FieldBytes(s->firstText), firstText);
        QCOMPARE(FieldBytes(s->secondText), secondText);
        QCOMPARE(FieldBytes(s->weather), weather);
        QCOMPARE(s->fromLocator != 0, fromLocator);
        QCOMPARE(TrackPoints(s), trackPoints);
        QCOMPARE(s->port, 3);
        // h.t is the time of the last line heard, so with two lines this checks that the second
        // one renewed the time.
        QCOMPARE(s->lastHeard, kStart + int32_t(h.t / 1000));
        QCOMPARE(s->changed, 1);
        QCOMPARE(s->labelImage, 0u);
    }

    // The weather text the host stores reads back in the client's popup with every value the
    // report gave, a temperature below 0 F and unknown fields among them.
    void weatherTextReadsBackInTheClient_data() {
        QTest::addColumn<QByteArray>("line");
        // WeatherValues can be a column because it is declared to Qt's meta-type system at the top
        // of the file.
        QTest::addColumn<WeatherValues>("values");
        using Int = std::optional<int>;
        using Rain = std::optional<double>;
        // Builds the expected values in a fixed order: wind, temperature, pressure, humidity, then
        // rain in the last hour, the last 24 hours and since midnight. Pressure is in tenths, so
        // b10215 is 10215. Rain comes in hundredths of an inch, so p001 is 0.01.
        const auto values = [](Int dir, Int speed, Int gust, Int temp, Int pressureTenths,
                               Int humidity, Rain rain1h, Rain rain24h, Rain rainToday) {
            WeatherValues w;
            w.windDirection = dir;
            w.windSpeed = speed;
            w.gust = gust;
            w.temperature = temp;
            w.pressureTenths = pressureTenths;
            w.humidity = humidity;
            w.rainLastHour = rain1h;
            w.rainLast24Hours = rain24h;
            w.rainSinceMidnight = rainToday;
            return w;
        };
        const auto none = std::nullopt;  // not reported, or reported as unknown
        QTest::newRow("below 0 F")
            << QByteArray("VZ3WX>APRS:!4500.00N/09300.00W_320/012g020t-14r000p001P000h85b10215")
            << values(320, 12, 20, -14, 10215, 85, 0.0, 0.01, 0.0);
        // An unknown value must come back as absent, not as zero: r--- gives no value, where r000
        // in the row above gives 0.0.
        QTest::newRow("unknown fields as dashes and dots")
            << QByteArray("VZ3WX>APRS:!4500.00N/09300.00W_.../005g...t-03r---p---P012h90b09980")
            << values(none, 5, none, -3, 9980, 90, none, none, 0.12);
        // The packet has no p and no P field at all, and both come back as absent, just like
        // fields sent as dashes.
        QTest::newRow("positionless, fields in another order")
            << QByteArray("VZ3WX>APRS:_01151200c090s004b10100h40t-22g009r002")
            << values(90, 4, 9, -22, 10100, 40, 0.02, none, none);
    }

    void weatherTextReadsBackInTheClient() {
        QFETCH(QByteArray, line);
        QFETCH(WeatherValues, values);
        Host h;
        QVERIFY(h.Hear(line));
        const StationRecord *s = h.Find("VZ3WX");
        QVERIFY(s);
        // The client's parser reads the stored field directly, so this covers both halves at once:
        // what the host writes and what ParseWeather makes of it.
        const WeatherValues got = ParseWeather(s->weather, sizeof s->weather);
        QCOMPARE(got.windDirection, values.windDirection);
        QCOMPARE(got.windSpeed, values.windSpeed);
        QCOMPARE(got.gust, values.gust);
        QCOMPARE(got.temperature, values.temperature);
        QCOMPARE(got.pressureTenths, values.pressureTenths);
        QCOMPARE(got.humidity, values.humidity);
        QCOMPARE(got.rainLastHour, values.rainLastHour);
        QCOMPARE(got.rainLast24Hours, values.rainLast24Hours);
        QCOMPARE(got.rainSinceMidnight, values.rainSinceMidnight);
    }

    // Altitude, range and PHG are kept as values with the record; a later packet without
    // them leaves them as they were.
    void extensionsAreKeptAsValues() {
        Host h;
        QVERIFY(h.Hear("VZ4DG>APRS:!4000.00N/01000.00E#PHG5760/A=004530/Valley digi"));
        // This packet has a range but no altitude and no PHG. The checks below find all three, so
        // the values of the two packets were merged field by field.
        QVERIFY(h.Hear("VZ4DG>APRS:!4000.00N/01000.00E#RNG0050 Valley digi"));
        const StationRecord *s = h.Find("VZ4DG");
        QVERIFY(s);
        QCOMPARE(FieldBytes(s->firstText), QByteArray("Valley digi"));
        const StationExtras e = ReadStationExtras(*s);
        QVERIFY(e.hasAltitude);
        QCOMPARE(e.altitudeM, 4530 * 0.3048);
        QVERIFY(e.hasRange);
        QCOMPARE(e.rangeMiles, 50.0);
        QVERIFY(e.hasRadio);
        // PHG5760 digit by digit: the power is the square of the first, 5 x 5 = 25 W; the height
        // is 10 ft doubled 7 times, 1280 ft; the gain is 6 dB; and the last 0 means no preferred
        // direction.
        QCOMPARE(e.radio.powerW, 25);
        QCOMPARE(e.radio.heightFt, 1280);
        QCOMPARE(e.radio.gainDb, 6);
        QCOMPARE(e.radio.directivityDeg, 0);
        // The client's fields around the host-only bytes are untouched.
        QCOMPARE(s->speed, 0.0);
        QCOMPARE(s->trackLat[0], 40.0);
    }

    void unknownSymbolDiffersFromAnyCode() {
        // The rows above lean on the unknown cell being a cell no real symbol uses.
        const StationSymbol unknown = StationSymbolOf(0, 0);
        const StationSymbol house = StationSymbolOf('/', '-');
        QVERIFY(unknown.row != house.row || unknown.column != house.column);
    }

    void courseAndSpeed_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<double>("course");
        QTest::addColumn<double>("speedMph");
        // 36.0 knots are 41.4 mph.
        QTest::newRow("uncompressed course/speed")
            << QByteArray("VZ1AB-9>APRS:!3403.00N/11814.00W>090/036") << 90.0 << 41.4;
        // Mic-E: the speed comes in knots, km/h from the decoder, stored in mph.
        QTest::newRow("Mic-E") << QByteArray("AE6MP>SS5PPQ-2,WIDE2-2:`.](n->>/\"4W}") << 334.0
                               << 24.2;
        // The course 090.5 is expected as 91, so it is stored rounded to whole degrees. 34.0 knots
        // x 1.1508 are 39.1 mph.
        QTest::newRow("NMEA RMC: 34.0 knots")
            << QByteArray(
                   "N6XQY-12>GPSLJ,RELAY,WIDE2-2:$GPRMC,013641.06,A,3348.1607,N,11807."
                   "4631,W,34.0,090.5,231105,13.,E*73")
            << 91.0 << 39.1;
    }
    void courseAndSpeed() {
        QFETCH(QByteArray, line);
        QFETCH(double, course);
        QFETCH(double, speedMph);
        Host h;
        QVERIFY(h.Hear(line));
        // Decoded a second time just to learn the sender, so that the rows need no column for the
        // name.
        const AprsPacket p = DecodeTnc2(line);
        StationRecord *s = h.Find(p.source);
        QVERIFY(s);
        QCOMPARE(s->course, course);
        // The expected speeds are given to a tenth and may be off by up to 0.05 from the exact
        // conversion: 36 knots are 41.43 mph against 41.4 in the row. The extra 0.001 absorbs
        // floating-point error.
        QVERIFY2(std::fabs(s->speed - speedMph) < 0.051, qPrintable(QString::number(s->speed)));
    }

    void movingStationFillsTheRing() {
        Host h;
        QList<QPointF> sent;
        // 120 reports along a line of longitude: more than the ring holds.
        for (int i = 0; i < 120; ++i) {
            // Steps of 0.05 minutes are about 0.0008 degrees, far more than Near allows, so a ring
            // shifted by one point fails the comparison. The last report is at 10 + 119 x 0.05 =
            // 15.95 minutes.
            const double minutes = 10.0 + i * 0.05;
            const QByteArray line = QByteArray("VZ1AB-9>APRS:!3403.00N/118") +
                                    QByteArray::number(minutes, 'f', 2).rightJustified(5, '0') +
                                    "W>270/030";
            QVERIFY(h.Hear(line));
            sent << QPointF(-(118 + minutes / 60), 34.05);
        }
        StationRecord *s = h.Find("VZ1AB-9");
        QVERIFY(s);
        const QList<QPointF> track = Track(s);
        QCOMPARE(track.size(), kTrackSlots);
        for (int i = 0; i < kTrackSlots; ++i) {
            // The ring must hold the last kTrackSlots of the points sent, so track[0] belongs to
            // sent[120 - kTrackSlots] and the last one to sent[119].
            const QPointF want = sent[sent.size() - kTrackSlots + i];
            QVERIFY2(Near(track[i].x(), want.x()) && Near(track[i].y(), want.y()),
                     qPrintable(QString("point %1").arg(i)));
        }
        QVERIFY(Near(s->longitude, sent.last().x()));
        // Each slot's time is the time of its report, oldest first.
        const int oldest = s->trackIndex;
        // In a full ring the newest point sits just before the oldest. Adding kTrackSlots - 1 and
        // taking the remainder steps back by one without going negative when oldest is 0.
        const int newest = (oldest + kTrackSlots - 1) % kTrackSlots;
        QCOMPARE(s->trackTime[newest], s->lastHeard);
        // Reports come 1 s apart, so from the first to the last of kTrackSlots points there are
        // kTrackSlots - 1 seconds.
        QCOMPARE(s->trackTime[newest] - s->trackTime[oldest], kTrackSlots - 1);
    }

    void changedIsSetOnEveryUpdate() {
        Host h;
        QVERIFY(h.Hear("VZ1AB>APRS:!3403.00N/11814.00W-Home"));
        StationRecord *s = h.Find("VZ1AB");
        QVERIFY(s);
        s->changed = 0;  // as the client does after drawing
        QVERIFY(h.Hear("VZ1AB>APRS:>On the air"));
        QCOMPARE(s->changed, 1);
        s->changed = 0;
        QVERIFY(h.Hear("VZ9ZZ>APRS::VZ1AB    :hello"));
        QCOMPARE(s->changed, 0);  // a message to it is not the station heard
        QVERIFY(h.Hear("VZ1AB>APRS::VZ9ZZ    :hi there"));
        QCOMPARE(s->changed, 1);
        QCOMPARE(FieldBytes(s->lastMessage), QByteArray("hi there"));
    }

    // The live and killed packets differ in one character: after an object's padded name * means
    // live and _ killed, while an item uses ! and _. The rest is the same, position included.
    void killedObjectIsRemoved_data() {
        QTest::addColumn<QByteArray>("live");
        QTest::addColumn<QByteArray>("killed");
        QTest::addColumn<QByteArray>("name");
        QTest::newRow("object") << QByteArray(
                                       "OH2KKU-1>APRS:;LEADER   *092345z4903.50N/07201.75W>"
                                       "088/036")
                                << QByteArray(
                                       "OH2KKU-1>APRS:;LEADER   _092345z4903.50N/07201.75W>"
                                       "088/036")
                                << QByteArray("LEADER");
        QTest::newRow("item") << QByteArray("VZ1AB>APRS:)AID #2!4903.50N/07201.75WA")
                              << QByteArray("VZ1AB>APRS:)AID #2_4903.50N/07201.75WA")
                              << QByteArray("AID #2");
    }
    void killedObjectIsRemoved() {
        QFETCH(QByteArray, live);
        QFETCH(QByteArray, killed);
        QFETCH(QByteArray, name);
        Host h;
        QVERIFY(h.Hear(live));
        QVERIFY(h.Find(name));
        // The count includes the own station and must fall by exactly one when the object goes.
        const int count = h.writer.StationCount();
        QVERIFY(h.Hear(killed));
        QVERIFY(!h.Find(name));
        QCOMPARE(h.writer.StationCount(), count - 1);
        bool listed = false;
        // Looks for the name by walking the stations, as a second way beside Find: a removed
        // record must not turn up in the walk either.
        WalkStations(h.writer.view(), [&](StationRecord *s) {
            listed = listed || FieldEquals(s->callsign, name);
            return true;
        });
        QVERIFY(!listed);
        // Put up again, it is a new record.
        h.t += 60000;
        QVERIFY(h.Hear(live));
        QVERIFY(h.Find(name));
    }

    // Objects and items are named by whoever sends them: none may stand in for the own station.
    void objectNamedLikeTheOwnCallLeavesTheOwnStation_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("object moving it")
            << QByteArray("VZ6BAD>APRS:;VZ0TST-9 *092345z4903.50N/07201.75W>088/036");
        QTest::newRow("object killing it")
            << QByteArray("VZ6BAD>APRS:;VZ0TST-9 _092345z4903.50N/07201.75W>088/036");
        QTest::newRow("object in lower case") << QByteArray(
            "VZ6BAD>APRS:;vz0tst-9 *092345z4903.50N/07201.75W>088/036");
        QTest::newRow("item moving it") << QByteArray("VZ6BAD>APRS:)VZ0TST-9!4903.50N/07201.75WA");
        QTest::newRow("item killing it")
            << QByteArray("VZ6BAD>APRS:)VZ0TST-9_4903.50N/07201.75WA");
        QTest::newRow("killed through a gateway")
            << QByteArray("VZ3IG>APRS:}VZ6BAD>APRS,TCPIP,VZ3IG*:;VZ0TST-9 _092345z4903.50N/"
                          "07201.75W>");
    }
    void objectNamedLikeTheOwnCallLeavesTheOwnStation() {
        QFETCH(QByteArray, line);
        Host h;
        StationRecord *own = h.Find(kOwn);
        QVERIFY(own);
        // A copy of the whole record, because own points into the region and would show any change
        // itself.
        const StationRecord before = *own;
        // The result is not checked on purpose: the rule tested is that the own record stays as it
        // was, whether or not the core counts the packet as taken.
        h.Hear(line);
        // The same address as before shows that the own station was not removed and set up again
        // in another place.
        QCOMPARE(h.Find(kOwn), own);
        QCOMPARE(own->latitude, before.latitude);
        QCOMPARE(own->longitude, before.longitude);
        QCOMPARE(own->trackIndex, before.trackIndex);
        QCOMPARE(own->symbolRow, before.symbolRow);
        QCOMPARE(own->symbolColumn, before.symbolColumn);
        QCOMPARE(FieldBytes(own->firstText), FieldBytes(before.firstText));
        // Counts the records whose name SameCall matches with the own call. A second record made
        // beside the own one would leave that one untouched and pass the checks above, but it
        // would give 2 here.
        int named = 0;
        WalkStations(h.writer.view(), [&](StationRecord *s) {
            named += SameCall(FieldBytes(s->callsign), kOwn);
            return true;
        });
        QCOMPARE(named, 1);
        // Any other name still makes its object.
        QVERIFY(h.Hear("VZ6BAD>APRS:;VZ0TST-8 *092345z4903.50N/07201.75W>088/036"));
        QVERIFY(h.Find("VZ0TST-8"));
    }

    // Hear must return false for each of these, and the region must still hold just the own
    // station. The tracker's all-zero position means it has no fix, so not even a record without a
    // position is made for it.
    void ownPacketsAndBrokenOnesChangeNothing_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("own position heard back")
            << QByteArray("VZ0TST-9>APVZ01,WIDE1*:=0100.00N/00100.00E>");
        QTest::newRow("own message heard back") << QByteArray("VZ0TST-9>APVZ01::VZ1AB    :hi{1");
        QTest::newRow("tracker without a fix")
            << QByteArray("KF6YVS-6>APT202,WB6JAR-10*,WIDE3-2:!0000.000/00000.000>000/000");
        QTest::newRow("no header") << QByteArray(":=3403.00N/11814.00W-");
    }
    void ownPacketsAndBrokenOnesChangeNothing() {
        QFETCH(QByteArray, line);
        Host h;
        StationRecord *own = h.Find(kOwn);
        QVERIFY(own);
        const double lat = own->latitude;
        QVERIFY(!h.Hear(line));
        QCOMPARE(h.writer.StationCount(), 1);
        QCOMPARE(own->latitude, lat);
        QVERIFY(h.Received().empty());
    }

    void messagesAreListedAndAcknowledged_data() {
        QTest::addColumn<QByteArray>("line");
        // The nine characters of the addressee are kept as sent, with padding and lower case,
        // though vz0tst-9 is still recognised as the own call and acknowledged.
        QTest::addColumn<QByteArray>("to");  // the record's `to`, padded
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("number");
        QTest::addColumn<QByteArray>("ack");  // what goes out, empty for nothing
        QTest::newRow("numbered to the own call")
            << QByteArray("VZ1AB>APRS,WIDE2-1::VZ0TST-9 :hello{42") << QByteArray("VZ0TST-9 ")
            << QByteArray("hello") << QByteArray("42") << QByteArray(":VZ1AB    :ack42");
        QTest::newRow("own call in lower case")
            << QByteArray("VZ1AB>APRS::vz0tst-9 :hello{43") << QByteArray("vz0tst-9 ")
            << QByteArray("hello") << QByteArray("43") << QByteArray(":VZ1AB    :ack43");
        QTest::newRow("unnumbered to the own call")
            << QByteArray("VZ1AB>APRS::VZ0TST-9 :no number") << QByteArray("VZ0TST-9 ")
            << QByteArray("no number") << QByteArray() << QByteArray();
        // Listed but not acknowledged: an ack goes out just for the full own call, and VZ0TST
        // without its -9 is another station.
        QTest::newRow("to another SSID of the own call")
            << QByteArray("VZ1AB>APRS::VZ0TST   :base call{5") << QByteArray("VZ0TST   ")
            << QByteArray("base call") << QByteArray("5") << QByteArray();
        QTest::newRow("between two others")
            << QByteArray("VZ1AB>APRS::VZ2CK-9  :On my way{7") << QByteArray("VZ2CK-9  ")
            << QByteArray("On my way") << QByteArray("7") << QByteArray();
        QTest::newRow("bulletin") << QByteArray("VZ1AB>APRS::BLN1     :Net tonight 20:00")
                                  << QByteArray("BLN1     ") << QByteArray("Net tonight 20:00")
                                  << QByteArray() << QByteArray();
        // Sender and ack belong to the inner header: the answer goes to VZ1AB, not to the gateway
        // VZ3IG that carried the message.
        QTest::newRow("heard through a gateway")
            << QByteArray("VZ3IG>APRS:}VZ1AB>APRS,TCPIP,VZ3IG*::VZ0TST-9 :via the net{9")
            << QByteArray("VZ0TST-9 ") << QByteArray("via the net") << QByteArray("9")
            << QByteArray(":VZ1AB    :ack9");
    }
    void messagesAreListedAndAcknowledged() {
        QFETCH(QByteArray, line);
        QFETCH(QByteArray, to);
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, number);
        QFETCH(QByteArray, ack);
        Host h;
        h.Transmitting();
        // Setting up the host may already have touched the flag, so it is cleared to make sure
        // that the 1 checked below comes from this message.
        h.writer.header()->messagesChanged = 0;
        QVERIFY(h.Hear(line));
        const std::vector<MessageRecord *> received = h.Received();
        QCOMPARE(int(received.size()), 1);
        const MessageRecord *m = received[0];
        QCOMPARE(FieldBytes(m->from), QByteArray("VZ1AB"));
        QCOMPARE(QByteArray(m->to, 9), to.left(9));
        QCOMPARE(FieldBytes(m->text), text);
        QCOMPARE(FieldBytes(m->number), number);
        // Heard at kStart + 1 s: 22:13:21 UTC.
        QCOMPARE(FieldBytes(m->timeText), QByteArray("22:13:21"));
        QCOMPARE(int(h.writer.header()->messagesChanged), 1);
        // Compares the whole list of frames, so one ack too many fails as well as a missing one.
        // The ack repeats the number after { and pads the addressee to nine characters.
        QCOMPARE(h.out, ack.isEmpty() ? std::vector<QByteArray>{} : std::vector<QByteArray>{ack});
        // The sender gets a station record from a message alone, with no position heard from it.
        StationRecord *sender = h.Find("VZ1AB");
        QVERIFY(sender);
        QCOMPARE(FieldBytes(sender->lastMessage), text);
    }

    void repeatsOfAMessage() {
        Host h;
        h.Transmitting();
        const QByteArray line = "VZ1AB>APRS::VZ0TST-9 :hello{42";
        QVERIFY(h.Hear(line));
        // A digipeated copy within the window is dropped altogether.
        QVERIFY(!h.Hear("VZ1AB>APRS,VZ1DIG*::VZ0TST-9 :hello{42"));
        QCOMPARE(int(h.out.size()), 1);
        // The sender did not hear our ack and tries again later: acknowledged again, listed once.
        h.t += 60000;
        QVERIFY(h.Hear(line));
        QCOMPARE(int(h.out.size()), 2);
        QCOMPARE(h.out[1], QByteArray(":VZ1AB    :ack42"));
        QCOMPARE(int(h.Received().size()), 1);
        // The same number with another text is another message.
        QVERIFY(h.Hear("VZ1AB>APRS::VZ0TST-9 :hello again{42"));
        QCOMPARE(int(h.Received().size()), 2);
    }

    // The rows at 29 s and 31 s enclose the end of the window. What is compared is the sender and
    // the payload: another path still makes a duplicate, while another text or another sender does
    // not.
    void duplicateWindow_data() {
        QTest::addColumn<int>("laterMs");
        QTest::addColumn<QByteArray>("again");
        QTest::addColumn<bool>("taken");
        const QByteArray first = "VZ1AB>APRS,WIDE2-2:!3403.00N/11814.00W-Home";
        QTest::newRow("digipeated copy 2 s later")
            << 2000 << QByteArray("VZ1AB>APRS,VZ1DIG*,WIDE2-1:!3403.00N/11814.00W-Home") << false;
        QTest::newRow("same packet 29 s later") << 29000 << first << false;
        QTest::newRow("same packet 31 s later") << 31000 << first << true;
        QTest::newRow("another payload 2 s later")
            << 2000 << QByteArray("VZ1AB>APRS:!3403.00N/11814.00W-Home, QRV") << true;
        QTest::newRow("same payload from another station 2 s later")
            << 2000 << QByteArray("VZ2CK>APRS,WIDE2-2:!3403.00N/11814.00W-Home") << true;
    }
    void duplicateWindow() {
        QFETCH(int, laterMs);
        QFETCH(QByteArray, again);
        QFETCH(bool, taken);
        Host h;
        QVERIFY(h.Hear("VZ1AB>APRS,WIDE2-2:!3403.00N/11814.00W-Home"));
        StationRecord *s = h.Find("VZ1AB");
        QVERIFY(s);
        const int32_t heard = s->lastHeard;
        s->changed = 0;
        // Hear adds 1000 itself, so the second packet arrives exactly laterMs after the first.
        h.t += laterMs - 1000;
        QCOMPARE(h.Hear(again), taken);
        if (!taken) {
            // A dropped repeat must not even renew the time heard or ask for the station to be
            // drawn again.
            QCOMPARE(s->lastHeard, heard);
            QCOMPARE(s->changed, 0);
        }
    }

    void acknowledgementsOfOurMessages_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("acked");
        QTest::addColumn<int>("retries");
        QTest::newRow("ack from the addressee")
            << QByteArray("VZ1AB-9>APRS::VZ0TST-9 :ack1") << 1 << 1;
        QTest::newRow("ack through a gateway")
            << QByteArray("VZ3IG>APRS:}VZ1AB-9>APRS,TCPIP,VZ3IG*::VZ0TST-9 :ack1") << 1 << 1;
        // In {12}1 the 12 is the number of this message, and the 1 after the brace acknowledges
        // our message 1. The text, an ordinary message, counts as the answer.
        QTest::newRow("reply-ack in a message")
            << QByteArray("VZ1AB-9>APRS::VZ0TST-9 :got it{12}1") << 1 << 1;
        QTest::newRow("ack from someone else")
            << QByteArray("VZ2CK-9>APRS::VZ0TST-9 :ack1") << 0 << 1;
        QTest::newRow("ack of another number")
            << QByteArray("VZ1AB-9>APRS::VZ0TST-9 :ack2") << 0 << 1;
        QTest::newRow("ack to another station")
            << QByteArray("VZ1AB-9>APRS::VZ2CK-9  :ack1") << 0 << 1;
        // A rejected message is marked by retries going to 0 while acked stays 0. That tells it
        // apart from an open message, whose retries count is at least 1.
        QTest::newRow("reject: failed") << QByteArray("VZ1AB-9>APRS::VZ0TST-9 :rej1") << 0 << 0;
    }
    void acknowledgementsOfOurMessages() {
        QFETCH(QByteArray, answer);
        QFETCH(int, acked);
        QFETCH(int, retries);
        Host h;
        h.Transmitting();
        // The addressee is in the region: without a transmitter it would answer by itself.
        QVERIFY(h.Hear("VZ1AB-9>APRS:!3403.00N/11814.00W>"));
        HostRequest r;
        r.kind = kRequestMessage;
        r.addressee = "VZ1AB-9";
        r.text = "hello";
        h.core.Handle(r, h.t, kStart);
        // Message numbers of a new host start at 1, which is why the answers in the rows name 1.
        // The first transmission happens inside Handle, without waiting for a Tick, and already
        // counts in retries.
        QCOMPARE(h.out, std::vector<QByteArray>{":VZ1AB-9  :hello{1"});
        QCOMPARE(int(h.Sent().size()), 1);
        MessageRecord *m = h.Sent()[0];
        QCOMPARE(m->retries, 1);
        h.writer.header()->messagesChanged = 0;
        QVERIFY(h.Hear(answer));
        QCOMPARE(m->acked, acked);
        QCOMPARE(m->retries, retries);
        QCOMPARE(int(h.writer.header()->messagesChanged), acked || !retries ? 1 : 0);
        // An answered message goes out no more; an open one is sent again after 15 s.
        h.out.clear();
        // The message went out at t = 1000 and the answer came at 2000, so this tick at 18000 is
        // 17 s after the first transmission: late enough for one repeat, and too early for a
        // second.
        h.core.Tick(h.t + 16000);
        const bool open = acked == 0 && retries > 0;
        QCOMPARE(int(h.out.size()), open ? 1 : 0);
        if (open) {
            QCOMPARE(h.out[0], QByteArray(":VZ1AB-9  :hello{1"));
            QCOMPARE(m->retries, 2);
        }
    }

    // Running out of retries does not close a message. It stays in the sent list with its full
    // count, and an ack that comes 80 s after the last tick still finds it by number and sender.
    void ackAfterTheLastRetryStillCounts() {
        Host h;
        h.Transmitting();
        HostRequest r;
        r.kind = kRequestMessage;
        r.addressee = "VZ1AB-9";
        r.text = "anyone?";
        h.core.Handle(r, 0, kStart);
        // Ticks once a second for two minutes, long enough for all transmissions. The count then
        // has to stop at the maximum, which includes the first one sent by Handle.
        for (int64_t t = 0; t <= 120000; t += 1000)
            h.core.Tick(t);
        QCOMPARE(int(h.out.size()), SentPolicy().maxTransmissions);
        MessageRecord *m = h.Sent()[0];
        QCOMPARE(m->retries, SentPolicy().maxTransmissions);
        h.t = 200000;
        QVERIFY(h.Hear("VZ1AB-9>APRS::VZ0TST-9 :ack1"));
        QCOMPARE(m->acked, 1);
    }

    void withoutTransmitterAStationAnswersByItself() {
        // The scenario's stand-in for the air: no real acknowledgement can come.
        SentPolicy always;
        // With probability 1 the outcome does not depend on chance, so the test can demand an ack.
        always.ackProbability = 1.0;
        Host h;
        // A second core on the same region, with its own policy and no transmitter. VZ1AB-9 is
        // heard through h.core below, and this core finds it because the station table lives in
        // the region they share.
        HostCore core(&h.writer, &h.log, always, 1);
        core.SetUpOwnStation(kOwn, kOwnLat, kOwnLon, '/', '>', kStart);
        QVERIFY(h.Hear("VZ1AB-9>APRS:!3403.00N/11814.00W>"));
        HostRequest r;
        r.kind = kRequestMessage;
        r.addressee = "VZ1AB-9";
        r.text = "hello";
        core.Handle(r, 0, kStart);
        core.Tick(10000);
        QCOMPARE(h.Sent().back()->acked, 1);
    }

    // A message addressed to SERVER is a command, not traffic: it goes to the server link with a #
    // in front, and although a transmitter is set, nothing is sent on the air or listed as sent.
    // The text after the word filter is kept as lastFilter.
    void serverCommandsGoToTheServer() {
        Host h;
        std::vector<QByteArray> commands;
        h.core.SetServerLink([&](const QByteArray &c) { commands.push_back(c); });
        h.Transmitting();
        HostRequest r;
        r.kind = kRequestMessage;
        r.addressee = "SERVER";
        r.text = "filter m/50 a/34.500/-118.700/33.500/-117.700";
        h.core.Handle(r, 0, kStart);
        QCOMPARE(commands,
                 std::vector<QByteArray>{"#filter m/50 a/34.500/-118.700/33.500/-117.700"});
        QCOMPARE(h.core.lastFilter(), std::string("m/50 a/34.500/-118.700/33.500/-117.700"));
        QVERIFY(h.out.empty());
        QVERIFY(h.Sent().empty());
    }

    void beaconGoesOut() {
        Host h;
        h.Transmitting();
        HostRequest r;
        r.kind = kRequestBeacon;
        h.core.Handle(r, 0, kStart + 5);
        QCOMPARE(int(h.out.size()), 1);
        // The host hands out just the payload, so a header is put in front to let the decoder read
        // it back like a packet from the air.
        const AprsPacket p = DecodeTnc2("VZ0TST-9>APVZ01:" + h.out[0]);
        QCOMPARE(p.type, AprsType::Position);
        QVERIFY(p.messaging);
        // The report has hundredths of a minute, so rounding moves the position by up to 0.005
        // minutes. The limit of 0.01 minutes leaves room for that and no more than one step.
        QVERIFY(std::fabs(p.latitude - kOwnLat) < 0.01 / 60);
        QVERIFY(std::fabs(p.longitude - kOwnLon) < 0.01 / 60);
        QCOMPARE(p.symbolTable, '/');
        QCOMPARE(p.symbolCode, '>');
        QCOMPARE(p.comment, QByteArray("kvn32-host station"));
    }

    // Whatever arrives, the radio is keyed within the limits: a flood of numbered messages to
    // the own call, from one sender or many, with repeated numbers, and beacons asked for in a
    // burst. Every window of the limits is checked over the whole run.
    void transmissionsStayWithinTheLimits_data() {
        QTest::addColumn<int>("senders");   // distinct senders of the flood
        QTest::addColumn<int>("numbers");   // distinct message numbers per sender
        QTest::addColumn<int>("messages");  // messages in the flood, 5 ms apart
        QTest::addColumn<int>("beacons");   // beacon requests, 5 ms apart, after it
        QTest::addColumn<int>("acked");     // acks sent for the flood
        const TransmitLimits l;
        // The expected counts come from TransmitLimits, so the rows follow when the limits are
        // changed. One sender runs into the limit per destination, and many senders run into the
        // total.
        QTest::newRow("200 numbers from one sender") << 1 << 200 << 200 << 0 << l.perDestination;
        QTest::newRow("200 senders") << 200 << 1 << 200 << 0 << l.total;
        // New texts make these different messages, but an ack carries just the number. One ack
        // answers them all within the ack window, so 1 is expected and not the limit per
        // destination.
        QTest::newRow("one number again and again, new texts") << 1 << 1 << 200 << 0 << 1;
        QTest::newRow("beacons in a burst") << 1 << 1 << 0 << 50 << 0;
        QTest::newRow("both") << 20 << 10 << 200 << 50 << l.total;
    }
    void transmissionsStayWithinTheLimits() {
        QFETCH(int, senders);
        QFETCH(int, numbers);
        QFETCH(int, messages);
        QFETCH(int, beacons);
        QFETCH(int, acked);
        const TransmitLimits l;
        // Room for 200 senders and 200 messages with some to spare, so that a full table does not
        // affect the counts.
        Host h(300, 300);
        h.Transmitting();
        for (int i = 0; i < messages; ++i) {
            h.t += 5;
            // Senders take turns, and the number goes up after each full round. With 20 senders
            // and 10 numbers, messages 0 to 19 carry number 1, 20 to 39 number 2, and 180 to 199
            // number 10. The text holds i, so no two messages are the same and the duplicate
            // window drops none.
            const QByteArray from = "VZ" + QByteArray::number(i % senders) + "FL";
            const QByteArray line = from + ">APRS::VZ0TST-9 :flood " + QByteArray::number(i) +
                                    "{" + QByteArray::number(i / senders % numbers + 1);
            // Calls the core directly because Hear would move the clock by a whole second, and the
            // flood has to come 5 ms apart.
            h.core.Receive(DecodeTnc2(line), kAprsIsPort, h.t, kStart);
        }
        QCOMPARE(int(h.out.size()), acked);
        for (int i = 0; i < beacons; ++i) {
            h.t += 5;
            HostRequest r;
            r.kind = kRequestBeacon;
            h.core.Handle(r, h.t, kStart);
        }
        // Beacons all share the empty destination, so however many are asked for, at most
        // perDestination of them can be added to the acks.
        QVERIFY(int(h.out.size()) <= acked + std::min(beacons, l.perDestination));
        // Where the acks have not used up the total, at least one beacon must get through;
        // otherwise a host that sends no beacons at all would pass.
        if (beacons)
            QVERIFY(int(h.out.size()) > acked || acked == l.total);
        QVERIFY(MostInAWindow(h.out, h.outAt, l.totalWindowMs, false) <= l.total);
        QVERIFY(MostInAWindow(h.out, h.outAt, l.perDestinationWindowMs, true) <= l.perDestination);
        // Held back, not lost for good: once the windows have passed a new message is acked.
        h.t += l.totalWindowMs + l.ackWindowMs;
        h.out.clear();
        h.outAt.clear();
        h.core.Receive(DecodeTnc2("VZ0FL>APRS::VZ0TST-9 :after the storm{999"), kAprsIsPort, h.t,
                       kStart);
        QCOMPARE(h.out, std::vector<QByteArray>{":VZ0FL    :ack999"});
    }

    // Retries to one station give way to the limits and are not counted while held back; the
    // messages the user sent go out at once all the same.
    void retriesWaitForTheLimits() {
        const TransmitLimits l;
        Host h;
        h.Transmitting();
        const int sent = 5;
        for (int i = 0; i < sent; ++i) {
            HostRequest r;
            r.kind = kRequestMessage;
            r.addressee = "VZ1AB-9";
            r.text = "note " + std::to_string(i);
            h.core.Handle(r, h.t, kStart);
        }
        // All five are sent at t = 0 by Handle itself, before any Tick and whatever the limit per
        // destination says.
        QCOMPARE(int(h.out.size()), sent);
        // The loop runs on h.t itself and not on a variable of its own, because the recording
        // transmitter reads h.t for outAt. It covers ten minutes in steps of 100 ms.
        for (h.t = 0; h.t <= 600000; h.t += 100)
            h.core.Tick(h.t);
        // Every message made all its transmissions in the end, and each retry counted is one sent.
        for (MessageRecord *m : h.Sent())
            QCOMPARE(m->retries, SentPolicy().maxTransmissions);
        QCOMPARE(int(h.out.size()), sent * SentPolicy().maxTransmissions);
        // The first transmissions are cut off because they may exceed the limit per destination.
        // The retries alone must keep within it.
        const std::vector<QByteArray> retries(h.out.begin() + sent, h.out.end());
        const std::vector<int64_t> at(h.outAt.begin() + sent, h.outAt.end());
        QVERIFY(MostInAWindow(retries, at, l.perDestinationWindowMs, true) <= l.perDestination);
        // The five first transmissions filled the station's window: the first retry waited
        // until they had left it.
        QVERIFY(at.front() >= l.perDestinationWindowMs);
    }

    void ownPositionReport_data() {
        QTest::addColumn<double>("lat");
        QTest::addColumn<double>("lon");
        QTest::addColumn<QByteArray>("report");
        QTest::newRow("Los Angeles") << kOwnLat << kOwnLon << QByteArray("=3403.13N/11814.62W-x");
        QTest::newRow("south and east")
            << -33.8688 << 151.2093 << QByteArray("=3352.13S/15112.56E-x");
        // 0.9999999 degrees are 59.999994 minutes, which would print as 60.00. That has to carry
        // into the degrees, giving 5100.00 and 00100.00 and not 5060.00.
        QTest::newRow("minutes round up into a degree")
            << 50.9999999 << -0.9999999 << QByteArray("=5100.00N/00100.00W-x");
        // Both ends of the range fit the fixed widths, two digits of degrees for latitude and
        // three for longitude. The sign picks the letter, so -180 is W.
        QTest::newRow("pole and date line")
            << 90.0 << -180.0 << QByteArray("=9000.00N/18000.00W-x");
    }
    void ownPositionReport() {
        QFETCH(double, lat);
        QFETCH(double, lon);
        QFETCH(QByteArray, report);
        QCOMPARE(OwnPositionReport(lat, lon, '/', '-', "x"), report);
    }

    void fullTableReplacesTheOldest() {
        Host h(4, 10);  // the own station and three more
        QVERIFY(h.Hear("VZ1AA>APRS:!3401.00N/11801.00W-"));
        QVERIFY(h.Hear("VZ1BB>APRS:!3402.00N/11802.00W-"));
        QVERIFY(h.Hear("VZ1CC>APRS:!3403.00N/11803.00W-"));
        // The status renews the time VZ1AA was heard, so the order of arrival and the order last
        // heard differ. Replacing by arrival would remove VZ1AA, and the checks below would
        // notice.
        QVERIFY(h.Hear("VZ1AA>APRS:>still here"));  // VZ1BB is now the oldest heard
        QVERIFY(h.Hear("VZ1DD>APRS:!3404.00N/11804.00W-"));
        QCOMPARE(h.writer.StationCount(), 4);
        // The own station was set up at kStart, before the others were heard, and must still not
        // be the one that makes room.
        QVERIFY(h.Find(kOwn));
        QVERIFY(h.Find("VZ1AA"));
        QVERIFY(!h.Find("VZ1BB"));
        QVERIFY(h.Find("VZ1CC"));
        QVERIFY(h.Find("VZ1DD"));
        QCOMPARE(h.Find("VZ1DD")->labelImage, 0u);
    }

    void replayedAgainKeepsPositions() {
        Host h;
        QVERIFY(h.Hear("VZ1AB-9>APRS:!3403.00N/11814.00W>"));
        QVERIFY(h.Hear("VZ1AB-9>APRS:!3404.00N/11814.00W>"));
        StationRecord *s = h.Find("VZ1AB-9");
        // The packet heard next is the same as the first one. The extra minute takes it out of the
        // duplicate window, so it is taken as heard and the last argument decides what it may
        // change.
        h.t += 60000;
        QVERIFY(h.core.Receive(DecodeTnc2("VZ1AB-9>APRS:!3403.00N/11814.00W>"), 0, h.t,
                               kStart + 100, false));
        QCOMPARE(TrackPoints(s), 2);
        // With false as the last argument the known station keeps the place from its second
        // packet, 34 degrees 4 minutes, and gains no track point, while the time heard still moves
        // on.
        QVERIFY(Near(s->latitude, 34 + 4 / 60.0));
        QCOMPARE(s->lastHeard, kStart + 100);
        // A station new in the later pass still gets its place.
        QVERIFY(h.core.Receive(DecodeTnc2("VZ2CK>APRS:!3403.00N/11814.00W-"), 0, h.t, kStart + 100,
                               false));
        QVERIFY(Near(h.Find("VZ2CK")->latitude, 34.05));
    }

    void utcTimeText_data() {
        QTest::addColumn<int>("wall");
        QTest::addColumn<QString>("text");
        QTest::newRow("epoch") << 0 << "00:00:00";
        // 1700000000 is 22:13:20, and 3 h 59 s later it is 25:14:19, which must wrap to 01:14:19
        // of the next day.
        QTest::newRow("afternoon") << 1700000000 + 3 * 3600 + 59 << "01:14:19";
        QTest::newRow("last second of a day") << 86399 << "23:59:59";
    }
    void utcTimeText() {
        QFETCH(int, wall);
        QFETCH(QString, text);
        QCOMPARE(QString::fromStdString(UtcTimeText(wall)), text);
    }
};

QTEST_GUILESS_MAIN(TestStationDb)
#include "test_station_db.moc"
