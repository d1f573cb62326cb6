#include "station_rows.h"

#include <QCollator>
#include <algorithm>
#include <cstring>
#include <optional>

#include "station_format.h"

namespace {

bool SameBits(double a, double b) {
    return memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace

namespace {

// The collation of QString::localeAwareCompare: Qt keeps one collator per thread, made from
// the default locale when first used and kept for the thread's life. This one is made the
// same way; the program never changes the default locale.
const QCollator &TableCollator() {
    static const QCollator collator{QLocale()};
    return collator;
}

}  // namespace

struct StationRows::Entry : StationRow {
    const StationRecord *record = nullptr;
    // The record's fields as last formatted.
    char callsign[sizeof(StationRecord::callsign)] = {};
    QByteArray message;
    double latitude = 0, longitude = 0;
    int32_t lastHeard = 0;
    uint64_t generation = 0;  // derivedGeneration_ that range, bearing and time follow
    bool fresh = true;
    size_t walk = 0;  // position in this pass's list order
    uint64_t seenPass = 0;
    // Sort key of text[keyColumn_]; none for an empty text, which sorts as the empty string.
    std::optional<QCollatorSortKey> key;
    bool keyDirty = true;
    uint64_t movedPass = 0;  // the pass in which the key last changed
};

bool IsListed(const StationRecord &s, bool suppressNoPosn) {
    if (suppressNoPosn && s.latitude == 0.0)
        return false;
    return s.status != '_';
}

void FormatStationRow(const StationRecord &s, const ListOptions &o, QString text[kStationColumns]) {
    const double lat = s.latitude, lon = s.longitude;
    text[0] = QString::fromUtf8(FieldBytes(s.callsign));
    text[1] = QString::fromLatin1(FormatLatitude(lat));
    text[2] = QString::fromLatin1(FormatLongitude(lon));
    text[3] = QString::fromLatin1(
        FormatRange(RangeBetween(o.ownLatitude, o.ownLongitude, lat, lon, o.km)));
    text[4] =
        QString::fromLatin1(FormatBearing(BearingBetween(o.ownLatitude, o.ownLongitude, lat, lon)));
    text[5] = QString::fromLatin1(FormatClock(s.lastHeard, o.localTime));
    text[6] = QString::fromUtf8(FieldBytes(s.lastMessage));
}

StationRows::StationRows() = default;
StationRows::~StationRows() = default;

StationRows::Entry *StationRows::EntryFor(const StationRecord *s, size_t position) {
    // Most passes see the same records in the same order as the last one.
    if (position < previous_.size()) {
        Entry *p = previous_[position];
        if (p->record == s && p->seenPass != pass_)
            return p;
    }
    auto it = byRecord_.find(s);
    if (it != byRecord_.end() && it->second->seenPass != pass_)
        return it->second;
    // New, or a record met twice in one walk: each visit is a row of its own.
    pool_.push_back(std::make_unique<Entry>());
    Entry *e = pool_.back().get();
    e->record = s;
    if (it == byRecord_.end())
        byRecord_.emplace(s, e);
    return e;
}

void StationRows::Update(Entry &e, const StationRecord &s, const ListOptions &o) {
    // Each field is read once: the host may be writing the record meanwhile.
    char call[sizeof s.callsign];
    memcpy(call, s.callsign, sizeof call);
    const double lat = s.latitude, lon = s.longitude;
    const int32_t heard = s.lastHeard;
    const size_t messageLength = strnlen(s.lastMessage, sizeof s.lastMessage);

    bool changed = false;
    auto set = [&](int column, QString &&text) {
        if (e.text[column] == text)
            return;
        e.text[column] = std::move(text);
        changed = true;
        if (column == keyColumn_)
            e.keyDirty = true;
    };
    const bool derived = e.generation != derivedGeneration_;
    if (e.fresh || memcmp(call, e.callsign, sizeof call) != 0) {
        memcpy(e.callsign, call, sizeof call);
        set(0, QString::fromUtf8(FieldBytes(call, sizeof call)));
    }
    const bool moved = e.fresh || !SameBits(lat, e.latitude) || !SameBits(lon, e.longitude);
    if (moved) {
        e.latitude = lat;
        e.longitude = lon;
        set(1, QString::fromLatin1(FormatLatitude(lat)));
        set(2, QString::fromLatin1(FormatLongitude(lon)));
    }
    if (moved || derived) {
        set(3, QString::fromLatin1(
                   FormatRange(RangeBetween(o.ownLatitude, o.ownLongitude, lat, lon, o.km))));
        set(4, QString::fromLatin1(
                   FormatBearing(BearingBetween(o.ownLatitude, o.ownLongitude, lat, lon))));
    }
    if (e.fresh || derived || heard != e.lastHeard) {
        e.lastHeard = heard;
        set(5, QString::fromLatin1(FormatClock(heard, o.localTime)));
    }
    if (e.fresh || messageLength != size_t(e.message.size()) ||
        memcmp(s.lastMessage, e.message.constData(), messageLength) != 0) {
        e.message = QByteArray(s.lastMessage, int(messageLength));
        set(6, QString::fromUtf8(e.message));
    }
    e.generation = derivedGeneration_;
    if (changed || e.fresh)
        e.stamp = ++stamps_;
    e.fresh = false;
}

int StationRows::Collect(const RegionView &region, const ListOptions &o) {
    if (o.localTime != derivedFrom_.localTime || o.km != derivedFrom_.km ||
        !SameBits(o.ownLatitude, derivedFrom_.ownLatitude) ||
        !SameBits(o.ownLongitude, derivedFrom_.ownLongitude)) {
        ++derivedGeneration_;
        derivedFrom_ = o;
    }
    ++pass_;
    listed_.clear();
    WalkStations(region, [&](StationRecord *s) {
        if (!IsListed(*s, o.suppressNoPosn))
            return true;
        Entry *e = EntryFor(s, listed_.size());
        e->seenPass = pass_;
        e->walk = listed_.size();
        Update(*e, *s, o);
        listed_.push_back(e);
        return true;
    });
    Forget();
    previous_ = listed_;
    listOrder_.assign(listed_.begin(), listed_.end());
    return int(listed_.size());
}

void StationRows::Forget() {
    const auto dead = [this](const Entry *e) { return e->seenPass != pass_; };
    if (std::none_of(pool_.begin(), pool_.end(),
                     [&](const std::unique_ptr<Entry> &e) { return dead(e.get()); }))
        return;
    order_.erase(std::remove_if(order_.begin(), order_.end(), dead), order_.end());
    for (const std::unique_ptr<Entry> &e : pool_) {
        if (!dead(e.get()))
            continue;
        auto it = byRecord_.find(e->record);
        if (it != byRecord_.end() && it->second == e.get())
            byRecord_.erase(it);
    }
    pool_.erase(std::remove_if(pool_.begin(), pool_.end(),
                               [&](const std::unique_ptr<Entry> &e) { return dead(e.get()); }),
                pool_.end());
}

void StationRows::ResetKeys(int column) {
    keyColumn_ = column;
    for (const std::unique_ptr<Entry> &e : pool_) {
        e->key.reset();
        e->keyDirty = true;
    }
    order_.clear();
}

bool StationRows::Less(const Entry *a, const Entry *b) const {
    const QString &ta = a->text[keyColumn_];
    const QString &tb = b->text[keyColumn_];
    int c;
    // localeAwareCompare compares an empty text by code units: it sorts before any other.
    if (ta.isEmpty() || tb.isEmpty())
        c = ta.isEmpty() ? (tb.isEmpty() ? 0 : -1) : 1;
    else
        c = a->key->compare(*b->key);
    if (c != 0)
        return keyAscending_ ? c < 0 : c > 0;
    return a->walk < b->walk;  // the table's sort is stable: equal texts keep list order
}

const std::vector<const StationRow *> &StationRows::Sorted(int column, bool ascending) {
    if (column < 0 || column >= kStationColumns) {
        // No item in such a column: the table's sort leaves the rows as they are.
        ResetKeys(-1);
        sorted_ = listOrder_;
        return sorted_;
    }
    bool full = false;
    const QCollator &collator = TableCollator();
    if (column != keyColumn_) {
        ResetKeys(column);
        full = true;
    }
    if (ascending != keyAscending_) {
        keyAscending_ = ascending;
        full = true;
    }
    size_t moved = 0;
    for (Entry *e : listed_) {
        if (!e->keyDirty)
            continue;
        const QString &text = e->text[column];
        if (text.isEmpty())
            e->key.reset();
        else
            e->key = collator.sortKey(text);
        e->keyDirty = false;
        e->movedPass = pass_;
        ++moved;
    }

    std::vector<Entry *> result;
    if (!full) {
        // The rows whose text stayed keep their relative order unless the host reordered
        // the list; merge the others into them.
        std::vector<Entry *> kept, changed;
        kept.reserve(order_.size());
        for (Entry *e : order_)
            if (e->movedPass != pass_)
                kept.push_back(e);
        for (size_t i = 1; i < kept.size() && !full; ++i)
            if (!Less(kept[i - 1], kept[i]))
                full = true;
        if (kept.size() + moved != listed_.size())
            full = true;
        if (!full) {
            changed.reserve(moved);
            for (Entry *e : listed_)
                if (e->movedPass == pass_)
                    changed.push_back(e);
            std::sort(changed.begin(), changed.end(),
                      [this](const Entry *a, const Entry *b) { return Less(a, b); });
            result.resize(listed_.size());
            std::merge(kept.begin(), kept.end(), changed.begin(), changed.end(), result.begin(),
                       [this](const Entry *a, const Entry *b) { return Less(a, b); });
        }
    }
    if (full) {
        result = listed_;
        std::sort(result.begin(), result.end(),
                  [this](const Entry *a, const Entry *b) { return Less(a, b); });
    }
    order_ = std::move(result);
    sorted_.assign(order_.begin(), order_.end());
    return sorted_;
}
