// The main window's slots of the station views.
#include "app/vozedidaz.h"
#include "host/region.h"
#include "messages/messages.h"
#include "popup_dialog.h"
#include "popups.h"
#include "station_dialog.h"
#include "station_list.h"

// g_mainWindow is read at each call, so the window passed on is the one set at that moment.
void ShowStationDetails(StationRecord *station, int x, int y) {
    OpenStationDetails(station, x, y, g_mainWindow);
}

void ShowStationChooser(StationRecord **stations, int count, int x, int y) {
    OpenStationChooser(stations, count, x, y, g_mainWindow);
}

void VoZEDIDAZ::stnDoubleClicked(int row, int col) {
    QString text;
    // OfferAddressee runs only when DetailsTextAt returns true; for a double click on any other
    // cell, text is dropped and nothing happens.
    if (DetailsTextAt(row, col, &text))
        OfferAddressee(text);
}

void VoZEDIDAZ::itemClicked(int row, int col) {
    ChooserClicked(row, col, this);
}

void VoZEDIDAZ::Stations() {
    OpenStationWindow(this);
}
