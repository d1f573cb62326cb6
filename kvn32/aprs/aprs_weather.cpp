// Weather reports: the letter fields after a weather position, positionless "_" reports and the
// Peet Bros "$ULTW" and "!!" hex forms, and the weather text the station record stores.
#include <cmath>
#include <cstdio>

#include "kvn32/aprs/aprs_decoder.h"
#include "kvn32/aprs/aprs_internal.h"

using namespace aprs_detail;

namespace {

// Digits a field's value takes: c s g t r p P are three, h two, b five.
int FieldWidth(char letter) {
    switch (letter) {
        case 'h':
            return 2;
        case 'b':
            return 5;
        default:
            return 3;
    }
}

void Store(char letter, int v, AprsWeather *wx) {
    switch (letter) {
        case 'c':
            wx->windDirectionDeg = v;
            break;
        case 's':
            wx->windSpeedMph = v;
            break;
        case 'g':
            wx->windGustMph = v;
            break;
        case 't':
            wx->temperatureF = v;
            break;
        case 'r':
            wx->rain1hIn = v / 100.0;
            break;
        case 'p':
            wx->rain24hIn = v / 100.0;
            break;
        case 'P':
            wx->rainMidnightIn = v / 100.0;
            break;
        case 'h':
            // "h00" is 100 %.
            wx->humidityPercent = v == 0 ? 100 : v;
            break;
        case 'b':
            wx->pressureHpa = v / 10.0;
            break;
        case 'L':
            wx->luminosityWm2 = v;
            break;
        case 'l':
            wx->luminosityWm2 = 1000 + v;
            break;
        default:
            break;
    }
}

// Letters of the fields that may follow the wind: gust, temperature, rain, humidity, pressure,
// luminosity, snow and the raw rain counter.
bool IsWeatherLetter(char c) {
    return c == 'g' || c == 't' || c == 'r' || c == 'p' || c == 'P' || c == 'h' || c == 'b' ||
           c == 'L' || c == 'l' || c == 's' || c == '#';
}

// An unknown value: dots, blanks or dashes ("g...", "g   ", "r---").
bool IsUnknownMark(char c) {
    return c == '.' || c == ' ' || c == '-';
}

long Rounded(double v) {
    return std::lround(v);
}

}  // namespace

