// Position formats: uncompressed and compressed reports with their data extensions, Mic-E,
// NMEA sentences and Maidenhead locators.
#include <cmath>

#include "kvn32/aprs/aprs_decoder.h"
#include "kvn32/aprs/aprs_internal.h"

using namespace aprs_detail;

namespace {

// Half the size, in minutes, of the box that ambiguity blanks: 0.05', 0.5', 5' or 30'.
double AmbiguityHalfMinutes(int ambiguity) {
    static const double kHalf[] = {0, 0.05, 0.5, 5, 30};
    return kHalf[ambiguity < 0 ? 0 : (ambiguity > 4 ? 4 : ambiguity)];
}

// Degrees from whole degrees and minutes, the ambiguity box's centre when digits were blanked.
double Degrees(int deg, double minutes, int ambiguity) {
    // With 33 degrees, 10 minutes and ambiguity 2 this is 33 + 10.5 / 60 = 33.175. The sum is a
    // magnitude; callers apply the hemisphere sign afterwards, so the half box must be added
    // before negating.
    return deg + (minutes + AmbiguityHalfMinutes(ambiguity)) / 60.0;
}

// Minutes of "mm.hh" with the last `ambiguity` digits blanked.
double MaskedMinutes(int mm, int hh, int ambiguity) {
    static const int kUnit[] = {1, 10, 100, 1000, 6000};  // in hundredths of minutes
    const int unit = kUnit[ambiguity < 0 ? 0 : (ambiguity > 4 ? 4 : ambiguity)];
    // Working in whole hundredths keeps the masking exact: 37.48 with ambiguity 3 is 3748 - 748 =
    // 3000, so 30.00. Ambiguity 4 uses 6000, more than the 5999 a valid value can reach, and
    // leaves 0.
    const int hundredths = mm * 100 + hh;
    return (hundredths - hundredths % unit) / 100.0;
}

// Reads "ddmm.hh" (latitude, width 2) or "dddmm.hh" (longitude, width 3), where blanks stand
// for ambiguous digits from the right. Returns the number of blanks, or -1 when malformed.
int ReadUncompressedAngle(const QByteArray &b, int pos, int degWidth, int *deg, int *mm, int *hh) {
    // Seven is the most that is stored: three degree digits and four for the minutes, as the dot
    // is skipped.
    char digits[7];
    int n = 0;
    for (int i = 0; i < degWidth + 5; ++i) {
        const char c = At(b, pos + i);
        if (i == degWidth + 2) {
            if (c != '.') {
                return -1;
            }
            continue;
        }
        if (!IsDigit(c) && c != ' ') {
            return -1;
        }
        digits[n++] = c;
    }
    // Blanks may only stand in for the last digits: minutes and hundredths, right to left.
    int blanks = 0;
    // Stopping at degWidth keeps the count at 4 or less and leaves blanked degrees to the check
    // below, which rejects them together with blanks that have a digit to their right, as in "33
    // 1.22".
    for (int i = n - 1; i >= degWidth && digits[i] == ' '; --i) {
        ++blanks;
    }
    for (int i = 0; i < n - blanks; ++i) {
        if (digits[i] == ' ') {
            return -1;
        }
    }
    // Zeros let the number be computed normally; the returned count tells the caller which digits
    // weren't sent.
    for (int i = n - blanks; i < n; ++i) {
        digits[i] = '0';
    }
    int v = 0;
    for (int i = 0; i < degWidth; ++i) {
        v = v * 10 + (digits[i] - '0');
    }
    *deg = v;
    *mm = (digits[degWidth] - '0') * 10 + (digits[degWidth + 1] - '0');
    *hh = (digits[degWidth + 2] - '0') * 10 + (digits[degWidth + 3] - '0');
    return blanks;
}

// Fixed layout from pos: latitude 0 to 6, hemisphere 7, symbol table 8, longitude 9 to 16,
// hemisphere 17, symbol code 18. No size check is needed first, because At yields 0 past the end
// and 0 fails the tests below. *next is set only on success.
bool DecodeUncompressed(const QByteArray &b, int pos, AprsPacket *p, int *next) {
    int latDeg = 0, latMin = 0, latHun = 0, lonDeg = 0, lonMin = 0, lonHun = 0;
    const int latBlanks = ReadUncompressedAngle(b, pos, 2, &latDeg, &latMin, &latHun);
    char ns = At(b, pos + 7);
    const char table = At(b, pos + 8);
    const int lonBlanks = ReadUncompressedAngle(b, pos + 9, 3, &lonDeg, &lonMin, &lonHun);
    char ew = At(b, pos + 17);
    // Some trackers send the hemispheres in lower case: "!3301.22n/11653.34w_wx"
    if (ns == 'n' || ns == 's') {
        ns = static_cast<char>(ns - 32);
    }
    if (ew == 'e' || ew == 'w') {
        ew = static_cast<char>(ew - 32);
    }
    const char code = At(b, pos + 18);
    if (latBlanks < 0 || lonBlanks < 0 || (ns != 'N' && ns != 'S') || (ew != 'E' && ew != 'W')) {
        return Fail(p, "bad uncompressed position");
    }
    // The pole and the 180 degree meridian themselves are allowed, but not with minutes beyond
    // them.
    if (latDeg > 90 || latMin > 59 || lonDeg > 180 || lonMin > 59 ||
        (latDeg == 90 && latMin + latHun > 0) || (lonDeg == 180 && lonMin + lonHun > 0)) {
        return Fail(p, "position out of range");
    }
    if (!IsSymbolTable(table)) {
        return Fail(p, "bad symbol table");
    }
    if (!IsPrintable(code)) {
        return Fail(p, "bad symbol code");
    }
    // The latitude's blanks set the ambiguity of both coordinates.
    const int amb = latBlanks;
    // A longitude sent in full is masked as well: latitude "3301.2 " sets ambiguity 1, so
    // longitude "11653.34" is cut to 53.30 minutes and centred at 53.35.
    p->ambiguity = amb;
    double lat = Degrees(latDeg, MaskedMinutes(latMin, latHun, amb), amb);
    double lon = Degrees(lonDeg, MaskedMinutes(lonMin, lonHun, amb), amb);
    p->latitude = ns == 'S' ? -lat : lat;
    p->longitude = ew == 'W' ? -lon : lon;
    p->symbolTable = table;
    p->symbolCode = code;
    p->hasPosition = true;
    p->positionFormat = AprsPositionFormat::Uncompressed;
    *next = pos + 19;
    return true;
}

// Big-endian base-91 number in which '!' is digit 0. Characters aren't checked here, so callers
// test them with IsBase91 first. Four digits stay below 70 million and fit an int.
int Base91(const QByteArray &b, int pos, int n) {
    int v = 0;
    for (int i = 0; i < n; ++i) {
        v = v * 91 + (At(b, pos + i) - 33);
    }
    return v;
}

// Thirteen bytes from pos: symbol table, four latitude digits, four longitude digits, symbol code,
// two bytes c and s, and a type byte. The size check comes first because the rest indexes b
// directly.
bool DecodeCompressed(const QByteArray &b, int pos, AprsPacket *p, int *next) {
    if (b.size() < pos + 13) {
        // "@075111h/@@.Y:*lol " stops short of the course, speed and type bytes.
        return Fail(p, "compressed position too short");
    }
    char table = b[pos];
    // Digit overlays travel as 'a' to 'j', because a leading digit would make DecodePositionBody
    // read an uncompressed report. 'c' becomes '2'.
    if (table >= 'a' && table <= 'j') {
        table = static_cast<char>('0' + (table - 'a'));
    }
    if (!IsSymbolTable(table)) {
        return Fail(p, "bad symbol table");
    }
    for (int i = 1; i <= 8; ++i) {
        if (!IsBase91(b[pos + i])) {
            return Fail(p, "bad compressed position");
        }
    }
    const char code = b[pos + 9];
    if (!IsPrintable(code)) {
        return Fail(p, "bad symbol code");
    }
    // Four '!' give 90 north and 180 west. The highest codes overshoot: "{{{{" is 68574960, which
    // puts the latitude at about -90.02, so the range is tested before hasPosition is set.
    p->latitude = 90.0 - Base91(b, pos + 1, 4) / 380926.0;
    p->longitude = -180.0 + Base91(b, pos + 5, 4) / 190463.0;
    if (p->latitude < -90 || p->latitude > 90 || p->longitude < -180 || p->longitude > 180) {
        return Fail(p, "position out of range");
    }
    p->symbolTable = table;
    p->symbolCode = code;
    p->hasPosition = true;
    p->positionFormat = AprsPositionFormat::Compressed;
    const char c = b[pos + 10];
    const char s = b[pos + 11];
    const int type = b[pos + 12] - 33;
    // A blank c means that course, speed, range and altitude are absent. The position stands in
    // that case too, and also when c or s is no base-91 character.
    if (c != ' ' && IsBase91(c) && IsBase91(s)) {
        // type is negative for a byte below '!', and the first test keeps such a value out of the
        // bit check. For "7!" the exponent is 22 * 91 + 0 = 2002, giving about 54.6 feet or 16.6
        // m. This case comes before the '{' test, so it wins when both apply.
        if (type >= 0 && ((type >> 3) & 3) == 2) {
            // Fix from a GGA sentence: cs is the altitude in feet.
            p->hasAltitude = true;
            p->altitudeM = std::pow(1.002, (c - 33) * 91 + (s - 33)) * 0.3048;
        } else if (c == '{') {
            p->hasRange = true;
            // An s of '5' is digit 20, so the range is 2 * 1.08^20, about 9.3 miles.
            p->rangeMiles = 2.0 * std::pow(1.08, s - 33);
        } else if (c <= 'z') {
            p->hasCourseSpeed = true;
            // In this form 0 is due north, which reports give as 360.
            const int course = (c - 33) * 4;
            p->courseDeg = course == 0 ? 360 : course;
            // The digit of c counts steps of four degrees: '7' is 22, so 88 degrees, and 'z' ends
            // at 356. Subtracting 1 makes '!' mean standstill; '5' gives 1.08^20 - 1, about 3.7
            // knots.
            SetSpeedKnots(p, std::pow(1.08, s - 33) - 1.0);
        }
    }
    *next = pos + 13;
    return true;
}

bool IsCourseSpeedChar(char c) {
    return IsDigit(c) || c == '.' || c == ' ';
}

// "ccc/sss" at pos, with dots or blanks when unknown.
bool IsCourseSpeed(const QByteArray &b, int pos) {
    return IsCourseSpeedChar(At(b, pos)) && IsCourseSpeedChar(At(b, pos + 1)) &&
           IsCourseSpeedChar(At(b, pos + 2)) && At(b, pos + 3) == '/' &&
           IsCourseSpeedChar(At(b, pos + 4)) && IsCourseSpeedChar(At(b, pos + 5)) &&
           IsCourseSpeedChar(At(b, pos + 6));
}

// The four characters of PHG and DFS: a digit, a height code from '0' up, two digits.
bool IsPhgValue(const QByteArray &b, int pos) {
    const char h = At(b, pos + 1);
    return IsDigit(At(b, pos)) && h >= '0' && h <= '~' && IsDigit(At(b, pos + 2)) &&
           IsDigit(At(b, pos + 3));
}

// Expects four characters already accepted by IsPhgValue. "2130" after PHG gives 2 * 2 = 4 watts,
// 10 << 1 = 20 feet, 3 dB and direction 0. For DFS the first digit is kept as it is, not squared.
AprsStationRadio RadioOf(const QByteArray &b, int pos, bool dfs) {
    AprsStationRadio r;
    const int first = At(b, pos) - '0';
    r.powerW = dfs ? first : first * first;
    const int heightCode = At(b, pos + 1) - '0';
    r.heightFt = heightCode < 30 ? 10 << heightCode : 0;
    r.gainDb = At(b, pos + 2) - '0';
    r.directivityDeg = (At(b, pos + 3) - '0') * 45;
    return r;
}

// The data extension a comment may start with: course and speed (a direction-finding report
// adds "/bbb/nrq"), PHG (optionally with its beacon rate and a slash, "PHG21306/"), RNG or
// DFS. Returns the index after it.
int TakeDataExtension(const QByteArray &b, int pos, bool courseSpeed, AprsPacket *p) {
    // Compressed reports pass courseSpeed as false, since they carry these values in their own
    // bytes, so a similar pattern behind them stays text. A slot with dots, blanks or a course
    // above 360 is still skipped, which keeps it out of the comment, but hasCourseSpeed isn't set.
    if (courseSpeed && IsCourseSpeed(b, pos)) {
        int course = 0, speed = 0;
        if (Digits(b, pos, 3, &course) && Digits(b, pos + 4, 3, &speed) && course <= 360) {
            p->hasCourseSpeed = true;
            p->courseDeg = course;
            SetSpeedKnots(p, speed);
        }
        pos += 7;
        // The bearing part has the same shape as course and speed, so "088/036/270/729" takes 7 +
        // 8 = 15 characters. Its values aren't stored.
        if (At(b, pos) == '/' && IsCourseSpeed(b, pos + 1)) {
            pos += 8;
        }
        return pos;
    }
    const QByteArray kind = b.mid(pos, 3);
    if (kind == "PHG" && IsPhgValue(b, pos + 3)) {
        p->phg = b.mid(pos + 3, 4);
        p->radio = RadioOf(b, pos + 3, false);
        pos += 7;
        // The slash decides: without it the character belongs to the text, so "PHG2130Home" keeps
        // "Home" whole.
        if (IsAlnum(At(b, pos)) && At(b, pos + 1) == '/') {
            pos += 2;
        }
        return pos;
    }
    if (kind == "DFS" && IsPhgValue(b, pos + 3)) {
        p->dfs = b.mid(pos + 3, 4);
        p->radio = RadioOf(b, pos + 3, true);
        return pos + 7;
    }
    int miles = 0;
    if (kind == "RNG" && Digits(b, pos + 3, 4, &miles)) {
        p->hasRange = true;
        p->rangeMiles = miles;
        return pos + 7;
    }
    return pos;
}

// Base-91 comment telemetry, "|ss1122...|": a sequence and one to five values of two
// characters each between bars.
bool TakeCommentTelemetry(QByteArray *comment) {
    // c refers to the string that remove changes, so the function returns right after removing.
    // The telemetry is dropped from the text, not stored in the packet.
    const QByteArray &c = *comment;
    // After a failed pair the search resumes at the next bar, as that one may open the real block:
    // in "a|b|!!!!|" the first pair holds one character, the second four, and "a|b" remains.
    for (int open = c.indexOf('|'); open >= 0; open = c.indexOf('|', open + 1)) {
        const int close = c.indexOf('|', open + 1);
        if (close < 0) {
            return false;
        }
        const int n = close - open - 1;
        bool ok = n >= 4 && n <= 14 && n % 2 == 0;
        for (int i = open + 1; ok && i < close; ++i) {
            ok = c[i] >= '!' && c[i] <= '{';
        }
        if (ok) {
            comment->remove(open, n + 2);
            return true;
        }
    }
    return false;
}

// "/A=nnnnnn" (or "/A=-nnnnn") anywhere in the comment: altitude in feet, taken out.
bool TakeAltitude(QByteArray *comment, double *feet) {
    for (int at = comment->indexOf("/A="); at >= 0; at = comment->indexOf("/A=", at + 1)) {
        // Passing the text from this match onward makes FindAltitude test exactly this occurrence,
        // so a malformed "/A=" doesn't hide a good one behind it. The nine characters removed are
        // the mark and six digits.
        if (FindAltitude(comment->mid(at), feet)) {
            comment->remove(at, 9);
            return true;
        }
    }
    return false;
}

// Decodes what a comment holds besides text and leaves the text in p->comment. A weather
// report's comment keeps a slash in front and the extensions, which there are text.
void FinishComment(QByteArray comment, AprsPacket *p, bool weather = false) {
    double feet = 0;
    // TakeAltitude stands first in the condition so that the text is removed even when an altitude
    // is already known. An altitude from compressed or Mic-E bytes wins over the one in the
    // comment.
    if (TakeAltitude(&comment, &feet) && !p->hasAltitude) {
        p->hasAltitude = true;
        p->altitudeM = feet * 0.3048;
    }
    if (!weather) {
        TakeCommentTelemetry(&comment);
    }
    double latMin = 0, lonMin = 0;
    const char datum = TakeDao(&comment, &latMin, &lonMin);
    if (datum) {
        p->daoDatum = datum;
        // The extra minutes refine a full-precision position and would mean nothing inside an
        // ambiguity box. They extend the magnitude, hence the sign test: "!W52!" moves a southern
        // latitude 0.005 minutes further south. The datum is recorded either way.
        if (p->hasPosition && p->ambiguity == 0) {
            p->latitude += (p->latitude < 0 ? -latMin : latMin) / 60.0;
            p->longitude += (p->longitude < 0 ? -lonMin : lonMin) / 60.0;
        }
    }
    comment = comment.trimmed();
    // Runs after the extensions are gone, as the slash may have separated them from the text. One
    // slash is removed, not a run of them.
    if (!weather && comment.startsWith('/')) {
        comment.remove(0, 1);
    }
    p->comment = CommentText(comment, weather);
}

}  // namespace

