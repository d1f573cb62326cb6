// The station details popup and the chooser popup.
#include "popups.h"

#include <QHeaderView>
#include <QResizeEvent>
#include <QTableWidget>

#include "host/region.h"
#include "popup_dialog.h"
#include "station_details.h"
#include "table_copy.h"

// Builds two frameless-in-content popups around one-column tables: one lists a station's detail
// lines, the other lists callsigns to pick from. The two globals hold the popup on show or null,
// and a second open request is ignored while its pointer is set. A click in the chooser leads from
// the cell's text back to a station record, which replaces the details popup and places it beside
// the chooser. Dispose clears the pointers again, so it has to run before another popup of that
// kind can open.
popupDialog *detailsPopup = nullptr;
popupDialog *chooserPopup = nullptr;
int chooserX = 0, chooserY = 0;

namespace {

// A popup with its one-column table: 100 rows of 20 pixels, no headers, the column as wide
// as the table and at least minWidth.
popupDialog *NewPopup(int minWidth) {
    popupDialog *p = new popupDialog();
    QTableWidget *t = new QTableWidget(100, 1, p);
    p->table = t;
    t->horizontalHeader()->hide();
    t->verticalHeader()->hide();
    t->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    t->verticalHeader()->setMinimumSectionSize(20);  // the style's minimum may exceed 20
    t->verticalHeader()->setDefaultSectionSize(20);
    t->horizontalHeader()->setStretchLastSection(true);
    t->horizontalHeader()->setMinimumSectionSize(minWidth);
    EnableCopyOfCells(t);
    return p;
}

// Closes a popup and lets it go; it is never shown again.
void Dispose(popupDialog *&p) {
    if (!p)
        return;
    // deleteLater leaves the deletion to the event loop, so a slot running on a signal from the
    // popup's own table can return first. The pointer is taken by reference and nulled at once,
    // which lets a new popup open before the old one is gone.
    p->close();
    p->deleteLater();
    p = nullptr;
}

}  // namespace

void popupDialog::resizeEvent(QResizeEvent *event) {
    // NewPopup gives the table no layout, so this call is what makes it fill the dialog.
    if (table)
        table->setGeometry(0, 0, event->size().width(), event->size().height());
}

void OpenStationDetails(StationRecord *station, int x, int y, QObject *receiver) {
    if (detailsPopup || !station)
        return;
    const StationDetails d = StationDetailLines(*station);
    popupDialog *p = NewPopup(200);
    QTableWidget *t = p->table;
    const int lines = d.lines.size();
    for (int i = 0; i < lines; ++i)
        t->setItem(i, 0, new QTableWidgetItem(d.lines[i]));
    detailsPopup = p;
    t->setRowCount(lines);
    // The table has only column 0, so column number lines names no cell and none is current.
    t->setCurrentCell(0, lines);
    QObject::connect(t, SIGNAL(cellDoubleClicked(int, int)), receiver,
                     SLOT(stnDoubleClicked(int, int)));
    // One row of height is added to the lines: 6 lines make 140 pixels, 14 make 300.
    p->setGeometry(x, y, d.weather ? 500 : 400, (lines + 1) * 20);
    p->show();
}

void OpenStationChooser(StationRecord **stations, int count, int x, int y, QObject *receiver) {
    if (chooserPopup || count < 0)
        return;
    chooserX = x;
    chooserY = y;
    popupDialog *p = NewPopup(60);
    chooserPopup = p;
    QTableWidget *t = p->table;
    // Room for every station first: the table starts with 100 rows and up to 999 come.
    if (count > t->rowCount())
        t->setRowCount(count);
    for (int i = 0; i < count; ++i)
        t->setItem(i, 0, new QTableWidgetItem(FieldString(stations[i]->callsign)));
    t->setRowCount(count);
    t->setCurrentCell(0, count);
    p->setGeometry(x, y, 100, (count + 1) * 20);
    // After sorting, a row no longer matches its index in stations, so ChooserClicked finds the
    // station by the cell's text.
    t->sortItems(0, Qt::AscendingOrder);
    QObject::connect(t, SIGNAL(cellClicked(int, int)), receiver, SLOT(itemClicked(int, int)));
    p->show();
}

void ChooserClicked(int row, int col, QObject *receiver) {
    if (!chooserPopup)
        return;
    const QTableWidgetItem *item = chooserPopup->table->item(row, col);
    if (!item)
        return;
    const QByteArray call = item->text().toUtf8();
    StationRecord *station = nullptr;
    // Returning true continues the walk and false ends it, so the first record with this callsign
    // wins.
    WalkStations(g_region, [&](StationRecord *s) {
        if (!FieldEquals(s->callsign, call))
            return true;
        station = s;
        return false;
    });
    if (!station)
        return;
    Dispose(detailsPopup);
    // The chooser opens 100 pixels wide, so this offset puts the details at its right edge.
    OpenStationDetails(station, chooserX + 100, chooserY, receiver);
}

bool DetailsTextAt(int row, int col, QString *text) {
    if (col != 0 || !detailsPopup)
        return false;
    const QTableWidgetItem *item = detailsPopup->table->item(row, 0);
    if (!item)
        return false;
    *text = item->text();
    return true;
}

void CloseStationPopups() {
    Dispose(detailsPopup);
    Dispose(chooserPopup);
}
