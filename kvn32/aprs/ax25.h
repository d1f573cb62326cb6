// AX.25 UI frames as KISS carries them (no flags, no FCS): address field with SSIDs and H bits,
// control, PID and information field. Pure; frames are outside input and fully checked.
#pragma once

#include <QByteArray>
#include <QList>
#include <optional>

struct Ax25Address {
    QByteArray call;    // 1 to 6 upper-case letters and digits
    int ssid = 0;       // 0..15
    bool hBit = false;  // digipeaters: has been repeated
};

struct Ax25Frame {
    Ax25Address destination;
    Ax25Address source;
    QList<Ax25Address> digipeaters;  // at most 8
    quint8 control = 0x03;           // UI
    quint8 pid = 0xF0;               // no layer 3
    QByteArray info;
};

// Parses "CALL", "CALL-7" or "CALL-7*" ('*' sets the H bit); nullopt when it does not fit an
// AX.25 address.
std::optional<Ax25Address> ParseAx25Address(const QByteArray &text);

// "CALL" or "CALL-7", without the H bit mark.
QByteArray FormatAx25Address(const Ax25Address &address);

// Splits frame bytes into addresses, control, PID and information; nullopt when the address
// field is malformed or the frame is shorter than its addresses, control and PID.
std::optional<Ax25Frame> ParseAx25Frame(const QByteArray &bytes);

// Frame bytes of frame; nullopt when an address does not fit AX.25 or there are more than 8
// digipeaters.
std::optional<QByteArray> BuildAx25Frame(const Ax25Frame &frame);