namespace aprs_detail {

// Scans for five characters framed by '!'. An upper-case datum carries digits in thousandths of a
// minute, a lower-case one base-91 fractions of a hundredth: 'N' is 45, so 45 / 91 * 0.01, about
// 0.0049. Without a match the outputs stay untouched, so callers initialise them. The datum comes
// back in upper case.
char TakeDao(QByteArray *comment, double *latMinutes, double *lonMinutes) {
    const QByteArray &c = *comment;
    for (int i = 0; i + 4 < c.size(); ++i) {
        if (c[i] != '!' || c[i + 4] != '!') {
            continue;
        }
        const char datum = c[i + 1];
        const char a = c[i + 2];
        const char o = c[i + 3];
        if (IsUpper(datum) && (IsDigit(a) || a == ' ') && (IsDigit(o) || o == ' ')) {
            *latMinutes = a == ' ' ? 0 : (a - '0') * 0.001;
            *lonMinutes = o == ' ' ? 0 : (o - '0') * 0.001;
        } else if (IsLower(datum) && IsBase91(a) && IsBase91(o)) {
            *latMinutes = (a - 33) / 91.0 * 0.01;
            *lonMinutes = (o - 33) / 91.0 * 0.01;
        } else {
            continue;
        }
        comment->remove(i, 5);
        return static_cast<char>(IsLower(datum) ? datum - 32 : datum);
    }
    return 0;
}

// Judges the first "/A=" in the text and no later one; TakeAltitude does the searching. All six
// characters must be present, and a minus may stand only in the first place: "-00012" is -12 feet.
bool FindAltitude(const QByteArray &comment, double *feet) {
    const int at = comment.indexOf("/A=");
    if (at < 0) {
        return false;
    }
    const QByteArray digits = comment.mid(at + 3, 6);
    if (digits.size() != 6) {
        return false;
    }
    for (int i = 0; i < 6; ++i) {
        if (!IsDigit(digits[i]) && !(i == 0 && digits[i] == '-')) {
            return false;
        }
    }
    *feet = digits.toInt();
    return true;
}

bool DecodePositionBody(const QByteArray &b, int pos, AprsPacket *p) {
    int next = 0;
    const char first = At(b, pos);
    // The first byte decides the format. That works because a compressed report starts with its
    // symbol table, whose digit overlays are sent as letters.
    const bool uncompressed = IsDigit(first) || first == ' ';
    if (uncompressed ? !DecodeUncompressed(b, pos, p, &next)
                     : !DecodeCompressed(b, pos, p, &next)) {
        return false;
    }
    // An uncompressed '_' report without this slot falls through to the ordinary path and keeps
    // the type the caller set.
    if (p->symbolCode == '_' && uncompressed && IsCourseSpeed(b, next)) {
        // Weather report: the extension is wind direction and speed.
        int dir = 0, speed = 0;
        // Direction and speed are read separately, so "220/..." still gives a direction and leaves
        // the speed unset.
        if (Digits(b, next, 3, &dir)) {
            p->weather.windDirectionDeg = dir;
        }
        if (Digits(b, next + 4, 3, &speed)) {
            p->weather.windSpeedMph = speed;
        }
        const int end = ParseWeatherFields(b, next + 7, false, &p->weather);
        p->weatherText = FormatWeatherText(p->weather);
        p->type = AprsType::Weather;
        FinishComment(b.mid(end), p, true);
        return true;
    }
    if (p->symbolCode == '_' && !uncompressed) {
        // The bytes decoded as course and speed are wind here, so they are moved to the weather
        // values and cleared; otherwise the station would appear to be moving. 10 knots become
        // 11.5 mph, rounded to 12.
        if (p->hasCourseSpeed) {
            p->weather.windDirectionDeg = p->courseDeg;
            p->weather.windSpeedMph = std::round(p->speedKnots * 1.150779);
            p->hasCourseSpeed = false;
            p->courseDeg = 0;
            SetSpeedKnots(p, 0);
        }
        const int end = ParseWeatherFields(b, next, false, &p->weather);
        p->weatherText = FormatWeatherText(p->weather);
        p->type = AprsType::Weather;
        FinishComment(b.mid(end), p, true);
        return true;
    }
    // A compressed position carries course and speed in itself; PHG, RNG and DFS may follow.
    next = TakeDataExtension(b, next, uncompressed, p);
    FinishComment(b.mid(next), p);
    return true;
}

// Any SSID is cut off first. Both outputs are written only when true is returned, which DecodeNmea
// relies on for its default symbol.
bool SymbolFromDestination(const QByteArray &destination, char *table, char *code) {
    QByteArray d = destination;
    const int dash = d.indexOf('-');
    if (dash >= 0) {
        d.truncate(dash);
    }
    if (!(d.startsWith("GPS") || d.startsWith("SPC") || d.startsWith("SYM")) || d.size() < 5) {
        return false;
    }
    const char x = d[3];
    const char y = d[4];
    // "GPSCnn" and "GPSEnn": symbol number nn of the primary or alternate table.
    int n = 0;
    if ((x == 'C' || x == 'E') && Digits(d, 4, 2, &n)) {
        // Numbers 1 to 94 map to the printable characters '!' to '~'; "GPSC30" gives 32 + 30 = 62,
        // the code '>'.
        if (n < 1 || n > 94) {
            return false;
        }
        *table = x == 'C' ? '/' : '\\';
        *code = static_cast<char>(32 + n);
        return true;
    }
    // Two-letter codes: first letter selects the range and table, second the symbol.
    struct Range {
        char primary, alternate, first, last, base;
    };
    // Each row holds the primary letter, the alternate letter, the span of second letters and the
    // code of the first one. "GPSMV" matches M with R to X: V is 4 past R, so ':' + 4 gives '>'. P
    // and A have two rows because digits and letters are separate spans.
    static const Range kRanges[] = {
        {'B', 'O', 'B', 'P', '!'}, {'P', 'A', '0', '9', '0'}, {'M', 'N', 'R', 'X', ':'},
        {'P', 'A', 'A', 'Z', 'A'}, {'H', 'D', 'S', 'X', '['}, {'L', 'S', 'A', 'Z', 'a'},
        {'J', 'Q', '1', '4', '{'},
    };
    for (const Range &r : kRanges) {
        if ((x == r.primary || x == r.alternate) && y >= r.first && y <= r.last) {
            *table = x == r.primary ? '/' : '\\';
            *code = static_cast<char>(r.base + (y - r.first));
            const char overlay = At(d, 5);
            // A sixth character replaces the alternate table only; behind a primary symbol it is
            // ignored.
            if (*table == '\\' && (IsUpper(overlay) || IsDigit(overlay))) {
                *table = overlay;
            }
            return true;
        }
    }
    return false;
}

// The six destination characters carry latitude, message bits, hemispheres and a longitude offset;
// the information field carries longitude in bytes 1 to 3, speed and course in 4 to 6, symbol code
// in 7, table in 8, then the comment. p->destination must therefore be set before the call.
bool DecodeMicE(const QByteArray &b, AprsPacket *p, const AprsDecodeOptions &options) {
    p->type = AprsType::Position;
    QByteArray dest = p->destination;
    const int dash = dest.indexOf('-');
    if (dash >= 0) {
        dest.truncate(dash);
    }
    if (dest.size() != 6) {
        return Fail(p, "Mic-E destination is not 6 characters");
    }
    if (b.size() < 9) {
        // Too short to be Mic-E ("`-T0m4>/"): treated as a plain beacon.
        p->type = AprsType::Other;
        p->comment = b.trimmed();
        return true;
    }
    int digits[6];
    int blanks = 0;
    bool north = false, lonOffset = false, west = false;
    int msgBits[3] = {0, 0, 0};
    bool custom = false, standard = false;
    // Each character gives a latitude digit and a flag. "3SPT0V" reads as 33 degrees 04.06
    // minutes, with message bits 011 from the first three, north from 'T', no longitude offset
    // from '0' and west from 'V'. A digit of -2 marks a blanked place.
    for (int i = 0; i < 6; ++i) {
        const char c = dest[i];
        int digit = -1;
        bool flag = false;
        if (IsDigit(c)) {
            digit = c - '0';
        } else if (c == 'L') {
            digit = -2;
        } else if (c >= 'P' && c <= 'Y') {
            digit = c - 'P';
            flag = true;
        } else if (c == 'Z') {
            digit = -2;
            flag = true;
        } else if (i < 3 && c >= 'A' && c <= 'J') {
            digit = c - 'A';
            custom = true;
            msgBits[i] = 1;
        } else if (i < 3 && c == 'K') {
            digit = -2;
            custom = true;
            msgBits[i] = 1;
        } else {
            return Fail(p, "bad Mic-E destination");
        }
        if (i < 3 && flag) {
            standard = true;
            msgBits[i] = 1;
        }
        if (i == 3) {
            north = flag;
        } else if (i == 4) {
            lonOffset = flag;
        } else if (i == 5) {
            west = flag;
        }
        // Blanks must run to the end of the latitude, so a digit after one is an error. More than
        // four would reach into the degrees and is refused after the loop.
        if (digit == -2) {
            ++blanks;
            digit = 0;
        } else if (blanks > 0) {
            return Fail(p, "bad Mic-E ambiguity");
        }
        digits[i] = digit;
    }
    if (blanks > 4) {
        return Fail(p, "bad Mic-E ambiguity");
    }
    const int latDeg = digits[0] * 10 + digits[1];
    const int latMin = digits[2] * 10 + digits[3];
    const int latHun = digits[4] * 10 + digits[5];
    if (latDeg > 89 || latMin > 59) {
        return Fail(p, "Mic-E latitude out of range");
    }
    // 28 is subtracted from these bytes below; the lower bound of 0x1c, which is 28, keeps the
    // results from going negative.
    for (int i = 1; i <= 6; ++i) {
        const unsigned char u = static_cast<unsigned char>(b[i]);
        if (u < 0x1c || u > 0x7f) {
            // "`ľ_l#5>/]"6n}": a UTF-8 character where the longitude bytes belong.
            return Fail(p, "bad Mic-E information field");
        }
    }
    // The offset gives 100 to 199, and the part above 179 is folded back: 'n' is 82, so 182
    // becomes 102 degrees, and 'y' is 93, so 193 becomes 3.
    int lonDeg = b[1] - 28 + (lonOffset ? 100 : 0);
    if (lonDeg >= 180 && lonDeg <= 189) {
        lonDeg -= 80;
    } else if (lonDeg >= 190 && lonDeg <= 199) {
        lonDeg -= 190;
    }
    int lonMin = b[2] - 28;
    if (lonMin >= 60) {
        lonMin -= 60;
    }
    const int lonHun = b[3] - 28;
    if (lonDeg > 179 || lonMin > 59 || lonHun > 99) {
        return Fail(p, "Mic-E longitude out of range");
    }
    char code = b[7];
    char table = b[8];
    int commentStart = 9;
    bool courseSpeed = true;
    // The shifted layout is tried only when byte 8 is no symbol table, so an intact frame is not
    // reinterpreted. In it, code, table and comment each sit one byte earlier.
    if (!IsSymbolTable(table) && options.acceptBrokenMicE && b[4] == 'l' && b[5] == ' ' &&
        IsSymbolTable(b[7]) && IsPrintable(b[6])) {
        // A station at rest heading 0..3 degrees sends "l", blank and a control character
        // 0x1c..0x1f for speed and course; some gateways drop that control character:
        // "'yaIl -/]Greetings via ISS=". Position and symbol survive, speed and course do not.
        code = b[6];
        table = b[7];
        commentStart = 8;
        courseSpeed = false;
    }
    if (!IsSymbolTable(table)) {
        return Fail(p, "bad symbol table");
    }
    if (!IsPrintable(code)) {
        return Fail(p, "bad symbol code");
    }
    p->ambiguity = blanks;
    const double lat = Degrees(latDeg, MaskedMinutes(latMin, latHun, blanks), blanks);
    const double lon = Degrees(lonDeg, MaskedMinutes(lonMin, lonHun, blanks), blanks);
    p->latitude = north ? lat : -lat;
    p->longitude = west ? -lon : lon;
    p->hasPosition = true;
    p->positionFormat = AprsPositionFormat::MicE;
    p->symbolTable = table;
    p->symbolCode = code;
    if (courseSpeed) {
        // The middle byte is shared: its tens go to the speed, its remainder to the hundreds of
        // the course. "n6>" is 82, 26 and 34, so 820 + 2 = 822 becomes 22 knots and 600 + 34 = 634
        // becomes 234 degrees.
        int speed = (b[4] - 28) * 10 + (b[5] - 28) / 10;
        int course = ((b[5] - 28) % 10) * 100 + (b[6] - 28);
        if (speed >= 800) {
            speed -= 800;
        }
        if (course >= 400) {
            course -= 400;
        }
        // A course still above 360 leaves course and speed unset, but the position is kept.
        if (course <= 360 && speed < 800) {
            p->hasCourseSpeed = true;
            p->courseDeg = course;
            SetSpeedKnots(p, speed);
        }
    }
    p->micEBits = QByteArray::number(msgBits[0]) + QByteArray::number(msgBits[1]) +
                  QByteArray::number(msgBits[2]);
    static const char *const kStandard[] = {"Emergency", "Priority",   "Special",  "Committed",
                                            "Returning", "In Service", "En Route", "Off Duty"};
    const int index = msgBits[0] * 4 + msgBits[1] * 2 + msgBits[2];
    // No bit set means an emergency, whichever kind of letter was used, so this is tested first.
    // Custom and standard letters mixed have no defined meaning. Custom numbers run backwards:
    // bits 110 are index 6, so "Custom-1", where standard letters give "En Route".
    if (index == 0) {
        p->micEMessage = "Emergency";
    } else if (custom && standard) {
        p->micEMessage = "Unknown";
    } else if (custom) {
        p->micEMessage = "Custom-" + QByteArray::number(7 - index);
    } else {
        p->micEMessage = kStandard[index];
    }
    QByteArray comment = b.mid(commentStart);
    // Telemetry of the older form: "'" and two hex values, or "`" and five; the backquote
    // also comes typed as the UTF-8 opening quote.
    struct TelemetryForm {
        const char *mark;
        int hexDigits;
    };
    for (const TelemetryForm &form :
         {TelemetryForm{"'", 4}, TelemetryForm{"`", 10}, TelemetryForm{"\xe2\x80\x98", 10}}) {
        const int start = static_cast<int>(qstrlen(form.mark));
        int hex = 0;
        while (hex < form.hexDigits && IsHexDigit(At(comment, start + hex))) {
            ++hex;
        }
        // The block must open the comment and be complete, so "'12 Home" stays text. Taking it out
        // first brings an altitude behind it to the front, where the next loop looks.
        if (comment.startsWith(form.mark) && hex == form.hexDigits) {
            comment.remove(0, start + hex);
            break;
        }
    }
    // Altitude: three base-91 digits and '}' (metres above -10 km), possibly behind the one
    // character that names the radio.
    for (int off = 0; off <= 1; ++off) {
        if (At(comment, off + 3) == '}' && IsBase91(At(comment, off)) &&
            IsBase91(At(comment, off + 1)) && IsBase91(At(comment, off + 2))) {
            p->hasAltitude = true;
            // "\"3r}" has the digits 1, 18 and 81: 8281 + 1638 + 81 = 10000, so 0 m. At offset 1
            // the character in front stays in the comment.
            p->altitudeM = Base91(comment, off, 3) - 10000;
            comment.remove(off, 4);
            break;
        }
    }
    FinishComment(comment, p);
    return true;
}

// Byte 0 is the opening bracket. The locator is the run of letters and digits behind it, so a run
// of any length but 4, 6 or 8 fails in MaidenheadToLatLon.
bool DecodeGridBeacon(const QByteArray &b, AprsPacket *p) {
    p->type = AprsType::Position;
    int end = 1;
    while (end < b.size() && IsAlnum(b[end])) {
        ++end;
    }
    const QByteArray loc = b.mid(1, end - 1);
    double lat = 0, lon = 0;
    if (!MaidenheadToLatLon(loc, &lat, &lon)) {
        return Fail(p, "bad Maidenhead locator");
    }
    p->locator = loc.toUpper();
    p->latitude = lat;
    p->longitude = lon;
    p->hasPosition = true;
    p->fromLocator = true;
    p->positionFormat = AprsPositionFormat::Locator;
    const int close = b.indexOf(']', end);
    // Without a closing bracket the whole rest counts as inside. Text from inside and behind the
    // bracket is later joined with one blank.
    QByteArray inside = close < 0 ? b.mid(end) : b.mid(end, close - end);
    const QByteArray after = close < 0 ? QByteArray() : b.mid(close + 1).trimmed();
    // A symbol counts only as two characters standing alone: "[IO91SX/-]", "[IO91SX/- Test]",
    // but not "[FN31pr/Test comment]".
    if ((At(inside, 0) == '/' || At(inside, 0) == '\\') && IsPrintable(At(inside, 1)) &&
        (inside.size() == 2 || inside[2] == ' ')) {
        p->symbolTable = inside[0];
        p->symbolCode = inside[1];
        inside = inside.mid(2);
    }
    inside = inside.trimmed();
    p->comment = inside.isEmpty() ? after : (after.isEmpty() ? inside : inside + ' ' + after);
    return true;
}

int DecodeStatusLocator(const QByteArray &text, AprsPacket *p) {
    // ">IO91SX/G Net control" or ">IO91/G": upper-case field letters, then symbol table and code,
    // then the end or a blank.
    for (int len : {6, 4}) {
        const QByteArray loc = text.left(len);
        const char table = At(text, len);
        const char code = At(text, len + 1);
        const char after = At(text, len + 2);
        double lat = 0, lon = 0;
        // The first two letters must be upper case here because MaidenheadToLatLon itself accepts
        // lower case. The packet is written only after all tests pass, so a failed length leaves
        // nothing behind.
        if (loc.size() != len || !IsUpper(loc[0]) || !IsUpper(loc[1]) ||
            !MaidenheadToLatLon(loc, &lat, &lon) || !IsSymbolTable(table) || !IsPrintable(code) ||
            (text.size() > len + 2 && after != ' ')) {
            continue;
        }
        p->locator = loc.toUpper();
        p->latitude = lat;
        p->longitude = lon;
        p->hasPosition = true;
        p->fromLocator = true;
        p->positionFormat = AprsPositionFormat::Locator;
        p->symbolTable = table;
        p->symbolCode = code;
        // Counts locator and symbol, 8 or 6 characters; the blank after them is left to the
        // caller.
        return len + 2;
    }
    return 0;
}

}  // namespace aprs_detail

