// The rows of the station list: the texts of every listed station, kept from one refresh to
// the next so that only what changed is formatted again, and their order as the table's own
// sort would give it.
#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <array>
#include <vector>

#include "host/region.h"
#include "host/station_chain.h"

constexpr int kStationColumns = 7;

// What decides which stations are listed and how their texts read.
struct ListOptions {
    bool suppressNoPosn = false;  // skip stations whose latitude is exactly 0.0
    bool localTime = false;       // "Last Heard" in local time instead of UTC
    bool km = false;              // ranges in kilometres
    double ownLatitude = 0.0, ownLongitude = 0.0;
};

// One listed station: callsign, latitude, longitude, range, bearing, last heard, message.
struct StationRow {
    QString text[kStationColumns];
};

// The texts of one row for a record, formatted afresh (the reference for StationRows).
void FormatStationRow(const StationRecord &s, const ListOptions &options,
                      QString text[kStationColumns]);

// The rows of order whose callsign (column 0) holds needle, case-insensitive, in order; all
// of them when needle is empty. StationRows::Matching gives the same for its sorted rows.
std::vector<const StationRow *> RowsMatching(const std::vector<const StationRow *> &order,
                                             const QString &needle);

// The columns sorted by the values they show rather than by text: latitude, longitude, range,
// bearing and last heard (the full time, not the time of day).
bool SortsByValue(int column);
// The value such a column sorts by, from the record's fields as its row was formatted.
double StationSortValue(int column, double latitude, double longitude, int32_t lastHeard,
                        const ListOptions &options);
// -1, 0 or 1 as a sorts before, with or after b in ascending order; a value that is no number
// (a damaged position) sorts before every number, as an empty text does.
int CompareSortValues(double a, double b);

// Whether the station list shows this record.
inline bool IsListed(const StationRecord &s, bool suppressNoPosn) {
    if (suppressNoPosn && s.latitude == 0.0)
        return false;
    return s.status != '_';
}

class StationRows : private ChainRider {
public:
    StationRows();
    ~StationRows();
    StationRows(const StationRows &) = delete;
    StationRows &operator=(const StationRows &) = delete;

    // Walks the station list once and brings the rows of the listed stations up to date.
    // Returns how many are listed.
    int Collect(const RegionView &region, const ListOptions &options);

    // The same done riding along another walk of the list: give the rider to that walk, then
    // TakeRide() gives how many are listed, or -1 when no walk was ridden since.
    ChainRider *Rider(const ListOptions &options);
    int TakeRide();

    // A listed row is read again from its record when the host raised the record's changed
    // flag (the walk that clears the flags must give each record to the rider first), when
    // it is new or found elsewhere in the list, when the options change, and whatever the
    // flag says every this many passes.
    static constexpr uint32_t kRecheckEvery = 16;

    // How many rows the last pass listed.
    size_t Listed() const { return lastIds_.size(); }

    // The listed rows in list order. Rows and the vectors returned stay valid until the next
    // Collect or ride.
    const std::vector<const StationRow *> &InListOrder() const;

    // The listed rows as a stable sort by column orders them (rows that compare equal keep
    // list order): by text as the table widget compares texts (QString::localeAwareCompare),
    // or by value for the columns SortsByValue names; a column outside the table keeps list
    // order.
    const std::vector<const StationRow *> &Sorted(int column, bool ascending);

    // The rows of the order the last Sorted gave whose callsign holds needle, case-insensitive,
    // in that order (RowsMatching of that order); of the list order when this pass was not
    // sorted.
    std::vector<const StationRow *> Matching(const QString &needle) const;

private:
    struct Entry;
    struct Seen;
    struct Hot;
    void Begin(const StationChain &chain) override;
    void Ahead(const StationRecord *s, size_t i) override;
    void VisitedInPlace(const StationChain &chain, size_t count) override;
    void Visit(StationRecord *s, ptrdiff_t known) override;
    void End(const StationChain &chain) override;
    // A visit made at once (Visit defers them while the walk keeps to the last one's course).
    void VisitNow(StationRecord *s, ptrdiff_t known);
    // The walk left the last one's course: brings the rows to what the visits deferred so
    // far would have left.
    void LeaveCourse();
    const std::vector<size_t> &Offsets() const override;
    // The id of the entry for a record met where the last walk did not have a row of this
    // one's for it, made if need be; position is its place in this pass's list order.
    uint32_t EntryFor(const StationRecord *s, size_t position);
    // Whether the row of entry id shows the record as it is now: Update would change nothing.
    bool RowHolds(uint32_t id, const StationRecord &s) const;
    // Brings the row of entry id up to date with the record.
    void Update(uint32_t id, const StationRecord &s, const ListOptions &options);
    void Forget();
    void ResetKeys(int column);
    // The sort key of entry id no longer follows its text.
    void MarkDirty(uint32_t id);
    bool Less(const Entry *a, const Entry *b) const;
    uint32_t NewEntry(const StationRecord *s);
    // Whether this pass reads the row of entry id again, flagged or not.
    bool Rechecked(uint32_t id) const {
        return recheckAll_ || id % kRecheckEvery == pass_ % kRecheckEvery;
    }

