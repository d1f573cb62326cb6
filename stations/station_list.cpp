// The station list window and the refresh of its table.
#include "station_list.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QAbstractTableModel>
#include <QTableView>
#include <algorithm>
#include <array>

#include "app/options.h"
#include "app/screen_placement.h"
#include "host/attach.h"
#include "host/region.h"
#include "station_dialog.h"
#include "row_shift.h"
#include "station_rows.h"
#include "table_cells.h"

bool stationWindowOpen = false;
StationDialog *stationWindow = nullptr;
QTableView *stationTable = nullptr;
int stationRows = 0;

namespace {

// The station table's model: the rows a refresh shows, then one empty row, with the texts
// of the rows themselves, so that a refresh or a search re-points the rows instead of making
// or setting hundreds of thousands of cells (nor copying the list of them). Changes of the row
// count are announced; changed texts are not (the refresh repaints the cells in view whose
// text changed).
class StationTableModel : public QAbstractTableModel {
public:
    explicit StationTableModel(QObject *parent) : QAbstractTableModel(parent) {}

    int rowCount(const QModelIndex &parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : rows_;
    }
    int columnCount(const QModelIndex &parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : kStationColumns;
    }
    QVariant data(const QModelIndex &index, int role) const override {
        if ((role == Qt::DisplayRole || role == Qt::EditRole) && index.isValid() &&
            size_t(index.row()) < shown_->size())
            return (*shown_)[size_t(index.row())]->text[index.column()];
        return QVariant();
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        static const char *const labels[kStationColumns] = {
            "Callsign", "Lat", "Lon", "Range", "Bearing", "Last Heard", "Last Message"};
        if (orientation == Qt::Horizontal && section >= 0 && section < kStationColumns)
            return role == Qt::DisplayRole ? QVariant(QString(labels[section])) : QVariant();
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    Qt::ItemFlags flags(const QModelIndex &index) const override {
        return index.isValid() ? Qt::ItemIsSelectable | Qt::ItemIsEnabled : Qt::NoItemFlags;
    }

    // Shows these rows and the empty one after them, until the next Show; rows must stay as
    // they are until then.
    void Show(const std::vector<const StationRow *> *rows) {
        const int want = int(rows->size()) + 1;
        if (want > rows_) {
            beginInsertRows(QModelIndex(), rows_, want - 1);
            shown_ = rows;
            rows_ = want;
            endInsertRows();
        } else if (want < rows_) {
            beginRemoveRows(QModelIndex(), want, rows_ - 1);
            shown_ = rows;
            rows_ = want;
            endRemoveRows();
        } else {
            shown_ = rows;
        }
    }

private:
    static inline const std::vector<const StationRow *> none_;
    const std::vector<const StationRow *> *shown_ = &none_;  // row r shows (*shown_)[r]
    int rows_ = 100;  // empty until the first refresh
};

// The station table. A change of the row count repaints only the rows from the old or new
// end on, not the whole view as the toolkit's table does: with tens of thousands of rows the
// count changes at most ticks, far below the rows in view.
class StationTableView : public QTableView {
public:
    explicit StationTableView(QWidget *parent) : QTableView(parent) {
        QObject::disconnect(verticalHeader(), SIGNAL(sectionCountChanged(int, int)), this,
                            SLOT(rowCountChanged(int, int)));
        QObject::connect(verticalHeader(), &QHeaderView::sectionCountChanged, this,
                         [this](int before, int now) { RowCountChanged(before, now); });
    }

private:
    void RowCountChanged(int before, int now) {
        // As the toolkit's layout after a count change: the scroll bar's range, and the rows'
        // offset put where the scroll bar now stands; then the repaint, of all only when the
        // rows moved.
        const int offset = verticalHeader()->offset();
        updateGeometries();
        if (verticalScrollMode() == QAbstractItemView::ScrollPerItem)
            verticalHeader()->setOffsetToSectionPosition(verticalScrollBar()->value());
        else
            verticalHeader()->setOffset(verticalScrollBar()->value());
        const int from = std::max(0, std::min(before, now) - 1);  // the old or new empty row
        const int y = rowViewportPosition(from);
        const int h = viewport()->height();
        if (verticalHeader()->offset() != offset || y < 0 || from >= now)
            viewport()->update();
        else if (y < h)
            viewport()->update(QRect(0, y, viewport()->width(), h - y));
    }
};

// The station table's rows and the texts they show.
struct TableState : QObject {
    StationRows rows;
    StationTableModel *model = nullptr;
    // Every listed row in the header's order at the last refresh (rows' own list of them),
    // valid until the next one: what the search line filters as one types, without sorting
    // again.
    const std::vector<const StationRow *> *sorted = nullptr;
    std::vector<const StationRow *> matching;  // the rows the search line leaves
    // The rows in view at the last refresh, from row paintedFirst on, as they were shown:
    // the view shows these texts until a refresh shows others.
    int paintedFirst = -1;
    std::vector<std::array<QString, kStationColumns>> painted;
    PointerWatch *watch = nullptr;  // whether the pointer was over the table since the last refresh
};

// The table state lives as long as the table, as its child.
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

// Shows the rows in this order, then one empty row; order must stay as it is until the next
// call.
void ApplyRows(QTableView *t, TableState &st, const std::vector<const StationRow *> &order) {
    st.model->Show(&order);
    const int n = int(order.size());
    // Only the cells in view are painted, and only those whose text differs from what they
    // show need painting again; rows off the view are painted afresh when they come into it.
    const int first = t->rowAt(0);
    int last = t->rowAt(t->viewport()->height() - 1);
    const bool full = first >= 0 && last >= 0 && last < n;  // stations only, to the bottom
    if (last < 0)
        last = n - 1;
    last = std::min(last, n - 1);
    std::vector<std::array<QString, kStationColumns>> painted;
    if (first >= 0 && last >= first)
        painted.reserve(size_t(last - first + 1));
    for (int r = std::max(first, 0); first >= 0 && r <= last; ++r) {
        const StationRow &row = *order[size_t(r)];
        std::array<QString, kStationColumns> texts;
        for (int c = 0; c < kStationColumns; ++c)
            texts[size_t(c)] = row.text[c];
        painted.push_back(std::move(texts));
    }
    // Rows that moved in view since the last refresh (stations heard go to the top, sorted
    // by last heard) take their pixels along when the view has not scrolled and shows no
    // selection or current cell: then row r shows the pixels of row r + d as it was.
    const bool touched = st.watch->Touched();
    int d = 0;
    if (full && first == st.paintedFirst && !t->selectionModel()->hasSelection() &&
        !t->currentIndex().isValid()) {
        d = RowShift(st.painted, painted);
        if (!MoveRowPixels(t, d, first, last, st.model->rowCount(), touched))
            d = 0;
    }
    for (int r = std::max(first, 0); first >= 0 && r <= last; ++r) {
        const int p = r + d;  // the row whose pixels stand where row r is drawn
        const size_t at = size_t(p - st.paintedFirst);
        const bool known = st.paintedFirst >= 0 && p >= st.paintedFirst && at < st.painted.size();
        if (!known && d != 0) {
            // Pixels of a row not known, and the grid lines between cells with them (which a
            // cell's rectangle leaves out): the whole band of the row.
            t->viewport()->update(0, t->rowViewportPosition(r), t->viewport()->width(),
                                  t->rowHeight(r));
            continue;
        }
        const std::array<QString, kStationColumns> &texts = painted[size_t(r - first)];
        for (int c = 0; c < kStationColumns; ++c)
            if (!known || st.painted[at][size_t(c)] != texts[size_t(c)])
                t->update(st.model->index(r, c));
    }
    // The empty row after the last shows nothing: where it showed a station at the last
    // refresh, it is painted empty.
    if (st.paintedFirst >= 0 && n >= st.paintedFirst &&
        size_t(n - st.paintedFirst) < st.painted.size())
        for (int c = 0; c < kStationColumns; ++c)
            t->update(st.model->index(n, c));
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

    // Given its model first: columns added later would push the header's sort indicator off
    // the first column, where the toolkit starts it. 100 empty rows until the first refresh.
    QTableView *t = new StationTableView(w->contents);
    stationTable = t;
    g_table = new TableState;
    g_table->setParent(t);
    g_table->model = new StationTableModel(t);
    t->setModel(g_table->model);
    t->setItemDelegate(new TableCellDelegate(t));
    g_table->watch = new PointerWatch(t);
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
    const int widths[] = {80, 80, 80, 60, 60, 100};
    for (int c = 0; c < 6; ++c)
        t->setColumnWidth(c, widths[c]);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setSelectionMode(QAbstractItemView::NoSelection);

    w->scrollArea->setWidget(w->contents);
    AddSearchLine(w, receiver);
    w->show();
    stationWindowOpen = true;
    // A double-click on any cell, the empty row's too, names its row and column.
    QObject::connect(t, &QAbstractItemView::doubleClicked, receiver,
                     [receiver](const QModelIndex &i) {
                         QMetaObject::invokeMethod(receiver, "callClicked", Q_ARG(int, i.row()),
                                                   Q_ARG(int, i.column()));
                     });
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
    QTableView *t = stationTable;
    const QString needle = stationWindow && stationWindow->searchLine
                               ? stationWindow->searchLine->text().trimmed()
                               : QString();
    static const std::vector<const StationRow *> none;
    const std::vector<const StationRow *> &sorted = g_table->sorted ? *g_table->sorted : none;
    if (needle.isEmpty()) {
        ApplyRows(t, *g_table, sorted);
        stationRows = int(sorted.size());
    } else {
        // Filled anew while the model still shows the last matches: those stay valid rows
        // until ApplyRows points the model at the new ones.
        std::vector<const StationRow *> matching = g_table->rows.Matching(needle);
        g_table->matching.swap(matching);
        ApplyRows(t, *g_table, g_table->matching);
        stationRows = int(g_table->matching.size());
    }
    // Past the last column with more than five rows: no cell is current.
    t->setCurrentIndex(g_table->model->index(0, stationRows + 1));
}

void RefreshStationTable() {
    if (!stationWindowOpen || !stationTable || !g_table)
        return;
    if (g_table->rows.TakeRide() < 0)
        g_table->rows.Collect(g_region, TableOptions());
    if (g_table->rows.Listed() == 0) {
        g_table->sorted = &g_table->rows.InListOrder();
    } else {
        const QHeaderView *h = stationTable->horizontalHeader();
        g_table->sorted = &g_table->rows.Sorted(h->sortIndicatorSection(),
                                                h->sortIndicatorOrder() == Qt::AscendingOrder);
    }
    ShowStationRows();
}

void CloseStationWindow() {
    if (stationWindowOpen && stationWindow)
        stationWindow->close();
}

StationRecord *ListedStationAt(int row, int column) {
    if (column != 0 || !stationTable)
        return nullptr;
    const QVariant text = stationTable->model()->index(row, 0).data();
    if (!text.isValid())
        return nullptr;
    const QByteArray call = text.toString().toUtf8();
    StationRecord *found = nullptr;
    WalkStations(g_region, [&](StationRecord *s) {
        if (!FieldEquals(s->callsign, call))
            return true;
        found = s;
        return false;
    });
    return found;
}
