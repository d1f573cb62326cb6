/*
 * Compares what the decoder makes of a packet with what other parsers make of it, and sorts each
 * result into four aspects: position, symbol, text and weather. The Read functions turn the corpus
 * files into cases, ExpectedKind and ReferenceKind pick the table row, and the two Compare
 * functions decode a case and return its verdicts with the lines that explain them. Differences
 * kept on purpose are recognised from the packet's own content, not from a list of cases, so a new
 * packet of the same form is excused as well. No state is kept between cases beyond constant
 * tables.
 */
#include "aprs_reference.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QSet>
#include <cmath>

namespace {

// The differences kept on purpose. Both the first parser's suite and its decode of the corpus
// come from the same parser, so each reason names what that parser does.
const char kWeatherSymbolText[] =
    "the text of a weather-symbol station that sends no weather is kept (the first parser "
    "drops it)";
const char kLostLetterDots[] =
    "the dots of a field whose letter was lost are left out of the text (the first parser "
    "keeps them)";
const char kStrayLetter[] =
    "the weather fields end at a stray letter (the first parser reads fields behind it)";
const char kSnowDecimal[] =
    "snow \"s5.5\" is 5.5 inches (the first parser reads \"s5\" as hundredths of an inch)";
const char kWindFromCs[] =
    "wind of a compressed weather report from its course and speed bytes (the first parser "
    "gives them as course and speed)";

// Half a unit of the last digit the reference wrote, so a value agrees when it rounds to it.
double HalfLastDigit(const QByteArray &text) {
    // "12.3" has one decimal and allows 0.05, "12" has none and allows 0.5. The added 1e-9 keeps a
    // value exactly on the limit from failing through binary rounding.
    const int dot = text.indexOf('.');
    const int decimals = dot < 0 ? 0 : text.size() - dot - 1;
    return 0.5 * std::pow(10.0, -decimals) + 1e-9;
}

// Empty both when the report lacks the value and when the name is unknown. Callers that must tell
// these apart use IsDecodedWeather.
std::optional<double> WeatherValueOf(const AprsWeather &w, const QString &name) {
    std::optional<double> value;
    WeatherValue(w, name, &value);
    return value;
}

// Asks with an empty report, because only the returned flag matters here: it tells whether the
// name is known, whatever the report holds.
bool IsDecodedWeather(const QString &name) {
    std::optional<double> unused;
    return WeatherValue(AprsWeather(), name, &unused);
}

// The weather values the reference decode gives that this decoder reads, by its names.
const QStringList &ComparedWeather() {
    // Used in both directions: to choose which reference values to compare, and to look for values
    // that the reference lacks. Each name must be one that WeatherValue knows, or the value would
    // read as absent and be compared as 0.
    static const QStringList k = {"wind_direction", "wind_speed", "wind_gust",     "temp",
                                  "rain_1h",        "rain_24h",   "rain_midnight", "humidity",
                                  "pressure",       "snow_24h",   "luminosity"};
    return k;
}

Agreement Verdict(bool same) {
    return same ? Agreement::Exact : Agreement::Differs;
}

// An aspect takes the worst verdict of its fields.
void Raise(Agreement *aspect, Agreement verdict) {
    // Relies on the order of the enumerators, NotGiven, Exact, Explained, Differs. If the latitude
    // is Exact and the longitude Differs, the position ends as Differs, and a later Exact cannot
    // lower it again.
    if (static_cast<int>(verdict) > static_cast<int>(*aspect)) {
        *aspect = verdict;
    }
}

// Several fields of a case can share one reason. Keeping it once lets the tool count cases per
// reason by counting list entries.
void AddOnce(QStringList *list, const QString &text) {
    if (!list->contains(text)) {
        list->append(text);
    }
}

bool IsLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// A comment that is one letter followed by nothing but weather fields ("Os010L500").
bool StrayLetterFields(const QByteArray &comment) {
    // The letter is cut off and the rest is decoded as weather fields. Only a decode that leaves
    // no text over counts, so an ordinary comment such as "Hello" is not taken for fields. A lone
    // letter is too short to qualify.
    if (comment.size() < 2 || !IsLetter(comment[0])) {
        return false;
    }
    QByteArray rest;
    DecodeWeatherFields(comment.mid(1), &rest);
    return rest.isEmpty();
}

// Snow written with a decimal point ("s5.5", "s.25") after other weather fields.
bool HasDecimalSnow(const QByteArray &payload) {
    // The search starts at index 1, so the first byte of the payload is never taken for a snow
    // field. The next three bytes must be digits with exactly one point that is not the last:
    // "5.5" and ".25" pass, "55." and "..5" do not, and a field cut short by the end of the
    // payload fails on its size.
    for (int i = payload.indexOf('s', 1); i >= 0; i = payload.indexOf('s', i + 1)) {
        const QByteArray v = payload.mid(i + 1, 3);
        if (v.size() == 3 && v.count('.') == 1 && v[2] != '.') {
            bool digits = true;
            for (char c : v) {
                digits = digits && ((c >= '0' && c <= '9') || c == '.');
            }
            if (digits) {
                return true;
            }
        }
    }
    return false;
}

// Why this decoder's text of a weather report or a weather-symbol station differs from the
// reference's on purpose; empty when it should not differ.
QString TextReason(const AprsPacket &p, const QByteArray &got, const QByteArray &want) {
    // Called only when the two texts differ, so an empty reference text means that text was kept
    // here. A packet of type Weather is excluded, because it does carry weather.
    if (p.symbolCode == '_' && p.type != AprsType::Weather && want.isEmpty()) {
        return kWeatherSymbolText;
    }
    if (p.type != AprsType::Weather) {
        return QString();
    }
    // Only leading dots are counted. With the reference text "..WX" and "WX" here, two dots are
    // skipped and the rest is equal, so the lost letter explains the difference.
    int dots = 0;
    while (dots < want.size() && want[dots] == '.') {
        ++dots;
    }
    if (dots > 0 && want.mid(dots) == got) {
        return kLostLetterDots;
    }
    // The reference stopped its text after the letter: it has "O" where the text here is
    // "Os010L500".
    if (want.size() == 1 && got.startsWith(want) && StrayLetterFields(got)) {
        return kStrayLetter;
    }
    // A parser that reads only "s5" of "s5.5" leaves ".5" at the head of its text. The reference
    // then has ".5 WX" where " WX" is left here, so the text here must be a shorter tail of the
    // reference's.
    if (got.size() < want.size() && want.endsWith(got) && HasDecimalSnow(p.payload)) {
        return kSnowDecimal;
    }
    return QString();
}

// Why a weather value differs from the reference's on purpose; empty when it should not.
QString WeatherReason(const AprsPacket &p, const QString &name) {
    // The stray letter can only explain a value that is missing here. A value that was read stood
    // before the letter, so if it differs, that is a real difference.
    if (!WeatherValueOf(p.weather, name) && StrayLetterFields(p.comment)) {
        return kStrayLetter;
    }
    // The decimal point touches the snow value alone. Other values of the same report get no
    // excuse from it.
    if (name == "snow_24h" && HasDecimalSnow(p.payload)) {
        return kSnowDecimal;
    }
    return QString();
}

// The quotes make blanks at either end visible, and bytes outside printable ASCII are written as
// hex escapes, so each text stays on one line of the output.
QString Shown(const QByteArray &b) {
    QString s;
    for (char c : b) {
        const unsigned char u = static_cast<unsigned char>(c);
        s += (u >= 0x20 && u < 0x7f) ? QString(QChar(c)) : QStringLiteral("\\x%1").arg(u, 2, 16);
    }
    return '"' + s + '"';
}

// Gives one object per non-empty line. A line that does not parse gives an empty object and not a
// gap, and a file that cannot be read gives an empty list.
QList<QJsonObject> ReadJsonLines(const QString &path) {
    QList<QJsonObject> out;
    for (const QByteArray &line : ReadLines(path)) {
        out.append(QJsonDocument::fromJson(line).object());
    }
    return out;
}

// The aspect of the figures an expected field belongs to; null for the other fields.
Agreement *AspectOf(CaseAgreement *a, const QString &field) {
    // Both suites' names for the same value are listed, such as "symboltable" and "symbol_table".
    // A new spelling must be added here, or its field silently drops out of the figures.
    static const QSet<QString> kPosition = {"latitude", "longitude"};
    static const QSet<QString> kSymbol = {"symboltable", "symbolcode", "symbol_table", "symbol"};
    static const QSet<QString> kText = {"comment", "status", "message", "message_text",
                                        "remainder"};
    if (kPosition.contains(field)) {
        return &a->position;
    }
    if (kSymbol.contains(field)) {
        return &a->symbol;
    }
    if (kText.contains(field)) {
        return &a->text;
    }
    // Weather fields that the decoder does not read get no aspect, so they count neither for nor
    // against it.
    if (field.startsWith("wx.") && IsDecodedWeather(field.mid(3))) {
        return &a->weather;
    }
    return nullptr;
}

// The figure kind of a payload by its data type and, for positions, its format.
QString PayloadKind(const QByteArray &payload) {
    // An empty payload takes the zero byte through the default case and ends without a kind, as no
    // '!' is found in it.
    const char first = payload.isEmpty() ? '\0' : payload[0];
    switch (first) {
        case ':':
            return "messages";
        case '>':
            return "status";
        case ';':
            return "objects";
        case ')':
            return "items";
        case '}':
            return "third-party";
        case '`':
        case '\'':
        case '\x1c':
        case '\x1d':
            return "Mic-E";
        case '_':
            return "weather";
        case '$':
            // Weather stations also send "$ULTW" sentences behind the '$' that otherwise starts
            // NMEA.
            return payload.startsWith("$ULTW") ? "weather" : "NMEA";
        default:
            break;
    }
    // Must come before the test for a position. A payload starting with "!!" would otherwise count
    // as a position whose first byte is '!', which is no digit, and so end up as "compressed".
    if (payload.startsWith("!!")) {
        return "weather";
    }
    int pos = 0;
    if (first == '!' || first == '=') {
        pos = 1;
    } else if (first == '/' || first == '@') {
        // These types carry a timestamp of seven bytes between the type byte and the position. In
        // "@092345z4903.50N" index 8 is the '4' of the latitude.
        pos = 8;
    } else {
        // A position may stand after other text, its '!' within the first 40 bytes.
        const int bang = payload.indexOf('!');
        if (bang < 0 || bang > 40) {
            return QString();
        }
        pos = bang + 1;
    }
    // An uncompressed position starts with a latitude digit, or with a blank where digits are left
    // out. Whatever else stands there counts as compressed, including a payload that ends before
    // this byte.
    const char c = pos < payload.size() ? payload[pos] : '\0';
    return (c >= '0' && c <= '9') || c == ' ' ? "uncompressed" : "compressed";
}

}  // namespace

