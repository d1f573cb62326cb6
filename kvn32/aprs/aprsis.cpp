/*
 * Builds the text sent to an APRS-IS server and the message payloads sent through APRS. Every
 * function returns a new byte array and keeps no state. A packet is first flattened to TNC2 form,
 * and AprsIsLine then turns that text into one terminated line. The login line takes its passcode
 * as an argument, so the caller computes it beforehand.
 */
#include "kvn32/aprs/aprsis.h"

#include "kvn32/aprs/aprs_decoder.h"

QByteArray FormatTnc2(const QByteArray &source, const QByteArray &destination,
                      const QList<QByteArray> &path, const QByteArray &payload) {
    QByteArray out = source + '>' + destination;
    for (const QByteArray &p : path) {
        out += ',' + p;
    }
    return out + ':' + payload;
}

QByteArray FormatTnc2(const AprsPacket &packet) {
    return FormatTnc2(packet.source, packet.destination, packet.path, packet.payload);
}

QByteArray AprsIsLine(const QByteArray &tnc2) {
    int end = tnc2.size();
    const int cr = tnc2.indexOf('\r');
    const int lf = tnc2.indexOf('\n');
    if (cr >= 0) {
        end = cr;
    }
    // Comparing with end makes the earlier of the two win: "a\nb\r" is cut to "a". With neither
    // present the whole text stays.
    if (lf >= 0 && lf < end) {
        end = lf;
    }
    return tnc2.left(end) + "\r\n";
}

int AprsIsPasscode(const QByteArray &callsign) {
    QByteArray call = callsign.toUpper();
    const int dash = call.indexOf('-');
    if (dash >= 0) {
        call.truncate(dash);
    }
    // The published APRS-IS hash: XOR of the call's character pairs into 0x73e2.
    int hash = 0x73e2;
    // The first character of a pair goes into the high byte, the second into the low one; an odd
    // last character changes the high byte only. "AB" gives 0x73e2 ^ 0x4100 ^ 0x42 = 0x32a0, or
    // 12960.
    for (int i = 0; i < call.size(); i += 2) {
        hash ^= static_cast<unsigned char>(call[i]) << 8;
        if (i + 1 < call.size()) {
            hash ^= static_cast<unsigned char>(call[i + 1]);
        }
    }
    return hash & 0x7fff;
}

QByteArray AprsIsLoginLine(const QByteArray &callsign, int passcode, const QByteArray &software,
                           const QByteArray &version, const QByteArray &filter) {
    QByteArray line = "user " + callsign + " pass " + QByteArray::number(passcode) + " vers " +
                      software + ' ' + version;
    if (!filter.isEmpty()) {
        line += " filter " + filter;
    }
    return line + "\r\n";
}

namespace {

QByteArray PaddedAddressee(const QByteArray &addressee) {
    return addressee.left(9).leftJustified(9, ' ');
}

}  // namespace

QByteArray FormatMessagePayload(const QByteArray &addressee, const QByteArray &text,
                                const QByteArray &number) {
    QByteArray body = text.left(67);
    for (char &c : body) {
        if (c == '|' || c == '~' || c == '{' || c == '\r' || c == '\n') {
            c = ' ';
        }
    }
    QByteArray out = ':' + PaddedAddressee(addressee) + ':' + body;
    // Added after the replacement loop, so this '{' survives as the one that starts the number.
    if (!number.isEmpty()) {
        out += '{' + number.left(5);
    }
    return out;
}

QByteArray FormatAckPayload(const QByteArray &addressee, const QByteArray &number, bool reject) {
    return ':' + PaddedAddressee(addressee) + ':' + (reject ? "rej" : "ack") + number.left(5);
}
