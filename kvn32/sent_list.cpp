/*
 * Send lists a message in the region and queues an entry holding its next retry time and, if one
 * was drawn, its acknowledgement time. Tick plays those events out as the clock advances, and
 * Acknowledge ends the wait early when an answer is reported. The transmission counter lives in
 * the region's record, which an entry looks up again by number each time, so no entry keeps a
 * pointer to a record that may since have been dropped.
 */
#include "sent_list.h"

#include "station_db.h"

SentList::SentList(RegionWriter *writer, const SentPolicy &policy, uint32_t seed)
    : writer_(writer), policy_(policy), random_(seed) {}

MessageRecord *SentList::Send(const std::string &from, const std::string &to,
                              const std::string &text, bool addresseeAnswers, int64_t nowMs) {
    const std::string number = NextNumber();
    MessageRecord *m = writer_->AddSent(from.c_str(), to.c_str(), text.c_str(), number.c_str());
    if (!m)
        return nullptr;
    // The number is used up only once the record exists, so a failed Send leaves no gap.
    next_ = next_ >= 99999 ? 1 : next_ + 1;
    m->retries = 1;
    m->acked = 0;
    if (transmit_)
        transmit_(to, text, number, true, nowMs);

    int64_t ackAt = -1;
    if (addresseeAnswers) {
        std::uniform_real_distribution<double> chance(0.0, 1.0);
        if (chance(random_) < policy_.ackProbability) {
            std::uniform_int_distribution<int64_t> delay(policy_.ackMinMs, policy_.ackMaxMs);
            ackAt = nowMs + delay(random_);
        }
    }
    // Adding a message may have dropped the oldest one of the list, perhaps one still pending.
    std::vector<Entry> kept;
    for (const Entry &e : pending_)
        if (Find(e))
            kept.push_back(e);
    pending_.swap(kept);
    // With no acknowledgement to come and only one transmission allowed, nothing more can happen,
    // so no entry is queued.
    if (ackAt >= 0 || policy_.maxTransmissions > 1)
        pending_.push_back(Entry{number, nowMs + policy_.retryIntervalMs, ackAt});
    writer_->header()->messagesChanged = 1;
    return m;
}

MessageRecord *SentList::Find(const Entry &e) const {
    MessageRecord *found = nullptr;
    const QByteArray number = QByteArray::fromStdString(e.number);
    WalkMessages(writer_->view(), writer_->header()->sentHead, [&](MessageRecord *m) {
        if (FieldEquals(m->number, number))
            found = m;
        return !found;
    });
    return found;
}

bool SentList::Advance(Entry *e, MessageRecord *m, int64_t nowMs, bool *finished) {
    const bool moreTransmissions = m->retries < policy_.maxTransmissions;
    // On a tie the acknowledgement goes before the retry; once the transmissions are used up it is
    // the only event left to wait for.
    if (e->ackAtMs >= 0 && (!moreTransmissions || e->ackAtMs <= e->nextTransmitMs)) {
        if (e->ackAtMs > nowMs)
            return false;
        m->acked = 1;
        *finished = true;
        return true;
    }
    if (!moreTransmissions) {
        *finished = true;  // the last retry went unanswered
        return false;
    }
    if (e->nextTransmitMs > nowMs)
        return false;
    if (transmit_) {
        const std::string to = FieldText(m->to);
        // The addressee is the field up to its first blank. A retry held back leaves the counter
        // alone, and returning false ends Tick's loop for this message.
        if (!transmit_(to.substr(0, to.find(' ')), FieldText(m->text), e->number, false, nowMs)) {
            e->nextTransmitMs = nowMs + policy_.heldBackMs;
            return false;
        }
    }
    ++m->retries;
    // Counted from the due time, not from nowMs, so a late Tick catches up: sent at 0 with a 15000
    // ms interval, a Tick at 40000 makes the retries due at 15000 and 30000 and leaves the next at
    // 45000.
    e->nextTransmitMs += policy_.retryIntervalMs;
    return true;
}

void SentList::Tick(int64_t nowMs) {
    bool changed = false;
    for (size_t i = 0; i < pending_.size();) {
        MessageRecord *m = Find(pending_[i]);
        bool finished = m == nullptr;
        while (!finished && Advance(&pending_[i], m, nowMs, &finished))
            changed = true;
        if (finished)
            pending_.erase(pending_.begin() + long(i));
        else
            ++i;
    }
    if (changed)
        writer_->header()->messagesChanged = 1;
}

bool SentList::Acknowledge(const std::string &from, const std::string &number, bool reject) {
    if (number.empty())
        return false;
    const QByteArray sender = QByteArray::fromStdString(from);
    const QByteArray wanted = QByteArray::fromStdString(number);
    MessageRecord *found = nullptr;
    WalkMessages(writer_->view(), writer_->header()->sentHead, [&](MessageRecord *m) {
        const QByteArray to = FieldBytes(m->to);
        if (!m->acked && FieldEquals(m->number, wanted) && SameCall(to, sender))
            found = m;  // numbers come round again: the newest match wins
        return true;
    });
    if (!found)
        return false;
    if (reject)
        found->retries = 0;
    else
        found->acked = 1;
    // The entry must go as well, or Tick would keep retrying a message that is already settled.
    for (size_t i = 0; i < pending_.size(); ++i) {
        if (Find(pending_[i]) == found) {
            pending_.erase(pending_.begin() + long(i));
            break;
        }
    }
    writer_->header()->messagesChanged = 1;
    return true;
}
