#include "weather.h"

#include <climits>
#include <cstring>

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
// What stands in a value's place when it is not known.
bool IsFiller(char c) {
    return c == '.' || c == '-' || c == ' ';
}
bool IsLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '#';
}

// A value at p[i..n): digits, after a minus sign for a negative one, give the number,
// saturated to an int; a run of fillers gives none. *next is where the value ends; it stays i
// when there is no value.
std::optional<int> ReadValue(const char *p, size_t n, size_t i, size_t *next) {
    *next = i;
    size_t k = i;
    bool negative = false;
    if (k + 1 < n && p[k] == '-' && IsDigit(p[k + 1])) {
        negative = true;
        ++k;
    }
    if (k < n && IsDigit(p[k])) {
        long long v = 0;
        for (; k < n && IsDigit(p[k]); ++k)
            if (v <= INT_MAX)
                v = v * 10 + (p[k] - '0');
        *next = k;
        if (negative)
            v = -v;
        return int(v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : v);
    }
    while (k < n && IsFiller(p[k]))
        ++k;
    *next = k;
    return std::nullopt;
}

// Stores a value by its letter; a letter that is not one of the report's stores nothing.
void Store(WeatherValues &w, char letter, int value) {
    switch (letter) {
        case 'c':
            w.windDirection = value;
            return;
        case 's':
            w.windSpeed = value;
            return;
        case 'g':
            w.gust = value;
            return;
        case 't':
            w.temperature = value;
            return;
        case 'b':
            w.pressureTenths = value;
            return;
        case 'h':
            // Two digits carry the humidity; 00 stands for 100 %.
            w.humidity = value == 0 ? 100 : value;
            return;
        case 'r':
            w.rainLastHour = value / 100.0;
            return;
        case 'p':
            w.rainLast24Hours = value / 100.0;
            return;
        case 'P':
            w.rainSinceMidnight = value / 100.0;
            return;
        default:
            return;
    }
}

}  // namespace

WeatherValues ParseWeather(const char *text, size_t width, size_t *end) {
    WeatherValues w;
    const void *nul = memchr(text, 0, width);
    const size_t n = nul ? size_t(static_cast<const char *>(nul) - text) : width;
    auto done = [&](size_t at) {
        if (end)
            *end = at < n ? at : n;
        return w;
    };

    const void *underscore = memchr(text, '_', n);
    if (!underscore)
        return done(n);
    size_t at = size_t(static_cast<const char *>(underscore) - text) + 1;

    // "DDD/SSS" after the underscore: direction, then speed after the slash.
    if (at < n && !IsLetter(text[at])) {
        size_t next;
        w.windDirection = ReadValue(text, n, at, &next);
        if (next == at)
            return done(at);
        at = next;
        if (at < n && text[at] == '/') {
            w.windSpeed = ReadValue(text, n, at + 1, &next);
            if (next == at + 1)
                return done(at + 1);
            at = next;
        }
    }
    while (at < n && IsLetter(text[at])) {
        const char letter = text[at];
        size_t next;
        const std::optional<int> value = ReadValue(text, n, at + 1, &next);
        if (next == at + 1)
            return done(at);  // a letter without a value: what follows is no report
        // A value not known, or a field this does not know, is skipped.
        if (value)
            Store(w, letter, *value);
        at = next;
    }
    return done(at);
}
