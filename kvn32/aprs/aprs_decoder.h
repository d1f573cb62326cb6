// APRS packet decoding for the host stand-in: TNC2 text lines and AX.25 UI frames become an
// AprsPacket with what a station record needs (position, symbol, course and speed, texts,
// weather text, messages). Pure: QtCore types only, no I/O. Packet bytes are outside input: the
// decoder never reads past them and reports anything it cannot decode as AprsType::Invalid.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <memory>
#include <optional>

enum class AprsType {
    Invalid,       // not decodable; error says why
    Other,         // a frame without APRS content (plain beacon text, queries, user formats)
    Position,      // position report, also `[grid]` locator beacons
    Object,        // ";" object, objectName and killed set
    Item,          // ")" item, objectName and killed set
    Message,       // ":" message to addressee, messageText and messageNumber
    Ack,           // ":" acknowledgement, ackId
    Rej,           // ":" reject, ackId
    Bulletin,      // ":" with addressee BLN...
    Status,        // ">" status, statusText; a leading locator gives a position
    Weather,       // weather with position ("_" symbol) or positionless "_", "$ULTW", "!!"
    Telemetry,     // "T#" reports and PARM./UNIT./EQNS./BITS. messages to oneself
    Capabilities,  // "<" station capabilities, text in comment
    ThirdParty,    // "}" packet: the carried packet is in inner
};

enum class AprsPositionFormat { None, Uncompressed, Compressed, MicE, Nmea, Locator };

// Weather values in the units of the APRS format: degrees, mph, degrees Fahrenheit, inches of
// rain, percent, hPa. A field the report does not carry (or carries as dots or spaces) is unset.
struct AprsWeather {
    std::optional<int> windDirectionDeg;
    std::optional<double> windSpeedMph;
    std::optional<double> windGustMph;
    std::optional<double> temperatureF;
    std::optional<double> rain1hIn;
    std::optional<double> rain24hIn;
    std::optional<double> rainMidnightIn;
    std::optional<int> humidityPercent;
    std::optional<double> pressureHpa;
    std::optional<int> luminosityWm2;  // "L" (0..999) and "l" (1000 and more)
    std::optional<double> snow24hIn;
};

// The power, antenna height, gain and directivity of a PHG (or DFS) data extension.
struct AprsStationRadio {
    int powerW = 0;    // transmitter power; for DFS the signal strength 0..9 instead
    int heightFt = 0;  // antenna height above average terrain
    int gainDb = 0;
    int directivityDeg = 0;  // direction of the antenna's lobe; 0 for omni-directional
};

struct AprsPacket {
    AprsType type = AprsType::Invalid;
    QByteArray error;  // short reason when type is Invalid

    QByteArray source;       // "CALL-SSID" as sent
    QByteArray destination;  // with SSID
    QList<QByteArray> path;  // digipeaters and q constructs as sent, "*" kept
    QByteArray payload;      // the information field, raw

    // Position: degrees, north and east positive.
    bool hasPosition = false;
    double latitude = 0;
    double longitude = 0;
    AprsPositionFormat positionFormat = AprsPositionFormat::None;
    int ambiguity = 0;         // digits blanked by the sender (0..4); position is the box centre
    bool fromLocator = false;  // position is the centre of a Maidenhead square, approximate
    QByteArray locator;        // that locator, upper case
    char symbolTable = 0;      // '/', '\\' or an overlay character; 0 when unknown
    char symbolCode = 0;
    char daoDatum = 0;       // datum letter of a !DAO! extension, 0 when none
    bool messaging = false;  // sender accepts messages ("=" and "@" reports)

    bool hasCourseSpeed = false;
    int courseDeg = 0;  // 1..360 for a heading, 0 when the sender gives none
    double speedKnots = 0;
    double speedKmh = 0;
    bool hasAltitude = false;
    double altitudeM = 0;
    bool hasRange = false;  // compressed radio range
    double rangeMiles = 0;
    QByteArray phg;                         // the four PHG characters when sent
    std::optional<AprsStationRadio> radio;  // decoded PHG
    QByteArray dfs;                         // the four DFS characters of a direction-finding report

