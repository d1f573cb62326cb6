#include "message_alert.h"

#include <QHash>
#include <algorithm>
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

// Sorted, without repeats.
static void SortedSet(const std::vector<size_t> &keys, std::vector<size_t> *out) {
    out->assign(keys.begin(), keys.end());
    std::sort(out->begin(), out->end());
    out->erase(std::unique(out->begin(), out->end()), out->end());
}

std::vector<FreshMessage> MessageAlertWatch::Poll(const RegionView &region, uint32_t head,
                                                  const QByteArray &ownCall, bool allSsids) {
    std::vector<FreshMessage> fresh;
    // This list's messages not there at the last call: one repeated in the list alerts once.
    std::vector<size_t> unseen;
    now_.clear();
    size_t next = 0;  // where in last_ the list's next message stood, if it stood there
    bool sorted = false;
    // Whether the message was in the list at the last call.
    const auto wasThere = [&](size_t key) {
        if (next < last_.size() && last_[next] == key) {
            ++next;
            return true;
        }
        if (now_.size() == 1) {  // the first one: older ones may have been dropped before it
            const auto at = std::find(last_.begin(), last_.end(), key);
            next = size_t(at - last_.begin()) + 1;
            return at != last_.end();
        }
        if (!sorted) {
            SortedSet(last_, &lastSorted_);
            sorted = true;
        }
        return std::binary_search(lastSorted_.begin(), lastSorted_.end(), key);
    };
    WalkMessages(region, head, [&](const MessageRecord *m) {
        size_t key = HashField(m->from, 1);
        key = HashField(m->to, key);
        key = HashField(m->number, key);
        key = HashField(m->timeText, key);
        key = HashField(m->text, key);
        now_.push_back(key);
        if (primed_ && !wasThere(key) &&
            std::find(unseen.begin(), unseen.end(), key) == unseen.end()) {
            unseen.push_back(key);
            const QByteArray from = FieldBytes(m->from);
            const QByteArray text = FieldBytes(m->text);
            if (AlertsOwnCall(from, AddresseeKey(FieldBytes(m->to)), text, ownCall, allSsids))
                fresh.push_back({from, text});
        }
        return true;
    });
    // The two lists hold the same messages when this one has none new and the last one none
    // that this one lacks.
    if (!primed_ || unseen.empty()) {
        changed_ = false;
        if (primed_ && now_ != last_) {
            if (!sorted) SortedSet(last_, &lastSorted_);
            SortedSet(now_, &nowSorted_);
            changed_ = nowSorted_ != lastSorted_;
        }
    } else {
        changed_ = true;
    }
    last_.swap(now_);
    primed_ = true;
    return fresh;
}
