// Which newly received messages call for the new-message alert. Pure: no widgets, no globals.
#pragma once

#include <QByteArray>
#include <cstddef>
#include <vector>

#include "host/region_core.h"

// Whether a received message with this sender, addressee key (AddresseeKey) and text calls for
// the alert: addressed to the own callsign, or with allSsids to any SSID of its base call; not
// sent by the own callsign; not an acknowledgement or rejection ("ack..."/"rej...").
bool AlertsOwnCall(const QByteArray &from, const QByteArray &key, const QByteArray &text,
                   const QByteArray &ownCall, bool allSsids);

struct FreshMessage {
    QByteArray from;
    QByteArray text;
};

// Tells the messages of the received list that arrived since the last look. Cheap enough to
// run every tick: no allocation for a message already seen.
class MessageAlertWatch {
public:
    // The messages of the list starting at head that were not there at the last call and call
    // for the alert, in list order. The first call only learns what is there and returns none.
    std::vector<FreshMessage> Poll(const RegionView &region, uint32_t head,
                                   const QByteArray &ownCall, bool allSsids);

    // Whether the last call found the list other than the call before it did.
    bool changed() const { return changed_; }

private:
    bool primed_ = false;
    bool changed_ = false;
    // A hash of each message's texts in list order: of the list at the last call, and of this
    // call's (swapped at its end; both keep their memory).
    std::vector<size_t> last_, now_;
    // last_ and now_ sorted, made only when the lists cannot be told apart in order: the host
    // appends and drops the oldest, so a look mostly finds each message where it stood.
    std::vector<size_t> lastSorted_, nowSorted_;
};
