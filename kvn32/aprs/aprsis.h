// Text forms for APRS-IS and for sending: TNC2 lines, the login line and its passcode, and
// message payloads. Pure.
#pragma once

#include <QByteArray>
#include <QList>

struct AprsPacket;

// "SRC>DST,PATH1,PATH2:payload", no line end.
QByteArray FormatTnc2(const QByteArray &source, const QByteArray &destination,
                      const QList<QByteArray> &path, const QByteArray &payload);
QByteArray FormatTnc2(const AprsPacket &packet);

// A line to send to an APRS-IS server: the TNC2 text cut at its first CR or LF (APRS-IS lines
// cannot carry them), then CR LF.
QByteArray AprsIsLine(const QByteArray &tnc2);

// The APRS-IS passcode of a callsign (SSID ignored, case ignored): 0..32767.
int AprsIsPasscode(const QByteArray &callsign);

// "user CALL pass 12345 vers SOFTWARE VERSION[ filter FILTER]\r\n"
QByteArray AprsIsLoginLine(const QByteArray &callsign, int passcode, const QByteArray &software,
                           const QByteArray &version, const QByteArray &filter = QByteArray());

// ":ADDRESSEE:text{number" with the addressee padded to 9 characters (cut beyond) and no
// number part when number is empty. Characters the format forbids in message text ('|', '~',
// '{', CR, LF) are replaced by blanks, and the text is cut to 67 characters.
QByteArray FormatMessagePayload(const QByteArray &addressee, const QByteArray &text,
                                const QByteArray &number = QByteArray());

// ":ADDRESSEE:ackNUMBER" or ":ADDRESSEE:rejNUMBER".
QByteArray FormatAckPayload(const QByteArray &addressee, const QByteArray &number,
                            bool reject = false);
