// The texts of the station list's cells and the range and bearing from the own position.
#pragma once

#include <QByteArray>
#include <cstdint>

// Latitude as degrees, minutes and hemisphere, "%2d %05.2f'%c" ("51 30.00'N", " 5 15.00'S").
// A value that is no number or too large for whole degrees is printed with "%g" and the
// letter (" nan'N"), so nothing undefined is computed and nothing overruns.
QByteArray FormatLatitude(double latitude);
// Longitude the same way with "%3d %05.2f'%c" ("  0 06.00'W").
QByteArray FormatLongitude(double longitude);
// Range, "%6.1f".
QByteArray FormatRange(double range);
// Bearing, "%3.0f".
QByteArray FormatBearing(double bearing);

// Hours, minutes and seconds of a time32 in local time or UTC, "%.2d:%.2d:%.2d".
// A time that the calendar conversion rejects gives "--:--:--".
QByteArray FormatClock(int32_t time, bool localTime);
// The broken-down parts of that time; false when the conversion rejects it.
bool ClockParts(int32_t time, bool localTime, int *hours, int *minutes, int *seconds);

// Great-circle distance in statute miles (km false) or kilometres (km true) from
// (lat0, lon0) to (lat, lon), degrees, by the spherical law of cosines. The cosine is held
// to [-1, 1], so a station at the own position gives 0, not NaN.
double RangeBetween(double lat0, double lon0, double lat, double lon, bool km);
// Initial great-circle bearing in degrees from (lat0, lon0) to (lat, lon), clockwise from
// north: 0 up to 359.5, so that it prints as 0 to 359 in whole degrees (a bearing that would
// round to 360 is given as 0). 0 at the own position.
double BearingBetween(double lat0, double lon0, double lat, double lon);
