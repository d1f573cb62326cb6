/*
 * Finds and reads the shared corpus, and judges single fields of a decoded packet against what
 * another parser's suite expects. CheckField is the centre: it maps a field name of either suite
 * to a member of AprsPacket, and hands the value to a helper for text, numbers, presence or
 * weather. The helpers return Pass, Fail or Unchecked and, unless the field passes, write the
 * reason to the caller's string. Expected values arrive as JSON and go through JsonBytes first, so
 * text and numbers are both compared from the same byte form. The two fragment decoders and the
 * invariant check serve tests that have no full packet or no expected values.
 */
#include "aprs_test_data.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtGlobal>
#include <cmath>

#include "kvn32/aprs/aprsis.h"

// The environment variable wins. Otherwise the path is built from the source directory, and a
// relative base is resolved against the working directory.
QString AprsDataDir() {
    QString base = qEnvironmentVariable("VZ_SHARED_DATA");
    if (base.isEmpty()) {
        base = qEnvironmentVariable("VZ_SOURCE_DIR") + "/../shared/data";
    }
    const QString dir = QDir(base).absoluteFilePath("aprs");
    // Without an "expected" directory the result is empty, so that a caller can tell missing data
    // from a usable path.
    return QFileInfo(dir + "/expected").isDir() ? dir : QString();
}

// Reads bytes without text translation, since packets may hold any byte but the line end. A file
// that cannot be opened gives the same empty list as an empty file.
QList<QByteArray> ReadLines(const QString &path) {
    QFile f(path);
    QList<QByteArray> lines;
    if (!f.open(QIODevice::ReadOnly)) {
        return lines;
    }
    for (QByteArray line : f.readAll().split('\n')) {
        // One carriage return is cut and no more, so a packet that itself ends in one keeps it
        // when the file has CRLF line ends.
        if (line.endsWith('\r')) {
            line.chop(1);
        }
        // Blank lines are dropped, so an index into the result is not a line number of the file.
        if (!line.isEmpty()) {
            lines.append(line);
        }
    }
    return lines;
}

// Packets come in a fixed order, "raw" before "by-type" and files by name, so that failures are
// repeatable. A packet found in several files is returned several times, and a missing directory
// adds nothing.
QList<QByteArray> CorpusPackets(const QString &dataDir) {
    QList<QByteArray> packets;
    for (const QString &sub : {QStringLiteral("raw"), QStringLiteral("by-type")}) {
        const QDir d(dataDir + "/" + sub);
        for (const QString &name : d.entryList(QDir::Files, QDir::Name)) {
            const QList<QByteArray> lines = ReadLines(d.filePath(name));
            if (name.endsWith(".tsv")) {
                // Header line first; the packet is the last column.
                for (int i = 1; i < lines.size(); ++i) {
                    // Takes what follows the last tab. In a line without a tab lastIndexOf gives
                    // -1, so the whole line is taken.
                    packets.append(lines[i].mid(lines[i].lastIndexOf('\t') + 1));
                }
            } else {
                packets.append(lines);
            }
        }
    }
    return packets;
}

// Strings give one byte per character. Numbers are written with up to 15 significant digits and no
// trailing zeros: 12.50 becomes "12.5" and 5.0 becomes "5", and the tolerances are derived from
// those digits. Null, missing and boolean values give an empty array.
QByteArray JsonBytes(const QJsonValue &v) {
    if (v.isString()) {
        return v.toString().toLatin1();
    }
    if (v.isDouble()) {
        return QByteArray::number(v.toDouble(), 'g', 15);
    }
    return QByteArray();
}

// Converts from the units of the report to those of the suites: 10 mph is 4.4704 m/s, 50 °F is 10
// °C and 0.25 in is 6.35 mm. The result tells whether the name is known. A known name can still
// give an empty value when the report lacks it.
bool WeatherValue(const AprsWeather &w, const QString &name, std::optional<double> *value) {
    // The converters pass an empty optional through, so a missing value never turns into a
    // measured 0.
    auto mph = [](std::optional<double> v) {
        return v ? std::optional<double>(*v * 0.44704) : std::nullopt;
    };
    auto mm = [](std::optional<double> v) {
        return v ? std::optional<double>(*v * 25.4) : std::nullopt;
    };
    if (name == "wind_direction") {
        *value = w.windDirectionDeg ? std::optional<double>(*w.windDirectionDeg) : std::nullopt;
    } else if (name == "wind_speed") {
        *value = mph(w.windSpeedMph);
    } else if (name == "wind_gust") {
        *value = mph(w.windGustMph);
    } else if (name == "temp" || name == "temperature") {
        *value =
            w.temperatureF ? std::optional<double>((*w.temperatureF - 32) * 5 / 9) : std::nullopt;
    } else if (name == "rain_1h") {
        *value = mm(w.rain1hIn);
    } else if (name == "rain_24h") {
        *value = mm(w.rain24hIn);
    } else if (name == "rain_midnight" || name == "rain_since_midnight") {
        *value = mm(w.rainMidnightIn);
    } else if (name == "humidity") {
        *value = w.humidityPercent ? std::optional<double>(*w.humidityPercent) : std::nullopt;
    } else if (name == "pressure") {
        *value = w.pressureHpa;
    } else if (name == "snow" || name == "snow_24h") {
        *value = mm(w.snow24hIn);
    } else if (name == "luminosity") {
        *value = w.luminosityWm2 ? std::optional<double>(*w.luminosityWm2) : std::nullopt;
    } else {
        // The output is left untouched for an unknown name, so callers must look at the result
        // before they use it.
        return false;
    }
    return true;
}

