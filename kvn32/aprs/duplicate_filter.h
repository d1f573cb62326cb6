// Drops repeats of a packet in a feed: the same source and payload heard again within a window
// (digipeated copies, the same packet from RF and APRS-IS). Pure; the caller supplies the time.
#pragma once

#include <QByteArray>
#include <QHash>

struct AprsPacket;

class AprsDuplicateFilter {
public:
    // At most maxEntries packets are remembered: a flood of distinct packets empties the table
    // rather than growing it, letting a few repeats through.
    explicit AprsDuplicateFilter(qint64 windowMs = 30000, int maxEntries = 100000)
        : m_windowMs(windowMs), m_maxEntries(maxEntries) {}

    // True when source sent this payload less than the window before nowMs (then the packet is
    // to be dropped); otherwise records it and returns false. The window runs from the first
    // copy, so a packet repeated for longer than the window passes once per window. Trailing
    // blanks, CR and LF of the payload do not count.
    bool isDuplicate(const QByteArray &source, const QByteArray &payload, qint64 nowMs);
    // The same for a decoded packet, keyed on the packet a third-party packet carries; for
    // Mic-E the destination call (without SSID) counts too, as it holds the latitude.
    bool isDuplicate(const AprsPacket &packet, qint64 nowMs);

    int size() const { return m_firstSeen.size(); }
    void clear() { m_firstSeen.clear(); }

private:
    void prune(qint64 nowMs);

    qint64 m_windowMs;
    int m_maxEntries;
    qint64 m_lastPruneMs = 0;
    QHash<QByteArray, qint64> m_firstSeen;
};
