// Walks of the station list that read ahead in parallel. Following the list link by link
// costs a trip to memory per record; with tens of thousands of records that is most of a
// tick. A chain remembers the records its last walk met, reads their links (and whatever
// else its caller asks for) in slices on a few threads, and the walk then follows the list
// through the values read, touching a record only where the list changed since.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "parallel_reads.h"
#include "region_core.h"

class StationChain {
public:
    // Calls visit(s, known) for each record of the station list, in list order, until visit
    // returns false, with the step bound and pointer checks of WalkStations; returns the
    // number of records visited. First peek(s, i) runs, in slices on several threads, for each
    // record s = Last()[i] of the last walk; peek must write nothing but what belongs to i.
    // visit gets known = i when s is that record, met where the last walk left off, and the
    // link followed from it is the one the slice read; otherwise known = -1 and the record's
    // link is read as the walk passes. A record may be visited more than once if the list
    // loops; each visit is its own entry of Last().
    template <class Peek, class Visit>
    int Walk(const RegionView &r, Peek &&peek, Visit &&visit);

    // The records met by the last walk, in its order.
    const std::vector<StationRecord *> &Last() const { return records_; }

    // Starts afresh: the next walk reads ahead nothing.
    void Forget() {
        records_.clear();
        base_ = nullptr;
        size_ = 0;
    }

private:
    // How many records taken out of the list the walk steps over to find its place again.
    static constexpr size_t kWindow = 8;
    static constexpr size_t kRecordsPerSlice = 2048;
    static constexpr size_t kAhead = 16;

    std::vector<StationRecord *> records_, next_;
    std::vector<uint32_t> links_;
    const uint8_t *base_ = nullptr;
    size_t size_ = 0;
};

template <class Peek, class Visit>
int StationChain::Walk(const RegionView &r, Peek &&peek, Visit &&visit) {
    const StationArea *area = RegionArea(r);
    if (r.base != base_ || r.size != size_) {
        // Records of another mapping are not this one's.
        Forget();
        base_ = r.base;
        size_ = r.size;
    }
    if (!area) {
        records_.clear();
        return 0;
    }
    const size_t n = records_.size();
    links_.resize(n);
    ParallelSlices(n, kRecordsPerSlice, [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
            if (i + kAhead < end)
                __builtin_prefetch(records_[i + kAhead]);
            links_[i] = records_[i]->link;
            peek(records_[i], i);
        }
    });
    next_.clear();
    const size_t bound = RegionWalkBound(r, sizeof(StationRecord));
    uint32_t p = area->stationHead;
    size_t at = 0;  // where this walk stands in the last one
    int visited = 0;
    for (size_t steps = 0; steps < bound; ++steps) {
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
        next_.push_back(s);
        if (!visit(s, known))
            break;
    }
    records_.swap(next_);
    return visited;
}