namespace aprs_detail {

int ParseWeatherFields(const QByteArray &b, int pos, bool windFields, AprsWeather *wx) {
    bool seenC = false, seenS = false;
    while (pos < b.size()) {
        if (b[pos] == '.') {
            // A field whose letter was lost, between two fields: "p000....h00b10175dU2ks.c".
            // Dots before anything else belong to the comment (".ABS1.2CDF").
            int end = pos;
            while (At(b, end) == '.') {
                ++end;
            }
            const char next = At(b, end);
            if (!IsWeatherLetter(next) || !(IsDigit(At(b, end + 1)) || At(b, end + 1) == '-')) {
                break;
            }
            pos = end;
            continue;
        }
        const char letter = b[pos];
        const bool windC = windFields && letter == 'c' && !seenC;
        const bool windS = windFields && letter == 's' && !seenS;
        if (!windC && !IsWeatherLetter(letter)) {
            break;
        }
        const int width = FieldWidth(letter);
        int i = pos + 1;
        const char first = At(b, i);
        const bool negative = first == '-' && IsDigit(At(b, i + 1));
        if (IsUnknownMark(first) && !negative) {
            int n = 0;
            while (n < width && IsUnknownMark(At(b, i))) {
                ++i;
                ++n;
            }
            if (n < width && letter == 's' && !windS) {
                // Snow in the inch-and-tenths forms "s.25" and "s5.5" is no unknown value.
                i = pos + 1;
            } else {
                seenC = seenC || windC;
                seenS = seenS || windS;
                pos = i;
                continue;
            }
        }
        if (letter == 's' && !windS) {
            // Snow: three digits of inches, or "s.25" and "s5.5" with a decimal point.
            const QByteArray v = b.mid(i, 3);
            bool ok = v.size() == 3 && v.count('.') <= 1;
            for (char c : v) {
                ok = ok && (IsDigit(c) || c == '.');
            }
            if (!ok) {
                break;
            }
            wx->snow24hIn = v.toDouble();
            pos = i + 3;
            continue;
        }
        if (!IsDigit(first) && !negative) {
            break;
        }
        if (negative) {
            ++i;
        }
        // Humidity is sometimes sent as "h100"; a sign comes on top of the digits
        // ("_11230221c298s000g000t-103r000...").
        const int maxDigits = letter == 'h' ? 3 : width;
        int v = 0, n = 0;
        while (n < maxDigits && IsDigit(At(b, i))) {
            v = v * 10 + (b[i] - '0');
            ++i;
            ++n;
        }
        // Only temperatures go below zero; "h-5" or "g-01" end the fields.
        if (negative && letter != 't') {
            break;
        }
        // Snow never gets here and the raw rain counter ('#') is not kept.
        Store(letter, negative ? -v : v, wx);
        seenC = seenC || windC;
        seenS = seenS || windS;
        pos = i;
    }
    return pos;
}

bool DecodePositionlessWeather(const QByteArray &b, AprsPacket *p) {
    p->type = AprsType::Weather;
    int v = 0;
    if (!Digits(b, 1, 8, &v)) {
        p->type = AprsType::Invalid;
        p->error = "bad weather timestamp";
        return false;
    }
    p->timestamp = b.mid(1, 8);
    p->timestampKind = 'M';
    const int end = ParseWeatherFields(b, 9, true, &p->weather);
    p->weatherText = FormatWeatherText(p->weather);
    p->comment = CommentText(b.mid(end), true);
    return true;
}

bool DecodePeetBros(const QByteArray &b, AprsPacket *p) {
    p->type = AprsType::Weather;
    const bool logging = b.startsWith("!!");
    const int start = logging ? 2 : 5;
    // Four hex digits a field, "----" when the sensor is missing.
    QList<std::optional<int>> f;
    for (int pos = start; pos + 4 <= b.size() && f.size() < 13; pos += 4) {
        const QByteArray h = b.mid(pos, 4);
        if (h == "----") {
            f.append(std::nullopt);
            continue;
        }
        int v = 0;
        bool ok = true;
        for (char c : h) {
            const int d = IsDigit(c)               ? c - '0'
                          : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                          : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                                                   : -1;
            ok = ok && d >= 0;
            v = v * 16 + d;
        }
        if (!ok) {
            break;
        }
        f.append(v);
    }
    auto field = [&f](int n) -> std::optional<int> {
        return n <= f.size() ? f[n - 1] : std::nullopt;
    };
    auto signedField = [&field](int n) -> std::optional<int> {
        const auto v = field(n);
        return v ? std::optional<int>(*v >= 0x8000 ? *v - 0x10000 : *v) : std::nullopt;
    };
    if (f.size() < 3) {
        p->type = AprsType::Invalid;
        p->error = "bad Peet Bros weather report";
        return false;
    }
    constexpr double kKphToMph = 1.0 / 1.609344;
    AprsWeather &wx = p->weather;
    // Direction 0..255 covers the circle, 255 being due north again.
    if (const auto v = field(2)) {
        wx.windDirectionDeg = static_cast<int>(Rounded((*v & 0xff) * 360.0 / 255.0));
    }
    if (const auto v = signedField(3)) {
        wx.temperatureF = *v / 10.0;
    }
    if (const auto v = field(5)) {
        wx.pressureHpa = *v / 10.0;
    }
    if (logging) {
        // Wind speed, direction, outdoor temperature, long-term rain, pressure, indoor
        // temperature, outdoor and indoor humidity, date, time, rain today, 1-minute wind.
        const auto now = field(12) ? field(12) : field(1);
        if (now) {
            wx.windSpeedMph = *now / 10.0 * kKphToMph;
        }
        if (const auto v = field(7)) {
            wx.humidityPercent = static_cast<int>(Rounded(*v / 10.0));
        }
        if (const auto v = field(11)) {
            wx.rainMidnightIn = *v / 100.0;
        }
    } else {
        // Peak wind, its direction, outdoor temperature, long-term rain, pressure, pressure
        // delta and correction (two), humidity, date, time, rain today, 1-minute wind.
        if (const auto v = field(1)) {
            wx.windGustMph = *v / 10.0 * kKphToMph;
        }
        if (const auto v = field(9)) {
            wx.humidityPercent = static_cast<int>(Rounded(*v / 10.0));
        }
        if (const auto v = field(12)) {
            wx.rainMidnightIn = *v / 100.0;
        }
        if (const auto v = field(13)) {
            wx.windSpeedMph = *v / 10.0 * kKphToMph;
        }
    }
    p->weatherText = FormatWeatherText(wx);
    return true;
}

}  // namespace aprs_detail

