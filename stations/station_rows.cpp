#include "station_rows.h"

#include <QCollator>
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <optional>

#include "station_format.h"

namespace {

bool SameBits(double a, double b) {
    return memcmp(&a, &b, sizeof a) == 0;
}

// The collation of QString::localeAwareCompare: Qt keeps one collator per thread, made from
// the default locale when first used and kept for the thread's life. This one is made the
// same way; the program never changes the default locale.
const QCollator &TableCollator() {
    static const QCollator collator{QLocale()};
    return collator;
}

// A slot of a record without a row; kFlipped marks a slot whose record is listed now where
// it was not, or no longer listed where it was (a record listed in a walk has a row).
constexpr uint32_t kNoEntry = 0x7fffffff;
constexpr uint32_t kFlipped = 0x80000000;

}  // namespace

// The record's fields as a row's texts were last formatted from, kept apart from the texts in
// an array by id: ids are handed out in list order, so a pass compares them in the order it
// walks and reads an entry only where something changed.
struct StationRows::Seen {
    double latitude = 0, longitude = 0;
    int32_t lastHeard = 0;
    uint32_t generation = 0;  // derivedGeneration_ that range, bearing and time follow
    char callsign[sizeof(StationRecord::callsign)] = {};
    uint16_t messageLength = 0;
    bool fresh = true;
    // The message's bytes when they fit (most APRS comments do), else the entry's.
    char shortMessage[56];
};
static_assert(sizeof(StationRecord::lastMessage) <= UINT16_MAX, "a message length fits");

// What every pass reads and writes of a row, by id: ids are handed out in list order, so a
// pass that meets the rows where it met them last reads this array in order.
struct StationRows::Hot {
    uint32_t seenPass = 0;     // the mark of the pass it was last listed in
    uint32_t walk = 0;         // its place in the list order of that pass
    uint32_t updatedPass = 0;  // the mark of the pass that last brought it up to date
    bool keyDirty = false;     // its sort key no longer follows its text
};

// A row's texts.
struct StationRows::Entry {
    const StationRecord *record = nullptr;
    uint32_t id = 0;
    QByteArray longMessage;  // a message too long for Seen::shortMessage
    StationRow row;
    // Sort key of row.text[keyColumn_]; none for an empty text, which sorts as the empty
    // string.
    std::optional<QCollatorSortKey> key;
    double value = 0;  // the sort value instead, for a column sorted by value
};

bool SortsByValue(int column) {
    return column >= 1 && column <= 5;
}

int CompareSortValues(double a, double b) {
    if (std::isnan(a) || std::isnan(b))
        return std::isnan(a) ? (std::isnan(b) ? 0 : -1) : 1;
    return a < b ? -1 : (a > b ? 1 : 0);
}

