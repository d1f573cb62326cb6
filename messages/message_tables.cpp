#include <QItemSelectionModel>
#include <QPointer>
#include <QSignalBlocker>
#include <QTableWidget>
#include <atomic>
#include <vector>

#include "host/attach.h"
#include "host/region.h"
#include "message_rows.h"
#include "messages.h"
#include "messages_window.h"
#include "stations/row_shift.h"
#include "stations/table_cells.h"

// Messages a table shows at most: the newest ones, since the host appends to its lists.
static constexpr int kTableRows = 500;

namespace {

// The rows a table shows, as the last refresh read them; a child of the table, so it lives as
// long as the table's cells. It also notes whether the pointer was over the table's viewport.
class TableRows : public PointerWatch {
public:
    TableRows(QTableWidget *table, const MessageTableForm &form)
        : PointerWatch(table), form_(form) {}
    const MessageTableForm &form() const { return form_; }
    std::vector<MessageRow> rows;

private:
    const MessageTableForm &form_;
};

// A cell that shows the text of its row and column in the table's rows: a refresh that moves
// the rows (the oldest dropped, new ones appended) changes no item. Otherwise a plain item.
class RowCell : public QTableWidgetItem {
public:
    RowCell(const TableRows *rows, int column) : rows_(rows), column_(column) {}
    QVariant data(int role) const override {
        if (role != Qt::DisplayRole && role != Qt::EditRole)
            return QTableWidgetItem::data(role);
        const int r = row();
        if (!rows_ || r < 0 || r >= int(rows_->rows.size()))
            return QVariant();
        return CellText(rows_->rows[size_t(r)], rows_->form().column[column_]);
    }

private:
    QPointer<const TableRows> rows_;
    int column_;
};

// Gives rows [from, to) a cell in every column (none of them has one), telling no view.
void AddCells(QTableWidget *table, const TableRows *rows, int from, int to) {
    const QSignalBlocker quiet(table->model());
    for (int r = from; r < to; ++r)
        for (int c = 0; c < rows->form().columns; ++c)
            table->setItem(r, c, new RowCell(rows, c));
}

// Empties rows [from, to), telling no view.
void RemoveCells(QTableWidget *table, int columns, int from, int to) {
    const QSignalBlocker quiet(table->model());
    for (int r = from; r < to; ++r)
        for (int c = 0; c < columns; ++c)
            delete table->takeItem(r, c);
}

// The whole fill: the row count set to 500, every row shown given its cells and the view told
// once for all of them, then the row count cut to the rows shown plus one empty row. What the
// refresh stands for: the selection, the current cell and the scroll position as it leaves
// them are what the refresh by changes keeps.
void FillWhole(QTableWidget *table, TableRows *rows, std::vector<MessageRow> now) {
    const int columns = rows->form().columns;
    table->setRowCount(kTableRows);
    const int n = int(now.size());
    rows->rows = std::move(now);
    int filled = 0;  // rows holding cells, from row 0 on
    while (filled < table->rowCount() && table->item(filled, 0))
        ++filled;
    if (filled < n)
        AddCells(table, rows, filled, n);
    if (filled > n)
        RemoveCells(table, columns, n, filled);
    QAbstractItemModel *model = table->model();
    if (n > 0)
        emit model->dataChanged(model->index(0, 0), model->index(n - 1, columns - 1));
    table->setRowCount(n + 1);
}

// Whether the whole fill's row count of 500 and back would change the selection or the current
// cell now: with 500 rows shown, it drops the selection of the empty row after them and moves
// the current cell off it.
bool RowCountRoundTripMatters(QTableWidget *table, int before, int now) {
    if (before != kTableRows || now != kTableRows)
        return false;
    const QItemSelectionModel *s = table->selectionModel();
    return s->currentIndex().row() == kTableRows ||
           s->rowIntersectsSelection(kTableRows, QModelIndex());
}

// Whether a cell whose pixels showed column c of row p of before shows what row i of now
// gives it (rows = shown rows, then the one empty row).
bool ShowsSame(const std::vector<MessageRow> &before, int p, const std::vector<MessageRow> &now,
               int i, const MessageColumn &column) {
    const int m = int(before.size()), n = int(now.size());
    if (p == m || i == n)
        return p == m && i == n;
    return SameCell(before[size_t(p)], now[size_t(i)], column);
}

// Repaints what a refresh that kept the row count changed in the rows the view shows. When the
// rows moved by d (the oldest dropped, new ones appended), the viewport's pixels move with
// them, and the cells they do not give right are repainted: new texts, cells where the
// selection or the current cell (which stay in place) differ from the row they came from.
void RepaintChanges(QTableWidget *table, const MessageTableForm &form,
                    const std::vector<MessageRow> &before, const std::vector<MessageRow> &now,
                    bool touched) {
    QWidget *viewport = table->viewport();
    const int n = int(now.size());
    const int first = table->rowAt(0);
    if (first < 0 || !viewport->isVisible())
        return;
    int last = table->rowAt(viewport->height() - 1);
    if (last < 0)
        last = n;
    const int d = RowShift(before, now);
    const bool moved = MoveRowPixels(table, d, first, last, table->rowCount(), touched);
    QAbstractItemModel *model = table->model();
    const QItemSelectionModel *selection = table->selectionModel();
    const QModelIndex current = selection->currentIndex();
    for (int i = first; i <= last; ++i) {
        const int p = moved ? i + d : i;  // the row whose pixels stand where row i is drawn
        if (p < 0 || p > n) {
            // No row stood there, nor the grid lines between cells (which a cell's rectangle
            // leaves out): the whole band of the row.
            viewport->update(0, table->rowViewportPosition(i), viewport->width(),
                             table->rowHeight(i));
            continue;
        }
        for (int c = 0; c < form.columns; ++c) {
            const QModelIndex at = model->index(i, c);
            bool same = ShowsSame(before, p, now, i, form.column[c]);
            if (same && moved) {
                const QModelIndex source = model->index(p, c);
                same = selection->isSelected(source) == selection->isSelected(at) &&
                       current != source && current != at;
            }
            if (!same)
                viewport->update(table->visualRect(at));
        }
    }
}

// Brings a table to rows: whole for a table not filled before (or when the whole fill would
// change the selection), else by what changed.
void FillTable(QTableWidget *table, const MessageTableForm &form, std::vector<MessageRow> now,
               QPointer<TableRows> *memo) {
    TableRows *rows = *memo;
    if (!rows || rows->parent() != table) {
        // A new window's table (the rows of an old one stay with it).
        rows = new TableRows(table, form);
        *memo = rows;
        FillWhole(table, rows, std::move(now));
        return;
    }
    const int m = int(rows->rows.size()), n = int(now.size());
    if (table->rowCount() != m + 1 || RowCountRoundTripMatters(table, m, n)) {
        FillWhole(table, rows, std::move(now));
        return;
    }
    std::vector<MessageRow> before = std::move(rows->rows);
    rows->rows = std::move(now);
    const bool touched = rows->Touched();
    if (n > m) {
        table->setRowCount(n + 1);
        AddCells(table, rows, m, n);
    } else if (n < m) {
        RemoveCells(table, form.columns, n, m);
        table->setRowCount(n + 1);
    } else {
        // With another row count the view lays itself out anew and repaints whole.
        RepaintChanges(table, form, before, rows->rows, touched);
    }
}

// The rows of a list that show() passes, the newest kTableRows of them, in list order
// (oldest first).
template <class Show, class Row>
std::vector<MessageRow> NewestShown(uint32_t head, Show show, Row row) {
    std::vector<const MessageRecord *> shown;
    WalkMessages(g_region, head, [&](const MessageRecord *m) {
        if (show(*m))
            shown.push_back(m);
        return true;
    });
    const size_t first = shown.size() > size_t(kTableRows) ? shown.size() - kTableRows : 0;
    std::vector<MessageRow> rows;
    rows.reserve(shown.size() - first);
    for (size_t i = first; i < shown.size(); ++i)
        rows.push_back(row(*shown[i]));
    return rows;
}

}  // namespace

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
    static QPointer<TableRows> received, sent;
    FillTable(w->receivedTable, kReceivedForm,
              NewestShown(
                  h->receivedHead,
                  [&](const MessageRecord &m) { return ShowReceivedRecord(m, ownCall, filter); },
                  ReceivedRow),
              &received);
    FillTable(w->sentTable, kSentForm,
              NewestShown(
                  h->sentHead, [](const MessageRecord &) { return true; }, SentRow),
              &sent);
}
