// The station list window: a top-level dialog with a scroll area around the station table.
#pragma once

#include <QDialog>

class QCloseEvent;
class QLineEdit;
class QResizeEvent;
class QScrollArea;
class QTableView;
struct StationRecord;

class StationDialog : public QDialog {
    Q_OBJECT

public:
    explicit StationDialog(QWidget *parent = nullptr) : QDialog(parent) {}

    QScrollArea *scrollArea = nullptr;
    QWidget *contents = nullptr;  // the scroll area's widget, parent of stationTable
    QLineEdit *searchLine = nullptr;  // Ctrl+F: shows only the callsigns holding its text

protected:
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
};

// The station list window's state (at most one window).
extern bool stationWindowOpen;
extern StationDialog *stationWindow;  // the window last built; nullptr once it closed
extern QTableView *stationTable;      // its table
extern int stationRows;               // rows filled by the last refresh

// Opens the station list window, or brings the open one to the front. Double-clicks in its
// table go to receiver's slot callClicked(int, int).
void OpenStationWindow(QObject *receiver);

// The first record of the station list whose callsign equals the text at (row, column) of
// the station table, byte for byte; nullptr when column is not 0, the cell is empty or no
// record has that callsign.
StationRecord *ListedStationAt(int row, int column);
