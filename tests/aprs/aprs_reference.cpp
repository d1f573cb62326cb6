#include "aprs_reference.h"

#include <QFile>
#include <QJsonDocument>
#include <cmath>

#include "aprs_test_data.h"

namespace {

// Half a unit of the last digit the reference wrote, so a value agrees when it rounds to it.
double HalfLastDigit(const QByteArray &text) {
    const int dot = text.indexOf('.');
    const int decimals = dot < 0 ? 0 : text.size() - dot - 1;
    return 0.5 * std::pow(10.0, -decimals) + 1e-9;
}

// The weather values a station record carries, by the reference's names.
std::optional<double> WeatherValueOf(const AprsWeather &w, const QString &name) {
    std::optional<double> value;
    WeatherValue(w, name, &value);
    return value;
}

const QStringList &CarriedWeather() {
    static const QStringList k = {"wind_direction", "wind_speed", "wind_gust",
                                  "temp",           "rain_1h",    "rain_24h",
                                  "rain_midnight",  "humidity",   "pressure"};
    return k;
}

Agreement Verdict(bool same) {
    return same ? Agreement::Exact : Agreement::Differs;
}

// Why this decoder's text of a weather report or a weather-symbol station differs from the
// reference's on purpose; empty when it should not differ.
QString TextReason(const AprsPacket &p, const QByteArray &got, const QByteArray &want) {
    if (p.symbolCode == '_' && p.type != AprsType::Weather && want.isEmpty()) {
        return "the reference drops the text of a weather-symbol station that sends no weather";
    }
    if (p.type != AprsType::Weather) {
        return QString();
    }
    int dots = 0;
    while (dots < want.size() && want[dots] == '.') {
        ++dots;
    }
    if (dots > 0 && want.mid(dots) == got) {
        return "the reference keeps the dots of a field whose letter was lost";
    }
    QByteArray rest;
    if (got.startsWith(want) && got.size() > want.size()) {
        DecodeWeatherFields(got.mid(want.size()), &rest);
        if (rest.isEmpty()) {
            return "the reference reads weather fields behind text";
        }
    }
    if (got.size() < want.size() && want.endsWith(got) && p.weather.snow24hIn) {
        return "the reference reads snow \"s5.5\" as \"s5\"";
    }
    return QString();
}

QString Shown(const QByteArray &b) {
    QString s;
    for (char c : b) {
        const unsigned char u = static_cast<unsigned char>(c);
        s += (u >= 0x20 && u < 0x7f) ? QString(QChar(c)) : QStringLiteral("\\x%1").arg(u, 2, 16);
    }
    return '"' + s + '"';
}

}  // namespace

QList<ReferenceCase> ReadReferenceCases(const QString &dataDir) {
    QList<ReferenceCase> cases;
    for (const QByteArray &line : ReadLines(dataDir + "/decoded/fap-decoded.jsonl")) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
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

QStringList ReferenceKinds() {
    return {"uncompressed", "compressed", "Mic-E",    "objects", "items",
            "weather",      "status",     "messages", "NMEA",    "third-party"};
}

QString ReferenceKind(const QString &cls) {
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

CaseAgreement CompareWithReference(const ReferenceCase &c) {
    CaseAgreement a;
    const AprsPacket p = InnermostPacket(DecodeTnc2(c.packet));
    const QJsonObject &f = c.fields;
    if (!c.parseOk) {
        return a;
    }
    if (f.contains("latitude")) {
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
        const QByteArray want =
            JsonBytes(f.value("symboltable")) + JsonBytes(f.value("symbolcode"));
        const QByteArray got = QByteArray(1, p.symbolTable) + p.symbolCode;
        a.symbol = Verdict(got == want);
        if (got != want) {
            a.differences << "symbol " + Shown(got) + ", reference " + Shown(want);
        }
    }
    const QString type = f.value("type").toString();
    std::optional<QByteArray> want, got;
    if (type == "status") {
        want = JsonBytes(f.value("status"));
        got = p.statusText;
    } else if (type == "message" && f.contains("message")) {
        want = JsonBytes(f.value("message"));
        got = p.messageText;
    } else if (type == "location" || type == "object" || type == "item" ||
               (type == "wx" && f.contains("comment"))) {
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
    bool wxGiven = false, wxSame = true;
    for (auto it = wx.begin(); it != wx.end(); ++it) {
        if (!CarriedWeather().contains(it.key())) {
            continue;
        }
        wxGiven = true;
        const QByteArray ref = JsonBytes(it.value());
        // A value the weather text lacks shows as 0, which agrees with a reference 0.
        const double v = WeatherValueOf(p.weather, it.key()).value_or(0);
        if (std::fabs(v - ref.toDouble()) > HalfLastDigit(ref)) {
            wxSame = false;
            a.differences << QStringLiteral("%1 %2, reference %3")
                                 .arg(it.key(), QString::number(v), QString(ref));
        }
    }
    bool windFromCourse = false;
    for (const QString &name : CarriedWeather()) {
        if (!wxGiven || wx.contains(name) || !WeatherValueOf(p.weather, name)) {
            continue;
        }
        if (p.positionFormat == AprsPositionFormat::Compressed &&
            (name == "wind_direction" || name == "wind_speed")) {
            windFromCourse = true;
        } else {
            wxSame = false;
            a.differences << name + " present, reference has none";
        }
    }
    if (wxGiven) {
        a.weather = Verdict(wxSame);
        if (wxSame && windFromCourse) {
            a.weather = Agreement::Explained;
            a.explained << "wind from a compressed report's course and speed bytes, which the "
                           "reference leaves out";
        }
    }
    return a;
}
