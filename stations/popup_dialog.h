// The station popups: the details popup and the chooser for overlapping labels.
#pragma once

#include <QDialog>

class QResizeEvent;
class QTableWidget;
struct StationRecord;

class popupDialog : public QDialog {
    Q_OBJECT

public:
    explicit popupDialog(QWidget *parent = nullptr) : QDialog(parent) {}

    QTableWidget *table = nullptr;  // fills the popup

protected:
    void resizeEvent(QResizeEvent *event) override;
};

extern popupDialog *detailsPopup;
extern popupDialog *chooserPopup;
extern int chooserX, chooserY;  // screen position at which the chooser opened

// Opens the details popup for a station with its top-left corner at (x, y), unless one is
// open. Double-clicks in it go to receiver's slot stnDoubleClicked(int, int).
void OpenStationDetails(StationRecord *station, int x, int y, QObject *receiver);
// Opens the chooser popup with the callsigns of count stations at (x, y), unless one is
// open. Clicks in it go to receiver's slot itemClicked(int, int).
void OpenStationChooser(StationRecord **stations, int count, int x, int y, QObject *receiver);

// A click at (row, col) of the chooser: replaces the details popup with the one of the
// station clicked, 100 pixels right of the chooser's corner. Nothing for an empty cell or a
// callsign no longer in the station list.
void ChooserClicked(int row, int col, QObject *receiver);

// The text of the details line at (row, col); false when col is not 0 or the row has no
// line.
bool DetailsTextAt(int row, int col, QString *text);
