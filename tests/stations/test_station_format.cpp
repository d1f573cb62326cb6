// The station list's cell formats, the calendar conversion, and range and bearing from the
// own position.
#include <QtTest>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <random>

#include "app/options.h"
#include "stations/station_format.h"
#include "stations/station_list.h"
#include "stations_fixture.h"

// Qt Test calls a slot once for each row of the slot of the same name ending in _data. The
// formatters and BearingBetween get their input as arguments; StationRange and StationBearing also
// depend on the own position, so tests of these keep a MemoryRegion alive around the calls.
// StationRange follows g_options.km as well, which is shared by the tests and so set to 0 before
// miles are expected.
class TestStationFormat : public QObject {
    Q_OBJECT

private slots:
    void latitude_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("51.5 north") << 51.5 << QByteArray("51 30.00'N");
        QTest::newRow("-5.25 south, one leading space") << -5.25 << QByteArray(" 5 15.00'S");
        QTest::newRow("-33.5 south") << -33.5 << QByteArray("33 30.00'S");
        QTest::newRow("0.0 is north with a leading space") << 0.0 << QByteArray(" 0 00.00'N");
        QTest::newRow("-0.0 prints as 0.0") << -0.0 << QByteArray(" 0 00.00'N");
        // Whole degrees are cut off first: 10 degrees and 59.996 minutes. Rounding to two decimals
        // then gives 60.00, with the degrees already fixed at 10.
        QTest::newRow("59.996 minutes print as 60.00, degrees not carried")
            << 10.0 + 59.996 / 60.0 << QByteArray("10 60.00'N");
        QTest::newRow("-90 pole") << -90.0 << QByteArray("90 00.00'S");
    }
    void latitude() {
        QFETCH(double, value);
        QFETCH(QByteArray, text);
        QCOMPARE(FormatLatitude(value), text);
    }

    void longitude_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QByteArray>("text");
        // The whole degrees are 0 here, so the W can come only from the sign of the full value;
        // 0.1 * 60 gives the 6 minutes.
        QTest::newRow("-0.1 west, two leading spaces") << -0.1 << QByteArray("  0 06.00'W");
        QTest::newRow("-0.5 west, two leading spaces") << -0.5 << QByteArray("  0 30.00'W");
        QTest::newRow("10.0 east, one leading space") << 10.0 << QByteArray(" 10 00.00'E");
        QTest::newRow("-117.829 west") << -117.829 << QByteArray("117 49.74'W");
        QTest::newRow("179.99993 prints 60.00 minutes")
            << 179.0 + 59.996 / 60.0 << QByteArray("179 60.00'E");
    }
    void longitude() {
        QFETCH(double, value);
        QFETCH(QByteArray, text);
        QCOMPARE(FormatLongitude(value), text);
    }

    // Positions that are no numbers or far out of range come from a damaged record: they
    // must give a short text that says so, computed without undefined conversions.
    void outlandishPositions_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QByteArray>("latitude");
        // NaN < 0 is false, so NaN takes the letter of the positive side, while minus infinity
        // prints its magnitude and S.
        QTest::newRow("NaN") << double(NAN) << QByteArray("nan'N");
        QTest::newRow("-infinity") << -double(INFINITY) << QByteArray("inf'S");
        QTest::newRow("1e300") << 1e300 << QByteArray("1e+300'N");
    }
    void outlandishPositions() {
        QFETCH(double, value);
        QFETCH(QByteArray, latitude);
        QCOMPARE(FormatLatitude(value), latitude);
        // Longitude takes the same text with the letter changed. The replacement is
        // case-sensitive, so the small letters of nan and inf stay: nan'N becomes nan'E.
        QByteArray lon = latitude;
        lon.replace('N', 'E').replace('S', 'W');
        QCOMPARE(FormatLongitude(value), lon);
    }

    // The formats are written without snprintf where the rounding is beyond doubt; whatever
    // the value, the text must be the one printf gives.
    void formatsAgreeWithPrintf() {
        // The fixed seed gives the same values on every run, so a failing value comes back.
        std::mt19937_64 rng(7);
        // Signed zeros, exact binary halves such as 0.125 and 2.5, and neighbours of a rounding
        // step. 2.5 printed with no decimals gives 2, since a tie goes to the even digit.
        std::vector<double> values = {0.0,  -0.0, 0.125,    0.375, 2.5, 0.05,  59.995, 59.9949999,
                                      1e11, 1e12, 99999.95, 0.45,  1.5, 359.5, 360.0,  180.0};
        for (int i = 0; i < 200000; ++i) {
            const double scale = std::pow(10.0, double(rng() % 8) - 2);
            double v = std::uniform_real_distribution<double>(-1, 1)(rng) * scale;
            if (i % 4 == 0) {  // a half of the last printed digit, give or take an ulp
                // Multiples of 0.0005 include the ties of a text with one decimal, such as 0.05;
                // the step of -2 to 2 ulps then lands on the tie or just beside it, where a
                // shortcut in rounding would show.
                v = std::round(v * 2000) / 2000;
                const int steps = int(rng() % 5) - 2;
                for (int k = 0; k < std::abs(steps); ++k)
                    v = std::nextafter(v, steps > 0 ? INFINITY : -INFINITY);
            }
            values.push_back(v);
        }
        char buf[512];
        for (double v : values) {
            const double a = std::fabs(v);
            // The bound keeps int(a) defined; 1e11 and 1e12 skip to the range and bearing checks
            // below.
            if (a < 2147483647.0) {  // beyond whole degrees of an int: the %g form, above
                const int d = int(a);
                // Both products are taken before the subtraction. (a - d) * 60 can differ in the
                // last bits, and near a tie that changes the printed digit.
                const double minutes = a * 60 - double(d) * 60;
                snprintf(buf, sizeof buf, "%2d %05.2f'%c", d, minutes, v < 0 ? 'S' : 'N');
                QCOMPARE(FormatLatitude(v), QByteArray(buf));
                snprintf(buf, sizeof buf, "%3d %05.2f'%c", d, minutes, v < 0 ? 'W' : 'E');
                QCOMPARE(FormatLongitude(v), QByteArray(buf));
            }
            snprintf(buf, sizeof buf, "%6.1f", v);
            QCOMPARE(FormatRange(v), QByteArray(buf));
            snprintf(buf, sizeof buf, "%3.0f", v);
            QCOMPARE(FormatBearing(v), QByteArray(buf));
        }
        for (int i = 0; i < 20000; ++i) {
            // The low 32 bits as a signed number, so about half of the times lie before 1970 and
            // must still give a clock between 00:00:00 and 23:59:59.
            const int32_t t = int32_t(rng());
            const time_t tt = t;
            struct tm parts;
            QVERIFY(gmtime_r(&tt, &parts));
            snprintf(buf, sizeof buf, "%.2d:%.2d:%.2d", parts.tm_hour, parts.tm_min, parts.tm_sec);
            QCOMPARE(FormatClock(t, false), QByteArray(buf));
        }
    }

    void rangeAndBearingTexts_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QByteArray>("range");
        QTest::addColumn<QByteArray>("bearing");
        QTest::newRow("small") << 3.04 << QByteArray("   3.0") << QByteArray("  3");
        // 359.5 is a tie and goes to the even 360: the formatter does not wrap, so keeping a
        // bearing below 359.5 is left to BearingBetween.
        QTest::newRow("359.5 rounds to 360") << 359.5 << QByteArray(" 359.5") << QByteArray("360");
        QTest::newRow("wide") << 12345.67 << QByteArray("12345.7") << QByteArray("12346");
        QTest::newRow("NaN") << double(NAN) << QByteArray("   nan") << QByteArray("nan");
    }
    void rangeAndBearingTexts() {
        QFETCH(double, value);
        QFETCH(QByteArray, range);
        QFETCH(QByteArray, bearing);
        QCOMPARE(FormatRange(value), range);
        QCOMPARE(FormatBearing(value), bearing);
    }

    void hugeValuesStayWhole() {
        // %f of the largest double is over 300 characters; it must be printed in full.
        const QByteArray r = FormatRange(DBL_MAX);
        QVERIFY(r.size() > 300);
        // The ending shows that the text was not cut at some buffer's size. The bearing of
        // -DBL_MAX has a minus and then the 1 of 1.797e308, with no padding.
        QVERIFY(r.endsWith(".0"));
        QCOMPARE(FormatBearing(-DBL_MAX).left(2), QByteArray("-1"));
    }

    void clock_data() {
        QTest::addColumn<int>("time");
        QTest::addColumn<bool>("local");
        QTest::addColumn<QByteArray>("text");
        // 1700000000 % 86400 is 80000, so the first part is midnight UTC, 1699920000; the rest
        // adds 12:05:09.
        const int noon = 1700000000 - 1700000000 % 86400 + 12 * 3600 + 5 * 60 + 9;
        QTest::newRow("five past twelve and nine seconds UTC")
            << noon << false << QByteArray("12:05:09");
        QTest::newRow("the same in local time, TZ five hours west")
            << noon << true << QByteArray("07:05:09");
        QTest::newRow("the epoch") << 0 << false << QByteArray("00:00:00");
        // In C++ -1 % 86400 is -1, so the remainder has to be raised by a day to 86399, which is
        // 23:59:59.
        QTest::newRow("a second before the epoch") << -1 << false << QByteArray("23:59:59");
        // 2147483647 % 86400 is 11647 seconds: 3 hours, 14 minutes and 7 seconds.
        QTest::newRow("the last time32") << INT32_MAX << false << QByteArray("03:14:07");
    }
    void clock() {
        QFETCH(int, time);
        QFETCH(bool, local);
        QFETCH(QByteArray, text);
        // tzset makes the C library take up the new TZ. EST5 names no summer time, so local time
        // is UTC minus five hours on every date.
        qputenv("TZ", "EST5");
        tzset();
        QCOMPARE(FormatClock(time, local), text);
    }

    void bearing_data() {
        QTest::addColumn<double>("lat");
        QTest::addColumn<double>("lon");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("due north") << 52.5 << -0.12 << QByteArray("  0");
        QTest::newRow("due south") << 50.5 << -0.12 << QByteArray("180");
        // Only 0.01 degree away, the great circle has hardly left the parallel, so the bearing
        // rounds to 90. At 2 degrees it prints 89, as bearingToDistantStations_data has it.
        QTest::newRow("nearby due east") << 51.5 << -0.11 << QByteArray(" 90");
        QTest::newRow("nearby due west") << 51.5 << -0.13 << QByteArray("270");
        QTest::newRow("own position") << 51.5 << -0.12 << QByteArray("  0");
    }
    void bearing() {
        QFETCH(double, lat);
        QFETCH(double, lon);
        QFETCH(QByteArray, text);
        MemoryRegion region(4, 51.5, -0.12);
        QCOMPARE(FormatBearing(StationBearing(lat, lon)), text);
    }

    // Away from the axes the quadrant comes from the signs of the differences.
    void bearingQuadrants_data() {
        QTest::addColumn<double>("lat");
        QTest::addColumn<double>("lon");
        QTest::addColumn<double>("low");
        QTest::addColumn<double>("high");
        QTest::newRow("north-east") << 52.0 << 1.0 << 0.0 << 90.0;
        QTest::newRow("south-east") << 51.0 << 1.0 << 90.0 << 180.0;
        QTest::newRow("south-west") << 51.0 << -1.0 << 180.0 << 270.0;
        QTest::newRow("north-west") << 52.0 << -1.0 << 270.0 << 360.0;
    }
    void bearingQuadrants() {
        QFETCH(double, lat);
        QFETCH(double, lon);
        QFETCH(double, low);
        QFETCH(double, high);
        const double b = BearingBetween(51.5, 0.0, lat, lon);
        QVERIFY2(b > low && b < high, qPrintable(QString::number(b)));
    }

    // Distant stations, where the great circle bends well away from the rhumb line: the
    // bearing must be the true initial one. The reference takes the target's direction in
    // the plane tangent at the own position (its east and north components as vectors),
    // which shares no step with the formula under test.
    void bearingToDistantStations_data() {
        QTest::addColumn<double>("lat0");
        QTest::addColumn<double>("lon0");
        QTest::addColumn<double>("lat");
        QTest::addColumn<double>("lon");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("London to New York")
            << 51.5074 << -0.1278 << 40.7128 << -74.006 << QByteArray("288");
        QTest::newRow("London to Tokyo")
            << 51.5074 << -0.1278 << 35.6762 << 139.6503 << QByteArray(" 32");
        // At latitude 51.5 the great circle starts north of the parallel by about half the
        // longitude difference times sin(51.5): 1 * 0.78 degrees, so 89.2 east and 270.8 west.
        QTest::newRow("2 degrees due east on the same latitude")
            << 51.5 << -0.12 << 51.5 << 1.88 << QByteArray(" 89");
        QTest::newRow("2 degrees due west on the same latitude")
            << 51.5 << -0.12 << 51.5 << -2.12 << QByteArray("271");
        // The longitudes differ by -221.9 degrees, which is 138.1 the other way round, so the
        // shorter path leads east.
        QTest::newRow("Sydney to Santiago, across the date line")
            << -33.8688 << 151.2093 << -33.4489 << -70.6693 << QByteArray("145");
        QTest::newRow("Tokyo to San Francisco")
            << 35.6762 << 139.6503 << 37.7749 << -122.4194 << QByteArray(" 54");
        QTest::newRow("San Francisco to Tokyo")
            << 37.7749 << -122.4194 << 35.6762 << 139.6503 << QByteArray("303");
        QTest::newRow("Cape Town to London")
            << -33.9249 << 18.4241 << 51.5074 << -0.1278 << QByteArray("349");
        QTest::newRow("Anchorage to Reykjavik, far north")
            << 61.2181 << -149.9003 << 64.1466 << -21.9426 << QByteArray(" 27");
        // The true bearing is about 359.99 and would print as 360, so BearingBetween has to return
        // a value below 359.5 here.
        QTest::newRow("just west of north rounds to 0, never 360")
            << 10.0 << 20.0 << 50.0 << 19.99 << QByteArray("  0");
    }
    void bearingToDistantStations() {
        QFETCH(double, lat0);
        QFETCH(double, lon0);
        QFETCH(double, lat);
        QFETCH(double, lon);
        QFETCH(QByteArray, text);
        const double d = M_PI / 180;
        const double p0[3] = {cos(lat0 * d) * cos(lon0 * d), cos(lat0 * d) * sin(lon0 * d),
                              sin(lat0 * d)};
        const double p[3] = {cos(lat * d) * cos(lon * d), cos(lat * d) * sin(lon * d),
                             sin(lat * d)};
        const double east[3] = {-sin(lon0 * d), cos(lon0 * d), 0};
        const double north[3] = {-p0[2] * cos(lon0 * d), -p0[2] * sin(lon0 * d), cos(lat0 * d)};
        double e = 0, n = 0;
        for (int i = 0; i < 3; ++i) {
            e += p[i] * east[i];
            n += p[i] * north[i];
        }
        // East goes first, so the angle runs clockwise from north. atan2 gives -180 to 180; New
        // York at about -72 becomes 288.
        double reference = atan2(e, n) / d;
        if (reference < 0)
            reference += 360;
        const double b = BearingBetween(lat0, lon0, lat, lon);
        QVERIFY2(b >= 0 && b < 359.5, qPrintable(QString::number(b)));
        // From 359.5 up the function turns to values near 0, so the difference would be almost 360
        // and only the text is compared.
        if (reference < 359.5)
            QVERIFY2(
                qAbs(b - reference) < 1e-9,
                qPrintable(QString("%1 against %2").arg(b, 0, 'f', 12).arg(reference, 0, 'f', 12)));
        QCOMPARE(FormatBearing(b), text);
    }

    // Bearings all round the compass from several places print as 0 to 359, never 360 or
    // below 0.
    void bearingTextsRunFrom0To359() {
        for (double lat0 : {-60.0, -10.0, 0.0, 35.0, 51.5, 80.0})
            for (int step = 0; step < 3600; ++step) {
                // Tenths of a degree: step 900 is a quarter turn, the point 40 degrees east.
                // qBound holds the latitude off the poles, as 80 + 20 would pass 90.
                const double a = step * M_PI / 1800;
                const double lat = qBound(-89.0, lat0 + 20 * cos(a), 89.0);
                const double lon = 5 + 40 * sin(a);
                const QByteArray text = FormatBearing(BearingBetween(lat0, 5, lat, lon));
                const int whole = text.trimmed().toInt();
                // toInt reads -0 as 0, so the minus sign is looked for in the text itself.
                QVERIFY2(whole >= 0 && whole <= 359 && !text.contains('-'), text.constData());
            }
    }

    void bearingEastAndWestOnTheEquator() {
        // x is 0 there: the quotient is infinite and the 89.5 rule decides.
        QCOMPARE(BearingBetween(0, 0, 0, 10), 90.0);
        QCOMPARE(BearingBetween(0, 0, 0, -10), 270.0);
    }

    void rangeAlongAMeridian() {
        MemoryRegion region(4, 51.5, -0.12);
        g_options.km = 0;
        // One degree of arc is 60 nautical miles.
        QCOMPARE(FormatRange(StationRange(52.5, -0.12)), QByteArray("  69.0"));
        // 60 * 1.15077945 is 69.0468 statute miles, which prints as 69.0.
        QVERIFY(qAbs(StationRange(52.5, -0.12) - 60 * 1.15077945) < 1e-6);
    }

    void rangeAtOwnPositionIsZero() {
        MemoryRegion region(4, 51.5, -0.12);
        QCOMPARE(FormatRange(StationRange(51.5, -0.12)), QByteArray("   0.0"));
    }

    void kilometresMultiplyStatuteMiles_data() {
        QTest::addColumn<double>("lat");
        QTest::addColumn<double>("lon");
        QTest::newRow("north") << 52.5 << -0.12;
        QTest::newRow("far south-east") << -33.9 << 151.2;
        QTest::newRow("near") << 51.51 << -0.1;
    }
    void kilometresMultiplyStatuteMiles() {
        QFETCH(double, lat);
        QFETCH(double, lon);
        MemoryRegion region(4, 51.5, -0.12);
        g_options.km = 0;
        const double miles = StationRange(lat, lon);
        g_options.km = 1;
        const double km = StationRange(lat, lon);
        g_options.km = 0;
        // The factor has five decimals: 69.046767 miles give 111.11972 km, against 111.12000 with
        // 1.609344. The second check keeps the two apart.
        QCOMPARE(km, miles * 1.60934);
        QVERIFY(km != miles * 1.609344);
    }

    void ownPositionReadAtEveryCall() {
        MemoryRegion region(4, 51.5, -0.12);
        QCOMPARE(FormatBearing(StationBearing(52.5, -0.12)), QByteArray("  0"));
        // The own position moves from south of the station to north of it, so a position kept from
        // the first call would still give 0.
        region.SetOwn(53.5, -0.12);
        QCOMPARE(FormatBearing(StationBearing(52.5, -0.12)), QByteArray("180"));
    }
};

// No application object is made, so a slot here must not create widgets or need an event loop.
QTEST_APPLESS_MAIN(TestStationFormat)
#include "test_station_format.moc"
