#include "messages_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QTableWidget>

#include "app/options.h"
#include "app/screen_placement.h"
#include "host/region.h"
#include "messages.h"
#include "stations/table_cells.h"
#include "stations/table_copy.h"

QStringList addresseeList;
MessagesState g_messages;

static QCheckBox *FilterBox(QGroupBox *parent, const char *text, int x, int width) {
    QCheckBox *box = new QCheckBox(text, parent);
    box->setLayoutDirection(Qt::RightToLeft);  // the box to the right of its text
    box->setGeometry(x, 8, width, 22);
    return box;
}

static QPushButton *ClearButton(QGroupBox *parent, const char *text, int x) {
    QPushButton *button = new QPushButton(text, parent);
    button->setGeometry(x, 8, 70, 22);
    // Enter in the text line sends a message; it must never press a clear button instead.
    button->setAutoDefault(false);
    return button;
}

static void SetUpTable(QTableWidget *table, const QStringList &headers) {
    table->setColumnCount(headers.size());
    table->setRowCount(100);
    table->setHorizontalHeaderLabels(headers);
    table->verticalHeader()->hide();
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // The style's minimum (from the font) would otherwise raise the rows above 20 pixels.
    table->verticalHeader()->setMinimumSectionSize(20);
    table->verticalHeader()->setDefaultSectionSize(20);
    table->horizontalHeader()->setStretchLastSection(true);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setItemDelegate(new TableCellDelegate(table));
    // Texts and callsigns can be selected and copied (Ctrl+C), cell by cell or many at once.
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    EnableCopyOfCells(table);
}

// A scroll area holding a table through a holder widget made without parent.
static QTableWidget *TableInArea(QWidget *window, int y, int height, QScrollArea **area,
                                 QWidget **holder) {
    *area = new QScrollArea(window);
    (*area)->setWidgetResizable(true);
    (*area)->setGeometry(0, y, 826, height);
    *holder = new QWidget();
    (*holder)->setGeometry(0, 0, 824, height - 2);
    QTableWidget *table = new QTableWidget(*holder);
    table->setGeometry(0, 0, 831, height);
    (*area)->setWidget(*holder);
    return table;
}

messageDialog::messageDialog() : QDialog(nullptr) {
    setWindowTitle("APRS Messages");

    topBox = new QGroupBox(this);
    topBox->setTitle(QString());
    topBox->setLayoutDirection(Qt::RightToLeft);
    topBox->setGeometry(0, 0, 831, 33);
    showOnlyMine = FilterBox(topBox, "Show only Mine", 5, 121);
    allSsidsBox = FilterBox(topBox, "All SSID's:", 140, 91);
    onlySequenced = FilterBox(topBox, "Only Sequenced", 245, 116);
    showBulls = FilterBox(topBox, "Show Bulls", 370, 91);
    beepBox = FilterBox(topBox, "Beep instead of Popoup:", 470, 171);
    clearRxButton = ClearButton(topBox, "Clear RX", 680);
    clearTxButton = ClearButton(topBox, "Clear TX", 755);

    receivedTable = TableInArea(this, 30, 286, &receivedArea, &receivedHolder);
    sentTable = TableInArea(this, 320, 246, &sentArea, &sentHolder);
    SetUpTable(receivedTable, {"From", "To", "Seq", "Time", "Received"});
    SetUpTable(sentTable, {"To", "Seq", "State", "Sent"});

    bottomBox = new QGroupBox(this);
    bottomBox->setTitle(QString());
    bottomBox->setGeometry(0, 570, 821, 36);
    toLabel = new QLabel("To", bottomBox);
    toLabel->setGeometry(10, 5, 31, 22);
    toBox = new QComboBox(bottomBox);
    toBox->setEditable(true);
    toBox->setGeometry(40, 5, 111, 22);
    textLabel = new QLabel("Text", bottomBox);
    textLabel->setGeometry(175, 5, 36, 22);
    textLine = new QLineEdit(bottomBox);
    textLine->setGeometry(210, 5, 611, 22);
}

void messageDialog::resizeEvent(QResizeEvent *event) {
    const int w = event->size().width();
    const int h = event->size().height();
    const int half = h / 2;
    receivedArea->setGeometry(0, 34, w, half - 34);
    receivedHolder->setGeometry(0, 0, w, half - 34);
    receivedTable->setGeometry(0, 0, w, half - 34);
    sentArea->setGeometry(0, half, w, half - 30);
    sentHolder->setGeometry(0, 0, w, half - 30);
    sentTable->setGeometry(0, 0, w, half - 30);
    bottomBox->setGeometry(0, h - 30, w, 28);
}

// Records the geometry of the window and marks it closed; a window that is no longer the
// current one changes nothing.
static void MessagesWindowClosed(const messageDialog *w) {
    if (w != g_messages.window)
        return;
    const QRect g = w->geometry();
    g_options.msgWinX = g.x();
    g_options.msgWinY = g.y();
    g_options.msgWinWidth = g.width();
    g_options.msgWinHeight = g.height();
    g_messages.messagesWindowOpen = false;
}