    // Entries by a dense id. What every pass reads and writes of each row lies in hot_, one
    // small struct a row; what only a changed or re-read row needs (the fields its texts were
    // formatted from, the texts) lies apart, in seen_ and the entries.
    std::vector<std::unique_ptr<Entry>> byId_;
    std::vector<Hot> hot_;
    std::vector<Seen> seen_;
    using CallBytes = std::array<char, sizeof(StationRecord::callsign)>;
    std::vector<CallBytes> calls_;  // the callsign of seen_ again, dense, for the search
    std::vector<uint32_t> dirty_;   // the ids whose sort key went stale since the last sort,
    bool allDirty_ = false;         // unless it is all or too many of them
    std::vector<uint32_t> freeIds_;
    std::vector<uint32_t> gone_;     // the ids let go at the end of this pass
    std::vector<uint64_t> dropped_;  // by id: out of the last sorted order (a sort's scratch)
    size_t entries_ = 0;
    std::unordered_map<const StationRecord *, uint32_t> byRecord_;  // ids
    StationChain chain_;                                            // for walks of its own
    const StationChain *rodeChain_ = nullptr;  // the chain of the walk under way
    bool recheckAll_ = false;  // this pass reads every row again
    ListOptions options_;      // of the pass under way
    enum class Ride { kNone, kWaiting, kDone } ride_ = Ride::kNone;
    uint64_t rodeWalk_ = 0;  // the walk whose records slots_ follow
    // For each record of the last walk ridden: the id of its row, if it had one (a listed
    // record has one); while a walk is under way, with kFlipped set where the record's listed
    // state is not that.
    std::vector<uint32_t> slots_;
    std::vector<uint32_t> nextSlots_;  // the same for the walk under way
    std::vector<uint32_t> listedIds_;  // the ids of the rows of the pass under way, in list order
    // The rows to read after the walk (places in listedIds_) and their records.
    std::vector<uint32_t> late_;
    std::vector<const StationRecord *> lateRecords_;
    // The ids of the rows of the last pass (the one just made, once a pass has ended), in
    // list order.
    std::vector<uint32_t> lastIds_;
    std::vector<uint32_t> order_;  // ids in the last sorted order
    mutable std::vector<const StationRow *> listOrder_;  // made when asked for
    mutable uint64_t listOrderPass_ = 0;
    std::vector<const StationRow *> sorted_;  // the rows of order_
    uint64_t pass_ = 0;
    uint64_t sortedPass_ = 0;  // the pass of order_
    // A row's marks of the passes it was met in and read in are 32 bits, so that they fit one
    // small struct with its place: this pass's mark, never 0 (a row never met). Marks repeat
    // after 2^32 passes; a row is re-read every kRecheckEvery, so no read mark it keeps is that
    // old. The seen marks count apart: after every pass each live row holds that pass's seen
    // mark (those not seen are let go), so a new one need only differ from the last one's,
    // and a pass that met every row where the last one did keeps the last one's mark and
    // writes no row.
    uint32_t mark_ = 0;
    uint32_t seenMark_ = 0;
    uint32_t prevSeenMark_ = 0;
    // The walk under way: the records its chain's last walk met, its visits deferred while
    // it keeps to that walk's course (inPlace_), and how many records' listed state changed.
    size_t lastCount_ = 0;
    size_t visits_ = 0;
    size_t flips_ = 0;
    bool inPlace_ = false;
    bool reordered_ = false;   // rows listed in both passes changed their relative order
    ptrdiff_t offset_ = 0;     // where this pass's walk stands in the last one's
    size_t lastWalk_ = 0;      // the last pass's place of the row last met in both
    bool anyBefore_ = false;   // a row met in both passes came before
    ListOptions derivedFrom_;  // the options the derived texts were formatted with
    uint64_t derivedGeneration_ = 0;
    int keyColumn_ = -1;
    bool keyAscending_ = false;
};
