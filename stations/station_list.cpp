// The station list window and the refresh of its table.
#include "station_list.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollArea>
#include <QShortcut>
#include <QSignalBlocker>
#include <QTableWidget>
#include <algorithm>
#include <array>

#include "app/options.h"
#include "app/screen_placement.h"
#include "host/attach.h"
#include "host/region.h"
#include "station_dialog.h"
#include "station_rows.h"

bool stationWindowOpen = false;
StationDialog *stationWindow = nullptr;
QTableWidget *stationTable = nullptr;
int stationRows = 0;

namespace {

// The station table's rows and the texts they show.
struct TableState : QObject {
    StationRows rows;
    std::vector<const StationRow *> shown;  // row r shows shown[r]
    // Every listed row in the header's order at the last refresh, valid until the next one:
    // what the search line filters as one types, without sorting again.
    std::vector<const StationRow *> sorted;
    SearchKeys keys;          // of sorted, while keysValid
    bool keysValid = false;
    uint64_t keysOf[2] = {};  // the rows' order and callsign generations the keys follow
    // The rows in view at the last refresh, from row paintedFirst on, as they were announced:
    // the view shows these texts until a refresh announces others.
    int paintedFirst = -1;
    std::vector<std::array<QString, kStationColumns>> painted;
    // Items of rows that went, kept for rows that come: a search that leaves a few of tens of
    // thousands of rows, and its undoing, would otherwise delete and make them all.
    std::vector<QTableWidgetItem *> spare;
    ~TableState() override { qDeleteAll(spare); }
};

// A cell of the station table. Its text is the one of the row it stands in, so that a
// refresh re-points the rows instead of setting hundreds of thousands of texts. Items stay in
// their rows: the table is never sorted by the toolkit, only its row count changes.
class StationItem : public QTableWidgetItem {
public:
    StationItem(const TableState *state, int row, int column)
        : state_(state), row_(row), column_(column) {}

    // Moves a spare item to another cell before it goes back into the table.
    void Place(int row, int column) {
        row_ = row;
        column_ = column;
    }

    QVariant data(int role) const override {
        if ((role == Qt::DisplayRole || role == Qt::EditRole) &&
            size_t(row_) < state_->shown.size())
            return state_->shown[size_t(row_)]->text[column_];
        return QTableWidgetItem::data(role);
    }

private:
    const TableState *state_;
    int row_, column_;
};

// The table state lives as long as the table's items, which it outlives as the table's child.
QPointer<TableState> g_table;

// Marks the window closed and keeps its geometry for the settings.
void StationWindowClosed(StationDialog *window) {
    if (window != stationWindow)
        return;
    const QRect g = window->geometry();
    g_options.stnWinX = g.x();
    g_options.stnWinY = g.y();
    g_options.stnWinWidth = g.width();
    g_options.stnWinHeight = g.height();
    if (stationTable) {
        const QHeaderView *h = stationTable->horizontalHeader();
        g_options.stnSortColumn = h->sortIndicatorSection();
        g_options.stnSortAscending = h->sortIndicatorOrder() == Qt::AscendingOrder ? 1 : 0;
    }
    stationWindowOpen = false;
    stationWindow = nullptr;
    stationTable = nullptr;
    g_table = nullptr;
    window->deleteLater();  // a closed window is never shown again
}

// Shows the rows in this order: n rows of items, then one empty row.
void ApplyRows(QTableWidget *t, TableState &st, const std::vector<const StationRow *> &order) {
    const int before = int(st.shown.size());  // rows that hold items
    st.shown = order;
    const int n = int(order.size());
    if (before > n) {
        {
            const QSignalBlocker quiet(t->model());  // the rows go right after
            for (int r = n; r < before; ++r)
                for (int c = 0; c < kStationColumns; ++c)
                    if (QTableWidgetItem *item = t->takeItem(r, c)) st.spare.push_back(item);
        }
        t->setRowCount(n);
    }
    if (t->rowCount() != n + 1)
        t->setRowCount(n + 1);
    {
        const QSignalBlocker quiet(t->model());  // the cells in view are repainted below
        for (int r = before; r < n; ++r)
            for (int c = 0; c < kStationColumns; ++c) {
                QTableWidgetItem *item;
                if (st.spare.empty()) {
                    item = new StationItem(&st, r, c);
                } else {
                    item = st.spare.back();
                    st.spare.pop_back();
                    static_cast<StationItem *>(item)->Place(r, c);
                }
                t->setItem(r, c, item);
            }
    }
    // Only the cells in view are painted, and only those whose text differs from what they
    // show need painting again; rows off the view are painted afresh when they come into it.
    // Nothing else listens to the table's items, so the cells are repainted, not announced.
    QAbstractItemModel *m = t->model();
    const int first = t->rowAt(0);
    int last = t->rowAt(t->viewport()->height() - 1);
    if (last < 0)
        last = n - 1;
    last = std::min(last, n - 1);
    std::vector<std::array<QString, kStationColumns>> painted;
    if (first >= 0 && last >= first)
        painted.reserve(size_t(last - first + 1));
    for (int r = std::max(first, 0); first >= 0 && r <= last; ++r) {
        const StationRow &row = *order[size_t(r)];
        const size_t at = size_t(r - st.paintedFirst);
        const bool known = st.paintedFirst >= 0 && r >= st.paintedFirst && at < st.painted.size();
        std::array<QString, kStationColumns> texts;
        for (int c = 0; c < kStationColumns; ++c) {
            texts[size_t(c)] = row.text[c];
            if (!known || st.painted[at][size_t(c)] != row.text[c])
                t->update(m->index(r, c));
        }
        painted.push_back(std::move(texts));
    }
    st.paintedFirst = painted.empty() ? -1 : first;
    st.painted = std::move(painted);
}

}  // namespace

