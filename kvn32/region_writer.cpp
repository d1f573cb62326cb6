/*
 * Keeps a table of station slots and a table of message slots in one block of memory and threads
 * the used slots onto singly linked lists, whose links are region addresses rather than process
 * pointers. The free slots, the callsign index and the last station are held in this object's own
 * members, outside the region, so stations and messages must be added and removed through these
 * methods to keep both sides in step. StationFor finds or makes a record that MoveStation can then
 * update; both message lists draw their slots from one pool through NewMessage.
 */
#include "region_writer.h"

#include <algorithm>
#include <cstring>

// The station area takes up one whole station stride of 3200 bytes. With two stations, the first
// slot starts 3200 bytes past kStationAreaOffset and the message table 9600 bytes past it.
static constexpr size_t kAreaSize = RegionWriter::kStationStride;

// The sum follows the same layout as the constructor's base offsets, so the two must change
// together.
size_t RegionWriter::SizeFor(int maxStations, int messageCapacity) {
    return kStationAreaOffset + kAreaSize + size_t(maxStations) * kStationStride +
           size_t(messageCapacity) * kMessageStride;
}

// How many records of stride bytes, up to want, fit in the bytes left after used.
static int Fitting(size_t size, size_t used, int want, size_t stride) {
    // Without the second test, size - used would wrap round to a huge unsigned number.
    if (want <= 0 || size <= used)
        return 0;
    // Division drops a partial record: 7000 bytes left at a stride of 3200 give 2 slots.
    const size_t room = (size - used) / stride;
    return room < size_t(want) ? int(room) : want;
}

// Stations are fitted first and messages get what remains. The initialisers use maxStations_ and
// stationBase_, so those members must stay declared ahead of the ones computed from them.
RegionWriter::RegionWriter(void *mem, size_t size, int maxStations, int messageCapacity)
    : view_{static_cast<uint8_t *>(mem), size},
      maxStations_(Fitting(size, kStationAreaOffset + kAreaSize, maxStations, kStationStride)),
      messageCapacity_(Fitting(size, kStationAreaOffset + kAreaSize + maxStations_ * kStationStride,
                               messageCapacity, kMessageStride)),
      stationBase_(kStationAreaOffset + kAreaSize),
      messageBase_(stationBase_ + size_t(maxStations_) * kStationStride) {
    memset(mem, 0, size);
    if (SharedRegionHeader *h = header()) {
        h->version = 1;
        h->regionSize = int32_t(size);
    }
    if (StationArea *a = area())
        a->MaxStations = maxStations_;
    // Pushed from high to low because slots are taken from the back: slot 0 goes out first, and a
    // freed slot is the next one reused.
    for (int i = maxStations_ - 1; i >= 0; --i)
        freeStations_.push_back(i);
    for (int i = messageCapacity_ - 1; i >= 0; --i)
        freeMessages_.push_back(i);
}

StationRecord *RegionWriter::StationSlot(int i) const {
    return reinterpret_cast<StationRecord *>(view_.base + stationBase_ +
                                             size_t(i) * kStationStride);
}

MessageRecord *RegionWriter::MessageSlot(int i) const {
    return reinterpret_cast<MessageRecord *>(view_.base + messageBase_ +
                                             size_t(i) * kMessageStride);
}

// Clearing the whole field leaves no bytes of a longer old text and supplies the final NUL that
// strncpy omits when it cuts. The width must be at least 1.
void RegionWriter::SetText(char *field, size_t width, const char *text) {
    memset(field, 0, width);
    if (text)
        strncpy(field, text, width - 1);
}

// "VZ0DEM" becomes those six characters, three spaces and three NULs; a null addressee gives nine
// spaces.
void RegionWriter::SetAddressee(char (&field)[12], const char *to) {
    memset(field, 0, sizeof field);
    memset(field, ' ', 9);
    if (to)
        memcpy(field, to, strnlen(to, 9));
}

void RegionWriter::SetOwnStation(const char *aprsCall, double latitude, double longitude) {
    StationArea *a = area();
    SetText(a->APRSCall, aprsCall);
    a->ownLatitude = latitude;
    a->ownLongitude = longitude;
}

StationRecord *RegionWriter::FindStation(const char *callsign) const {
    const auto it = index_.find(std::string(callsign, strnlen(callsign, 11)));
    return it == index_.end() ? nullptr : StationSlot(it->second);
}

// Does not look for an existing record: a repeated callsign would link a second one and point the
// index at it, which is why StationFor searches first.
StationRecord *RegionWriter::AddStation(const char *callsign) {
    if (freeStations_.empty())
        return nullptr;
    const int slot = freeStations_.back();
    freeStations_.pop_back();
    StationRecord *s = StationSlot(slot);
    memset(s, 0, kStationStride);
    SetText(s->callsign, callsign);
    s->mapX = -1;
    s->mapY = -1;
    s->changed = 1;
    // Link at the end, so the list keeps the order in which stations were first heard.
    if (tail_)
        tail_->link = PointerTo(s);
    else
        area()->stationHead = PointerTo(s);
    tail_ = s;
    // Keyed by the text as stored, since RemoveStation erases by reading the same field; a
    // callsign must not be changed in place.
    index_[FieldText(s->callsign)] = slot;
    ++stationCount_;
    return s;
}

