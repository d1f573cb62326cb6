#include <QSignalBlocker>
#include <QTableWidget>
#include <atomic>

#include "host/attach.h"
#include "host/region.h"
#include "messages.h"
#include "messages_window.h"

// Rows a table holds while it is filled; messages past them are counted but not shown.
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
// the messages counted plus one empty row.
static void FinishTable(QTableWidget *table, int filled, int counted) {
    for (int row = filled; row < table->rowCount() && table->item(row, 0); ++row)
        for (int column = 0; column < table->columnCount(); ++column)
            delete table->takeItem(row, column);
    table->setRowCount(counted + 1);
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
    received->setRowCount(kTableRows);
    int counted = 0;
    FillRows(received, [&] {
        WalkMessages(g_region, h->receivedHead, [&](const MessageRecord *m) {
            if (!ShowReceivedRecord(*m, ownCall, filter))
                return true;
            if (counted < kTableRows) {
                SetCell(received, counted, 0, FieldString(m->from));
                SetCell(received, counted, 1, FieldString(m->to));
                SetCell(received, counted, 2, FieldString(m->number));
                SetCell(received, counted, 3, FieldString(m->timeText));
                SetCell(received, counted, 4, FieldString(m->text));
            }
            ++counted;
            return true;
        });
        return std::min(counted, kTableRows);
    });
    FinishTable(received, std::min(counted, kTableRows), counted);

    QTableWidget *sent = w->sentTable;
    sent->setRowCount(kTableRows);
    counted = 0;
    FillRows(sent, [&] {
        WalkMessages(g_region, h->sentHead, [&](const MessageRecord *m) {
            if (counted < kTableRows) {
                SetCell(sent, counted, 0, FieldString(m->to));
                SetCell(sent, counted, 1, FieldString(m->number));
                SetCell(sent, counted, 2, SentStateText(m->acked, m->retries));
                SetCell(sent, counted, 3, FieldString(m->text));
            }
            ++counted;
            return true;
        });
        return std::min(counted, kTableRows);
    });
    FinishTable(sent, std::min(counted, kTableRows), counted);
}
