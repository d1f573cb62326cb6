/*
 * Converts between raw AX.25 frame bytes, address text such as "CALL-7*" and the Ax25Frame
 * structure, and passes APRS frames on to the payload decoder. Parsing reads seven-byte addresses
 * until one carries the extension bit, then control, PID and info; building writes the same layout
 * back. DecodeAx25 parses a frame, accepts only UI frames with PID 0xF0 and rebuilds the TNC2
 * style path before decoding. Malformed input yields an empty optional, or a packet with its error
 * set.
 */
#include "kvn32/aprs/ax25.h"

#include "kvn32/aprs/aprs_decoder.h"

namespace {

bool IsAddressChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

constexpr int kAddressLen = 7;
constexpr int kMaxDigipeaters = 8;

// WriteAddress relies on these limits: it would drop characters past the sixth, and an SSID above
// 15 would spill into the upper bits of the SSID byte.
bool ValidAddress(const Ax25Address &a) {
    if (a.call.isEmpty() || a.call.size() > 6 || a.ssid < 0 || a.ssid > 15) {
        return false;
    }
    for (char c : a.call) {
        if (!IsAddressChar(c)) {
            return false;
        }
    }
    return true;
}

// One address of the field: six characters shifted left by one, then the SSID byte.
std::optional<Ax25Address> ReadAddress(const QByteArray &b, int pos) {
    Ax25Address a;
    for (int i = 0; i < 6; ++i) {
        const unsigned char u = static_cast<unsigned char>(b[pos + i]);
        if (u & 1) {
            return std::nullopt;  // the extension bit belongs to the SSID byte only
        }
        const char c = static_cast<char>(u >> 1);
        if (c == ' ') {
            // Padding; nothing but padding may follow.
            for (int j = i + 1; j < 6; ++j) {
                if ((static_cast<unsigned char>(b[pos + j]) >> 1) != ' ') {
                    return std::nullopt;
                }
            }
            break;
        }
        if (!IsAddressChar(c)) {
            return std::nullopt;
        }
        a.call.append(c);
    }
    if (a.call.isEmpty()) {
        return std::nullopt;
    }
    const unsigned char ssid = static_cast<unsigned char>(b[pos + 6]);
    // The SSID sits in bits 1 to 4 and the H bit in bit 7: 0xE2 reads as SSID 1 with the H bit
    // set.
    a.ssid = (ssid >> 1) & 0x0F;
    a.hBit = (ssid & 0x80) != 0;
    return a;
}

void WriteAddress(QByteArray *out, const Ax25Address &a, bool highBit, bool last) {
    for (int i = 0; i < 6; ++i) {
        const char c = i < a.call.size() ? a.call[i] : ' ';
        out->append(static_cast<char>(static_cast<unsigned char>(c) << 1));
    }
    // 0x60 sets the two reserved bits. SSID 7 gives 0x6E, 0x6F when it closes the address field,
    // and 0xEF when the high bit is set too.
    unsigned char ssid = static_cast<unsigned char>(0x60 | (a.ssid << 1));
    if (highBit) {
        ssid |= 0x80;
    }
    if (last) {
        ssid |= 0x01;
    }
    out->append(static_cast<char>(ssid));
}

}  // namespace

std::optional<Ax25Address> ParseAx25Address(const QByteArray &text) {
    Ax25Address a;
    QByteArray t = text;
    if (t.endsWith('*')) {
        a.hBit = true;
        t.chop(1);
    }
    const int dash = t.indexOf('-');
    a.call = dash < 0 ? t : t.left(dash);
    if (dash >= 0) {
        const QByteArray ssid = t.mid(dash + 1);
        // One or two digits without a leading zero: "-0" passes and "-07" does not. "-16" gets
        // through here and is refused by ValidAddress below.
        if (ssid.isEmpty() || ssid.size() > 2 || !(ssid[0] >= '0' && ssid[0] <= '9') ||
            (ssid.size() == 2 && !(ssid[1] >= '0' && ssid[1] <= '9')) ||
            (ssid.size() == 2 && ssid[0] == '0')) {
            return std::nullopt;
        }
        a.ssid = ssid.toInt();
    }
    if (!ValidAddress(a)) {
        return std::nullopt;
    }
    return a;
}