StationRecord *RegionWriter::StationFor(const char *callsign) {
    if (StationRecord *s = FindStation(callsign))
        return s;
    if (freeStations_.empty()) {
        StationRecord *oldest = nullptr;
        // On equal times the station nearer the head goes, as the comparison is strict. If the
        // kept station is the only one, nothing is removed and AddStation returns nullptr.
        WalkStations(view_, [&](StationRecord *r) {
            if (!keep_.empty() && FieldText(r->callsign) == keep_)
                return true;
            if (!oldest || r->lastHeard < oldest->lastHeard)
                oldest = r;
            return true;
        });
        if (oldest)
            RemoveStation(oldest);
    }
    return AddStation(callsign);
}

// Here link points at the field that refers to the current record, be it the head or a previous
// record's link, so one assignment unlinks in either case. A record not found in the list is left
// alone and its slot is not freed.
void RegionWriter::RemoveStation(StationRecord *s) {
    RegionLink *link = &area()->stationHead;
    const uint32_t target = PointerTo(s);
    for (int steps = 0; *link && steps <= maxStations_; ++steps) {
        if (*link == target) {
            *link = s->link;
            const int slot =
                int((reinterpret_cast<uint8_t *>(s) - view_.base - stationBase_) / kStationStride);
            if (tail_ == s) {
                // Unless it is the head, link lies inside the previous record, so subtracting the
                // field's offset gives the new tail.
                tail_ = link == &area()->stationHead
                            ? nullptr
                            : reinterpret_cast<StationRecord *>(reinterpret_cast<uint8_t *>(link) -
                                                                offsetof(StationRecord, link));
            }
            s->link = 0;
            index_.erase(FieldText(s->callsign));
            freeStations_.push_back(slot);
            --stationCount_;
            return;
        }
        StationRecord *r = RegionRecord<StationRecord>(view_, *link);
        if (!r)
            return;
        link = &r->link;
    }
}

void RegionWriter::MoveStation(StationRecord *s, double latitude, double longitude, int32_t time) {
    s->latitude = latitude;
    s->longitude = longitude;
    // The index is read back from the region, so an out-of-range value restarts at 0 rather than
    // writing outside the track arrays.
    int i = s->trackIndex;
    if (i < 0 || i >= kTrackSlots)
        i = 0;
    s->trackLat[i] = latitude;
    s->trackLon[i] = longitude;
    s->trackTime[i] = time;
    // trackIndex names the oldest slot: a walk from it runs oldest to newest.
    s->trackIndex = (i + 1) % kTrackSlots;
    s->lastHeard = time;
    s->changed = 1;
}

// Only the given list is trimmed to make room. If received messages hold all the slots and the
// sent list is empty, a new sent message gets nullptr.
MessageRecord *RegionWriter::NewMessage(RegionLink *head) {
    if (freeMessages_.empty()) {
        // Full: drop the oldest message of this list to make room.
        MessageRecord *first = RegionRecord<MessageRecord>(view_, *head);
        if (!first)
            return nullptr;
        RemoveMessage(head, first);
        if (freeMessages_.empty())
            return nullptr;
    }
    const int slot = freeMessages_.back();
    freeMessages_.pop_back();
    MessageRecord *m = MessageSlot(slot);
    memset(m, 0, kMessageStride);
    RegionLink *link = head;
    for (int steps = 0; *link && steps <= messageCapacity_; ++steps) {
        MessageRecord *r = RegionRecord<MessageRecord>(view_, *link);
        // A link that leads to no record ends the walk and is overwritten with the new message.
        if (!r)
            break;
        link = &r->link;
    }
    *link = PointerTo(m);
    header()->messagesChanged = 1;
    return m;
}

MessageRecord *RegionWriter::NewTextMessage(RegionLink *head, const char *from, const char *to,
                                            const char *text, const char *number) {
    MessageRecord *m = NewMessage(head);
    if (!m)
        return nullptr;
    SetText(m->from, from);
    SetAddressee(m->to, to);
    SetText(m->text, text);
    SetText(m->number, number);
    return m;
}

MessageRecord *RegionWriter::AddReceived(const char *from, const char *to, const char *text,
                                         const char *number, const char *timeText) {
    MessageRecord *m = NewTextMessage(&header()->receivedHead, from, to, text, number);
    if (m)
        SetText(m->timeText, timeText);
    return m;
}

MessageRecord *RegionWriter::AddSent(const char *from, const char *to, const char *text,
                                     const char *number) {
    return NewTextMessage(&header()->sentHead, from, to, text, number);
}

// The head must be that of the list holding m; otherwise the walk ends with nothing unlinked or
// freed.
void RegionWriter::RemoveMessage(RegionLink *head, MessageRecord *m) {
    const uint32_t target = PointerTo(m);
    RegionLink *link = head;
    for (int steps = 0; *link && steps <= messageCapacity_; ++steps) {
        if (*link == target) {
            *link = m->link;
            m->link = 0;
            freeMessages_.push_back(
                int((reinterpret_cast<uint8_t *>(m) - view_.base - messageBase_) / kMessageStride));
            header()->messagesChanged = 1;
            return;
        }
        MessageRecord *r = RegionRecord<MessageRecord>(view_, *link);
        if (!r)
            return;
        link = &r->link;
    }
}

// Each removal advances *head to the next message, so the loop always looks at the first one.
static void ClearList(RegionWriter *w, RegionLink *head) {
    while (MessageRecord *m = RegionRecord<MessageRecord>(w->view(), *head))
        w->RemoveMessage(head, m);
    *head = 0;
}

void RegionWriter::ClearReceived() {
    ClearList(this, &header()->receivedHead);
    // Raised here too, because clearing an already empty list never reaches RemoveMessage.
    header()->messagesChanged = 1;
}

void RegionWriter::ClearSent() {
    ClearList(this, &header()->sentHead);
    header()->messagesChanged = 1;
}