    // Timestamp as sent: kind 'z' (day hour minute UTC), '/' (day hour minute local), 'h' (hour
    // minute second UTC), 'M' (month day hour minute, positionless weather) or 'N' (NMEA date and
    // time, "ddmmyyhhmmss"); text holds the digits.
    QByteArray timestamp;
    char timestampKind = 0;

    // Free text after the decoded fields: what the sender wrote for people. Data extensions
    // (course and speed, PHG, RNG, DFS), altitude, !DAO!, comment telemetry, the weather
    // station's software code and control bytes are decoded or dropped; trimmed.
    QByteArray comment;
    QByteArray statusText;  // status text after timestamp or locator
    // Weather report as "_ccc/sss" followed by the g, r, p, P, h, b and t fields that were sent
    // (temperature last, as it alone may be negative), three digits of wind direction and speed
    // (dots when unknown); empty without weather.
    QByteArray weatherText;
    AprsWeather weather;

    QByteArray objectName;  // object or item name, trailing spaces removed
    bool killed = false;

    QByteArray addressee;         // message addressee, trailing spaces removed
    QByteArray messageText;       // message or bulletin text, without the number
    QByteArray messageNumber;     // up to 5 characters, empty when unnumbered
    QByteArray ackId;             // number acknowledged or rejected by an ack or rej
    QByteArray replyAck;          // the "AA" of the "{MM}AA" and "ackMM}AA" forms
    bool replyAckFormat = false;  // the sender used the "{MM}" form (replyAck may be empty)

    QByteArray micEBits;     // the three Mic-E message bits, "1" for set, e.g. "110"
    QByteArray micEMessage;  // "En Route", "Custom-3", "Emergency"...

    QByteArray telemetrySequence;
    QList<double> telemetryValues;  // the analogue values up to the first missing one
    QByteArray telemetryBits;

    std::shared_ptr<const AprsPacket> inner;  // the packet a ThirdParty packet carries
};

struct AprsDecodeOptions {
    // Mic-E frames of a station at rest whose last speed and course byte (a control character)
    // was dropped on the way are decoded without speed and course instead of being rejected.
    bool acceptBrokenMicE = true;
};

// Decodes one TNC2 line "SRC>DST,PATH:payload" (trailing CR and LF ignored).
AprsPacket DecodeTnc2(const QByteArray &line, const AprsDecodeOptions &options = {});

// Decodes one AX.25 frame without flags and FCS (as KISS carries it): addresses with SSIDs and
// H bits, control 0x03, PID 0xF0, information field. Other frames are Invalid.
AprsPacket DecodeAx25(const QByteArray &frame, const AprsDecodeOptions &options = {});

// Decodes an information field heard from source to destination over path.
AprsPacket DecodeAprsPayload(const QByteArray &source, const QByteArray &destination,
                             const QList<QByteArray> &path, const QByteArray &payload,
                             const AprsDecodeOptions &options = {});

// The packet itself, or for third-party packets the innermost carried packet.
const AprsPacket &InnermostPacket(const AprsPacket &packet);

// Decodes weather fields such as "220/004g005t077" or "c220s004g005h50b09900" as far as they
// go; *rest (when given) receives the text after the last field.
AprsWeather DecodeWeatherFields(const QByteArray &text, QByteArray *rest = nullptr);

// The weather text form of weather values: "_" + direction + "/" + speed + g r p P h b t.
QByteArray FormatWeatherText(const AprsWeather &weather);

// Centre of a 4, 6 or 8 character Maidenhead locator in degrees; false when malformed.
bool MaidenheadToLatLon(const QByteArray &locator, double *latitude, double *longitude);

// The UTC time a packet's timestamp names, completed from reference: the latest matching
// month, day or year not more than an hour after it. nullopt when the packet has no timestamp
// or it names no valid time.
std::optional<QDateTime> AprsTimestampUtc(const AprsPacket &packet, const QDateTime &reference);

// Lower-case name of a type, e.g. "position", "third-party".
const char *AprsTypeName(AprsType type);