// Each pair of characters narrows the square, and half of the last size is added to reach its
// centre. "FN31pr" starts at -74 and 41, moves by 15 / 12 and 17 / 24 degrees, and ends near
// -72.7083 and 41.7292. The outputs are written only on success.
bool MaidenheadToLatLon(const QByteArray &locator, double *latitude, double *longitude) {
    const int n = locator.size();
    if (n != 4 && n != 6 && n != 8) {
        return false;
    }
    const QByteArray l = locator.toUpper();
    if (l[0] < 'A' || l[0] > 'R' || l[1] < 'A' || l[1] > 'R' || !IsDigit(l[2]) || !IsDigit(l[3])) {
        return false;
    }
    double lon = -180.0 + (l[0] - 'A') * 20.0 + (l[2] - '0') * 2.0;
    double lat = -90.0 + (l[1] - 'A') * 10.0 + (l[3] - '0') * 1.0;
    double lonSize = 2.0, latSize = 1.0;
    if (n >= 6) {
        if (l[4] < 'A' || l[4] > 'X' || l[5] < 'A' || l[5] > 'X') {
            return false;
        }
        lonSize /= 24.0;
        latSize /= 24.0;
        lon += (l[4] - 'A') * lonSize;
        lat += (l[5] - 'A') * latSize;
    }
    if (n == 8) {
        if (!IsDigit(l[6]) || !IsDigit(l[7])) {
            return false;
        }
        lonSize /= 10.0;
        latSize /= 10.0;
        lon += (l[6] - '0') * lonSize;
        lat += (l[7] - '0') * latSize;
    }
    *longitude = lon + lonSize / 2.0;
    *latitude = lat + latSize / 2.0;
    return true;
}
