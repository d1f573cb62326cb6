#include <QSignalBlocker>
#include <QTableWidget>
#include <atomic>
#include <vector>

#include "host/attach.h"
#include "host/region.h"
#include "messages.h"
#include "messages_window.h"

// Messages a table shows at most: the newest ones, since the host appends to its lists.
static constexpr int kTableRows = 500;

// Puts text into a cell, reusing the item already there (same look as a new item).
static void SetCell(QTableWidget *table, int row, int column, const QString &text) {
    if (QTableWidgetItem *item = table->item(row, column))
        item->setText(text);
    else
        table->setItem(row, column, new QTableWidgetItem(text));
}

// Fills rows from 0 on with fill(), telling the view once, for all of them, instead of once per
// cell: with hundreds of messages shifting by a row at each new one, every cell changes.
template <class Fill> static void FillRows(QTableWidget *table, Fill fill) {
    QAbstractItemModel *model = table->model();
    int rows = 0;
    {
        const QSignalBlocker quiet(model);
        rows = fill();
    }
    if (rows > 0)
        emit model->dataChanged(model->index(0, 0),
                                model->index(rows - 1, table->columnCount() - 1));
}

// Empties the rows from `from` on that still hold items of the previous fill (shown rows hold
// an item in every column, so they run contiguously from row 0), then sets the row count to
// the messages shown plus one empty row.
static void FinishTable(QTableWidget *table, int filled) {
    for (int row = filled; row < table->rowCount() && table->item(row, 0); ++row)
        for (int column = 0; column < table->columnCount(); ++column)
            delete table->takeItem(row, column);
    table->setRowCount(filled + 1);
}

// The records of a list that show() passes, the newest kTableRows of them, in list order
// (oldest first).
template <class Show>
static std::vector<const MessageRecord *> NewestShown(uint32_t head, Show show) {
    std::vector<const MessageRecord *> shown;
    WalkMessages(g_region, head, [&](const MessageRecord *m) {
        if (show(*m))
            shown.push_back(m);
        return true;
    });
    if (shown.size() > size_t(kTableRows))
        shown.erase(shown.begin(), shown.end() - kTableRows);
    return shown;
}

void RefreshMessageTables() {
    messageDialog *w = g_messages.window;
    if (!g_messages.messagesWindowOpen || !w)
        return;
    SharedRegionHeader *h = RegionHeader(g_region);
    if (!h || !h->messagesChanged)
        return;
    // Lowered before the lists are read: a change the host makes during the walk raises it
    // again and is picked up by the next tick.
    h->messagesChanged = 0;
    std::atomic_thread_fence(std::memory_order_seq_cst);

    const ReceivedFilter filter = CurrentReceivedFilter();
    QTableWidget *received = w->receivedTable;
    const std::vector<const MessageRecord *> rx = NewestShown(
        h->receivedHead, [&](const MessageRecord &m) { return ShowReceivedRecord(m, ownCall, filter); });
    received->setRowCount(kTableRows);
    FillRows(received, [&] {
        int row = 0;
        for (const MessageRecord *m : rx) {
            SetCell(received, row, 0, FieldString(m->from));
            SetCell(received, row, 1, FieldString(m->to));
            SetCell(received, row, 2, FieldString(m->number));
            SetCell(received, row, 3, FieldString(m->timeText));
            SetCell(received, row, 4, FieldString(m->text));
            ++row;
        }
        return row;
    });
    FinishTable(received, int(rx.size()));

    QTableWidget *sent = w->sentTable;
    const std::vector<const MessageRecord *> tx =
        NewestShown(h->sentHead, [](const MessageRecord &) { return true; });
    sent->setRowCount(kTableRows);
    FillRows(sent, [&] {
        int row = 0;
        for (const MessageRecord *m : tx) {
            SetCell(sent, row, 0, FieldString(m->to));
            SetCell(sent, row, 1, FieldString(m->number));
            SetCell(sent, row, 2, SentStateText(m->acked, m->retries));
            SetCell(sent, row, 3, FieldString(m->text));
            ++row;
        }
        return row;
    });
    FinishTable(sent, int(tx.size()));
}
