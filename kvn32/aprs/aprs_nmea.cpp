// Raw GPS sentences as APRS positions: $GPRMC, $GPGGA and $GPGLL (any talker, "$GNRMC" too).
#include <cmath>

#include "kvn32/aprs/aprs_decoder.h"
#include "kvn32/aprs/aprs_internal.h"

using namespace aprs_detail;

namespace {

// Returns -1 for a non-hex character. The 0 that At gives past the end also lands there, so a
// checksum cut short is refused.
int HexDigit(char c) {
    if (IsDigit(c)) {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// "ddmm.mmmm" (degWidth 2) or "dddmm.mmmm" (degWidth 3) and its hemisphere letter.
bool ReadAngle(const QByteArray &v, const QByteArray &hemi, int degWidth, char positive,
               char negative, double limit, double *out) {
    const int dot = v.indexOf('.');
    const int intLen = dot < 0 ? v.size() : dot;
    if (intLen != degWidth + 2 || v.size() > 16 || hemi.size() != 1 ||
        (hemi[0] != positive && hemi[0] != negative)) {
        return false;
    }
    for (int i = 0; i < v.size(); ++i) {
        if (i != dot && !IsDigit(v[i])) {
            return false;
        }
    }
    const int deg = v.left(degWidth).toInt();
    const double minutes = v.mid(degWidth).toDouble();
    if (minutes >= 60.0) {
        return false;
    }
    // "3354.0188" with "N" gives 33 + 54.0188 / 60 = 33.90031; with "S" the result is negated.
    const double d = deg + minutes / 60.0;
    if (d > limit) {
        return false;
    }
    *out = hemi[0] == negative ? -d : d;
    return true;
}

// Takes digits with at most one dot. A sign is refused, so a caller expecting one strips it first;
// an empty field returns false and leaves the value unset.
bool ReadNumber(const QByteArray &v, double *out) {
    if (v.isEmpty() || v.size() > 12) {
        return false;
    }
    int dots = 0;
    for (char c : v) {
        if (c == '.') {
            ++dots;
        } else if (!IsDigit(c)) {
            return false;
        }
    }
    if (dots > 1) {
        return false;
    }
    *out = v.toDouble();
    return true;
}

// Reads four fields from index at: latitude, hemisphere, longitude, hemisphere. Both angles go
// into locals first, so a bad longitude doesn't leave a new latitude in the packet.
bool SetPosition(const QList<QByteArray> &f, int at, AprsPacket *p) {
    double lat = 0, lon = 0;
    if (f.size() < at + 4 || !ReadAngle(f[at], f[at + 1], 2, 'N', 'S', 90.0, &lat) ||
        !ReadAngle(f[at + 2], f[at + 3], 3, 'E', 'W', 180.0, &lon)) {
        return Fail(p, "bad NMEA position");
    }
    p->latitude = lat;
    p->longitude = lon;
    p->hasPosition = true;
    p->positionFormat = AprsPositionFormat::Nmea;
    return true;
}

// Tests the first six characters for digits, not for a valid hour or minute. Fractions such as
// "013801.00" pass, which is why callers keep left(6).
bool IsTime(const QByteArray &t) {
    int v = 0;
    return t.size() >= 6 && Digits(t, 0, 6, &v);
}

}  // namespace

namespace aprs_detail {

bool DecodeNmea(const QByteArray &b, AprsPacket *p) {
    p->type = AprsType::Position;
    QByteArray body = b.mid(1);
    const int star = body.indexOf('*');
    if (star >= 0) {
        const int hi = HexDigit(At(body, star + 1));
        const int lo = HexDigit(At(body, star + 2));
        if (hi < 0 || lo < 0) {
            return Fail(p, "bad NMEA checksum");
        }
        // The checksum is the XOR of the characters between '$' and '*', both excluded; "*6A"
        // stands for 6 * 16 + 10 = 106. A sentence without '*' is accepted unchecked.
        unsigned char sum = 0;
        for (int i = 0; i < star; ++i) {
            sum ^= static_cast<unsigned char>(body[i]);
        }
        if (sum != hi * 16 + lo) {
            return Fail(p, "NMEA checksum mismatch");
        }
        body.truncate(star);
    }
    const QList<QByteArray> f = body.split(',');
    const QByteArray sentence = f[0].mid(2);
    // Two talker characters and a three-letter sentence name make five, so "GPRMC" and "GNRMC"
    // both reduce to "RMC". split returns at least one element, so f[0] exists even for an empty
    // body.
    if (f[0].size() != 5 || !(sentence == "RMC" || sentence == "GGA" || sentence == "GLL")) {
        // Other sentences ($GPVTG, $GPWPL...) carry no position report.
        p->type = AprsType::Other;
        p->comment = b.trimmed();
        return true;
    }
    if (sentence == "RMC") {
        if (f.size() < 10 || f[2] != "A") {
            // "$GPRMC,013801,V,3354.0188,N,...": the receiver has no fix.
            return Fail(p, "NMEA sentence without a fix");
        }
        if (!SetPosition(f, 3, p)) {
            return false;
        }
        double knots = 0, course = 0;
        if (ReadNumber(f[7], &knots) && ReadNumber(f[8], &course) && course <= 360.0) {
            p->hasCourseSpeed = true;
            // NMEA courses are true courses, 0 being north, which reports give as 360.
            const int deg = static_cast<int>(std::lround(course));
            // Rounding comes first, so 0.3 becomes 0 and then 360, while 359.6 becomes 360
            // directly.
            p->courseDeg = deg == 0 ? 360 : deg;
            SetSpeedKnots(p, knots);
        }
        int date = 0;
        // Kind 'N' needs both date and time. If either is malformed the timestamp stays empty but
        // the position is kept.
        if (IsTime(f[1]) && f[9].size() == 6 && Digits(f[9], 0, 6, &date)) {
            p->timestamp = f[9] + f[1].left(6);
            p->timestampKind = 'N';
        }
    } else if (sentence == "GGA") {
        if (f.size() < 10 || f[6].isEmpty() || f[6] == "0") {
            return Fail(p, "NMEA sentence without a fix");
        }
        if (!SetPosition(f, 2, p)) {
            return false;
        }
        double metres = 0;
        // ReadNumber refuses signs, so "-12.5" is read as 12.5 and negated afterwards.
        const bool negative = f[9].startsWith('-');
        if (ReadNumber(negative ? f[9].mid(1) : f[9], &metres)) {
            p->hasAltitude = true;
            p->altitudeM = negative ? -metres : metres;
        }
        if (IsTime(f[1])) {
            p->timestamp = f[1].left(6);
            p->timestampKind = 'h';
        }
    } else {
        // The time and status fields are optional here: a sentence that ends after the position is
        // still decoded.
        if (f.size() > 6 && f[6] == "V") {
            return Fail(p, "NMEA sentence without a fix");
        }
        if (!SetPosition(f, 1, p)) {
            return false;
        }
        if (f.size() > 5 && IsTime(f[5])) {
            p->timestamp = f[5].left(6);
            p->timestampKind = 'h';
        }
    }
    // A GPS without APRS symbol shows as the plain dot unless its destination names one.
    char table = '/', code = '/';
    // The result can be ignored because table and code are written only on success; otherwise the
    // defaults above stand.
    SymbolFromDestination(p->destination, &table, &code);
    p->symbolTable = table;
    p->symbolCode = code;
    return true;
}

}  // namespace aprs_detail
