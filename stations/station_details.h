// The lines of the station details popup.
#pragma once

#include <QByteArray>
#include <QStringList>
#include <cstddef>

struct StationRecord;

// Longest line of the details popup, in bytes as composed.
constexpr int kDetailLineMax = 255;

// The first at most max bytes of utf8, cut before a character that would not fit whole.
QByteArray CutUtf8(const QByteArray &utf8, int max = kDetailLineMax);

// printf-style line composed into a 256-byte buffer: at most 255 bytes, cut at a character
// boundary, decoded as UTF-8.
QString ComposeLine(const char *format, ...) __attribute__((format(printf, 1, 2)));

struct StationDetails {
    QStringList lines;
    bool weather = false;  // the seven weather lines are there; the popup is 500 wide
};

// The popup's lines for a station, in order: callsign, the locator note when the position
// is approximate, first text, last message, second text, last heard and port, distance,
// bearing, course and speed, and the weather lines when the station sent weather. Range
// and bearing are from the own position; times follow the "LocalTime" option; a time the
// calendar rejects shows as --:--:--.
StationDetails StationDetailLines(const StationRecord &s);