AprsWeather DecodeWeatherFields(const QByteArray &text, QByteArray *rest) {
    AprsWeather wx;
    int pos = 0;
    int dir = 0, speed = 0;
    const bool slashForm = text.size() >= 7 && text[3] == '/';
    if (slashForm) {
        if (Digits(text, 0, 3, &dir)) {
            wx.windDirectionDeg = dir;
        }
        if (Digits(text, 4, 3, &speed)) {
            wx.windSpeedMph = speed;
        }
        pos = 7;
    }
    const int end = ParseWeatherFields(text, pos, !slashForm, &wx);
    if (rest) {
        *rest = text.mid(end);
    }
    return wx;
}

QByteArray FormatWeatherText(const AprsWeather &w) {
    char buf[96];
    int n = 0;
    // Values are held to the field's width, so each field keeps its place in the text.
    auto put = [&buf, &n](const char *fmt, long v, long lo = 0, long hi = 999) {
        v = v < lo ? lo : (v > hi ? hi : v);
        if (n < static_cast<int>(sizeof buf)) {
            const int wrote = std::snprintf(buf + n, sizeof buf - n, fmt, v);
            n += wrote > 0 ? wrote : 0;
        }
    };
    auto putText = [&buf, &n](const char *text) {
        if (n < static_cast<int>(sizeof buf)) {
            const int wrote = std::snprintf(buf + n, sizeof buf - n, "%s", text);
            n += wrote > 0 ? wrote : 0;
        }
    };
    putText("_");
    if (w.windDirectionDeg) {
        put("%03ld", *w.windDirectionDeg);
    } else {
        putText("...");
    }
    putText("/");
    if (w.windSpeedMph) {
        put("%03ld", Rounded(*w.windSpeedMph));
    } else {
        putText("...");
    }
    if (w.windGustMph) {
        put("g%03ld", Rounded(*w.windGustMph));
    }
    if (w.rain1hIn) {
        put("r%03ld", Rounded(*w.rain1hIn * 100));
    }
    if (w.rain24hIn) {
        put("p%03ld", Rounded(*w.rain24hIn * 100));
    }
    if (w.rainMidnightIn) {
        put("P%03ld", Rounded(*w.rainMidnightIn * 100));
    }
    if (w.humidityPercent) {
        put("h%02ld", *w.humidityPercent >= 100 ? 0L : static_cast<long>(*w.humidityPercent));
    }
    if (w.pressureHpa) {
        put("b%05ld", Rounded(*w.pressureHpa * 10), 0, 99999);
    }
    // Temperature last: a reader that takes the minus sign of "t-14" for the next field's
    // letter stops there, with every other value already read.
    if (w.temperatureF) {
        put("t%03ld", Rounded(*w.temperatureF), -99);
    }
    if (n > static_cast<int>(sizeof buf) - 1) {
        n = sizeof buf - 1;
    }
    return QByteArray(buf, n);
}