// Asks for a callsign, '>', a header without colons and then a colon. "N0CALL>APRS:hi" matches,
// while the message fragment ":N0CALL   :hi" does not, since it starts with a colon.
bool LooksLikeTnc2(const QByteArray &text) {
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9-]+>[^:]*:"));
    return re.match(QString::fromLatin1(text)).hasMatch();
}

namespace {

// Half a unit of the last digit the expectation was written with; integers allow 0.5.
double Tolerance(const FieldExpectation &e) {
    // The suite's own format decides if there is one: "%.2f" gives two decimals and a limit of
    // 0.005. Otherwise the digits of the expected number count, so 21.1 allows 0.05.
    int decimals = 0;
    static const QRegularExpression fmt(QStringLiteral("%\\.(\\d+)f"));
    const auto m = fmt.match(e.format);
    if (m.hasMatch()) {
        decimals = m.captured(1).toInt();
    } else {
        const QByteArray text = JsonBytes(e.expected);
        const int dot = text.indexOf('.');
        decimals = dot < 0 ? 0 : text.size() - dot - 1;
    }
    // Capped at six decimals, because an expectation written with 12 digits would otherwise demand
    // more than the conversion between units can hold.
    return 0.5 * std::pow(10.0, -qMin(decimals, 6)) + 1e-9;
}

// The caller passes the limit, since some fields use a fixed one and others that of Tolerance.
FieldCheck Compare(double actual, const FieldExpectation &e, double tolerance, QString *detail) {
    bool ok = false;
    const double want = JsonBytes(e.expected).toDouble(&ok);
    // Without this test an expectation that is not a number would be read as 0 and could pass by
    // chance.
    if (!ok) {
        *detail =
            QStringLiteral("expectation %1 is not a number").arg(QString(JsonBytes(e.expected)));
        return FieldCheck::Fail;
    }
    if (std::fabs(actual - want) <= tolerance) {
        return FieldCheck::Pass;
    }
    *detail =
        QStringLiteral("%1: got %2, expected %3").arg(e.field).arg(actual, 0, 'f', 6).arg(want);
    return FieldCheck::Fail;
}

FieldCheck CompareText(const QByteArray &actual, const QByteArray &want, const QString &field,
                       QString *detail) {
    if (actual == want) {
        return FieldCheck::Pass;
    }
    *detail = QStringLiteral("%1: got \"%2\", expected \"%3\"")
                  .arg(field, QString::fromLatin1(actual), QString::fromLatin1(want));
    return FieldCheck::Fail;
}

// Also serves to report a missing value: called with false and true it always fails, with the
// matching message.
FieldCheck Presence(bool present, bool wantPresent, const QString &field, QString *detail) {
    if (present == wantPresent) {
        return FieldCheck::Pass;
    }
    *detail = QStringLiteral("%1: %2").arg(
        field, present ? "present, expected absent" : "absent, expected present");
    return FieldCheck::Fail;
}

FieldCheck CheckWeather(const AprsWeather &w, const QString &name, const FieldExpectation &e,
                        QString *detail) {
    std::optional<double> value;
    if (!WeatherValue(w, name, &value)) {
        // Software type, raw rain counter, indoor temperature: not decoded.
        *detail = QStringLiteral("%1 is not decoded").arg(e.field);
        return FieldCheck::Unchecked;
    }
    // Has to be tested before the rule for 0 below, since null means that the report must not have
    // the value at all.
    if (e.expected.isNull()) {
        return Presence(value.has_value(), false, e.field, detail);
    }
    if (!value && JsonBytes(e.expected).toDouble() == 0.0) {
        // A field the report does not carry reads as 0 in the weather text's consumer, which
        // is what one suite asserts for the rain today of a short "$ULTW" report.
        return FieldCheck::Pass;
    }
    if (!value) {
        *detail =
            QStringLiteral("%1: absent, expected %2").arg(e.field, QString(JsonBytes(e.expected)));
        return FieldCheck::Fail;
    }
    return Compare(*value, e, Tolerance(e), detail);
}

// The type name as the first suite gives it. Weather with a position is a "location" there and
// only a positionless report is "wx", and acks, rejects and bulletins all count as messages.
QByteArray FapType(const AprsPacket &p) {
    switch (p.type) {
        case AprsType::Position:
            return "location";
        case AprsType::Weather:
            return p.hasPosition ? "location" : "wx";
        case AprsType::Message:
        case AprsType::Ack:
        case AprsType::Rej:
        case AprsType::Bulletin:
            return "message";
        default:
            return AprsTypeName(p.type);
    }
}

// No position format gives an empty array, which agrees with an expectation of null.
QByteArray FapFormat(AprsPositionFormat f) {
    switch (f) {
        case AprsPositionFormat::Uncompressed:
            return "uncompressed";
        case AprsPositionFormat::Compressed:
            return "compressed";
        case AprsPositionFormat::MicE:
            return "mice";
        case AprsPositionFormat::Nmea:
            return "nmea";
        case AprsPositionFormat::Locator:
            return "maidenhead-locator";
        case AprsPositionFormat::None:
            break;
    }
    return QByteArray();
}

bool IsAckOrRej(const AprsPacket &p) {
    return p.type == AprsType::Ack || p.type == AprsType::Rej;
}

}  // namespace

