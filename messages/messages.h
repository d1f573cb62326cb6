// The messages window, its tables' refresh, and the addressees offered in its "To" box.
#pragma once

#include <QStringList>

class QObject;
class messageDialog;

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

// Brings both tables up to the host's lists when the window is open and the host flagged a
// change: the same rows, texts, selection and scroll position as FillMessageTablesWhole gives,
// with only the cells that changed set and repainted.
void RefreshMessageTables();

// Fills both tables of w from the host's lists whole: every cell shown set, the row count set
// to 500 and then to the rows shown plus one. Leaves the host's flag alone.
void FillMessageTablesWhole(messageDialog *w);

// Closes the messages window when it is open (its close handler records the geometry).
void CloseMessagesWindow();