static void ShowStationRows();

// The search line's height below the table while it is shown.
constexpr int kSearchHeight = 26;

// Lays the window out for its size: the search line, when shown, along the bottom.
static void LayOut(StationDialog *d, int w, int h) {
    if (d->searchLine && d->searchLine->isVisible()) {
        d->searchLine->setGeometry(2, h - kSearchHeight, w - 4, kSearchHeight - 2);
        h -= kSearchHeight;
    }
    if (d->scrollArea)
        d->scrollArea->setGeometry(2, 2, w - 4, h - 4);
    if (d->contents)
        d->contents->setGeometry(0, 0, w - 4, h - 4);
    if (stationWindow == d && stationTable)
        stationTable->setGeometry(2, 2, w - 10, h - 10);
}

void StationDialog::resizeEvent(QResizeEvent *event) {
    LayOut(this, event->size().width(), event->size().height());
}

void StationDialog::closeEvent(QCloseEvent *event) {
    StationWindowClosed(this);
    event->accept();
}

// The search line: Ctrl+F shows it, each letter typed filters the rows at once, Enter centres
// the map on the first row left (as a double-click on its callsign), Escape empties and hides
// it.
static void AddSearchLine(StationDialog *w, QObject *receiver) {
    QLineEdit *line = new QLineEdit(w);
    line->setObjectName("stationSearch");
    line->setPlaceholderText("Find a callsign; Enter centres the map on the first");
    line->setClearButtonEnabled(true);
    line->hide();
    w->searchLine = line;
    QShortcut *find = new QShortcut(QKeySequence::Find, w);
    QObject::connect(find, &QShortcut::activated, w, [w, line] {
        line->show();
        LayOut(w, w->width(), w->height());
        line->setFocus();
        line->selectAll();
    });
    QShortcut *hide = new QShortcut(QKeySequence(Qt::Key_Escape), line, nullptr, nullptr,
                                    Qt::WidgetShortcut);
    QObject::connect(hide, &QShortcut::activated, w, [w, line] {
        line->clear();
        line->hide();
        LayOut(w, w->width(), w->height());
        if (stationTable) stationTable->setFocus();
    });
    QObject::connect(line, &QLineEdit::textChanged, w, [] { ShowStationRows(); });
    QObject::connect(line, &QLineEdit::returnPressed, w, [receiver] {
        if (receiver && stationRows > 0)
            QMetaObject::invokeMethod(receiver, "callClicked", Q_ARG(int, 0), Q_ARG(int, 0));
    });
}