// Tests the names in turn, and the first branch that fits returns. Names of both suites for one
// value share a branch. Unchecked means that the field cannot be judged here, so that it is not
// taken for an error of the decoder.
FieldCheck CheckField(const AprsPacket &p, const FieldExpectation &e, QString *detail) {
    const QString &f = e.field;
    const QJsonValue &x = e.expected;
    const QByteArray want = JsonBytes(x);
    // In branches that do not look at this flag, a null expectation is compared as empty text.
    const bool absent = x.isNull() || (e.definedCheck && want.isEmpty());
    if (f.startsWith("wx.")) {
        return CheckWeather(p.weather, f.mid(3), e, detail);
    }
    if (f == "srccallsign" || f == "from") {
        return CompareText(p.source, want, f, detail);
    }
    if (f == "dstcallsign" || f == "to") {
        return CompareText(p.destination, want, f, detail);
    }
    if (f == "header") {
        const QByteArray tnc2 = FormatTnc2(p.source, p.destination, p.path, QByteArray());
        // The line formatted with an empty payload ends in the colon before it, which the suite
        // does not count as part of the header.
        return CompareText(tnc2.left(tnc2.size() - 1), want, f, detail);
    }
    if (f == "body" || f == "raw") {
        return CompareText(f == "raw" ? FormatTnc2(p) : p.payload, want, f, detail);
    }
    if (f == "type") {
        // A null type means that the suite recognised nothing, so here the type must be Invalid or
        // Other.
        return x.isNull() ? Presence(p.type != AprsType::Invalid && p.type != AprsType::Other,
                                     false, f, detail)
                          : CompareText(FapType(p), want, f, detail);
    }
    if (f == "format") {
        // One suite uses "format" for the kind of packet as well. These two values are therefore
        // checked against the type, and the others against the position format.
        if (want == "wx") {
            return Presence(p.type == AprsType::Weather, true, "weather type", detail);
        }
        if (want == "message") {
            return Presence(p.type == AprsType::Message || IsAckOrRej(p), true, "message type",
                            detail);
        }
        return CompareText(FapFormat(p.positionFormat), want, f, detail);
    }
    if (f == "symboltable" || f == "symbol_table") {
        // A zero byte stands for no symbol, so it must be tested as absence and not compared as a
        // text of one byte.
        return absent ? Presence(p.symbolTable != 0, false, f, detail)
                      : CompareText(QByteArray(1, p.symbolTable), want, f, detail);
    }
    if (f == "symbolcode" || f == "symbol") {
        return absent ? Presence(p.symbolCode != 0, false, f, detail)
                      : CompareText(QByteArray(1, p.symbolCode), want, f, detail);
    }
    if (f == "latitude" || f == "longitude") {
        if (absent) {
            return Presence(p.hasPosition, false, f, detail);
        }
        // Without a position the coordinates mean nothing. Comparing them could let a zero pass
        // for an expected 0.
        if (!p.hasPosition) {
            return Presence(false, true, f, detail);
        }
        // A ten-thousandth of a degree is about 11 m of latitude, wider than the limit of
        // CompareWithReference.
        return Compare(f == "latitude" ? p.latitude : p.longitude, e, 1e-4, detail);
    }
    if (f == "posambiguity") {
        if (x.isNull()) {
            *detail = "ambiguity is always a number here";
            return FieldCheck::Unchecked;
        }
        return Compare(p.ambiguity, e, 0.5, detail);
    }
    if (f == "messaging") {
        if (x.isNull()) {
            *detail = "Mic-E does not say whether the sender takes messages";
            return FieldCheck::Unchecked;
        }
        return Compare(p.messaging ? 1 : 0, e, 0.5, detail);
    }
    if (f == "speed" || f == "course") {
        if (absent) {
            return Presence(p.hasCourseSpeed, false, f, detail);
        }
        if (!p.hasCourseSpeed) {
            return Presence(false, true, f, detail);
        }
        // The speed is judged by the digits of the expectation, as it is converted between units.
        // The course is in whole degrees, so half a degree is enough.
        return f == "speed" ? Compare(p.speedKmh, e, Tolerance(e), detail)
                            : Compare(p.courseDeg, e, 0.5, detail);
    }
    if (f == "altitude") {
        if (absent) {
            return Presence(p.hasAltitude, false, f, detail);
        }
        if (!p.hasAltitude) {
            return Presence(false, true, f, detail);
        }
        return Compare(p.altitudeM, e, Tolerance(e), detail);
    }
    if (f == "remainder") {
        // The text behind the fields of a weather fragment, as it is.
        return CompareText(p.comment, want, f, detail);
    }
    if (f == "comment") {
        return absent ? Presence(!p.comment.isEmpty(), false, f, detail)
                      : CompareText(p.comment, want, f, detail);
    }
    if (f == "phg") {
        return CompareText(p.phg, want, f, detail);
    }
    if (f == "objectname") {
        // The name field of an object is padded with blanks, which the expected value may still
        // have.
        return CompareText(p.objectName, want.trimmed(), f, detail);
    }
    if (f == "alive") {
        // The suite states the opposite of the member: 1 for a live object, 0 for a killed one.
        return Compare(p.killed ? 0 : 1, e, 0.5, detail);
    }
    if (f == "destination" || f == "addresse") {
        return CompareText(p.addressee, want, f, detail);
    }
    if (f == "message" || f == "message_text") {
        // The suites disagree on trailing blanks ("char:  " against "HelloWorld"); they are
        // not kept here.
        QByteArray text = want;
        while (text.endsWith(' ')) {
            text.chop(1);
        }
        return CompareText(p.messageText, text, f, detail);
    }
    if (f == "messageid") {
        return CompareText(p.messageNumber, want, f, detail);
    }
    if (f == "msgNo") {
        // This suite uses one name for two things: the number a message carries, and the number
        // that an ack or reject answers.
        return CompareText(IsAckOrRej(p) ? p.ackId : p.messageNumber, want, f, detail);
    }
    if (f == "messageack") {
        // An ack names the message it answers. In other messages the acknowledgement can ride
        // along behind the message number, which the lines below check.
        if (p.type == AprsType::Ack) {
            return CompareText(p.ackId, want, f, detail);
        }
        if (x.isNull()) {
            // "{1" is not of the reply-ack form, "{1}" is, with nothing acknowledged.
            return Presence(p.replyAckFormat, false, "reply-ack form", detail);
        }
        return CompareText(p.replyAck, want, f, detail);
    }
    if (f == "ackMsgNo") {
        return CompareText(p.replyAck, want, f, detail);
    }
    if (f == "messagerej") {
        // No expected value means that the packet must not be a reject.
        if (want.isEmpty()) {
            return Presence(p.type == AprsType::Rej, false, "reject", detail);
        }
        return p.type == AprsType::Rej ? CompareText(p.ackId, want, f, detail)
                                       : Presence(false, true, "reject", detail);
    }
    if (f == "response") {
        return CompareText(p.type == AprsType::Ack   ? "ack"
                           : p.type == AprsType::Rej ? "rej"
                                                     : "",
                           want, f, detail);
    }
    if (f == "status") {
        return CompareText(p.statusText, want, f, detail);
    }
    if (f == "daodatumbyte") {
        return CompareText(QByteArray(1, p.daoDatum), want, f, detail);
    }
    if (f == "mbits") {
        return CompareText(p.micEBits, want, f, detail);
    }
    if (f == "digipeaters") {
        // Each expectation names one digipeater, which must occur somewhere in the path; its place
        // is not checked. The loop works on a copy, so that the '*' of a used digipeater can be
        // cut: "WIDE1-1*" agrees with "WIDE1-1".
        for (QByteArray d : p.path) {
            if (d.endsWith('*')) {
                d.chop(1);
            }
            if (d == want) {
                return FieldCheck::Pass;
            }
        }
        *detail = QStringLiteral("path lacks %1").arg(QString(want));
        return FieldCheck::Fail;
    }
    if (f == "timestamp" || f == "wx_raw_timestamp") {
        // Six characters are the timestamp as sent, such as "092345". Longer values are seconds
        // since 1970 and take the way below.
        if (want.size() == 6 || f == "wx_raw_timestamp") {
            return CompareText(p.timestamp, want, f, detail);
        }
        // Day, hour and minute must name the expected time when completed from that time's own
        // month; NMEA times carry their date and must match whatever the reference.
        const QDateTime expected = QDateTime::fromSecsSinceEpoch(want.toLongLong(), Qt::UTC);
        // Most timestamps lack the month, so the expected time itself serves as the reference. The
        // result then does not depend on the day the test runs.
        const QDateTime reference =
            p.timestampKind == 'N' ? QDateTime::currentDateTimeUtc() : expected;
        const auto t = AprsTimestampUtc(p, reference);
        if (t && *t == expected) {
            return FieldCheck::Pass;
        }
        *detail = QStringLiteral("timestamp %1 (%2) is not %3")
                      .arg(QString(p.timestamp), t ? t->toString(Qt::ISODate) : QString("none"),
                           expected.toString(Qt::ISODate));
        return FieldCheck::Fail;
    }
    if (f == "telemetry") {
        if (e.definedCheck) {
            // Only the packet's type is checked: it must be telemetry exactly when the suite
            // expects something defined.
            return Presence(p.type == AprsType::Telemetry, !want.isEmpty(), "telemetry", detail);
        }
        *detail = "telemetry in comments is kept as text";
        return FieldCheck::Unchecked;
    }
    if (f == "comment" || f == "path" || f == "via") {
        *detail = "not decoded";
        return FieldCheck::Unchecked;
    }
    *detail = QStringLiteral("%1 is not a field of the decoder").arg(f);
    return FieldCheck::Unchecked;
}

