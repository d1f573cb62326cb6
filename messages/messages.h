// The messages window, its tables' refresh, and the addressees offered in its "To" box.
#pragma once

#include <QStringList>

class QObject;

// Callsigns offered in the "To" box, in the order added.
extern QStringList addresseeList;

// Adds text to addresseeList and to an existing messages window's "To" box, each unless
// already there (exact, case-sensitive).
void OfferAddressee(const QString &text);

// Alerts to messages for the own callsign that arrived since the last call (none at the first
// call): a beep with "Beep instead of Popoup", else the one new-message notice, whose "Open
// Messages" button calls receiver's slot Messages().
void PollMessageAlerts(QObject *receiver);
// Whether the received list, at the last PollMessageAlerts, differed from the call before.
bool ReceivedListChanged();

// Rebuilds both tables when the window is open and the host flagged a change.
void RefreshMessageTables();

// Closes the messages window when it is open (its close handler records the geometry).
void CloseMessagesWindow();