// SSID 0 is left out and the H bit is not shown, so a caller that wants the '*' adds it itself.
QByteArray FormatAx25Address(const Ax25Address &address) {
    return address.ssid == 0 ? address.call : address.call + '-' + QByteArray::number(address.ssid);
}

std::optional<Ax25Frame> ParseAx25Frame(const QByteArray &bytes) {
    Ax25Frame f;
    int pos = 0;
    int count = 0;
    bool last = false;
    while (!last) {
        // Checked before each read, so ReadAddress can index seven bytes freely. The count stops a
        // field that has no extension bit within its first ten addresses.
        if (pos + kAddressLen > bytes.size() || count >= 2 + kMaxDigipeaters) {
            return std::nullopt;
        }
        const auto a = ReadAddress(bytes, pos);
        if (!a) {
            return std::nullopt;
        }
        last = (static_cast<unsigned char>(bytes[pos + 6]) & 0x01) != 0;
        if (count == 0) {
            f.destination = *a;
            // In the destination and source the top bit is the command/response bit, not a
            // "repeated" mark, so it is not kept as hBit.
            f.destination.hBit = false;
        } else if (count == 1) {
            f.source = *a;
            f.source.hBit = false;
        } else {
            f.digipeaters.append(*a);
        }
        ++count;
        pos += kAddressLen;
    }
    // A field that ends at the destination has no source. Control and PID must both be present,
    // while the info part may be empty.
    if (count < 2 || pos + 2 > bytes.size()) {
        return std::nullopt;
    }
    f.control = static_cast<quint8>(bytes[pos]);
    f.pid = static_cast<quint8>(bytes[pos + 1]);
    f.info = bytes.mid(pos + 2);
    return f;
}

std::optional<QByteArray> BuildAx25Frame(const Ax25Frame &frame) {
    if (!ValidAddress(frame.destination) || !ValidAddress(frame.source) ||
        frame.digipeaters.size() > kMaxDigipeaters) {
        return std::nullopt;
    }
    for (const Ax25Address &d : frame.digipeaters) {
        if (!ValidAddress(d)) {
            return std::nullopt;
        }
    }
    QByteArray out;
    const bool noDigis = frame.digipeaters.isEmpty();
    // Command frame of AX.25 2.0: C bit set in the destination, clear in the source.
    WriteAddress(&out, frame.destination, true, false);
    // The extension bit goes on the final address only: on the source when there are no
    // digipeaters, otherwise on the last digipeater in the loop below.
    WriteAddress(&out, frame.source, false, noDigis);
    for (int i = 0; i < frame.digipeaters.size(); ++i) {
        const Ax25Address &d = frame.digipeaters[i];
        WriteAddress(&out, d, d.hBit, i == frame.digipeaters.size() - 1);
    }
    out.append(static_cast<char>(frame.control));
    out.append(static_cast<char>(frame.pid));
    out.append(frame.info);
    return out;
}

AprsPacket DecodeAx25(const QByteArray &frame, const AprsDecodeOptions &options) {
    const auto f = ParseAx25Frame(frame);
    if (!f) {
        AprsPacket p;
        p.error = "bad AX.25 address field";
        return p;
    }
    // UI frames only; the poll bit (0x13) does not change the meaning.
    if ((f->control & ~0x10) != 0x03 || f->pid != 0xF0) {
        AprsPacket p;
        // The addresses parsed correctly, so the rejected packet still tells who sent it and to
        // whom.
        p.source = FormatAx25Address(f->source);
        p.destination = FormatAx25Address(f->destination);
        p.error = "not an APRS UI frame";
        return p;
    }
    // TNC2 form marks the last digipeater that repeated the frame.
    int lastRepeated = -1;
    for (int i = 0; i < f->digipeaters.size(); ++i) {
        if (f->digipeaters[i].hBit) {
            lastRepeated = i;
        }
    }
    QList<QByteArray> path;
    for (int i = 0; i < f->digipeaters.size(); ++i) {
        QByteArray d = FormatAx25Address(f->digipeaters[i]);
        // One star stands for all repeaters up to that point: with the H bit set on the first two
        // of three, only the second gets the '*'.
        if (i == lastRepeated) {
            d.append('*');
        }
        path.append(d);
    }
    return DecodeAprsPayload(FormatAx25Address(f->source), FormatAx25Address(f->destination), path,
                             f->info, options);
}