double StationSortValue(int column, double latitude, double longitude, int32_t lastHeard,
                        const ListOptions &o) {
    switch (column) {
        case 1:
            return latitude;
        case 2:
            return longitude;
        case 3:
            return RangeBetween(o.ownLatitude, o.ownLongitude, latitude, longitude, o.km);
        case 4:
            return BearingBetween(o.ownLatitude, o.ownLongitude, latitude, longitude);
        case 5:
            return double(lastHeard);
        default:
            return 0;
    }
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

uint32_t StationRows::NewEntry(const StationRecord *s) {
    uint32_t id;
    if (!freeIds_.empty()) {
        id = freeIds_.back();
        freeIds_.pop_back();
    } else {
        id = uint32_t(byId_.size());
        byId_.emplace_back();
        hot_.emplace_back();
        seen_.emplace_back();
        calls_.emplace_back();
    }
    byId_[id] = std::make_unique<Entry>();
    Entry *e = byId_[id].get();
    e->id = id;
    e->record = s;
    hot_[id] = Hot();
    MarkDirty(id);
    seen_[id] = Seen();
    calls_[id] = {};
    ++entries_;
    return id;
}

uint32_t StationRows::EntryFor(const StationRecord *s, size_t position) {
    // Most records the walk meets elsewhere than the last walk had them still come where the
    // last pass listed them, give or take the stations that came or went before this one.
    const ptrdiff_t probe = ptrdiff_t(position) + offset_;
    if (probe >= 0 && size_t(probe) < lastIds_.size()) {
        const uint32_t id = lastIds_[size_t(probe)];
        if (byId_[id] && byId_[id]->record == s && hot_[id].seenPass != seenMark_)
            return id;
    }
    auto it = byRecord_.find(s);
    if (it != byRecord_.end() && hot_[it->second].seenPass != seenMark_)
        return it->second;
    // New, or a record met twice in one walk: each visit is a row of its own.
    const uint32_t id = NewEntry(s);
    if (it == byRecord_.end())
        byRecord_.emplace(s, id);
    return id;
}

void StationRows::Update(uint32_t id, const StationRecord &s, const ListOptions &o) {
    // Each field is read once: the host may be writing the record meanwhile.
    char call[sizeof s.callsign];
    memcpy(call, s.callsign, sizeof call);
    const double lat = s.latitude, lon = s.longitude;
    const int32_t heard = s.lastHeard;
    const size_t messageLength = strnlen(s.lastMessage, sizeof s.lastMessage);

    Seen &e = seen_[id];
    auto set = [&](int column, QString &&text) {
        QString &cell = byId_[id]->row.text[column];
        if (cell == text)
            return;
        cell = std::move(text);
        if (column == keyColumn_)
            MarkDirty(id);
    };
    const bool derived = e.generation != uint32_t(derivedGeneration_);
    if (e.fresh || memcmp(call, e.callsign, sizeof call) != 0) {
        memcpy(e.callsign, call, sizeof call);
        memcpy(calls_[id].data(), call, sizeof call);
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
    // A value sort follows the values, which may change where their texts do not (a day
    // later, or less than the last digit further).
    if ((moved && SortsByValue(keyColumn_) && keyColumn_ != 5) ||
        (derived && (keyColumn_ == 3 || keyColumn_ == 4)) ||
        (heard != e.lastHeard && keyColumn_ == 5))
        MarkDirty(id);
    if (e.fresh || derived || heard != e.lastHeard) {
        e.lastHeard = heard;
        set(5, QString::fromLatin1(FormatClock(heard, o.localTime)));
    }
    const bool fits = messageLength <= sizeof e.shortMessage;
    if (e.fresh || messageLength != e.messageLength ||
        memcmp(s.lastMessage, fits ? e.shortMessage : byId_[id]->longMessage.constData(),
               messageLength) != 0) {
        e.messageLength = uint16_t(messageLength);
        QByteArray &longMessage = byId_[id]->longMessage;
        if (fits) {
            memcpy(e.shortMessage, s.lastMessage, messageLength);
            longMessage.clear();
        } else {
            longMessage = QByteArray(s.lastMessage, int(messageLength));
        }
        set(6,
            QString::fromUtf8(fits ? e.shortMessage : longMessage.constData(), int(messageLength)));
    }
    // Nothing written that stays the same: a write dirties the line all the same.
    if (e.generation != uint32_t(derivedGeneration_))
        e.generation = uint32_t(derivedGeneration_);
    if (e.fresh)
        e.fresh = false;
}

int StationRows::Collect(const RegionView &region, const ListOptions &o) {
    options_ = o;
    ride_ = Ride::kNone;
    chain_.Walk(
        region, {}, [](const StationRecord *, size_t) {},
        [](StationRecord *, ptrdiff_t) { return true; }, this);
    ride_ = Ride::kNone;
    return int(lastIds_.size());
}

ChainRider *StationRows::Rider(const ListOptions &o) {
    options_ = o;
    ride_ = Ride::kWaiting;
    return this;
}

int StationRows::TakeRide() {
    const bool done = ride_ == Ride::kDone;
    ride_ = Ride::kNone;
    return done ? int(lastIds_.size()) : -1;
}

const std::vector<size_t> &StationRows::Offsets() const {
    // What every pass reads of every record: whether it is listed, and its changed flag.
    static const std::vector<size_t> offsets = {offsetof(StationRecord, changed),
                                                offsetof(StationRecord, status)};
    static const std::vector<size_t> suppressing = {offsetof(StationRecord, changed),
                                                    offsetof(StationRecord, status),
                                                    offsetof(StationRecord, latitude)};
    return options_.suppressNoPosn ? suppressing : offsets;
}

void StationRows::Begin(const StationChain &chain) {
    const ListOptions &o = options_;
    // Range, bearing and time follow the options: all rows are read again when they change.
    recheckAll_ = false;
    if (o.localTime != derivedFrom_.localTime || o.km != derivedFrom_.km ||
        !SameBits(o.ownLatitude, derivedFrom_.ownLatitude) ||
        !SameBits(o.ownLongitude, derivedFrom_.ownLongitude)) {
        ++derivedGeneration_;
        derivedFrom_ = o;
        recheckAll_ = true;
    }
    rodeChain_ = &chain;
    ++pass_;
    if (++mark_ == 0)
        ++mark_;
    // Every live row holds the last pass's seen mark: a new one need only differ from it.
    prevSeenMark_ = seenMark_;
    if (++seenMark_ == 0)
        ++seenMark_;
    flips_ = 0;
    visits_ = 0;
    listedIds_.clear();
    gone_.clear();
    late_.clear();
    lateRecords_.clear();
    offset_ = 0;
    reordered_ = false;
    lastWalk_ = 0;
    anyBefore_ = false;
    // Rows are brought up to date as the chain reads ahead: each record that had a row in the
    // last walk is read there, in the last walk's order with the records to come asked for
    // early. The walk then only places the rows; a row it finds elsewhere, or a new one, is
    // brought up to date after it. The rows of the records are known only when this rode the
    // chain's last walk.
    const size_t n = chain.Last().size();
    lastCount_ = n;
    // The slots follow the records of the chain's last walk only when this rode it; then the
    // listed ones hold lastIds_ in order.
    inPlace_ = chain.LastWalk() == rodeWalk_ && slots_.size() == n;
    if (!inPlace_)
        slots_.assign(n, kNoEntry);
    slots_.resize(n, kNoEntry);
    nextSlots_.clear();
}

void StationRows::Ahead(const StationRecord *s, size_t i) {
    // The rows re-read without a flag this pass have their bytes asked for early; the few
    // the host flagged are read where they come.
    const size_t ahead = i + StationChain::kAhead;
    if (ahead < slots_.size()) {
        const uint32_t later = slots_[ahead];
        if (later != kNoEntry && Rechecked(later)) {
            const char *seen = reinterpret_cast<const char *>(&seen_[later]);
            __builtin_prefetch(seen);
            __builtin_prefetch(seen + sizeof(Seen) - 1);
            const char *record = reinterpret_cast<const char *>(rodeChain_->Last()[ahead]);
            __builtin_prefetch(record + offsetof(StationRecord, lastMessage));
            __builtin_prefetch(record + offsetof(StationRecord, latitude));
            __builtin_prefetch(record + offsetof(StationRecord, lastHeard));
        }
    }
    // The slot is written only where the record's listed state is not the last walk's.
    const bool listed = IsListed(*s, options_.suppressNoPosn);
    const uint32_t id = slots_[i];
    if (listed != (id != kNoEntry)) {
        slots_[i] = id | kFlipped;
        ++flips_;
    }
    if (!listed)
        return;
    // A row is read again when the host flagged its record, and every kRecheckEvery passes
    // whatever the flag says: a host that changes a field without raising the flag (or
    // raises it before it writes) leaves the row wrong for at most that many refreshes.
    // Such a re-read mostly finds nothing changed: told by a few compares, and only a row
    // that differs is brought up to date (a short test here lets the processor read the
    // records to come meanwhile, where Update's length held the walk up at each re-read).
    if (id != kNoEntry && (s->changed != 0 || (Rechecked(id) && !RowHolds(id, *s)))) {
        Update(id, *s, options_);
        hot_[id].updatedPass = mark_;
    }
}

bool StationRows::RowHolds(uint32_t id, const StationRecord &s) const {
    const Seen &e = seen_[id];
    if (e.fresh || e.generation != uint32_t(derivedGeneration_) || e.lastHeard != s.lastHeard ||
        !SameBits(e.latitude, s.latitude) || !SameBits(e.longitude, s.longitude) ||
        memcmp(e.callsign, s.callsign, sizeof e.callsign) != 0)
        return false;
    // The message as Update reads it (up to its NUL or its field's end): the same bytes, and
    // a NUL where it ended.
    const size_t length = e.messageLength;
    if (length < sizeof s.lastMessage && s.lastMessage[length] != 0)
        return false;
    const char *had =
        length <= sizeof e.shortMessage ? e.shortMessage : byId_[id]->longMessage.constData();
    return memcmp(s.lastMessage, had, length) == 0;
}

void StationRows::VisitedInPlace(const StationChain &chain, size_t count) {
    // While the walk meets every record where the last one did, listed or not as it was, the
    // rows are those of the last pass in the same order: nothing is written until the walk
    // leaves that course (or a record's listed state changed), and then the visits so far
    // are made as they came.
    if (inPlace_) {
        visits_ = count;
        return;
    }
    const std::vector<StationRecord *> &last = chain.Last();
    for (size_t i = 0; i < count; ++i)
        VisitNow(last[i], ptrdiff_t(i));
}

void StationRows::Visit(StationRecord *s, ptrdiff_t known) {
    // The walk left the last one's course here.
    if (inPlace_)
        LeaveCourse();
    VisitNow(s, known);
}

void StationRows::LeaveCourse() {
    inPlace_ = false;
    const std::vector<StationRecord *> &last = rodeChain_->Last();
    if (visits_ == lastCount_ && flips_ == 0) {
        // Every record of the last walk met where it was: what its visits would leave is the
        // last pass's rows, slots and order, and every row seen (its mark is the last
        // pass's, which becomes this one's). Records past them are visited as they come.
        seenMark_ = prevSeenMark_;
        listedIds_ = lastIds_;
        nextSlots_ = slots_;
        anyBefore_ = !lastIds_.empty();
        lastWalk_ = anyBefore_ ? lastIds_.size() - 1 : 0;
        offset_ = 0;
        return;
    }
    for (size_t i = 0; i < visits_; ++i)
        VisitNow(last[i], ptrdiff_t(i));
}

void StationRows::VisitNow(StationRecord *s, ptrdiff_t known) {
    const uint32_t slot = known >= 0 ? slots_[size_t(known)] : kNoEntry;
    const uint32_t had = slot & ~kFlipped;
    const bool listed = known >= 0 ? (had != kNoEntry) != ((slot & kFlipped) != 0)
                                   : IsListed(*s, options_.suppressNoPosn);
    if (!listed) {
        nextSlots_.push_back(kNoEntry);
        return;
    }
    const size_t position = listedIds_.size();
    // A row read ahead (or let be) where the last walk left its record is up to date; any
    // other, new or found elsewhere, is read after the walk.
    uint32_t id = had;
    if (id == kNoEntry || hot_[id].seenPass == seenMark_) {
        id = EntryFor(s, position);
        late_.push_back(uint32_t(position));
        lateRecords_.push_back(s);
    }
    Hot &h = hot_[id];
    if (h.seenPass == prevSeenMark_) {
        // Rows of equal text keep list order: the last order stays valid only while the rows
        // listed both times keep their relative places.
        if (anyBefore_ && h.walk < lastWalk_)
            reordered_ = true;
        lastWalk_ = h.walk;
        anyBefore_ = true;
        offset_ = ptrdiff_t(h.walk) - ptrdiff_t(position);
    }
    h.seenPass = seenMark_;
    h.walk = uint32_t(position);
    nextSlots_.push_back(id);
    listedIds_.push_back(id);
}

void StationRows::End(const StationChain &chain) {
    rodeWalk_ = chain.LastWalk();
    if (inPlace_ && flips_ == 0 && visits_ == lastCount_) {
        // The walk kept to the last one's course throughout: rows, slots and order stand.
        seenMark_ = prevSeenMark_;
        inPlace_ = false;
        if (ride_ == Ride::kWaiting)
            ride_ = Ride::kDone;
        return;
    }
    if (inPlace_)
        LeaveCourse();
    slots_.swap(nextSlots_);
    for (size_t k = 0; k < late_.size(); ++k) {
        const uint32_t id = listedIds_[late_[k]];
        if (hot_[id].updatedPass != mark_) {
            Update(id, *lateRecords_[k], options_);
            hot_[id].updatedPass = mark_;
        }
    }
    late_.clear();
    lateRecords_.clear();
    Forget();
    lastIds_.swap(listedIds_);
    if (ride_ == Ride::kWaiting)
        ride_ = Ride::kDone;
}

const std::vector<const StationRow *> &StationRows::InListOrder() const {
    if (listOrderPass_ != pass_) {
        listOrder_.resize(lastIds_.size());
        for (size_t i = 0; i < lastIds_.size(); ++i)
            listOrder_[i] = &byId_[lastIds_[i]]->row;
        listOrderPass_ = pass_;
    }
    return listOrder_;
}

void StationRows::Forget() {
    // Each entry seen in this pass stands for one listed row.
    if (entries_ == listedIds_.size())
        return;
    for (uint32_t id = 0; id < byId_.size(); ++id) {
        if (hot_[id].seenPass == seenMark_ || !byId_[id])
            continue;
        auto it = byRecord_.find(byId_[id]->record);
        if (it != byRecord_.end() && it->second == id)
            byRecord_.erase(it);
        byId_[id].reset();
        freeIds_.push_back(id);
        gone_.push_back(id);
        --entries_;
    }
}

void StationRows::MarkDirty(uint32_t id) {
    if (hot_[id].keyDirty)
        return;
    hot_[id].keyDirty = true;
    // Kept short: a list of a few changed rows per pass, or all of them.
    if (!allDirty_ && dirty_.size() < byId_.size())
        dirty_.push_back(id);
    else
        allDirty_ = true;
}

void StationRows::ResetKeys(int column) {
    keyColumn_ = column;
    for (const std::unique_ptr<Entry> &e : byId_)
        if (e)
            e->key.reset();
    for (Hot &h : hot_)
        h.keyDirty = true;
    allDirty_ = true;
    order_.clear();
}

bool StationRows::Less(const Entry *a, const Entry *b) const {
    int c;
    if (SortsByValue(keyColumn_))
        c = CompareSortValues(a->value, b->value);
    // localeAwareCompare compares an empty text by code units: it sorts before any other.
    else if (!a->key || !b->key)
        c = !a->key ? (!b->key ? 0 : -1) : 1;
    else
        c = a->key->compare(*b->key);
    if (c != 0)
        return keyAscending_ ? c < 0 : c > 0;
    // The table's sort is stable: equal texts keep list order.
    return hot_[a->id].walk < hot_[b->id].walk;
}

const std::vector<const StationRow *> &StationRows::Sorted(int column, bool ascending) {
    if (column < 0 || column >= kStationColumns) {
        // No item in such a column: the table's sort leaves the rows as they are.
        ResetKeys(-1);
        sorted_ = InListOrder();
        order_ = lastIds_;
        sortedPass_ = pass_;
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
    // The rows whose key is made anew: they go into the order again.
    std::vector<Entry *> changed;
    const auto newKey = [&](uint32_t id) {
        Entry *e = byId_[id].get();
        const QString &text = e->row.text[column];
        if (SortsByValue(column)) {
            const Seen &seen = seen_[id];
            e->value =
                StationSortValue(column, seen.latitude, seen.longitude, seen.lastHeard, options_);
        } else if (text.isEmpty()) {
            e->key.reset();
        } else {
            e->key = collator.sortKey(text);
        }
        hot_[id].keyDirty = false;
        changed.push_back(e);
    };
    if (allDirty_) {
        for (uint32_t id : lastIds_)
            if (hot_[id].keyDirty)
                newKey(id);
    } else {
        for (uint32_t id : dirty_)
            if (hot_[id].keyDirty && byId_[id] && hot_[id].seenPass == seenMark_)
                newKey(id);
    }
    dirty_.clear();
    allDirty_ = false;
    if (reordered_ || sortedPass_ + 1 != pass_)
        full = true;
    sortedPass_ = pass_;
    const size_t listed = lastIds_.size();
    // No key moved and the same rows as last time: the order stands.
    if (!full && changed.empty() && order_.size() == listed)
        return sorted_;

    const auto less = [this](const Entry *a, const Entry *b) { return Less(a, b); };
    std::vector<uint32_t> result;
    std::vector<const StationRow *> rows;
    result.reserve(listed);
    rows.reserve(listed);
    if (!full) {
        // The rows whose key stayed keep their order (and their place in sorted_); the
        // others go in by binary search. Out of the last order go the rows whose key was made
        // anew and those gone this pass, told by a bit by id (a small mask, where the rows'
        // own marks would be read in sorted order, a cache line apart each).
        dropped_.assign((byId_.size() + 63) / 64, 0);
        const auto drop = [&](uint32_t id) { dropped_[id / 64] |= uint64_t(1) << (id % 64); };
        for (const Entry *c : changed)
            drop(c->id);
        for (uint32_t id : gone_)
            drop(id);
        std::vector<uint32_t> kept;
        std::vector<const StationRow *> keptRows;
        kept.reserve(order_.size());
        keptRows.reserve(order_.size());
        for (size_t i = 0; i < order_.size(); ++i) {
            const uint32_t id = order_[i];
            if (!(dropped_[id / 64] >> (id % 64) & 1)) {
                kept.push_back(id);
                keptRows.push_back(sorted_[i]);
            }
        }
        if (kept.size() + changed.size() != listed)
            full = true;
        if (!full) {
            std::sort(changed.begin(), changed.end(), less);
            // Each goes after the last kept row not behind it. The search gallops from where
            // the one before went in, since changed rows often land together (at the top,
            // sorted by last heard).
            const auto after = [this](const Entry *a, uint32_t b) {
                return Less(a, byId_[b].get());
            };
            size_t from = 0;
            const auto keep = [&](size_t to) {
                result.insert(result.end(), kept.begin() + ptrdiff_t(from),
                              kept.begin() + ptrdiff_t(to));
                rows.insert(rows.end(), keptRows.begin() + ptrdiff_t(from),
                            keptRows.begin() + ptrdiff_t(to));
                from = to;
            };
            for (Entry *c : changed) {
                size_t lo = from, hi = from, step = 1;
                while (hi < kept.size() && !after(c, kept[hi])) {
                    lo = hi + 1;
                    hi = from + step;
                    step *= 2;
                }
                hi = std::min(hi, kept.size());
                keep(size_t(std::upper_bound(kept.begin() + ptrdiff_t(lo),
                                             kept.begin() + ptrdiff_t(hi), c, after) -
                            kept.begin()));
                result.push_back(c->id);
                rows.push_back(&c->row);
            }
            keep(kept.size());
        }
    }
    if (full) {
        std::vector<Entry *> all(listed);
        for (size_t i = 0; i < listed; ++i)
            all[i] = byId_[lastIds_[i]].get();
        std::sort(all.begin(), all.end(), less);
        result.clear();
        rows.clear();
        for (const Entry *e : all) {
            result.push_back(e->id);
            rows.push_back(&e->row);
        }
    }
    order_ = std::move(result);
    sorted_ = std::move(rows);
    return sorted_;
}

// Whether text holds needle (upper case), letters compared without case. Callsigns are
// short and mostly ASCII: a plain scan beats the general case-insensitive search.
static bool HoldsUpper(const QString &text, const QString &needle) {
    const int n = needle.size(), last = text.size() - n;
    const QChar *t = text.constData(), *p = needle.constData();
    for (int at = 0; at <= last; ++at) {
        int i = 0;
        while (i < n) {
            const QChar c = t[at + i];
            const ushort u = c.unicode();
            const QChar up = u < 128 ? QChar(u >= 'a' && u <= 'z' ? u - 32 : u) : c.toUpper();
            if (up != p[i]) break;
            ++i;
        }
        if (i == n) return true;
    }
    return false;
}

std::vector<const StationRow *> RowsMatching(const std::vector<const StationRow *> &order,
                                             const QString &needle) {
    if (needle.isEmpty()) return order;
    const QString upper = needle.toUpper();
    std::vector<const StationRow *> out;
    for (const StationRow *row : order)
        if (HoldsUpper(row->text[0], upper)) out.push_back(row);
    return out;
}

// Whether the callsign bytes (at most 12, up to a NUL) hold the upper-case ASCII needle,
// letters compared without case; *plain is false for a callsign that is not plain ASCII.
static bool HoldsUpperAscii(const char *call, size_t size, const QByteArray &needle, bool *plain) {
    char upper[16];
    size_t len = 0;
    for (; len < size && call[len] != 0; ++len) {
        const unsigned char c = static_cast<unsigned char>(call[len]);
        if (c >= 127) {
            *plain = false;
            return false;
        }
        upper[len] = char(c >= 'a' && c <= 'z' ? c - 32 : c);
    }
    *plain = true;
    const size_t n = size_t(needle.size());
    const char *p = needle.constData();
    for (size_t at = 0; at + n <= len; ++at) {
        if (upper[at] != p[0])
            continue;
        size_t k = 1;
        while (k < n && upper[at + k] == p[k])
            ++k;
        if (k == n)
            return true;
    }
    return false;
}

std::vector<const StationRow *> StationRows::Matching(const QString &needle) const {
    if (sortedPass_ != pass_)
        return RowsMatching(InListOrder(), needle);
    if (needle.isEmpty())
        return sorted_;
    // The callsign bytes each row was formatted from lie side by side in calls_: most rows
    // are told from them, without visiting their texts.
    const QString upper = needle.toUpper();
    const QByteArray ascii = upper.toLatin1();
    bool plainNeedle = ascii.size() <= int(sizeof(StationRecord::callsign));
    for (const char c : ascii)
        plainNeedle = plainNeedle && c > 0 && c < 127;
    if (!plainNeedle)
        return RowsMatching(sorted_, needle);
    static_assert(sizeof(StationRecord::callsign) < 16, "a callsign fits the upper-case copy");
    std::vector<const StationRow *> out;
    for (size_t i = 0; i < order_.size(); ++i) {
        const CallBytes &call = calls_[order_[i]];
        bool plain;
        const bool holds = HoldsUpperAscii(call.data(), call.size(), ascii, &plain);
        if (plain ? holds : HoldsUpper(sorted_[i]->text[0], upper))
            out.push_back(sorted_[i]);
    }
    return out;
}