// The names must match those that PayloadKind, ExpectedKind and ReferenceKind return letter for
// letter, since the table looks its rows up by them.
QStringList FigureKinds() {
    return {"uncompressed", "compressed", "Mic-E",    "objects", "items",
            "weather",      "status",     "messages", "NMEA",    "third-party"};
}

QString ExpectedDifferenceReason(const AprsPacket &p, const FieldExpectation &e) {
    // A suite can say "absent" in two ways: with a null value, or with a check for being defined
    // whose expected result is empty.
    const bool absent = e.expected.isNull() || (e.definedCheck && JsonBytes(e.expected).isEmpty());
    if (e.field == "comment" && absent && p.symbolCode == '_' && p.type != AprsType::Weather) {
        return kWeatherSymbolText;
    }
    // Of the weather reasons only the stray letter is accepted for the suites' cases. A snow value
    // with a decimal point that differs from an assertion stays a plain difference.
    if (e.field.startsWith("wx.") && !absent) {
        return WeatherReason(p, e.field.mid(3)) == kStrayLetter ? kStrayLetter : QString();
    }
    return QString();
}

QList<ExpectedCase> ReadExpectedCases(const QString &dataDir) {
    QList<ExpectedCase> cases;
    // Holds the inputs of both assertion files, so that the message table does not count a packet
    // again. The two assertion files are not checked against each other.
    QSet<QByteArray> seen;
    for (const QJsonObject &o : ReadJsonLines(dataDir + "/expected/fap-test-assertions.jsonl")) {
        ExpectedCase c;
        c.file = "fap-test-assertions";
        c.source = o.value("source").toString();
        // Each character of the JSON string stands for one byte, so Latin-1 gives back the raw
        // packet. UTF-8 would turn each byte above 0x7f into two.
        c.text = o.value("packet").toString().toLatin1();
        c.parseOk = o.value("parse_ok").toInt() == 1;
        for (const QJsonValue &v : o.value("asserts").toArray()) {
            const QJsonObject a = v.toObject();
            if (a.value("field").isNull()) {
                continue;
            }
            FieldExpectation e;
            e.field = a.value("field").toString();
            e.expected = a.value("expected");
            e.format = a.value("format").toString();
            e.definedCheck = a.value("is_defined_check").toBool();
            // The result code is not compared as a field. It only records that the rejection had a
            // reason, which makes the tool demand Invalid and not accept Other.
            if (e.field == "resultcode") {
                c.resultCoded = !e.expected.isNull();
                continue;
            }
            c.expectations.append(e);
        }
        seen.insert(c.text);
        cases.append(c);
    }
    for (const QJsonObject &o :
         ReadJsonLines(dataDir + "/expected/aprslib-test-assertions.jsonl")) {
        ExpectedCase c;
        c.file = "aprslib-test-assertions";
        c.source = o.value("source").toString();
        c.text = o.value("input").toString().toLatin1();
        const QString function = o.value("function").toString();
        // The two named functions take a bare fragment without a TNC2 header. Inputs of other
        // functions are decoded as whole packets.
        c.input = function == "parse_weather_data" ? ExpectedCase::WeatherFragment
                  : function == "parse_message"    ? ExpectedCase::MessageFragment
                                                   : ExpectedCase::Packet;
        const QJsonObject expected = o.value("expected").toObject();
        for (auto it = expected.begin(); it != expected.end(); ++it) {
            // A weather fragment lists its values at the top level, so they get the "wx." prefix
            // here: "temperature" becomes "wx.temperature". The remainder is text and keeps its
            // name.
            const bool weatherValue =
                c.input == ExpectedCase::WeatherFragment && it.key() != "remainder";
            // A whole packet nests its weather values in an object of its own. They are flattened
            // to the same "wx." names, so that later steps need not know which form they came
            // from.
            if (it.key() == "weather") {
                const QJsonObject wx = it.value().toObject();
                for (auto w = wx.begin(); w != wx.end(); ++w) {
                    c.expectations.append({"wx." + w.key(), w.value(), QString(), false});
                }
                continue;
            }
            c.expectations.append(
                {weatherValue ? "wx." + it.key() : it.key(), it.value(), QString(), false});
        }
        seen.insert(c.text);
        cases.append(c);
    }
    // The message table adds a third parser's cases; fields of one packet are grouped.
    QList<QByteArray> lines = ReadLines(dataDir + "/expected/messages-expected.tsv");
    // Maps a packet to its index in cases. An index is kept because a reference could dangle once
    // an append moves the list.
    QMap<QByteArray, int> added;
    for (int i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> cols = lines[i].split('\t');
        if (cols.size() < 4 || seen.contains(cols[1])) {
            continue;
        }
        if (!added.contains(cols[1])) {
            ExpectedCase c;
            c.file = "messages-expected";
            c.source = QString::fromLatin1(cols[0]);
            c.text = cols[1];
            // A table entry without a header in front can only be the message part, so it is
            // decoded as a fragment.
            c.input = LooksLikeTnc2(c.text) ? ExpectedCase::Packet : ExpectedCase::MessageFragment;
            // Taken before the append, when the size is still the index that the new case is about
            // to get.
            added.insert(cols[1], cases.size());
            cases.append(c);
        }
        // "undef" becomes JSON null, which CheckField reads as expected absent, and not as the
        // five letters.
        const QJsonValue value = cols[3] == "undef" ? QJsonValue(QJsonValue::Null)
                                                    : QJsonValue(QString::fromLatin1(cols[3]));
        cases[added.value(cols[1])].expectations.append(
            {QString::fromLatin1(cols[2]), value, QString(), false});
    }
    return cases;
}

