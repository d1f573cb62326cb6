/*
 * Turns a station record into the text lines of its details popup, working in UTF-8 bytes and
 * decoding to QString last. Text fields are cut to the line limit and decoded, while lines with
 * numbers go through a printf-style buffer of the same limit. Both ways share one helper that
 * keeps a cut from splitting a character. Weather lines are put together from optional values,
 * with a placeholder for what is absent.
 */
#include "station_details.h"

#include <cstdarg>
#include <cstdio>
#include <optional>

#include "app/options.h"
#include "host/region.h"
#include "station_format.h"
#include "station_list.h"
#include "weather.h"

namespace {

// Length of the longest prefix of p[0..n) that does not end inside a multi-byte character.
int CompleteLength(const char *p, int n) {
    // Finds the last character's lead byte and compares the length it announces with the bytes
    // present. If 255 bytes end in E2 82, lead steps from 255 to 254, the byte at 253 announces 3
    // bytes, only 2 are there, and the result is 253.
    int lead = n;
    // Step back over at most three continuation bytes to the start of the last character.
    for (int k = 0; k < 3 && lead > 0 && (static_cast<unsigned char>(p[lead - 1]) & 0xC0) == 0x80;
         ++k)
        --lead;
    // Either n is 0 or there are just continuation bytes, so there is no lead byte to cut before.
    if (lead == 0)
        return n;
    const unsigned char c = static_cast<unsigned char>(p[lead - 1]);
    int size = 1;
    if ((c & 0xE0) == 0xC0)
        size = 2;
    else if ((c & 0xF0) == 0xE0)
        size = 3;
    else if ((c & 0xF8) == 0xF0)
        size = 4;
    else
        return n;  // ASCII or a stray byte: nothing to mend
    const int have = n - (lead - 1);
    return have < size ? lead - 1 : n;
}

QString FieldLine(const QByteArray &bytes) {
    return QString::fromUtf8(CutUtf8(bytes));
}

// A weather value as the popup shows it; "--" when the report did not carry it.
QString Reported(const std::optional<int> &v) {
    // A reported zero shows as 0; only an absent value gives the dashes.
    return v ? QString::number(*v) : QStringLiteral("--");
}
template <class T>
QString Reported(const std::optional<T> &v, const char *format, double divisor = 1.0) {
    // The divisor turns scaled integers into units: 10132 tenths with 10.0 and "%05.1f" give
    // 1013.2.
    return v ? QString::asprintf(format, double(*v) / divisor) : QStringLiteral("--");
}

}  // namespace

QByteArray CutUtf8(const QByteArray &utf8, int max) {
    // Text within the limit is returned as it is, even if it already ends inside a character.
    if (utf8.size() <= max)
        return utf8;
    return utf8.left(CompleteLength(utf8.constData(), max));
}

QString ComposeLine(const char *format, ...) {
    char buf[kDetailLineMax + 1];
    va_list args;
    va_start(args, format);
    // vsnprintf returns the length the whole text needs, not what it stored. For 300 bytes wanted,
    // the buffer holds 255 and a terminator, so n becomes 255 and may then shrink to a character
    // boundary.
    const int wanted = vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    if (wanted < 0)
        return QString();
    int n = wanted < int(sizeof buf) ? wanted : int(sizeof buf) - 1;
    if (wanted >= int(sizeof buf))
        n = CompleteLength(buf, n);
    return QString::fromUtf8(buf, n);
}

StationDetails StationDetailLines(const StationRecord &s) {
    StationDetails d;
    d.lines << FieldLine(FieldBytes(s.callsign));
    // This optional line moves the ones after it down by one: the first text is at index 1 without
    // it and 2 with it.
    if (s.fromLocator)
        d.lines << QStringLiteral("Approximate Position From Locator");
    d.lines << FieldLine(FieldBytes(s.firstText));
    d.lines << FieldLine(FieldBytes(s.lastMessage));
    d.lines << FieldLine(FieldBytes(s.secondText));

    int h, m, sec;
    // The three parts are set only when ClockParts succeeds, so the other branch must not read
    // them.
    if (ClockParts(s.lastHeard, g_options.localTime != 0, &h, &m, &sec))
        d.lines << ComposeLine("Last Heard: %.2d:%.2d:%.2d on Port %d", h, m, sec, s.port);
    else
        d.lines << ComposeLine("Last Heard: --:--:-- on Port %d", s.port);

    const double lat = s.latitude, lon = s.longitude;
    // The distance is in miles or kilometres as g_options.km says. The degree sign takes two bytes
    // in the buffer, which count towards the line limit.
    d.lines << ComposeLine("Distance %6.1f Bearing %3.0f Course %1.0f\u00b0 Speed %3.1f",
                           StationRange(lat, lon), StationBearing(lat, lon), double(s.course),
                           double(s.speed));

    // An empty weather field adds no lines; otherwise all seven are added, even where values show
    // as dashes.
    if (s.weather[0] != 0) {
        const WeatherValues w = ParseWeather(s.weather, sizeof s.weather);
        d.lines << "Wind Speed " + Reported(w.windSpeed) + " MPH";
        d.lines << "Wind Gust " + Reported(w.gust) + " MPH";
        d.lines << "Wind Direction " + Reported(w.windDirection) + "\u00b0";
        d.lines << "Temperature " + Reported(w.temperature) + "\u00b0 F";
        d.lines << "Pressure " + Reported(w.pressureTenths, "%05.1f", 10.0);
        d.lines << "Humidity " + Reported(w.humidity) + "%";
        d.lines << "Rainfall Last Hour/Last 24H/Today " + Reported(w.rainLastHour, "%.2f") + ", " +
                       Reported(w.rainLast24Hours, "%.2f") + ", " +
                       Reported(w.rainSinceMidnight, "%.2f") + " (inches)";
        d.weather = true;
    }
    return d;
}
