// Helpers shared by the decoder's source files; not part of the library's interface.
#pragma once

#include "kvn32/aprs/aprs_decoder.h"

namespace aprs_detail {

// Byte at i, or 0 outside the array: every read of packet bytes goes through here or is
// preceded by a size check.
inline char At(const QByteArray &b, int i) {
    return (i >= 0 && i < b.size()) ? b.constData()[i] : '\0';
}
inline bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
inline bool IsUpper(char c) {
    return c >= 'A' && c <= 'Z';
}
inline bool IsLower(char c) {
    return c >= 'a' && c <= 'z';
}
inline bool IsAlnum(char c) {
    return IsDigit(c) || IsUpper(c) || IsLower(c);
}
inline bool IsHexDigit(char c) {
    return IsDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}
inline bool IsBase91(char c) {
    return c >= 33 && c <= 124;
}
inline bool IsPrintable(char c) {
    return c >= 0x21 && c <= 0x7e;
}

// Value of n decimal digits at pos; false unless all n are digits.
bool Digits(const QByteArray &b, int pos, int n, int *value);

// Symbol tables: uncompressed reports allow '/', '\\', A-Z and 0-9.
bool IsSymbolTable(char c);

// A timestamp of 6 digits and 'z', 'h' or '/' at pos; fills the packet's timestamp fields.
bool TakeTimestamp(const QByteArray &b, int pos, AprsPacket *p);

// Decodes an uncompressed or compressed position starting at pos (the latitude or the table of
// a compressed position), then the data extension, weather and comment up to the end of b.
// Sets p->type to Weather when weather follows the position. False with p->error on failure.
bool DecodePositionBody(const QByteArray &b, int pos, AprsPacket *p);

// Mic-E ("`", "'", 0x1c, 0x1d), NMEA ("$GPRMC"...) and locator forms.
bool DecodeMicE(const QByteArray &b, AprsPacket *p, const AprsDecodeOptions &options);
// Returns false with error set when the sentence is damaged; true with type Other when the
// sentence is one it does not read.
bool DecodeNmea(const QByteArray &b, AprsPacket *p);
bool DecodeGridBeacon(const QByteArray &b, AprsPacket *p);
// A locator with symbol at the start of a status text; returns the length it takes, 0 if none.
int DecodeStatusLocator(const QByteArray &text, AprsPacket *p);

// Positionless weather: "_MMDDHHMM..." and the Peet Bros "$ULTW" and "!!" forms.
bool DecodePositionlessWeather(const QByteArray &b, AprsPacket *p);
bool DecodePeetBros(const QByteArray &b, AprsPacket *p);

// Weather fields from pos; c and s take wind values only when windFields is set. Returns the
// index after the last field taken.
int ParseWeatherFields(const QByteArray &b, int pos, bool windFields, AprsWeather *wx);

// Removes a !DAO! extension from comment, returns the datum letter (0 when none) and the
// extra latitude and longitude minutes it carries.
char TakeDao(QByteArray *comment, double *latMinutes, double *lonMinutes);

// text without its control bytes (below 0x20, and 0x7f).
QByteArray WithoutControlBytes(const QByteArray &text);

// The text of a comment: control bytes dropped, blanks trimmed. Behind weather fields a lone
// word of 3 to 5 letters, digits, '-' or '_' is the station's software and unit code
// ("XU2k", "tU2k"), no text.
QByteArray CommentText(const QByteArray &comment, bool weather);

// "/A=nnnnnn" at the start of text: altitude in feet.
bool FindAltitude(const QByteArray &comment, double *feet);

// Symbol from a "GPSxyz", "SPCxyz" or "SYMxyz" destination of NMEA senders.
bool SymbolFromDestination(const QByteArray &destination, char *table, char *code);

inline void SetSpeedKnots(AprsPacket *p, double knots) {
    p->speedKnots = knots;
    p->speedKmh = knots * 1.852;
}

// Marks the packet invalid with the reason; returns false for the caller to return.
inline bool Fail(AprsPacket *p, const char *why) {
    p->type = AprsType::Invalid;
    p->error = why;
    return false;
}

}  // namespace aprs_detail
