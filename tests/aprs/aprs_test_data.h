// Access to the shared APRS corpus for the decoder tests, and the comparison of a decoded
// packet with one expected field of the corpus' expectation files.
#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <optional>

#include "kvn32/aprs/aprs_decoder.h"

// The corpus folder ($VZ_SHARED_DATA/aprs, by default $VZ_SOURCE_DIR/../shared/data/aprs);
// empty when it is not there.
QString AprsDataDir();

// Lines of a file as raw bytes, without line ends; empty lines dropped.
QList<QByteArray> ReadLines(const QString &path);

// Every packet line of raw/ and by-type/ (the packet column of the TSV files).
QList<QByteArray> CorpusPackets(const QString &dataDir);

// True for "SRC>DST,...:payload", false for a bare fragment of a payload.
bool LooksLikeTnc2(const QByteArray &text);

// The text of a JSON string or number, as the expectation files write values.
QByteArray JsonBytes(const QJsonValue &v);

// A weather value by the name either expectation file gives it, in their units (m/s, degrees
// Celsius, mm, hPa, percent, W/m²); false for values the decoder does not read.
bool WeatherValue(const AprsWeather &w, const QString &name, std::optional<double> *value);

enum class FieldCheck { Pass, Fail, Unchecked };

struct FieldExpectation {
    QString field;              // name as the expectation file gives it, e.g. "wx.temp", "msgNo"
    QJsonValue expected;        // null: the field is expected absent
    QString format;             // printf format the expectation was written with, or empty
    bool definedCheck = false;  // expected holds "is it defined" rather than a value
};

// Compares one expected field with the packet; detail explains a failure or why the field is
// not checked (fields the station record does not carry, or carried in another form).
FieldCheck CheckField(const AprsPacket &p, const FieldExpectation &e, QString *detail);

// A message fragment of a parser test ("WXBOT    :ackAB}CD") as the payload of a packet.
AprsPacket DecodeMessageFragment(const QByteArray &fragment);

// A weather fragment ("h50b09900 text") as a weather packet: its fields decoded, the text
// behind them (untrimmed) as the comment, which the field "remainder" compares.
AprsPacket DecodeWeatherFragment(const QByteArray &fragment);

// The invariants every decoded packet keeps, whatever its input; empty when all hold.
QString PacketInvariantViolation(const AprsPacket &p);
