// KISS framing for a TNC link, and the TNC2-to-AX.25 step the host needs before it hands a
// packet to a KISS TNC. Pure.
#pragma once

#include <QByteArray>
#include <QList>
#include <optional>

#include "kvn32/aprs/ax25.h"

constexpr char kKissFend = '\xC0';
constexpr char kKissFesc = '\xDB';
constexpr char kKissTfend = '\xDC';
constexpr char kKissTfesc = '\xDD';

struct KissFrame {
    int port = 0;     // 0..15, high nibble of the type byte
    int command = 0;  // 0..15, low nibble; 0 is a data frame
    QByteArray data;  // unescaped
};

// FEND, type byte, data with FEND and FESC escaped, FEND. port and command are masked to 0..15.
QByteArray KissEncode(const QByteArray &data, int port = 0, int command = 0);

// Unframes one frame, with or without its FENDs; nullopt when empty or badly escaped.
std::optional<KissFrame> KissDecode(const QByteArray &frame);

// Splits a KISS byte stream into frames as bytes arrive. Bytes outside frames are ignored; a
// frame with a bad escape or longer than maxFrameBytes is dropped.
class KissDeframer {
public:
    explicit KissDeframer(int maxFrameBytes = 2048) : m_max(maxFrameBytes) {}
    QList<KissFrame> feed(const QByteArray &bytes);

private:
    QByteArray m_buffer;
    bool m_inFrame = false;
    bool m_escape = false;
    bool m_broken = false;
    int m_max;
};

// AX.25 UI frame (control 0x03, PID 0xF0) for a TNC2 line "SRC>DST,PATH:payload"; a '*' on a
// digipeater sets the H bit of it and of every one before it. nullopt when a call does not fit
// AX.25 (APRS-IS calls such as "qAR" or "KJ4ERJ-AL" do not) or the line has no header.
std::optional<QByteArray> EncodeAx25Ui(const QByteArray &tnc2Line);
std::optional<QByteArray> EncodeAx25Ui(const QByteArray &source, const QByteArray &destination,
                                       const QList<QByteArray> &path, const QByteArray &payload);
