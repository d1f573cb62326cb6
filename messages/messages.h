// The messages window, its tables' refresh, and the addressees offered in its "To" box.
#pragma once

#include <QStringList>

class QMessageBox;
class QObject;
class QString;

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
// A new-message notice, hidden, without text; its "Open Messages" button calls receiver's
// slot Messages().
QMessageBox *MakeNotice(QObject *receiver);
// Gives a notice its new text, sized as QMessageBox::setText sizes it.
void SetNoticeText(QMessageBox *box, const QString &text);

// Brings both tables up to the host's lists when the window is open and the host flagged a
// change. The rows, texts, selection, current cell and scroll position are those of a whole
// fill (the row count set to 500, every cell shown set, the row count cut to the rows shown
// plus one); only the cells whose pixels change are repainted.
void RefreshMessageTables();

// Closes the messages window when it is open (its close handler records the geometry).
void CloseMessagesWindow();