void messageDialog::closeEvent(QCloseEvent *event) {
    MessagesWindowClosed(this);
    QDialog::closeEvent(event);
}

void RaiseMessagesChanged() {
    if (SharedRegionHeader *h = RegionHeader(g_region))
        h->messagesChanged = 1;
}

ReceivedFilter CurrentReceivedFilter() {
    ReceivedFilter f;
    f.onlyMine = g_options.onlyMine;
    f.onlySeq = g_options.onlySeq;
    f.showBulls = g_options.showBulls;
    f.allSsids = g_messages.allSsids;
    return f;
}

void OpenMessagesWindow(QObject *receiver) {
    messageDialog *old = g_messages.window;
    if (g_messages.messagesWindowOpen && old) {
        if (old->isVisible()) {
            old->setWindowState(Qt::WindowMinimized);
            old->setWindowState(Qt::WindowNoState);
            return;
        }
        // Hidden without a close event (Esc rejects a dialog): close it properly, so that its
        // geometry is recorded, and build a new one.
        old->close();
    }
    // A closed window is never reused; the hidden old one goes once a new one exists.
    if (old)
        old->deleteLater();

    messageDialog *w = new messageDialog();
    g_messages.window = w;
    w->setGeometry(OnAScreen(QRect(g_options.msgWinX, g_options.msgWinY, g_options.msgWinWidth,
                                   g_options.msgWinHeight)));

    // Set before the boxes are connected, so the flags stay as they are.
    w->showOnlyMine->setChecked(g_options.onlyMine != 0);
    w->allSsidsBox->setChecked(g_messages.allSsids != 0);
    w->onlySequenced->setChecked(g_options.onlySeq != 0);
    w->showBulls->setChecked(g_options.showBulls != 0);
    w->beepBox->setChecked(g_messages.beepInsteadOfPopup != 0);

    if (receiver) {
        for (QCheckBox *box :
             {w->showOnlyMine, w->allSsidsBox, w->onlySequenced, w->showBulls, w->beepBox})
            QObject::connect(box, SIGNAL(stateChanged(int)), receiver, SLOT(stateChanged(int)));
        QObject::connect(w->textLine, SIGNAL(returnPressed()), receiver, SLOT(returnPressed()));
        QObject::connect(w->receivedTable, SIGNAL(cellDoubleClicked(int, int)), receiver,
                         SLOT(cellDoubleClicked(int, int)));
        QObject::connect(w->clearRxButton, SIGNAL(pressed()), receiver, SLOT(clearRX()));
        QObject::connect(w->clearTxButton, SIGNAL(pressed()), receiver, SLOT(clearTX()));
    }

    for (const QString &call : addresseeList)
        w->toBox->addItem(call);

    // Escape hides a dialog without a close event; it closes the window all the same, so the
    // tables are no longer refreshed and the host's flag is left as it set it.
    QObject::connect(w, &QDialog::finished, w, [w](int) { MessagesWindowClosed(w); });

    w->show();
    g_messages.messagesWindowOpen = true;
    RaiseMessagesChanged();
}

void ReadMessageFilters() {
    const messageDialog *w = g_messages.window;
    if (!w)
        return;
    g_options.onlyMine = w->showOnlyMine->isChecked() ? 1 : 0;
    g_messages.allSsids = w->allSsidsBox->isChecked() ? 1 : 0;
    g_options.onlySeq = w->onlySequenced->isChecked() ? 1 : 0;
    g_options.showBulls = w->showBulls->isChecked() ? 1 : 0;
    g_messages.beepInsteadOfPopup = w->beepBox->isChecked() ? 1 : 0;
    RaiseMessagesChanged();
}

void OfferAddressee(const QString &text) {
    if (!addresseeList.contains(text, Qt::CaseSensitive))
        addresseeList.append(text);
    if (messageDialog *w = g_messages.window) {
        QComboBox *box = w->toBox;
        if (box->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive) < 0) {
            // The first item of an empty box becomes its current one and would replace
            // what the user typed there.
            const bool none = box->currentIndex() < 0;
            const QString typed = box->currentText();
            box->addItem(text);
            if (none) {
                box->setCurrentIndex(-1);
                box->setEditText(typed);
            }
        }
    }
}

void OfferSenderOfRow(int row, int column) {
    const messageDialog *w = g_messages.window;
    if (!w || column != 0)
        return;
    const QTableWidgetItem *item = w->receivedTable->item(row, 0);
    if (!item)
        return;
    OfferAddressee(item->text());
}

void RequestClear(const QAbstractButton *button, ClearRequest list) {
    if (!button || !button->isDown())
        return;
    SharedRegionHeader *h = RegionHeader(g_region);
    if (!h)
        return;
    if (list == ClearRequest::kReceived)
        h->clearReceived = 1;
    else
        h->clearSent = 1;
}

void CloseMessagesWindow() {
    if (g_messages.messagesWindowOpen && g_messages.window)
        g_messages.window->close();
}