AprsPacket DecodeExpectedInput(const ExpectedCase &c) {
    switch (c.input) {
        case ExpectedCase::WeatherFragment:
            return DecodeWeatherFragment(c.text);
        case ExpectedCase::MessageFragment:
            return DecodeMessageFragment(c.text);
        case ExpectedCase::Packet:
            break;
    }
    // Decoded with the default options: the first suite's "raw timestamp" and "accept broken
    // Mic-E" options are what this decoder always does.
    return DecodeTnc2(c.text);
}

QString ExpectedKind(const ExpectedCase &c) {
    if (c.input == ExpectedCase::WeatherFragment) {
        return "weather";
    }
    if (c.input == ExpectedCase::MessageFragment) {
        return "messages";
    }
    if (!c.parseOk) {
        return QString();
    }
    // Expected weather values decide before the payload's form does, so a position report with
    // weather counts as weather and not as a position.
    for (const FieldExpectation &e : c.expectations) {
        if (e.field.startsWith("wx.")) {
            return "weather";
        }
    }
    // The payload starts behind the first colon. Later colons, such as those around a message's
    // addressee, belong to it.
    return PayloadKind(c.text.mid(c.text.indexOf(':') + 1));
}

CaseAgreement CompareWithExpected(const ExpectedCase &c) {
    CaseAgreement a;
    // A rejected case has no values to compare, so all aspects stay NotGiven. The tool judges
    // rejections separately.
    if (!c.parseOk) {
        return a;
    }
    const AprsPacket p = DecodeExpectedInput(c);
    for (const FieldExpectation &e : c.expectations) {
        // Fields outside the four aspects, such as course or altitude, are passed over here even
        // though CheckField can judge them.
        Agreement *aspect = AspectOf(&a, e.field);
        if (!aspect) {
            continue;
        }
        QString detail;
        const FieldCheck check = CheckField(p, e, &detail);
        // A field that comes back Unchecked raises nothing. If an aspect has no other field, it
        // stays NotGiven and is left out of the share.
        if (check == FieldCheck::Pass) {
            Raise(aspect, Agreement::Exact);
        } else if (check == FieldCheck::Fail) {
            const QString reason = ExpectedDifferenceReason(p, e);
            Raise(aspect, reason.isEmpty() ? Agreement::Differs : Agreement::Explained);
            // An excused field lists its reason, an unexcused one the detail from CheckField, so
            // the two lists never mix.
            AddOnce(reason.isEmpty() ? &a.differences : &a.explained,
                    reason.isEmpty() ? detail : reason);
        }
    }
    return a;
}

