#include "weather.h"

#include <climits>
#include <cstring>

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A decimal integer at p[i..n): white space skipped, an optional sign, then digits; no
// digits gives 0. Saturates instead of overflowing.
int ReadNumber(const char *p, size_t n, size_t i) {
    while (i < n && IsSpace(p[i]))
        ++i;
    bool negative = false;
    if (i < n && (p[i] == '+' || p[i] == '-')) {
        negative = p[i] == '-';
        ++i;
    }
    long long v = 0;
    for (; i < n && IsDigit(p[i]); ++i) {
        if (v <= INT_MAX)
            v = v * 10 + (p[i] - '0');
    }
    if (negative)
        v = -v;
    if (v > INT_MAX)
        return INT_MAX;
    if (v < INT_MIN)
        return INT_MIN;
    return static_cast<int>(v);
}

// Stores a value by its letter; false for a letter that ends the parse.
bool Store(WeatherValues &w, char letter, int value) {
    switch (letter) {
        case 'c':
            w.windDirection = value;
            return true;
        case 's':
            w.windSpeed = value;
            return true;
        case 'g':
            w.gust = value;
            return true;
        case 't':
            w.temperature = value;
            return true;
        case 'b':
            w.pressureTenths = value;
            return true;
        case 'h':
            w.humidity = value;
            return true;
        case 'r':
            w.rainLastHour = value / 100.0;
            return true;
        case 'p':
            w.rainLast24Hours = value / 100.0;
            return true;
        case 'P':
            w.rainSinceMidnight = value / 100.0;
            return true;
        default:
            return false;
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
    const size_t u = size_t(static_cast<const char *>(underscore) - text);

    // "_DDD/SSS": direction and speed at fixed places, then the first letter at +8.
    if (u + 1 >= n)
        return done(u + 1);
    w.windDirection = ReadNumber(text, n, u + 1);
    if (u + 5 >= n)
        return done(u + 5);
    w.windSpeed = ReadNumber(text, n, u + 5);
    size_t letter = u + 8;
    while (letter < n) {
        size_t value = letter + 1;
        if (value >= n)
            return done(value);
        if (text[value] == '.') {
            // A value written as dots stays 0; the character after the run is the next letter.
            while (value < n && text[value] == '.')
                ++value;
            letter = value;
            continue;
        }
        if (!Store(w, text[letter], ReadNumber(text, n, value)))
            return done(letter);
        size_t next = value;
        while (next < n && IsDigit(text[next]))
            ++next;
        if (next < n && text[next] == ' ')
            return done(next);
        letter = next;
    }
    return done(letter);
}
