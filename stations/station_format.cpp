#include "station_format.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>

#include "app/options.h"
#include "host/attach.h"
#include "station_list.h"

namespace {

constexpr double kPiValue = 3.141592653589793;

double Radians(double degrees) {
    return degrees * kPiValue / 180.0;
}

// Whole degrees fit an int below this; beyond it (and for NaN) the %g form is used.
constexpr double kDegreesLimit = 2147483647.0;

// Appends v as printf's "%<pad><width>.<decimals>f" (decimals 0 to 2) prints it, for a
// non-negative v whose rounding is beyond doubt; false when in doubt or out of range, and the
// caller prints with snprintf. The product v * 10^decimals is within 2^-53 of exact, so only
// a fraction that close to one half leaves the rounding of the exact value open.
bool AppendFixed(QByteArray &out, double v, int width, int decimals, char pad) {
    static const double kScale[] = {1, 10, 100};
    if (!(v >= 0) || std::signbit(v) || v >= 1e12)
        return false;
    const double y = v * kScale[decimals];
    const double whole = floor(y);
    const double fraction = y - whole;
    if (fabs(fraction - 0.5) <= y * 0x1p-50 + 0x1p-60)
        return false;
    uint64_t digits = uint64_t(whole) + (fraction > 0.5 ? 1 : 0);
    char reversed[32];
    int n = 0;
    for (int i = 0; i < decimals; ++i) {
        reversed[n++] = char('0' + digits % 10);
        digits /= 10;
    }
    if (decimals > 0)
        reversed[n++] = '.';
    do {
        reversed[n++] = char('0' + digits % 10);
        digits /= 10;
    } while (digits != 0);
    for (int i = n; i < width; ++i)
        out += pad;
    while (n > 0)
        out += reversed[--n];
    return true;
}

// Appends a non-negative int padded with spaces to width, as "%<width>d".
void AppendInt(QByteArray &out, int v, int width) {
    char reversed[16];
    int n = 0;
    do {
        reversed[n++] = char('0' + v % 10);
        v /= 10;
    } while (v != 0);
    for (int i = n; i < width; ++i)
        out += ' ';
    while (n > 0)
        out += reversed[--n];
}

// Degrees, minutes and hemisphere as "%<width>d %05.2f'%c". The list refreshes these texts
// for every station that moved, so the usual case avoids the cost of snprintf.
QByteArray FormatAngle(double value, int width, char positive, char negative) {
    const char letter = value < 0 ? negative : positive;
    const double a = fabs(value);  // fabs also turns -0.0 into 0.0, which prints as 00.00
    char buf[64];
    if (!(a < kDegreesLimit)) {
        snprintf(buf, sizeof buf, "%g'%c", a, letter);
        return QByteArray(buf);
    }
    const int degrees = static_cast<int>(a);
    const double minutes = a * 60 - double(degrees) * 60;
    QByteArray out;
    out.reserve(16);
    AppendInt(out, degrees, width);
    out += ' ';
    if (AppendFixed(out, minutes, 5, 2, '0')) {
        out += '\'';
        out += letter;
        return out;
    }
    snprintf(buf, sizeof buf, width == 2 ? "%2d %05.2f'%c" : "%3d %05.2f'%c", degrees, minutes,
             letter);
    return QByteArray(buf);
}

}  // namespace

QByteArray FormatLatitude(double latitude) {
    return FormatAngle(latitude, 2, 'N', 'S');
}

QByteArray FormatLongitude(double longitude) {
    return FormatAngle(longitude, 3, 'E', 'W');
}

QByteArray FormatRange(double range) {
    QByteArray out;
    if (AppendFixed(out, range, 6, 1, ' '))
        return out;
    char buf[400];  // %f of the largest double has about 310 digits
    snprintf(buf, sizeof buf, "%6.1f", range);
    return QByteArray(buf);
}

QByteArray FormatBearing(double bearing) {
    QByteArray out;
    if (AppendFixed(out, bearing, 3, 0, ' '))
        return out;
    char buf[400];
    snprintf(buf, sizeof buf, "%3.0f", bearing);
    return QByteArray(buf);
}

bool ClockParts(int32_t time, bool localTime, int *hours, int *minutes, int *seconds) {
    const time_t t = time;
    struct tm parts;
    struct tm *ok = nullptr;
    if (localTime) {
        tzset();  // follow a changed TZ, as localtime() does
        ok = localtime_r(&t, &parts);
    } else {
        ok = gmtime_r(&t, &parts);
    }
    if (!ok)
        return false;
    *hours = parts.tm_hour;
    *minutes = parts.tm_min;
    *seconds = parts.tm_sec;
    return true;
}

QByteArray FormatClock(int32_t time, bool localTime) {
    int parts[3];
    if (!ClockParts(time, localTime, &parts[0], &parts[1], &parts[2]))
        return QByteArray("--:--:--");
    // "%.2d:%.2d:%.2d": each part at least two digits (they are 0 to 60).
    QByteArray out;
    out.reserve(8);
    for (int i = 0; i < 3; ++i) {
        if (i > 0)
            out += ':';
        if (parts[i] >= 0 && parts[i] < 100) {
            out += char('0' + parts[i] / 10);
            out += char('0' + parts[i] % 10);
        } else {
            char buf[16];
            snprintf(buf, sizeof buf, "%.2d", parts[i]);
            out += buf;
        }
    }
    return out;
}

double RangeBetween(double lat0, double lon0, double lat, double lon, bool km) {
    lat0 = Radians(lat0);
    lon0 = Radians(lon0);
    lat = Radians(lat);
    lon = Radians(lon);
    double k = cos(lon - lon0) * (cos(lat0) * cos(lat)) + sin(lat0) * sin(lat);
    if (k > 1.0)
        k = 1.0;
    if (k < -1.0)
        k = -1.0;
    double d = acos(k) * 180 / kPiValue * 60 * 1.15077945;
    if (km)
        d = d * 1.60934;
    return d;
}

double BearingBetween(double lat0, double lon0, double lat, double lon) {
    if (lat == lat0 && lon == lon0)
        return 0;
    lat0 = Radians(lat0);
    lat = Radians(lat);
    const double dLon = Radians(lon - lon0);
    const double y = sin(dLon) * cos(lat);
    const double x = cos(lat0) * sin(lat) - sin(lat0) * cos(lat) * cos(dLon);
    double b = atan2(y, x) * 180 / kPiValue;  // -180 to 180, 0 north, 90 east
    if (b < 0)
        b += 360;
    // Whole degrees run 0 to 359: what would print as 360 is north.
    if (b >= 359.5)
        b = 0;
    return b;
}

double StationRange(double lat, double lon) {
    double lat0, lon0;
    OwnPosition(&lat0, &lon0);
    return RangeBetween(lat0, lon0, lat, lon, g_options.km != 0);
}

double StationBearing(double lat, double lon) {
    double lat0, lon0;
    OwnPosition(&lat0, &lon0);
    return BearingBetween(lat0, lon0, lat, lon);
}
