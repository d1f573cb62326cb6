#include "message_alert.h"

#include <QHash>
#include <cstring>

#include "host/region.h"
#include "message_filter.h"

bool AlertsOwnCall(const QByteArray &from, const QByteArray &key, const QByteArray &text,
                   const QByteArray &ownCall, bool allSsids) {
    if (ownCall.isEmpty() || from == ownCall) return false;
    if (text.startsWith("ack") || text.startsWith("rej")) return false;
    if (key == ownCall) return true;
    return allSsids && BaseCall(key) == BaseCall(ownCall);
}

// Hashes a text field within its width, up to its terminator.
template <size_t N> static size_t HashField(const char (&field)[N], size_t seed) {
    return qHashBits(field, strnlen(field, N), seed) ^ (seed * 31);
}

std::vector<FreshMessage> MessageAlertWatch::Poll(const RegionView &region, uint32_t head,
                                                  const QByteArray &ownCall, bool allSsids) {
    std::vector<FreshMessage> fresh;
    QSet<size_t> now;
    now.reserve(seen_.size() + 16);
    WalkMessages(region, head, [&](const MessageRecord *m) {
        size_t key = HashField(m->from, 1);
        key = HashField(m->to, key);
        key = HashField(m->number, key);
        key = HashField(m->timeText, key);
        key = HashField(m->text, key);
        if (primed_ && !seen_.contains(key) && !now.contains(key)) {
            const QByteArray from = FieldBytes(m->from);
            const QByteArray text = FieldBytes(m->text);
            if (AlertsOwnCall(from, AddresseeKey(FieldBytes(m->to)), text, ownCall, allSsids))
                fresh.push_back({from, text});
        }
        now.insert(key);
        return true;
    });
    changed_ = primed_ && now != seen_;
    seen_.swap(now);
    primed_ = true;
    return fresh;
}