QList<ReferenceCase> ReadReferenceCases(const QString &dataDir) {
    QList<ReferenceCase> cases;
    for (const QJsonObject &o : ReadJsonLines(dataDir + "/decoded/fap-decoded.jsonl")) {
        ReferenceCase c;
        c.cls = o.value("class").toString();
        // Bytes are escaped as \u00XX, one character a byte.
        c.packet = o.value("raw").toString().toLatin1();
        c.parseOk = o.value("parse_ok").toInt() == 1;
        c.fields = o.value("fap").toObject();
        cases.append(c);
    }
    return cases;
}

QString ReferenceKind(const QString &cls) {
    // Live and killed objects share a row, as do messages with their acks and rejects. A class
    // that is not listed gives an empty string, which callers take as outside the figures.
    static const QMap<QString, QString> kKinds = {
        {"position-uncompressed", "uncompressed"},
        {"position-compressed", "compressed"},
        {"position-mice", "Mic-E"},
        {"position-nmea", "NMEA"},
        {"object", "objects"},
        {"object-killed", "objects"},
        {"item", "items"},
        {"weather-with-position", "weather"},
        {"weather-positionless", "weather"},
        {"status", "status"},
        {"message", "messages"},
        {"message-ack", "messages"},
        {"message-rej", "messages"},
        {"third-party", "third-party"},
    };
    return kKinds.value(cls);
}