void OpenStationWindow(QObject *receiver) {
    if (stationWindowOpen && stationWindow) {
        stationWindow->setWindowState(Qt::WindowMinimized);
        stationWindow->setWindowState(Qt::WindowNoState);
        stationWindow->raise();
        return;
    }
    StationDialog *w = new StationDialog();
    stationWindow = w;
    w->setWindowTitle("APRS Stations");
    w->setGeometry(OnAScreen(QRect(g_options.stnWinX, g_options.stnWinY, g_options.stnWinWidth,
                                   g_options.stnWinHeight)));

    w->scrollArea = new QScrollArea(w);
    w->scrollArea->setGeometry(2, 2, 776, 606);
    w->scrollArea->setWidgetResizable(true);
    w->contents = new QWidget();
    w->contents->setGeometry(0, 0, 774, 604);

    // Made with its columns: columns added later would push the header's sort indicator
    // off the first column, where the toolkit starts it.
    QTableWidget *t = new QTableWidget(100, kStationColumns, w->contents);
    stationTable = t;
    t->setGeometry(2, 2, 766, 586);
    t->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // The style's minimum follows the font and may exceed 20; rows are 20 pixels whatever
    // the font.
    t->verticalHeader()->setMinimumSectionSize(20);
    t->verticalHeader()->setDefaultSectionSize(20);
    t->horizontalHeader()->setSortIndicatorShown(true);
    // The sort chosen when the window was last open.
    t->horizontalHeader()->setSortIndicator(g_options.stnSortColumn, g_options.stnSortAscending
                                                                         ? Qt::AscendingOrder
                                                                         : Qt::DescendingOrder);
    t->horizontalHeader()->setStretchLastSection(true);
    t->verticalHeader()->hide();
    t->setHorizontalHeaderLabels(
        {"Callsign", "Lat", "Lon", "Range", "Bearing", "Last Heard", "Last Message"});
    const int widths[] = {80, 80, 80, 60, 60, 100};
    for (int c = 0; c < 6; ++c)
        t->setColumnWidth(c, widths[c]);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setSelectionMode(QAbstractItemView::NoSelection);

    w->scrollArea->setWidget(w->contents);
    g_table = new TableState;
    g_table->setParent(t);
    AddSearchLine(w, receiver);
    w->show();
    stationWindowOpen = true;
    QObject::connect(t, SIGNAL(cellDoubleClicked(int, int)), receiver, SLOT(callClicked(int, int)));
    // Escape hides a dialog without a close event; it closes the window all the same.
    QObject::connect(w, &QDialog::finished, w, [w](int) { StationWindowClosed(w); });
}

static ListOptions TableOptions() {
    ListOptions o;
    o.suppressNoPosn = g_options.suppressNoPosn != 0;
    o.localTime = g_options.localTime != 0;
    o.km = g_options.km != 0;
    OwnPosition(&o.ownLatitude, &o.ownLongitude);
    return o;
}

ChainRider *StationTableRider() {
    if (!stationWindowOpen || !stationTable || !g_table)
        return nullptr;
    return g_table->rows.Rider(TableOptions());
}

// Shows the rows of the last refresh that the search line leaves; stationRows counts them.
static void ShowStationRows() {
    if (!stationWindowOpen || !stationTable || !g_table)
        return;
    QTableWidget *t = stationTable;
    const QString needle = stationWindow && stationWindow->searchLine
                               ? stationWindow->searchLine->text().trimmed()
                               : QString();
    if (needle.isEmpty()) {
        ApplyRows(t, *g_table, g_table->sorted);
        stationRows = int(g_table->sorted.size());
    } else {
        if (!g_table->keysValid) {
            g_table->keys = MakeSearchKeys(g_table->sorted);
            g_table->keysValid = true;
        }
        const std::vector<const StationRow *> matching =
            RowsMatching(g_table->sorted, g_table->keys, needle);
        ApplyRows(t, *g_table, matching);
        stationRows = int(matching.size());
    }
    t->setCurrentCell(0, stationRows + 1);
}

void RefreshStationTable() {
    if (!stationWindowOpen || !stationTable || !g_table)
        return;
    if (g_table->rows.TakeRide() < 0)
        g_table->rows.Collect(g_region, TableOptions());
    const std::vector<const StationRow *> *order = &g_table->rows.InListOrder();
    if (!order->empty()) {
        const QHeaderView *h = stationTable->horizontalHeader();
        order = &g_table->rows.Sorted(h->sortIndicatorSection(),
                                      h->sortIndicatorOrder() == Qt::AscendingOrder);
    }
    // The search keys stand while the rows keep their order and callsigns.
    const uint64_t keysOf[2] = {g_table->rows.OrderGeneration(),
                                g_table->rows.CallsignGeneration()};
    if (order->size() != g_table->sorted.size() || keysOf[0] != g_table->keysOf[0] ||
        keysOf[1] != g_table->keysOf[1]) {
        g_table->keysValid = false;
        g_table->keysOf[0] = keysOf[0];
        g_table->keysOf[1] = keysOf[1];
    }
    g_table->sorted = *order;
    ShowStationRows();
}

void CloseStationWindow() {
    if (stationWindowOpen && stationWindow)
        stationWindow->close();
}

StationRecord *ListedStationAt(int row, int column) {
    if (column != 0 || !stationTable)
        return nullptr;
    const QTableWidgetItem *item = stationTable->item(row, 0);
    if (!item)
        return nullptr;
    const QByteArray call = item->text().toUtf8();
    StationRecord *found = nullptr;
    WalkStations(g_region, [&](StationRecord *s) {
        if (!FieldEquals(s->callsign, call))
            return true;
        found = s;
        return false;
    });
    return found;
}