// Puts the ':' of the message type in front and adds a made-up sender and destination, so that a
// fragment takes the same way through the decoder as the payload of a real packet.
AprsPacket DecodeMessageFragment(const QByteArray &fragment) {
    return DecodeAprsPayload("N0CALL", "APRS", {}, ':' + fragment);
}

// Fills in type, weather and comment only. The text left behind the fields goes to the comment,
// where CheckField looks for "remainder".
AprsPacket DecodeWeatherFragment(const QByteArray &fragment) {
    AprsPacket p;
    p.type = AprsType::Weather;
    p.weather = DecodeWeatherFields(fragment, &p.comment);
    return p;
}

// Returns the first rule that the packet breaks, or an empty string. The rules need no expected
// values, so they can be applied to any input.
QString PacketInvariantViolation(const AprsPacket &p) {
    if (p.type == AprsType::Invalid && p.error.isEmpty()) {
        return "invalid without a reason";
    }
    if (p.type == AprsType::Invalid && (p.hasPosition || !p.weatherText.isEmpty())) {
        return "invalid packet carries decoded fields";
    }
    // Written as a negated range test so that NaN is caught too: comparisons with NaN are false,
    // which a test for greater than 90 would let through.
    if (p.hasPosition && !(std::fabs(p.latitude) <= 90.0 && std::fabs(p.longitude) <= 180.0)) {
        return QStringLiteral("position %1 %2 out of range").arg(p.latitude).arg(p.longitude);
    }
    if (!p.weatherText.isEmpty()) {
        // Course and speed take three places each, and dots stand for unknown values, so both
        // "_220/004" and "_.../..." are valid starts.
        static const QRegularExpression wx(QStringLiteral("^_[0-9.]{3}/[0-9.]{3}"));
        if (!wx.match(QString::fromLatin1(p.weatherText)).hasMatch()) {
            return QStringLiteral("weather text \"%1\" does not start with _ccc/sss")
                .arg(QString::fromLatin1(p.weatherText));
        }
    }
    if (p.type == AprsType::ThirdParty && !p.inner) {
        return "third-party packet without inner packet";
    }
    // The carried packet must keep the same rules, down through each level of nesting. This comes
    // last, so faults of the outer packet are reported first.
    if (p.inner) {
        return PacketInvariantViolation(*p.inner);
    }
    return QString();
}
