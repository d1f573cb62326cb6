// The received-list filters and the texts the message tables derive from region records.
// Pure: no widgets, no globals.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

#include "host/region_format.h"

// The four flags that decide which received messages are listed (each 0 or 1).
struct ReceivedFilter {
    int onlyMine = 0;   // "Show only Mine"
    int onlySeq = 1;    // "Only Sequenced"
    int showBulls = 0;  // "Show Bulls"
    int allSsids = 1;   // "All SSID's:"
};

// A callsign without its SSID: the first 10 bytes, cut at the first '-'.
QByteArray BaseCall(const QByteArray &call);

// The addressee key of a `to` field as the host stores it (space-padded): its first 10 bytes,
// cut at the first space.
QByteArray AddresseeKey(const QByteArray &to);

// Whether a received message with this sender, addressee key and message number (empty when
// not numbered) is listed for the own callsign ownCall. Texts compare exactly, case counts.
bool ShowReceivedMessage(const QByteArray &from, const QByteArray &key, const QByteArray &number,
                         const QByteArray &ownCall, const ReceivedFilter &f);

// The same for a record of the received list; a record whose addressee starts with a zero
// byte is never listed.
bool ShowReceivedRecord(const MessageRecord &m, const QByteArray &ownCall, const ReceivedFilter &f);

// What APRS cannot carry in a message, as a text for the user; empty when it can carry it.
// addressee is the one to be sent (trimmed, upper-cased), not empty; text is the message text
// in the 8-bit form it goes on air in, not empty. An addressee holds at most 9 characters,
// each a letter A to Z, a digit or "-"; a text at most 67 bytes, none of them "|", "~" or "{".
QString MessageRefusal(const QString &addressee, const QByteArray &text);

// The state column of a sent message: "A" when acknowledged, "F" when the addressee rejected
// it (the host sets the counter to 0 then), else the transmission counter in decimal.
QString SentStateText(int32_t acked, int32_t retries);
