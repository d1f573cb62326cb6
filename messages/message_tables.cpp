#include <QEvent>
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

// Messages a table shows at most: the newest ones, since the host appends to its lists.
static constexpr int kTableRows = 500;

// Puts text into a cell, reusing the item already there (same look as a new item).
static void SetCell(QTableWidget *table, int row, int column, const QString &text) {
    if (QTableWidgetItem *item = table->item(row, column))
        item->setText(text);
    else
        table->setItem(row, column, new QTableWidgetItem(text));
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

// The whole fill: 500 rows, every cell of the rows shown set, the view told once for all of
// them, then the row count cut to the rows shown plus one empty row.
static void FillWhole(QTableWidget *table, const MessageTableForm &form,
                      const std::vector<MessageRow> &rows) {
    table->setRowCount(kTableRows);
    QAbstractItemModel *model = table->model();
    const int n = int(rows.size());
    {
        const QSignalBlocker quiet(model);
        for (int r = 0; r < n; ++r)
            for (int c = 0; c < form.columns; ++c)
                SetCell(table, r, c, CellText(rows[size_t(r)], form.column[c]));
    }
    if (n > 0)
        emit model->dataChanged(model->index(0, 0), model->index(n - 1, form.columns - 1));
    FinishTable(table, n);
}

// Notes whether the pointer was over a viewport: a style may draw the cell under it otherwise,
// so its pixels cannot be moved along with the rows.
class PointerWatch : public QObject {
public:
    explicit PointerWatch(QWidget *viewport) : QObject(viewport) {
        viewport->installEventFilter(this);
    }
    // Whether the pointer is over the viewport or was since the last call.
    bool Touched() {
        const bool touched = touched_ || static_cast<QWidget *>(parent())->underMouse();
        touched_ = false;
        return touched;
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override {
        switch (event->type()) {
            case QEvent::Enter:
            case QEvent::Leave:
            case QEvent::HoverEnter:
            case QEvent::HoverMove:
            case QEvent::HoverLeave:
            case QEvent::MouseMove:
            case QEvent::MouseButtonPress:
            case QEvent::DragEnter:
            case QEvent::DragMove:
            case QEvent::DragLeave:
                touched_ = true;
                break;
            default:
                break;
        }
        return false;
    }

private:
    bool touched_ = true;
};

// What a table shows, as the last refresh filled it.
struct TableMemo {
    QPointer<QTableWidget> table;
    QPointer<PointerWatch> pointer;
    std::vector<MessageRow> rows;
};

// Whether the whole fill's row count of 500 and back would change the selection or the current
// cell now: with 500 rows shown, it drops the selection of the empty row after them and moves
// the current cell off it.
static bool RowCountRoundTripMatters(QTableWidget *table, int before, int now) {
    if (before != kTableRows || now != kTableRows)
        return false;
    const QItemSelectionModel *s = table->selectionModel();
    return s->currentIndex().row() == kTableRows ||
           s->rowIntersectsSelection(kTableRows, QModelIndex());
}

// Moves the items of row i + d to row i for the rows that stay, those of the rows that went
// to the rows that came; items left over are deleted. Row i of now holds the texts of row
// i + d before when that row was there, else texts to be set.
static void MoveRows(QTableWidget *table, int columns, int d, int before, int now) {
    std::vector<QTableWidgetItem *> items;
    items.reserve(size_t(before * columns));
    for (int r = 0; r < before; ++r)
        for (int c = 0; c < columns; ++c)
            items.push_back(table->takeItem(r, c));
    std::vector<QTableWidgetItem *> spare;
    for (int r = 0; r < before; ++r)
        if (r - d < 0 || r - d >= now)
            for (int c = 0; c < columns; ++c)
                spare.push_back(items[size_t(r * columns + c)]);
    for (int i = 0; i < now; ++i) {
        const int from = i + d;
        for (int c = 0; c < columns; ++c) {
            QTableWidgetItem *item = nullptr;
            if (from >= 0 && from < before) {
                item = items[size_t(from * columns + c)];
            } else if (!spare.empty()) {
                item = spare.back();
                spare.pop_back();
            }
            if (item)
                table->setItem(i, c, item);
        }
    }
    for (QTableWidgetItem *item : spare)
        delete item;
}

// Whether a cell whose pixels showed column c of row p of before shows what row i of now
// gives it (rows = shown rows, then the one empty row; nothing past it).
static bool ShowsSame(const std::vector<MessageRow> &before, int p,
                      const std::vector<MessageRow> &now, int i, const MessageColumn &column) {
    const int m = int(before.size()), n = int(now.size());
    if (p < 0 || p > m || i > n)
        return false;
    if (p == m || i == n)
        return p == m && i == n;
    return SameCell(before[size_t(p)], now[size_t(i)], column);
}

// Fills the table by what changed since the rows before were shown: rows that moved take
// their items along, only cells whose text changed are set, and only the cells whose pixels
// change are repainted. When the row count is the same and the rows moved by d, the pixels of
// the viewport move with them and the cells they do not give right are repainted.
static void FillChanges(QTableWidget *table, const MessageTableForm &form,
                        const std::vector<MessageRow> &before, const std::vector<MessageRow> &now,
                        PointerWatch *pointer) {
    const int m = int(before.size()), n = int(now.size());
    const int d = RowShift(before, now);
    if (n > m)
        table->setRowCount(n + 1);
    QAbstractItemModel *model = table->model();
    {
        const QSignalBlocker quiet(model);
        if (d != 0)
            MoveRows(table, form.columns, d, m, n);
        for (int i = 0; i < n; ++i) {
            const int from = i + d;  // the row whose texts row i holds, when in range
            const bool known = from >= 0 && from < m;
            for (int c = 0; c < form.columns; ++c)
                if (!known || !SameCell(before[size_t(from)], now[size_t(i)], form.column[c]))
                    SetCell(table, i, c, CellText(now[size_t(i)], form.column[c]));
        }
        for (int r = n; r < m; ++r)
            for (int c = 0; c < form.columns; ++c)
                delete table->takeItem(r, c);
    }
    const bool touched = !pointer || pointer->Touched();
    if (n < m)
        table->setRowCount(n + 1);
    // With another row count the view lays itself out anew and repaints whole.
    if (n != m)
        return;

    QWidget *viewport = table->viewport();
    const int first = table->rowAt(0);
    if (first < 0 || !viewport->isVisible())
        return;
    int last = table->rowAt(viewport->height() - 1);
    if (last < 0)
        last = n;
    // The pixels move by d rows when every row they pass over is as high as the first.
    int dy = 0;
    if (d != 0 && !touched && !table->alternatingRowColors()) {
        const int height = table->rowHeight(first);
        const int lo = std::max(0, std::min(first, first + d));
        const int hi = std::min(n, std::max(last, last + d));
        bool even = height > 0;
        for (int r = lo; r <= hi && even; ++r)
            even = table->rowHeight(r) == height;
        if (even)
            dy = d * height;
    }
    if (dy != 0)
        viewport->scroll(0, -dy);
    const QItemSelectionModel *selection = table->selectionModel();
    const QModelIndex current = selection->currentIndex();
    for (int i = first; i <= last; ++i) {
        const int p = dy != 0 ? i + d : i;  // the row whose pixels stand where row i is drawn
        if (p < 0 || p > m) {
            // No row stood there, nor the grid lines between cells (which a cell's rectangle
            // leaves out): the whole band of the row.
            viewport->update(0, table->rowViewportPosition(i), viewport->width(),
                             table->rowHeight(i));
            continue;
        }
        for (int c = 0; c < form.columns; ++c) {
            const QModelIndex at = model->index(i, c);
            bool same = ShowsSame(before, p, now, i, form.column[c]);
            if (same && dy != 0) {
                // The selection and the current cell stay where they were, not with the rows.
                const QModelIndex source = model->index(p, c);
                same = selection->isSelected(source) == selection->isSelected(at) &&
                       current != source && current != at;
            }
            if (!same)
                viewport->update(table->visualRect(at));
        }
    }
}

// Fills the table from rows: whole when it is not the table the memo knows (or the whole fill
// would change the selection), else by what changed.
static void FillTable(QTableWidget *table, const MessageTableForm &form,
                      std::vector<MessageRow> rows, TableMemo *memo) {
    const bool known = memo->table == table && table->rowCount() == int(memo->rows.size()) + 1 &&
                       !RowCountRoundTripMatters(table, int(memo->rows.size()), int(rows.size()));
    if (memo->table != table || !memo->pointer) {
        delete memo->pointer;
        memo->pointer = new PointerWatch(table->viewport());
    }
    if (known)
        FillChanges(table, form, memo->rows, rows, memo->pointer);
    else
        FillWhole(table, form, rows);
    memo->table = table;
    memo->rows = std::move(rows);
}

// The rows of a list that show() passes, the newest kTableRows of them, in list order
// (oldest first).
template <class Show, class Row>
static std::vector<MessageRow> NewestShown(uint32_t head, Show show, Row row) {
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

static std::vector<MessageRow> ReceivedRows(const SharedRegionHeader &h) {
    const ReceivedFilter filter = CurrentReceivedFilter();
    return NewestShown(
        h.receivedHead,
        [&](const MessageRecord &m) { return ShowReceivedRecord(m, ownCall, filter); },
        ReceivedRow);
}

static std::vector<MessageRow> SentRows(const SharedRegionHeader &h) {
    return NewestShown(
        h.sentHead, [](const MessageRecord &) { return true; }, SentRow);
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

    static TableMemo received, sent;
    FillTable(w->receivedTable, kReceivedForm, ReceivedRows(*h), &received);
    FillTable(w->sentTable, kSentForm, SentRows(*h), &sent);
}

void FillMessageTablesWhole(messageDialog *w) {
    const SharedRegionHeader *h = RegionHeader(g_region);
    if (!h)
        return;
    FillWhole(w->receivedTable, kReceivedForm, ReceivedRows(*h));
    FillWhole(w->sentTable, kSentForm, SentRows(*h));
}
