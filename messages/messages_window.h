// The messages window and the state kept beside it; used by the main window's slots.
#pragma once

#include <QDialog>

#include "message_filter.h"

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QTableWidget;

class messageDialog : public QDialog {
public:
    messageDialog();

    QGroupBox *topBox;
    QCheckBox *showOnlyMine;
    QCheckBox *allSsidsBox;
    QCheckBox *onlySequenced;
    QCheckBox *showBulls;
    QCheckBox *beepBox;
    QPushButton *clearRxButton;
    QPushButton *clearTxButton;
    QScrollArea *receivedArea;
    QWidget *receivedHolder;
    QTableWidget *receivedTable;
    QScrollArea *sentArea;
    QWidget *sentHolder;
    QTableWidget *sentTable;
    QGroupBox *bottomBox;
    QLabel *toLabel;
    QComboBox *toBox;
    QLabel *textLabel;
    QLineEdit *textLine;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
};

// The messages window's program-wide state.
struct MessagesState {
    bool messagesWindowOpen = false;
    messageDialog *window = nullptr;  // the window last built; null until the first build
    int allSsids = 1;                 // "All SSID's:", never saved
    int beepInsteadOfPopup = 0;       // its check box's state, never saved; read by the alert
};
extern MessagesState g_messages;

// Builds and shows a new messages window whose signals reach receiver's slots (none when
// receiver is null), or brings the open one to the front.
void OpenMessagesWindow(QObject *receiver);

// Re-reads the five check boxes of the window into their flags and requests a refresh.
void ReadMessageFilters();

// Offers the sender in column 0 of a row of the received table as addressee.
void OfferSenderOfRow(int row, int column);

// Asks the host to empty one of its lists: sets the request byte of the region header when
// button (the one that emitted the signal) is down.
enum class ClearRequest { kReceived, kSent };
void RequestClear(const QAbstractButton *button, ClearRequest list);

// Sends the composed message of the window, or reports what is missing.
void SendComposedMessage();

// Shows one of the two input errors of the compose line and waits until dismissed;
// replaceable so that tests see the text without a box blocking them.
using MessageBoxHook = void (*)(const QString &text);
extern MessageBoxHook g_showMessageBox;
void ShowPlainMessageBox(const QString &text);

// Requests a rebuild of the tables at the next refresh.
void RaiseMessagesChanged();

// The filter flags as they are now.
ReceivedFilter CurrentReceivedFilter();
