#include "kvn32/aprs/duplicate_filter.h"

#include "kvn32/aprs/aprs_decoder.h"

bool AprsDuplicateFilter::isDuplicate(const QByteArray &source, const QByteArray &payload,
                                      qint64 nowMs) {
    prune(nowMs);
    int n = payload.size();
    while (n > 0 && (payload[n - 1] == ' ' || payload[n - 1] == '\r' || payload[n - 1] == '\n')) {
        --n;
    }
    const QByteArray key = source + '>' + payload.left(n);
    const auto it = m_firstSeen.find(key);
    if (it != m_firstSeen.end() && nowMs - it.value() < m_windowMs && nowMs >= it.value()) {
        return true;
    }
    if (m_firstSeen.size() >= m_maxEntries) {
        m_lastPruneMs = nowMs - m_windowMs;  // prune now, whenever the last one was
        prune(nowMs);
        if (m_firstSeen.size() >= m_maxEntries) {
            m_firstSeen.clear();
        }
    }
    m_firstSeen.insert(key, nowMs);
    return false;
}

bool AprsDuplicateFilter::isDuplicate(const AprsPacket &packet, qint64 nowMs) {
    const AprsPacket &p = InnermostPacket(packet);
    if (p.positionFormat == AprsPositionFormat::MicE) {
        // Mic-E carries the latitude in the destination: the same payload to another
        // destination is another position. Digipeaters may count down its SSID, which is not.
        const int dash = p.destination.indexOf('-');
        return isDuplicate(p.source, p.destination.left(dash) + ':' + p.payload, nowMs);
    }
    return isDuplicate(p.source, p.payload, nowMs);
}

void AprsDuplicateFilter::prune(qint64 nowMs) {
    // Forget expired entries at most once per window, so the table holds about one window of
    // traffic and the cost per packet stays constant.
    if (nowMs - m_lastPruneMs < m_windowMs && nowMs >= m_lastPruneMs) {
        return;
    }
    m_lastPruneMs = nowMs;
    for (auto it = m_firstSeen.begin(); it != m_firstSeen.end();) {
        if (nowMs - it.value() >= m_windowMs || nowMs < it.value()) {
            it = m_firstSeen.erase(it);
        } else {
            ++it;
        }
    }
}
