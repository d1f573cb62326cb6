#include "station_format.h"

#include <cmath>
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

QByteArray FormatAngle(double value, const char *format, char positive, char negative) {
    const char letter = value < 0 ? negative : positive;
    const double a = fabs(value);  // fabs also turns -0.0 into 0.0, which prints as 00.00
    char buf[64];
    if (!(a < kDegreesLimit)) {
        snprintf(buf, sizeof buf, "%g'%c", a, letter);
        return QByteArray(buf);
    }
    const int degrees = static_cast<int>(a);
    const double minutes = a * 60 - double(degrees) * 60;
    snprintf(buf, sizeof buf, format, degrees, minutes, letter);
    return QByteArray(buf);
}

}  // namespace

QByteArray FormatLatitude(double latitude) {
    return FormatAngle(latitude, "%2d %05.2f'%c", 'N', 'S');
}

QByteArray FormatLongitude(double longitude) {
    return FormatAngle(longitude, "%3d %05.2f'%c", 'E', 'W');
}

QByteArray FormatRange(double range) {
    char buf[400];  // %f of the largest double has about 310 digits
    snprintf(buf, sizeof buf, "%6.1f", range);
    return QByteArray(buf);
}

QByteArray FormatBearing(double bearing) {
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
    int h, m, s;
    if (!ClockParts(time, localTime, &h, &m, &s))
        return QByteArray("--:--:--");
    char buf[48];
    snprintf(buf, sizeof buf, "%.2d:%.2d:%.2d", h, m, s);
    return QByteArray(buf);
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
    lat0 = Radians(lat0);
    lon0 = Radians(lon0);
    lat = Radians(lat);
    lon = Radians(lon);
    const double dLat = lat - lat0;
    const double dLon = lon - lon0;
    if (dLat == 0 && dLon == 0)
        return 0;
    // The longitude difference is taken as lon0 - lon here; the quadrant rules below
    // account for it.
    const double y = sin(lon0 - lon) * cos(lat);
    const double x = cos(lat0) * sin(lat) - sin(lat0) * cos(lat) * cos(lon0 - lon);
    const double b = atan(y / x) * 180 / kPiValue;
    if (fabs(b) > 89.5)
        return dLon > 0 ? 90 : 270;
    if (dLat > 0) {
        if (dLon > 0)
            return -b;
        if (dLon < 0)
            return 360 - b;
        return 0;
    }
    if (dLat < 0)
        return dLon != 0 ? 180 - b : 180;
    return 0;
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
