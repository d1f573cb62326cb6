/*
 * Turns AX.25 bytes into KISS frames and back, and builds AX.25 UI frames from TNC2 text.
 * KissEncode and KissDecode work on one whole frame, while KissDeframer::feed takes a stream cut
 * at any point and keeps its state between calls. The EncodeAx25Ui overloads run in series: the
 * line version cuts the text into its parts, the other checks the addresses and leaves the bytes
 * to BuildAx25Frame. The result has no KISS framing yet; KissEncode adds it.
 */
#include "kvn32/aprs/kiss.h"

QByteArray KissEncode(const QByteArray &data, int port, int command) {
    QByteArray out;
    out.reserve(data.size() + 8);
    out.append(kKissFend);
    // Port 1 with command 0 gives 0x10; higher bits of either value are cut off.
    out.append(static_cast<char>(((port & 0x0F) << 4) | (command & 0x0F)));
    for (char c : data) {
        if (c == kKissFend) {
            out.append(kKissFesc);
            out.append(kKissTfend);
        } else if (c == kKissFesc) {
            out.append(kKissFesc);
            out.append(kKissTfesc);
        } else {
            out.append(c);
        }
    }
    out.append(kKissFend);
    return out;
}

std::optional<KissFrame> KissDecode(const QByteArray &frame) {
    QByteArray body = frame;
    while (body.startsWith(kKissFend)) {
        body.remove(0, 1);
    }
    while (body.endsWith(kKissFend)) {
        body.chop(1);
    }
    // A FEND still inside the body means more than one frame, which this function refuses rather
    // than splits.
    if (body.isEmpty() || body.contains(kKissFend)) {
        return std::nullopt;
    }
    KissFrame f;
    const unsigned char type = static_cast<unsigned char>(body[0]);
    f.port = type >> 4;
    f.command = type & 0x0F;
    for (int i = 1; i < body.size(); ++i) {
        const char c = body[i];
        if (c != kKissFesc) {
            f.data.append(c);
            continue;
        }
        // A FESC as the last byte has lost the byte it should escape.
        if (i + 1 >= body.size()) {
            return std::nullopt;
        }
        const char next = body[++i];
        if (next == kKissTfend) {
            f.data.append(kKissFend);
        } else if (next == kKissTfesc) {
            f.data.append(kKissFesc);
        } else {
            return std::nullopt;
        }
    }
    return f;
}

QList<KissFrame> KissDeframer::feed(const QByteArray &bytes) {
    QList<KissFrame> frames;
    for (char c : bytes) {
        // A FEND both ends one frame and opens the next, so two frames may share a single one. A
        // frame that stops right after a FESC is dropped here.
        if (c == kKissFend) {
            // Back-to-back FENDs are idle fill and produce no frame.
            if (m_inFrame && !m_broken && !m_escape && !m_buffer.isEmpty()) {
                KissFrame f;
                const unsigned char type = static_cast<unsigned char>(m_buffer[0]);
                f.port = type >> 4;
                f.command = type & 0x0F;
                f.data = m_buffer.mid(1);
                frames.append(f);
            }
            m_buffer.clear();
            m_inFrame = true;
            m_escape = false;
            m_broken = false;
            continue;
        }
        // Skips bytes before the first FEND and the rest of a broken frame; the next FEND
        // resynchronises.
        if (!m_inFrame || m_broken) {
            continue;
        }
        char out = c;
        if (m_escape) {
            m_escape = false;
            if (c == kKissTfend) {
                out = kKissFend;
            } else if (c == kKissTfesc) {
                out = kKissFesc;
            } else {
                m_broken = true;
                continue;
            }
        } else if (c == kKissFesc) {
            m_escape = true;
            continue;
        }
        // The extra byte is the type byte: with m_max 1024 the buffer takes 1025 bytes, counted
        // after unescaping.
        if (m_buffer.size() >= m_max + 1) {
            m_broken = true;
            m_buffer.clear();
            continue;
        }
        m_buffer.append(out);
    }
    return frames;
}

std::optional<QByteArray> EncodeAx25Ui(const QByteArray &source, const QByteArray &destination,
                                       const QList<QByteArray> &path, const QByteArray &payload) {
    Ax25Frame f;
    const auto src = ParseAx25Address(source);
    const auto dst = ParseAx25Address(destination);
    if (!src || !dst || src->hBit || dst->hBit) {
        return std::nullopt;
    }
    f.source = *src;
    f.destination = *dst;
    int lastRepeated = -1;
    for (int i = 0; i < path.size(); ++i) {
        const auto d = ParseAx25Address(path[i]);
        if (!d) {
            return std::nullopt;
        }
        if (d->hBit) {
            lastRepeated = i;
        }
        f.digipeaters.append(*d);
    }
    // For the path A,B*,C lastRepeated is 1, so A and B get the H bit and C stays clear. Without a
    // '*' it is -1 and the loop does not run.
    for (int i = 0; i <= lastRepeated; ++i) {
        f.digipeaters[i].hBit = true;
    }
    f.info = payload;
    return BuildAx25Frame(f);
}

std::optional<QByteArray> EncodeAx25Ui(const QByteArray &tnc2Line) {
    QByteArray line = tnc2Line;
    while (line.endsWith('\n') || line.endsWith('\r')) {
        line.chop(1);
    }
    const int colon = line.indexOf(':');
    const int gt = line.indexOf('>');
    // The first colon ends the header, so the payload may hold more colons; a '>' found only after
    // it belongs to the payload.
    if (colon < 0 || gt < 0 || gt > colon) {
        return std::nullopt;
    }
    QList<QByteArray> parts = line.mid(gt + 1, colon - gt - 1).split(',');
    const QByteArray destination = parts.takeFirst();
    return EncodeAx25Ui(line.left(gt), destination, parts, line.mid(colon + 1));
}