ReferenceCase WithCarriedReference(const ReferenceCase &c, const QList<ReferenceCase> &all) {
    if (c.cls != "third-party") {
        return c;
    }
    // Decoded here only to learn the source and payload of the carried packet.
    const AprsPacket outer = DecodeTnc2(c.packet);
    if (!outer.inner) {
        return c;
    }
    for (const ReferenceCase &own : all) {
        const int colon = own.packet.indexOf(':');
        // Destination and path are not compared, because the carried header may differ from the
        // one heard directly. A corpus packet "A>B,C:x" matches a carried packet from A with
        // payload "x", whatever its path. The first match wins.
        if (own.cls != "third-party" && colon > 0 &&
            own.packet.left(own.packet.indexOf('>')) == outer.inner->source &&
            own.packet.mid(colon + 1) == outer.inner->payload) {
            // Class and packet stay those of the third-party case, and only the reference decode
            // is exchanged. CompareWithReference therefore still decodes the outer line.
            ReferenceCase carried = c;
            carried.parseOk = own.parseOk;
            carried.fields = own.fields;
            return carried;
        }
    }
    return c;
}

CaseAgreement CompareWithReference(const ReferenceCase &c) {
    CaseAgreement a;
    // Goes down to the carried packet, since that is what the fields put in by
    // WithCarriedReference describe.
    const AprsPacket p = InnermostPacket(DecodeTnc2(c.packet));
    const QJsonObject &f = c.fields;
    if (!c.parseOk) {
        return a;
    }
    if (f.contains("latitude")) {
        // One millionth of a degree is about 0.1 m of latitude, so this asks for the same position
        // and only forgives rounding in the reference's decimals.
        const bool same = p.hasPosition &&
                          std::fabs(p.latitude - f.value("latitude").toDouble()) < 1e-6 &&
                          std::fabs(p.longitude - f.value("longitude").toDouble()) < 1e-6;
        a.position = Verdict(same);
        if (!same) {
            a.differences << QStringLiteral("position %1 %2, reference %3 %4")
                                 .arg(p.latitude, 0, 'f', 7)
                                 .arg(p.longitude, 0, 'f', 7)
                                 .arg(f.value("latitude").toDouble(), 0, 'f', 7)
                                 .arg(f.value("longitude").toDouble(), 0, 'f', 7);
        }
    }
    if (f.contains("symbolcode")) {
        // Table and code are joined and compared as one two-byte text, so a reference that lacks
        // one of them differs.
        const QByteArray want =
            JsonBytes(f.value("symboltable")) + JsonBytes(f.value("symbolcode"));
        const QByteArray got = QByteArray(1, p.symbolTable) + p.symbolCode;
        a.symbol = Verdict(got == want);
        if (got != want) {
            a.differences << "symbol " + Shown(got) + ", reference " + Shown(want);
        }
    }
    const QString type = f.value("type").toString();
    // Both are set together or not at all, so testing want is enough before either is read. For a
    // type without text the aspect stays NotGiven.
    std::optional<QByteArray> want, got;
    if (type == "status") {
        want = JsonBytes(f.value("status"));
        got = p.statusText;
    } else if (type == "message" && f.contains("message")) {
        want = JsonBytes(f.value("message"));
        got = p.messageText;
    } else if (type == "location" || type == "object" || type == "item" ||
               (type == "wx" && f.contains("comment"))) {
        // A position, object or item without a comment in the reference is expected to have an
        // empty text. A plain weather report without one is not compared at all.
        want = f.contains("comment") ? JsonBytes(f.value("comment")) : QByteArray();
        got = p.comment;
    }
    if (want) {
        a.text = Verdict(*got == *want);
        const QString reason = *got == *want ? QString() : TextReason(p, *got, *want);
        if (!reason.isEmpty()) {
            a.text = Agreement::Explained;
            a.explained << reason;
        } else if (*got != *want) {
            a.differences << "text " + Shown(*got) + ", reference " + Shown(*want);
        }
    }
    const QJsonObject wx = f.value("wx").toObject();
    // Set only when the reference holds at least one compared value. Without it, values found here
    // have nothing to be measured against, and the second loop skips them.
    bool wxGiven = false;
    for (auto it = wx.begin(); it != wx.end(); ++it) {
        if (!ComparedWeather().contains(it.key())) {
            continue;
        }
        wxGiven = true;
        // Marks the aspect as given and, so far, agreeing. A value that fails below raises it
        // further.
        Raise(&a.weather, Agreement::Exact);
        const QByteArray ref = JsonBytes(it.value());
        // A value the report lacks shows as 0, which agrees with a reference 0.
        const double v = WeatherValueOf(p.weather, it.key()).value_or(0);
        // The reference's own digits set the limit: against "10.2" a value of 10.23 agrees and
        // 10.26 does not.
        if (std::fabs(v - ref.toDouble()) <= HalfLastDigit(ref)) {
            continue;
        }
        const QString reason = WeatherReason(p, it.key());
        if (!reason.isEmpty()) {
            Raise(&a.weather, Agreement::Explained);
            AddOnce(&a.explained, reason);
        } else {
            Raise(&a.weather, Agreement::Differs);
            a.differences << QStringLiteral("%1 %2, reference %3")
                                 .arg(it.key(), QString::number(v), QString(ref));
        }
    }
    // The other direction: values read here that the reference does not list.
    for (const QString &name : ComparedWeather()) {
        if (!wxGiven || wx.contains(name) || !WeatherValueOf(p.weather, name)) {
            continue;
        }
        // The wind of a compressed weather report is in its course and speed bytes, which the
        // reference gives as the position's course (degrees) and speed (km/h).
        const bool wind = name == "wind_direction" || name == "wind_speed";
        // Reading the two optionals below is valid because the loop has already skipped names
        // without a value. Speeds are compared in mph within 0.5, as the report gives whole units:
        // 36.2 km/h is 22.49 mph, so 22 agrees.
        if (wind && p.positionFormat == AprsPositionFormat::Compressed && f.contains("course")) {
            const bool same = name == "wind_direction"
                                  ? *p.weather.windDirectionDeg == f.value("course").toInt()
                                  : std::fabs(*p.weather.windSpeedMph -
                                              f.value("speed").toDouble() / 1.609344) <= 0.5;
            // The value agrees after all, under another name. It is noted as added and leaves the
            // weather verdict as it was, and direction and speed together give one note.
            if (same) {
                AddOnce(&a.added, kWindFromCs);
                continue;
            }
        }
        // A value the reference does not have is a difference, not a bonus, so a decoder that
        // reads fields out of plain text is caught.
        Raise(&a.weather, Agreement::Differs);
        a.differences << name + " " + QString::number(*WeatherValueOf(p.weather, name)) +
                             ", reference has none";
    }
    return a;
}
