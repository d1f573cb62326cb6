// The station list window: its form, the rules of its rows, sorting by the header's
// indicator, the refresh against the plain new-items-and-sort refresh, closing and opening.
#include <QHeaderView>
#include <QLineEdit>
#include <QPaintEvent>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableView>
#include <QTableWidget>
#include <QtTest>
#include <ctime>
#include <memory>

#include "app/options.h"
#include "host/attach.h"
#include "naive_station_table.h"
#include "stations/station_dialog.h"
#include "stations/station_format.h"
#include "stations/station_list.h"
#include "stations_fixture.h"

// Stands where the main window does: records the double-clicks of the station table.
class Receiver : public QObject {
    Q_OBJECT

public:
    QList<QPair<int, int>> calls;

public slots:
    void callClicked(int row, int column) { calls << qMakePair(row, column); }
};

namespace {

// The text a table shows in a cell: an invalid value where no station is (the empty row).
QVariant Cell(const QAbstractItemView *t, int row, int column) {
    // Reads through the model, so one function serves both a QTableWidget and the station table,
    // whatever holds their cells.
    return t->model()->index(row, column).data(Qt::DisplayRole);
}
QString Text(int row, int column) {
    return Cell(stationTable, row, column).toString();
}
int Rows(const QAbstractItemView *t = stationTable) {
    return t->model()->rowCount();
}

QStringList Column(int column) {
    QStringList texts;
    for (int r = 0; r < Rows(); ++r) {
        const QVariant text = Cell(stationTable, r, column);
        texts << (text.isValid() ? text.toString() : QString("<none>"));
    }
    return texts;
}

bool RowIsEmpty(const QAbstractItemView *t, int row) {
    for (int c = 0; c < t->model()->columnCount(); ++c)
        if (Cell(t, row, c).isValid())
            return false;
    return true;
}

// Differences between two tables: row count, cells filled, texts, current cell.
QString Compare(const QAbstractItemView *want, const QAbstractItemView *got) {
    // The first difference is returned, and an empty string when there is none. Unequal row counts
    // end the comparison here, so the loops below read rows that both tables have.
    if (Rows(want) != Rows(got))
        return QString("%1 rows, want %2").arg(Rows(got)).arg(Rows(want));
    for (int r = 0; r < Rows(want); ++r)
        for (int c = 0; c < want->model()->columnCount(); ++c) {
            const QVariant a = Cell(want, r, c), b = Cell(got, r, c);
            // Tested before the text, because toString gives an empty string for an unfilled cell
            // and would match a station's empty message.
            if (a.isValid() != b.isValid())
                return QString("row %1 column %2: filled differs").arg(r).arg(c);
            if (a.isValid() && a.toString() != b.toString())
                return QString("row %1 column %2: '%3', want '%4'")
                    .arg(r)
                    .arg(c)
                    .arg(b.toString(), a.toString());
        }
    const QModelIndex a = want->currentIndex(), b = got->currentIndex();
    if (a.isValid() != b.isValid() || (a.isValid() && (a.row() != b.row() || a.column() != b.column())))
        return "current cell differs";
    return QString();
}

ListOptions OptionsNow() {
    // Built anew for each plain refresh, so that it works with the options and own position of the
    // moment, as the station table's refresh is expected to.
    ListOptions o;
    o.suppressNoPosn = g_options.suppressNoPosn != 0;
    o.localTime = g_options.localTime != 0;
    o.km = g_options.km != 0;
    OwnPosition(&o.ownLatitude, &o.ownLongitude);
    return o;
}

// Gathers the region that the widgets it watches paint.
struct PaintSpy : QObject {
    // Grows with every paint event until a test sets it back to an empty region.
    QRegion painted;
    bool eventFilter(QObject *, QEvent *e) override {
        if (e->type() == QEvent::Paint)
            painted += static_cast<QPaintEvent *>(e)->region();
        // False lets the event go on to the widget, which then paints as usual.
        return false;
    }
};

// What the station window shows on the screen once the events posted so far are seen through.
QImage StationScreen() {
    // Handling one event can post another, such as a layout that asks for a repaint, so a single
    // round could leave the picture half done.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    // Takes the pixels from the screen. QWidget::grab would draw the table afresh and hide any
    // cell that a refresh forgot to repaint.
    return QGuiApplication::primaryScreen()->grabWindow(stationWindow->winId()).toImage();
}

// Whether the screen as shown is what a full repaint of the table shows; when not, both are
// saved in the temporary folder (name-shown.png, name-full.png).
bool SameAsFullRepaint(const QImage &shown, const QString &name) {
    // The picture passed in must be taken before this call, since repaint draws over whatever was
    // stale.
    stationTable->viewport()->repaint();
    const QImage full = StationScreen();
    if (shown != full) {
        shown.save(QDir::temp().filePath(name + "-shown.png"));
        full.save(QDir::temp().filePath(name + "-full.png"));
    }
    return shown == full;
}

void DisposeClosedWindows() {
    // A null receiver means every object. With this a closed window that waits for its deferred
    // delete is gone before the test goes on.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace

// A typical test builds its region first, opens the window, and then alternates changes with
// RefreshStationTable, as rows follow the region only at a refresh. The window, its table, the row
// count and g_options are globals, so init and cleanup separate the tests. The region is local to
// the test: by the time cleanup closes the window, ~MemoryRegion has already emptied g_region, and
// closing has to work without it.
class TestStationList : public QObject {
    Q_OBJECT

    Receiver receiver_;

private slots:
    void init() {
        // Closing a window writes its geometry and sort into g_options, and cleanup closes after
        // every test, so the defaults have to be restored here.
        g_options = Options();
        receiver_.calls.clear();
    }
    void cleanup() {
        // Runs after a failed test as well, where a QVERIFY has returned early with the window
        // still open.
        CloseStationWindow();
        DisposeClosedWindows();
        QVERIFY(!stationWindowOpen);
    }

    void windowForm() {
        MemoryRegion region;
        OpenStationWindow(&receiver_);
        QVERIFY(stationWindowOpen);
        StationDialog *w = stationWindow;
        QVERIFY(w);
        QVERIFY(!w->parent());
        QCOMPARE(w->windowTitle(), QString("APRS Stations"));
        QCOMPARE(w->geometry(), QRect(100, 100, 786, 614));
        QVERIFY(w->scrollArea && w->scrollArea->parent() == w);
        QVERIFY(w->scrollArea->widgetResizable());
        QCOMPARE(w->scrollArea->widget(), w->contents);
        QCOMPARE(stationTable->parentWidget(), w->contents);

        QTableView *t = stationTable;
        QCOMPARE(t->model()->columnCount(), 7);
        // A new table has 100 empty rows until the first refresh sets the real number.
        QCOMPARE(Rows(), 100);
        QVERIFY(RowIsEmpty(t, 0));
        const QStringList headers = {"Callsign", "Lat",        "Lon",         "Range",
                                     "Bearing",  "Last Heard", "Last Message"};
        for (int c = 0; c < 7; ++c)
            QCOMPARE(t->model()->headerData(c, Qt::Horizontal).toString(), headers[c]);
        const int widths[] = {80, 80, 80, 60, 60, 100};
        for (int c = 0; c < 6; ++c)
            QCOMPARE(t->columnWidth(c), widths[c]);
        QVERIFY(t->horizontalHeader()->stretchLastSection());
        QVERIFY(t->horizontalHeader()->isSortIndicatorShown());
        // With sorting enabled a header click would reorder the rows at once; here it moves only
        // the indicator, and the order follows at the next refresh.
        QVERIFY(!t->isSortingEnabled());
        QCOMPARE(t->horizontalHeader()->sortIndicatorSection(), 0);
        QCOMPARE(t->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
        QVERIFY(t->verticalHeader()->isHidden());
        QCOMPARE(t->verticalHeader()->sectionResizeMode(0), QHeaderView::Fixed);
        QCOMPARE(t->verticalHeader()->defaultSectionSize(), 20);
        QCOMPARE(t->rowHeight(0), 20);
        QCOMPARE(t->editTriggers(), QAbstractItemView::NoEditTriggers);
        QCOMPARE(t->selectionMode(), QAbstractItemView::NoSelection);
    }

    void resizeLaysOutTheParts() {
        MemoryRegion region;
        OpenStationWindow(&receiver_);
        stationWindow->resize(900, 700);
        // The layout arrives with later events, hence the retry. The scroll area keeps 2 pixels on
        // each side, 900 - 4 = 896; the table's position is counted within contents, where it is 6
        // pixels smaller each way than the scroll area.
        QTRY_COMPARE(stationTable->geometry(), QRect(2, 2, 890, 690));
        QCOMPARE(stationWindow->scrollArea->geometry(), QRect(2, 2, 896, 696));
    }

    void emptyListGivesOneEmptyRow() {
        MemoryRegion region;
        OpenStationWindow(&receiver_);
        RefreshStationTable();
        // stationRows counts stations, the model one row more.
        QCOMPARE(stationRows, 0);
        QCOMPARE(Rows(), 1);
        QVERIFY(RowIsEmpty(stationTable, 0));
    }

    void rowsStartInDescendingCallsignOrder() {
        MemoryRegion region;
        region.Add("BBB", 1, 1);
        region.Add("AAA", 2, 2);
        region.Add("DDD", 3, 3);
        region.Add("CCC", 4, 4);
        OpenStationWindow(&receiver_);
        RefreshStationTable();
        // Neither the order of adding nor its reverse, so the sort itself is needed to pass.
        QCOMPARE(Column(0), QStringList({"DDD", "CCC", "BBB", "AAA", "<none>"}));
        QCOMPARE(stationRows, 4);
    }

    void headerClickSortsAtTheNextRefresh() {
        MemoryRegion region(8, 51.5, -0.12);
        region.Add("AAA", 53.5, -0.12);  // 138.1 miles
        region.Add("BBB", 52.5, -0.12);  //  69.0
        region.Add("CCC", 54.5, -0.12);  // 207.1
        OpenStationWindow(&receiver_);
        RefreshStationTable();
        QCOMPARE(Column(0), QStringList({"CCC", "BBB", "AAA", "<none>"}));

        QHeaderView *h = stationTable->horizontalHeader();
        // 20 pixels into the 60-pixel section, clear of the edges, where a press would start to
        // resize the column.
        const QPoint range(h->sectionViewportPosition(3) + 20, h->height() / 2);
        QTest::mouseClick(h->viewport(), Qt::LeftButton, Qt::NoModifier, range);
        QCOMPARE(h->sortIndicatorSection(), 3);
        QCOMPARE(Column(0), QStringList({"CCC", "BBB", "AAA", "<none>"}));  // not yet

        RefreshStationTable();
        const QStringList rising = {"BBB", "AAA", "CCC", "<none>"};
        const QStringList falling = {"CCC", "AAA", "BBB", "<none>"};
        // The test does not fix which direction the first click on a new column gives; it reads
        // the indicator and wants the rows to match.
        QCOMPARE(Column(0), h->sortIndicatorOrder() == Qt::AscendingOrder ? rising : falling);
        QCOMPARE(Column(3).first(), h->sortIndicatorOrder() == Qt::AscendingOrder
                                        ? QString("  69.0")
                                        : QString(" 207.1"));

        QTest::mouseClick(h->viewport(), Qt::LeftButton, Qt::NoModifier, range);  // flips
        RefreshStationTable();
        QCOMPARE(Column(0), h->sortIndicatorOrder() == Qt::AscendingOrder ? rising : falling);
    }

    // Positions sort by their value, north and south, east and west apart; the last-heard
    // column by the full time, so that a station heard just after midnight is newer than one
    // heard just before it.
    void sortsByValue_data() {
        QTest::addColumn<int>("column");
        QTest::addColumn<bool>("ascending");
        QTest::addColumn<QStringList>("order");
        // As text the latitudes would rise as DDD, BBB, AAA, CCC, since the digits 1, 5, 10 and 20
        // are compared before the letter; by value -10 comes before -1.
        QTest::newRow("latitude ascending")
            << 1 << true << QStringList({"AAA", "DDD", "BBB", "CCC"});
        QTest::newRow("latitude descending")
            << 1 << false << QStringList({"CCC", "BBB", "DDD", "AAA"});
        QTest::newRow("longitude ascending")
            << 2 << true << QStringList({"BBB", "CCC", "AAA", "DDD"});
        // By the clock text alone BBB at 00:00:10 would come first and AAA at 23:59:50 last,
        // though both DDD and AAA were heard on the day before.
        QTest::newRow("last heard ascending")
            << 5 << true << QStringList({"DDD", "AAA", "BBB", "CCC"});
        QTest::newRow("last heard descending")
            << 5 << false << QStringList({"CCC", "BBB", "AAA", "DDD"});
    }
    void sortsByValue() {
        QFETCH(int, column);
        QFETCH(bool, ascending);
        QFETCH(QStringList, order);
        const int32_t midnight = 1700000000 - 1700000000 % 86400;
        MemoryRegion region(8, 0.0, 0.0);
        region.Add("AAA", -10, 20, midnight - 10);             // 10 00.00'S  20 00.00'E 23:59:50
        region.Add("BBB", 5, -30, midnight + 10);              //  5 00.00'N  30 00.00'W 00:00:10
        region.Add("CCC", 20, -5, midnight + 12 * 3600);       // 20 00.00'N   5 00.00'W 12:00:00
        region.Add("DDD", -1, 100, midnight - 12 * 3600 + 5);  //  1 00.00'S 100 00.00'E 12:00:05
        OpenStationWindow(&receiver_);
        stationTable->horizontalHeader()->setSortIndicator(
            column, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
        RefreshStationTable();
        QCOMPARE(Column(0), order + QStringList({"<none>"}));

        // A station heard again a whole day later shows the same time but is the newest.
        if (column == 5) {
            WalkStations(g_region, [&](StationRecord *s) {
                // Two whole days keep the text at 12:00:05 and put DDD at midnight + 129605
                // seconds, past CCC at midnight + 43200. The changed flag is not raised here, so
                // the refresh has to notice the new time on its own.
                if (FieldEquals(s->callsign, "DDD"))
                    s->lastHeard += 2 * 86400;
                return true;
            });
            RefreshStationTable();
            QStringList again = order;
            // The other three keep their order; DDD goes to the end where the newest stands.
            again.removeAll("DDD");
            if (ascending)
                again.append("DDD");
            else
                again.prepend("DDD");
            QCOMPARE(Column(0), again + QStringList({"<none>"}));
        }
    }

    // The chosen sort is kept with the window's geometry and is there again on reopening.
    void reopenedWindowKeepsTheSort() {
        MemoryRegion region(8, 0.0, 0.0);
        region.Add("AAA", -10, 20);
        region.Add("BBB", 5, -30);
        OpenStationWindow(&receiver_);
        QHeaderView *h = stationTable->horizontalHeader();
        QCOMPARE(h->sortIndicatorSection(), 0);
        QCOMPARE(h->sortIndicatorOrder(), Qt::DescendingOrder);
        h->setSortIndicator(1, Qt::AscendingOrder);
        // The close is what stores the sort: 1 in stnSortAscending stands for ascending.
        stationWindow->close();
        QCOMPARE(g_options.stnSortColumn, 1);
        QCOMPARE(g_options.stnSortAscending, 1);
        DisposeClosedWindows();
        OpenStationWindow(&receiver_);
        // The old header went with its window, so the pointer has to be fetched again.
        h = stationTable->horizontalHeader();
        QCOMPARE(h->sortIndicatorSection(), 1);
        QCOMPARE(h->sortIndicatorOrder(), Qt::AscendingOrder);
        RefreshStationTable();
        QCOMPARE(Column(0), QStringList({"AAA", "BBB", "<none>"}));
    }

    void suppressOptionAndHiddenStatus_data() {
        QTest::addColumn<bool>("suppress");
        QTest::newRow("suppress on") << true;
        QTest::newRow("suppress off") << false;
    }
    void suppressOptionAndHiddenStatus() {
        QFETCH(bool, suppress);
        g_options.suppressNoPosn = suppress;
        MemoryRegion region;
        // A latitude of exactly 0.0 is enough to count as no position, even with a longitude of
        // 10.
        region.Add("ZERO", 0.0, 10.0);
        // Hidden under either option, as the status is looked at independently of the position.
        region.Add("HIDDEN", 20.0, 10.0)->status = '_';
        region.Add("SEEN", 20.0, 10.0);
        OpenStationWindow(&receiver_);
        RefreshStationTable();
        if (suppress) {
            QCOMPARE(Column(0), QStringList({"SEEN", "<none>"}));
        } else {
            QCOMPARE(Column(0), QStringList({"ZERO", "SEEN", "<none>"}));
            QCOMPARE(Text(0, 1), QString(" 0 00.00'N"));
            QCOMPARE(Text(0, 2), QString(" 10 00.00'E"));
        }
    }

    void currentCell_data() {
        QTest::addColumn<int>("stations");
        QTest::newRow("none: column 1") << 0;
        QTest::newRow("three: column 4") << 3;
        QTest::newRow("five: column 6") << 5;
        QTest::newRow("six: no current cell") << 6;
        QTest::newRow("forty: no current cell") << 40;
    }
    void currentCell() {
        QFETCH(int, stations);
        MemoryRegion region;
        for (int i = 0; i < stations; ++i)
            region.Add(qPrintable(QString("S%1").arg(i)), 10 + i, 10);
        OpenStationWindow(&receiver_);
        RefreshStationTable();
        // The refresh makes cell (0, stations + 1) current. The columns end at 6, so five stations
        // still give the last column, while six give column 7, which does not exist, and no cell
        // is current.
        if (stations + 1 < 7) {
            QCOMPARE(stationTable->currentIndex().row(), 0);
            QCOMPARE(stationTable->currentIndex().column(), stations + 1);
        } else {
            QVERIFY(!stationTable->currentIndex().isValid());
        }
    }

    void optionsTakeEffectAtTheNextRefresh() {
        qputenv("TZ", "EST5");
        tzset();
        MemoryRegion region(8, 51.5, -0.12);
        const int noon = 1700000000 - 1700000000 % 86400 + 12 * 3600 + 5 * 60 + 9;
        region.Add("G0ABC", 52.5, -0.12, noon);
        OpenStationWindow(&receiver_);
        RefreshStationTable();
        QCOMPARE(Text(0, 5), QString("12:05:09"));
        QCOMPARE(Text(0, 3), QString("  69.0"));
        g_options.localTime = 1;
        g_options.km = 1;
        // Still the old text: a changed option reaches the cells only with the refresh.
        QCOMPARE(Text(0, 5), QString("12:05:09"));
        RefreshStationTable();
        QCOMPARE(Text(0, 5), QString("07:05:09"));
        // The miles go into the formatter unrounded: 69.046767 * 1.60934 = 111.12, shown as 111.1.
        // Converting the displayed 69.0 would give 111.0.
        QCOMPARE(Text(0, 3),
                 QString(FormatRange(RangeBetween(51.5, -0.12, 52.5, -0.12, false) * 1.60934)));
        // The own position now equals the station's, so the range drops to 0.0 although the record
        // itself is unchanged.
        region.SetOwn(52.5, -0.12);  // the host moved
        RefreshStationTable();
        QCOMPARE(Text(0, 3), QString("   0.0"));
    }

    void sameTableAsThePlainRefresh_data() {
        QTest::addColumn<int>("column");
        QTest::addColumn<bool>("ascending");
        QTest::newRow("callsign descending (the start)") << 0 << false;
        QTest::newRow("callsign ascending") << 0 << true;
        QTest::newRow("latitude ascending") << 1 << true;
        QTest::newRow("range ascending") << 3 << true;
        QTest::newRow("bearing descending") << 4 << false;
        QTest::newRow("last heard descending") << 5 << false;
        QTest::newRow("last message ascending") << 6 << true;
    }
    void sameTableAsThePlainRefresh() {
        QFETCH(int, column);
        QFETCH(bool, ascending);
        // Room for 400 is ample: the list starts at 250 and peaks at 270, since every round that
        // adds 20 is followed by one that removes a third.
        MemoryRegion region(400, 34.0, -118.0);
        // Each data row gets a seed of its own from its column and direction, so the rows differ
        // from each other and repeat from run to run.
        RandomStations random(uint32_t(column * 2 + ascending + 101));
        random.Add(region.writer(), 250);
        OpenStationWindow(&receiver_);
        std::unique_ptr<QTableWidget> naive(NewStationTable());
        const Qt::SortOrder order = ascending ? Qt::AscendingOrder : Qt::DescendingOrder;
        for (int round = 0; round < 16; ++round) {
            // Rounds 0, 6 and 12 change no record, so a refresh of unchanged records is compared
            // too.
            switch (round % 6) {
                case 1:
                    random.Change(g_region, 0.05);
                    break;
                case 2:
                    random.Add(region.writer(), 20);
                    break;
                case 3: {  // many leave: the table shrinks
                    int k = 0;
                    // Collected first and removed after the walk, which would otherwise be
                    // following a list that changes under it.
                    std::vector<StationRecord *> gone;
                    WalkStations(g_region, [&](StationRecord *s) {
                        if (k++ % 3 == 0)
                            gone.push_back(s);
                        return true;
                    });
                    for (StationRecord *s : gone)
                        region.writer().RemoveStation(s);
                    break;
                }
                case 4:
                    // Switching the unit alters range texts while no record changes, so unchanged
                    // records still need new cells.
                    g_options.km = !g_options.km;
                    break;
                case 5:
                    random.Change(g_region, 0.5);
                    break;
            }
            // The user picks the column after the first refreshes.
            const int section = round < 2 ? 0 : column;
            const Qt::SortOrder o = round < 2 ? Qt::DescendingOrder : order;
            stationTable->horizontalHeader()->setSortIndicator(section, o);
            naive->horizontalHeader()->setSortIndicator(section, o);
            RefreshStationTable();
            // The fixture repeats callsigns, times and messages; rows with equal keys must come
            // out in the same order from both refreshes, or Compare reports a difference in their
            // other columns.
            QCOMPARE(NaiveRefresh(naive.get(), g_region, OptionsNow()), stationRows);
            const QString m = Compare(naive.get(), stationTable);
            QVERIFY2(m.isEmpty(), qPrintable(QString("round %1: ").arg(round) + m));
        }
    }

    // The table draws what a table widget of plain text items drew: fonts, colours, grid,
    // header and its sort indicator, the empty row, scrolled or not.
    void looksAsATableWidget_data() {
        QTest::addColumn<int>("stations");
        QTest::addColumn<int>("column");
        QTest::addColumn<bool>("scrolled");
        QTest::newRow("three, by callsign") << 3 << 0 << false;
        QTest::newRow("many, by range ascending") << 120 << 3 << false;
        QTest::newRow("many, scrolled to the end") << 120 << 5 << true;
    }
    void looksAsATableWidget() {
        QFETCH(int, stations);
        QFETCH(int, column);
        QFETCH(bool, scrolled);
        MemoryRegion region(200, 34.0, -118.0);
        RandomStations random(uint32_t(stations + column));
        random.Add(region.writer(), stations);
        OpenStationWindow(&receiver_);
        QVERIFY(QTest::qWaitForWindowExposed(stationWindow));
        QTableWidget *naive = NewStationTable();
        // contents owns it from here on, so it is also freed when a check below returns early.
        naive->setParent(stationWindow->contents);  // in the same window, same palette
        naive->setGeometry(stationTable->geometry());
        naive->show();
        const Qt::SortOrder order = column == 0 ? Qt::DescendingOrder : Qt::AscendingOrder;
        stationTable->horizontalHeader()->setSortIndicator(column, order);
        naive->horizontalHeader()->setSortIndicator(column, order);
        RefreshStationTable();
        NaiveRefresh(naive, g_region, OptionsNow());
        if (scrolled) {
            stationTable->scrollToBottom();
            naive->scrollToBottom();
        }
        QCoreApplication::processEvents();
        // Pictures of different scroll positions would differ for no other reason, so this is
        // checked first.
        QCOMPARE(stationTable->verticalScrollBar()->value(), naive->verticalScrollBar()->value());
        // grab draws each widget on its own, so it does not matter that one table lies over the
        // other.
        const QImage want = naive->grab().toImage(), got = stationTable->grab().toImage();
        if (got != want) {
            want.save(QDir::temp().filePath("station-table-want.png"));
            got.save(QDir::temp().filePath("station-table-got.png"));
        }
        QVERIFY2(got == want, "the pictures differ (station-table-want/got.png in the temp dir)");
        delete naive;
    }

    // A refresh repaints only the cells whose text changed in view: stations that come or go
    // far below the rows in view, or a changed station among them, repaint no other cell.
    void refreshRepaintsOnlyWhatChanged_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("cellsPainted");
        QTest::newRow("nothing") << "nothing" << 0;
        QTest::newRow("stations come below the view") << "come" << 0;
        QTest::newRow("stations go below the view") << "go" << 0;
        QTest::newRow("the message of the first row") << "message" << 1;
    }
    void refreshRepaintsOnlyWhatChanged() {
        QFETCH(QString, change);
        QFETCH(int, cellsPainted);
        MemoryRegion region(300);
        std::vector<StationRecord *> added;
        // Padding to three digits makes callsign order equal the order of adding: M000 to M199.
        for (int i = 0; i < 200; ++i)
            added.push_back(region.Add(qPrintable(QString("M%1").arg(i, 3, 10, QChar('0'))), 10, 10));
        OpenStationWindow(&receiver_);
        QVERIFY(QTest::qWaitForWindowExposed(stationWindow));
        RefreshStationTable();  // by callsign descending: M199 at the top
        QCoreApplication::processEvents();
        PaintSpy spy;
        // Put in after the first refresh has been painted, so only the effect of the change is
        // recorded.
        stationTable->viewport()->installEventFilter(&spy);
        if (change == "come")
            for (int i = 0; i < 5; ++i)
                region.Add(qPrintable(QString("A%1").arg(i)), 10, 10);  // sorted to the end
        if (change == "go")
            for (int i = 0; i < 5; ++i)
                region.writer().RemoveStation(added[size_t(i)]);  // M000 to M004, the end
        if (change == "message") {
            RegionWriter::SetText(added.back()->lastMessage, "new");
            added.back()->changed = 1;
        }
        RefreshStationTable();
        // The toolkit lays a view out on a zero timer and repaints after: three rounds of
        // events see both through.
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
        stationTable->viewport()->removeEventFilter(&spy);
        QCOMPARE(Text(0, 0), QString("M199"));
        int cells = 0;
        // 40 rows of 20 pixels are 800, more than the window's height, so every cell in view is
        // tried; one further down lies outside the painted region and adds 0.
        for (int r = 0; r < 40; ++r)
            for (int c = 0; c < kStationColumns; ++c)
                cells += spy.painted.intersects(
                    stationTable->visualRect(stationTable->model()->index(r, c)));
        QCOMPARE(cells, cellsPainted);
    }

    // After each refresh the screen shows what a full repaint of the table shows: every cell
    // in view whose text changed is painted again, however the rows moved, and a row that
    // scrolled into view is not left as it was.
    void screenShowsEveryChange() {
        MemoryRegion region(400, 34.0, -118.0);
        RandomStations random(77);
        random.Add(region.writer(), 120);
        OpenStationWindow(&receiver_);
        QVERIFY(QTest::qWaitForWindowExposed(stationWindow));
        const auto screen = StationScreen;
        RefreshStationTable();
        screen();
        // Two passes through the ten cases; case 0 is absent, so rounds 0 and 10 test a refresh
        // with no change.
        for (int round = 0; round < 20; ++round) {
            switch (round % 10) {
                case 1:
                    random.Change(g_region, 0.3);
                    break;
                case 2:  // new callsigns among those in view, and new stations
                    WalkStations(g_region, [&](StationRecord *s) {
                        // The changed flag is not raised in this case or in case 5, so the refresh
                        // has to find such changes by itself.
                        RegionWriter::SetText(s->callsign, random.Callsign().c_str());
                        return random.Pick(3) != 0;
                    });
                    random.Add(region.writer(), 5);
                    break;
                case 3:
                    // Scrolling and changes fall before the same refresh, so rows newly in view
                    // and changed rows are painted together.
                    stationTable->verticalScrollBar()->setValue(
                        stationTable->verticalScrollBar()->value() + 7);
                    random.Change(g_region, 0.3);
                    break;
                case 4:
                    // This sort stays for the rounds that follow, the second pass included.
                    stationTable->horizontalHeader()->setSortIndicator(5, Qt::DescendingOrder);
                    break;
                case 5:
                    WalkStations(g_region, [&](StationRecord *s) {
                        // Every record gets a time one second later, so the order by time stays as
                        // it is while every row has new text.
                        RegionWriter::SetText(s->lastMessage, "changed");
                        s->lastHeard += 1;
                        return true;
                    });
                    break;
                case 6:
                    stationTable->verticalScrollBar()->setValue(0);
                    break;
                case 7:  // rows come and go below the view and in it
                    random.Add(region.writer(), 3);
                    random.Change(g_region, 0.2);
                    break;
                case 8: {  // at the end of the list, many leave: the view moves up
                    stationTable->scrollToBottom();
                    // Shows the end of the list before the removal. Of 128 records the first time
                    // 32 leave, the scroll range shrinks and the rows in view shift.
                    screen();
                    int k = 0;
                    std::vector<StationRecord *> gone;
                    WalkStations(g_region, [&](StationRecord *s) {
                        if (k++ % 4 == 0)
                            gone.push_back(s);
                        return true;
                    });
                    for (StationRecord *s : gone)
                        region.writer().RemoveStation(s);
                    break;
                }
                case 9:  // and come again
                    random.Add(region.writer(), 40);
                    break;
            }
            RefreshStationTable();
            // screen() is evaluated as an argument, before SameAsFullRepaint repaints, so it holds
            // what the refresh alone has put on the screen.
            QVERIFY2(SameAsFullRepaint(screen(), "station-screen"),
                     qPrintable(QString("round %1").arg(round)));
        }
    }

    // Sorted by a key that moves each refresh (last heard, newest or oldest first), the rows
    // in view move and their pixels move with them; after every refresh of a steady flow of
    // stations heard (in view and out of it), new stations, stations gone, a scroll, the
    // pointer over the table, a search and another sort now and then, the screen shows what a
    // full repaint shows, and many refreshes paint fewer cells than changed their text.
    void rowsThatMoveTakeTheirPixels_data() {
        QTest::addColumn<int>("seed");
        QTest::addColumn<bool>("newestFirst");
        for (int seed : {1, 2, 3}) {
            QTest::addRow("newest first, seed %d", seed) << seed << true;
            QTest::addRow("oldest first, seed %d", seed) << seed << false;
        }
    }
    void rowsThatMoveTakeTheirPixels() {
        QFETCH(int, seed);
        QFETCH(bool, newestFirst);
        // 200 stations and at most 4 more in each of 60 rounds make 440, within the 600 the region
        // holds.
        MemoryRegion region(600, 34.0, -118.0);
        RandomStations random{uint32_t(seed)};
        random.Add(region.writer(), 200);
        int32_t now = 1700100000;
        std::vector<StationRecord *> stations;
        WalkStations(g_region, [&](StationRecord *s) {
            // The times lie at or before now, and each round begins by raising now, so a station
            // heard in that round is newer than those heard before.
            s->lastHeard = now - random.Pick(5000);
            stations.push_back(s);
            return true;
        });
        // Set before opening, as the window takes its starting sort from the options.
        g_options.stnSortColumn = 5;
        g_options.stnSortAscending = newestFirst ? 0 : 1;
        OpenStationWindow(&receiver_);
        QVERIFY(QTest::qWaitForWindowExposed(stationWindow));
        // Keeps the pointer off the table, where hovering could cause paints of its own.
        QCursor::setPos(stationWindow->geometry().bottomRight() + QPoint(50, 50));
        const auto screen = StationScreen;
        PaintSpy spy;
        RefreshStationTable();
        screen();
        stationTable->viewport()->installEventFilter(&spy);
        const QRect view = stationTable->viewport()->rect();
        int moved = 0;  // refreshes that painted fewer cells than changed their text
        const int rounds = 60;
        for (int round = 0; round < rounds; ++round) {
            ++now;
            // Heard again: a few anywhere, one now and then among the rows in view.
            for (int i = 0, k = random.Pick(6); i < k; ++i) {
                StationRecord *s = stations[size_t(random.Pick(int(stations.size())))];
                s->lastHeard = now;
                s->changed = 1;
            }
            if (random.Pick(3) == 0) {
                // One of the first 20 rows, taken by the callsign it shows. Callsigns repeat in
                // the fixture, so every record with that name is marked as heard.
                const QVariant call = Cell(stationTable, random.Pick(20), 0);
                for (StationRecord *s : stations)
                    if (call.isValid() && FieldEquals(s->callsign, call.toString().toUtf8())) {
                        s->lastHeard = now;
                        s->changed = 1;
                    }
            }
            if (random.Pick(4) == 0) {  // new stations
                // Add gives nullptr when the region is full; only real records enter the vector.
                for (int i = 0, k = 1 + random.Pick(4); i < k; ++i)
                    if (StationRecord *s = region.Add(random.Callsign().c_str(), 34, -118, now))
                        stations.push_back(s);
            }
            // At least 100 records remain, several times what the view shows.
            if (random.Pick(8) == 0 && stations.size() > 100) {  // one gone
                const size_t at = size_t(random.Pick(int(stations.size())));
                region.writer().RemoveStation(stations[at]);
                // Dropped from the vector too, as a later round would otherwise write to a record
                // no longer in the list.
                stations.erase(stations.begin() + long(at));
            }
            // 4 of 24 values do something, so about one round in six is disturbed.
            switch (random.Pick(24)) {
                case 0:
                    stationTable->verticalScrollBar()->setValue(random.Pick(4));
                    break;
                case 1:  // the pointer over the table, then away again
                    QCursor::setPos(stationTable->viewport()->mapToGlobal(QPoint(30, 30)));
                    QTest::mouseMove(stationTable->viewport(), QPoint(30, 30));
                    QCursor::setPos(stationWindow->geometry().bottomRight() + QPoint(50, 50));
                    break;
                case 2:
                    stationTable->horizontalHeader()->setSortIndicator(
                        random.Pick(2) ? 0 : 5,
                        newestFirst ? Qt::DescendingOrder : Qt::AscendingOrder);
                    break;
                case 3:
                    stationWindow->searchLine->setText(random.Pick(2) ? "R" : "");
                    break;
                default:
                    break;
            }
            // Paints caused by the scroll, sort or search must be over before the region is
            // cleared, or they would count against the refresh.
            QCoreApplication::processEvents();  // what the events above repaint
            QVector<QStringList> before;
            // Texts by place, not by station: a row that moves counts as changed where its new
            // place showed another text.
            for (int r = 0; r < 40; ++r) {
                before << QStringList();
                for (int c = 0; c < kStationColumns; ++c)
                    before.back() << Text(r, c);
            }
            spy.painted = QRegion();
            RefreshStationTable();
            const QImage shown = screen();
            // Cells whose text changed in place, against the cells painted: fewer painted
            // when the rows moved with their pixels.
            int changed = 0, painted = 0;
            for (int r = 0; r < 40; ++r)
                for (int c = 0; c < kStationColumns; ++c) {
                    const QRect cell = stationTable->visualRect(stationTable->model()->index(r, c));
                    if (!cell.intersects(view))
                        continue;
                    // Newest first, one station heard from below the view pushes the rows down by
                    // one. Text then changes in many of the cells in view, while moved pixels
                    // leave only the new top row, 7 cells, to paint.
                    changed += Text(r, c) != before[r][c];
                    painted += spy.painted.intersects(cell);
                }
            moved += painted < changed;
            QVERIFY2(SameAsFullRepaint(shown, "station-moved"),
                     qPrintable(QString("round %1").arg(round)));
        }
        stationTable->viewport()->removeEventFilter(&spy);
        // A table that painted everything anew would pass the screen check, so this asks for at
        // least 5 rounds of 60 in which pixels moved. Rounds in which no text in view changes
        // cannot count.
        QVERIFY2(moved >= 5, qPrintable(QString("%1 of %2 moved").arg(moved).arg(rounds)));
    }

    void openTwiceKeepsOneWindow() {
        MemoryRegion region;
        OpenStationWindow(&receiver_);
        StationDialog *first = stationWindow;
        OpenStationWindow(&receiver_);
        // The second call must bring up the window that exists; a second one would also show in
        // the count of visible dialogs below.
        QCOMPARE(stationWindow, first);
        QVERIFY(first->isVisible());
        QVERIFY(!(first->windowState() & Qt::WindowMinimized));
        int dialogs = 0;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (qobject_cast<StationDialog *>(w) && w->isVisible())
                ++dialogs;
        QCOMPARE(dialogs, 1);
    }

    void closingKeepsTheGeometry() {
        MemoryRegion region;
        region.Add("G0ABC", 1, 1);
        OpenStationWindow(&receiver_);
        stationWindow->setGeometry(200, 150, 700, 500);
        // The window system may apply a geometry late, and closing stores the one in force, so the
        // test waits for it.
        QTRY_COMPARE(stationWindow->geometry(), QRect(200, 150, 700, 500));
        stationWindow->close();
        QVERIFY(!stationWindowOpen);
        QCOMPARE(QRect(g_options.stnWinX, g_options.stnWinY, g_options.stnWinWidth,
                       g_options.stnWinHeight),
                 QRect(200, 150, 700, 500));
        RefreshStationTable();  // closed: nothing happens
        DisposeClosedWindows();
        OpenStationWindow(&receiver_);
        QCOMPARE(stationWindow->geometry(), QRect(200, 150, 700, 500));
        // The station listed earlier is not carried over; it appears again with the refresh.
        QCOMPARE(Rows(), 100);  // a fresh window and table
        RefreshStationTable();
        QCOMPARE(Column(0), QStringList({"G0ABC", "<none>"}));
    }

    void escapeClosesTheWindow() {
        MemoryRegion region;
        OpenStationWindow(&receiver_);
        QTest::keyClick(stationWindow, Qt::Key_Escape);
        QVERIFY(!stationWindowOpen);
        // Opened again with no DisposeClosedWindows between, so it has to work while the closed
        // window may still be waiting for its deletion.
        OpenStationWindow(&receiver_);
        QVERIFY(stationWindowOpen && stationWindow->isVisible());
    }

    void doubleClickReachesCallClicked() {
        MemoryRegion region;
        region.Add("AAA", 1, 1);
        region.Add("BBB", 2, 2);
        OpenStationWindow(&receiver_);
        RefreshStationTable();
        // In descending order BBB is row 0 and AAA row 1.
        const QRect cell = stationTable->visualRect(stationTable->model()->index(1, 0));
        QTest::mouseClick(stationTable->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
        QTest::mouseDClick(stationTable->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
        // One entry only: the single click before must not reach the slot.
        QCOMPARE(receiver_.calls, (QList<QPair<int, int>>{{1, 0}}));
    }

    void stationOfARow() {
        MemoryRegion region;
        // Two records share the callsign DUP; the first in the list is hidden, so the row that
        // shows DUP belongs to the second.
        StationRecord *hidden = region.Add("DUP", 5, 5);
        hidden->status = '_';
        region.Add("DUP", 6, 6);
        StationRecord *other = region.Add("OTHER", 7, 7);
        OpenStationWindow(&receiver_);
        RefreshStationTable();
        QCOMPARE(Column(0), QStringList({"OTHER", "DUP", "<none>"}));
        QCOMPARE(ListedStationAt(0, 0), other);
        QCOMPARE(ListedStationAt(0, 1), nullptr);  // only the callsign column acts
        QCOMPARE(ListedStationAt(2, 0), nullptr);  // the empty last row
        // The first record of that callsign in list order, hidden ones walked too.
        QCOMPARE(ListedStationAt(1, 0), hidden);
        // The row still shows OTHER until the next refresh, and no record bears that callsign any
        // more, so the lookup by the shown text finds nothing.
        RegionWriter::SetText(other->callsign, "GONE");  // left since the refresh
        QCOMPARE(ListedStationAt(0, 0), nullptr);
    }
};

// Makes a QApplication, which widgets need, before the slots run.
QTEST_MAIN(TestStationList)
#include "test_station_list.moc"
