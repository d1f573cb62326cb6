// Walks of the station list that read ahead. Following the list link by link costs a trip to
// memory per record, since each record lies pages away from the last; with tens of thousands
// of records that is most of a tick. A chain remembers the records its last walk met, reads
// their links (and whatever else its caller asks for) in that order, asking for each record
// well before it is read, and the walk follows the list a few records behind, through the
// links so read, reading a record itself only where the list changed since.
#pragma once

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "region_core.h"

class StationChain;

// A second reader that rides along a chain's walk instead of walking the list again: Ahead
// runs beside the walk's peek (just after it), VisitedInPlace and Visit beside its visits,
// with the same records and indexes, and Begin and End around every walk it rides.
class ChainRider {
public:
    virtual ~ChainRider() = default;
    // Before the walk: Ahead's indexes are those of chain.Last() as it stands now.
    virtual void Begin(const StationChain &chain) = 0;
    // For each record s = chain.Last()[i] in turn, just after its peek.
    virtual void Ahead(const StationRecord *s, size_t i) = 0;
    // The visits of the walk while it meets each record where the last walk had it, in one
    // call: visits [0, count) were of chain.Last()[0, count), each with known its own index.
    // Comes once: just before the first visit of a record met elsewhere, or, for a walk that
    // never met one, before End.
    virtual void VisitedInPlace(const StationChain &chain, size_t count) = 0;
    // Every visit after those, just before the walk's own.
    virtual void Visit(StationRecord *s, ptrdiff_t known) = 0;
    // After the walk; chain.Last() is now the records visited.
    virtual void End(const StationChain &chain) = 0;
    // The offsets of the record bytes Ahead reads, to be asked for early; asked once per walk,
    // after Begin.
    virtual const std::vector<size_t> &Offsets() const = 0;
};

class StationChain {
public:
    // Calls visit(s, known) for each record of the station list, in list order, until visit
    // returns false, with the step bound and pointer checks of WalkStations; returns the
    // number of records visited. For each record s = Last()[i] of the last walk in turn,
    // peek(s, i) runs once, with the bytes of s at the offsets `ahead` asked for early, and
    // sees s as it was before any visit of this walk: while the walk meets the records where
    // the last one did, the peeks run a few records ahead of the visits; once it meets one
    // elsewhere, every peek left runs before that visit. visit gets known = i when s is that
    // record, met where the last walk left off, and the link followed from it is the one read
    // before peek(s, i); otherwise known = -1 and the record's link is read as the walk
    // passes. A record may be visited more than once if the list loops; each visit is its own
    // entry of Last(). A rider, if given, rides along.
    template <class Peek, class Visit>
    int Walk(const RegionView &r, std::initializer_list<size_t> ahead, Peek &&peek, Visit &&visit,
             ChainRider *rider = nullptr);

    // The records met by the last walk, in its order.
    const std::vector<StationRecord *> &Last() const { return records_; }
    // The walk that Last() belongs to: a number no other walk of any chain has had, so that a
    // rider can tell whether the records it knows are these, also after a chain starts anew;
    // 0 for none (records dropped for another mapping).
    uint64_t LastWalk() const { return lastWalk_; }

    // How far ahead of the record being read the records to come are asked for: far enough
    // that a trip to memory on a loaded machine is over before the record is read.
    static constexpr size_t kAhead = 40;

private:
    // Most offsets of a record asked for early (the link's, the walk's and its rider's); any
    // past these are read when they come.
    static constexpr size_t kMostOffsets = 16;
    // How many records taken out of the list the walk steps over to find its place again.
    static constexpr size_t kWindow = 8;

    // Whether records holds no record twice (a list that loops, or one the host changed
    // under the walk, gives a record twice), told by a mark for each line a record starts on.
    bool Distinct(const std::vector<StationRecord *> &records);

    std::vector<StationRecord *> records_, next_;
    std::vector<uint32_t> links_;
    std::vector<uint64_t> lineMarks_;  // Distinct's scratch, all clear between its calls
    // No record of records_ comes twice in it: a visit of one then changes no record whose
    // peek is still to come, and the peeks may run just ahead of the visits.
    bool distinct_ = true;
    const uint8_t *base_ = nullptr;
    size_t size_ = 0;
    uint64_t lastWalk_ = 0;
    static inline uint64_t walks_ = 0;  // walks of all chains so far
};

