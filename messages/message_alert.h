// Which newly received messages call for the new-message alert. Pure: no widgets, no globals.
#pragma once

#include <QByteArray>
#include <QSet>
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
    QSet<size_t> seen_;  // a hash of each message's texts, of the list at the last call
};