template <class Peek, class Visit>
int StationChain::Walk(const RegionView &r, std::initializer_list<size_t> ahead, Peek &&peek,
                       Visit &&visit, ChainRider *rider) {
    const StationArea *area = RegionArea(r);
    if (r.base != base_ || r.size != size_ || !area) {
        // Records of another mapping are not this one's, nor of any walk.
        records_.clear();
        lastWalk_ = 0;
        distinct_ = true;
        base_ = r.base;
        size_ = r.size;
    }
    if (rider)
        rider->Begin(*this);
    const size_t n = records_.size();
    links_.resize(n);
    // Each offset asked for once, the link's first: the walk and its rider often want the
    // same bytes, and every request takes one of the few the processor keeps in flight.
    size_t offsets[kMostOffsets];
    size_t count = 0;
    const auto want = [&](size_t offset) {
        for (size_t k = 0; k < count; ++k)
            if (offsets[k] == offset)
                return;
        if (count < kMostOffsets)
            offsets[count++] = offset;
    };
    want(0);
    for (size_t offset : ahead)
        want(offset);
    if (rider)
        for (size_t offset : rider->Offsets())
            want(offset);
    // The records of the last walk read ahead up to upTo: links, peeks and the rider's Ahead.
    // Run just in front of the walk, what they read is still in the cache when it visits.
    size_t read = 0;
    const auto readAhead = [&](size_t upTo) {
        for (; read < upTo; ++read) {
            const size_t i = read;
            if (i + kAhead < n) {
                const char *later = reinterpret_cast<const char *>(records_[i + kAhead]);
                // Where records lie side by side in list order (as a host that fills its table
                // in turn has them), a record's last bytes share a line with the next one's
                // link: that line is asked for once, with the link, a request not spent twice.
                const uintptr_t nextLink =
                    i + kAhead + 1 < n ? reinterpret_cast<uintptr_t>(records_[i + kAhead + 1]) >> 6
                                       : 0;
                __builtin_prefetch(later);
                for (size_t k = 1; k < count; ++k) {
                    const char *at = later + offsets[k];
                    if (reinterpret_cast<uintptr_t>(at) >> 6 != nextLink)
                        __builtin_prefetch(at);
                }
            }
            links_[i] = records_[i]->link;
            peek(records_[i], i);
            if (rider)
                rider->Ahead(records_[i], i);
        }
    };
    // Where a record may come twice, every peek runs before the first visit.
    if (!distinct_)
        readAhead(n);
    next_.clear();
    const size_t bound = area ? RegionWalkBound(r, sizeof(StationRecord)) : 0;
    uint32_t p = area ? area->stationHead : 0;
    size_t at = 0;  // where this walk stands in the last one
    int visited = 0;
    // While the walk meets each record where the last one did, the records it met are the
    // last walk's: they are gathered apart only from the first record met elsewhere on.
    bool inPlace = true;
    for (size_t steps = 0; steps < bound; ++steps) {
        // Every record the walk may find again here is read ahead first.
        readAhead(std::min(at + kWindow, n));
        StationRecord *s = RegionRecord<StationRecord>(r, p);
        if (!s)
            break;
        ++visited;
        ptrdiff_t known = -1;
        for (size_t d = 0; d < kWindow && at + d < n; ++d) {
            if (records_[at + d] == s) {
                known = ptrdiff_t(at + d);
                break;
            }
        }
        if (known >= 0) {
            p = links_[size_t(known)];
            at = size_t(known) + 1;
        } else {
            p = s->link;  // read before visit, which may not change it but the host might
        }
        if (inPlace && known != ptrdiff_t(visited) - 1) {
            // Met elsewhere: it may be a record still to be read ahead.
            inPlace = false;
            readAhead(n);
            next_.assign(records_.begin(), records_.begin() + (visited - 1));
            if (rider)
                rider->VisitedInPlace(*this, size_t(visited - 1));
        }
        if (!inPlace) {
            next_.push_back(s);
            if (rider)
                rider->Visit(s, known);
        }
        if (!visit(s, known))
            break;
    }
    // Every record of the last walk is read ahead, also where the list ended before it.
    readAhead(n);
    if (inPlace && rider)
        rider->VisitedInPlace(*this, size_t(visited));
    if (inPlace) {
        records_.resize(size_t(visited));
    } else {
        records_.swap(next_);
        distinct_ = Distinct(records_);
    }
    lastWalk_ = ++walks_;
    if (rider)
        rider->End(*this);
    return visited;
}

inline bool StationChain::Distinct(const std::vector<StationRecord *> &records) {
    // Records lie inside the mapping: a mark for each line a record starts on. Two records
    // starting on one line count as the same (the next walk then only reads all ahead first).
    lineMarks_.resize((size_ >> 6) / 64 + 1);
    bool distinct = true;
    size_t marked = 0;
    for (; marked < records.size(); ++marked) {
        const size_t line = size_t(reinterpret_cast<const uint8_t *>(records[marked]) - base_) >> 6;
        uint64_t &word = lineMarks_[line / 64];
        const uint64_t bit = uint64_t(1) << (line % 64);
        if (word & bit) {
            distinct = false;
            break;
        }
        word |= bit;
    }
    for (size_t k = 0; k < marked; ++k) {
        const size_t line = size_t(reinterpret_cast<const uint8_t *>(records[k]) - base_) >> 6;
        lineMarks_[line / 64] = 0;
    }
    return distinct;
}
