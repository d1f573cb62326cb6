// The main window's slots of the station views.
#include "app/vozedidaz.h"
#include "host/region.h"
#include "map/map_view.h"
#include "map/navigation.h"
#include "messages/messages.h"
#include "popup_dialog.h"
#include "popups.h"
#include "station_dialog.h"
#include "station_list.h"

void ShowStationDetails(StationRecord *station, int x, int y) {
    OpenStationDetails(station, x, y, g_mainWindow);
}

void ShowStationChooser(StationRecord **stations, int count, int x, int y) {
    OpenStationChooser(stations, count, x, y, g_mainWindow);
}

void VoZEDIDAZ::stnDoubleClicked(int row, int col) {
    QString text;
    if (DetailsTextAt(row, col, &text))
        OfferAddressee(text);
}

void VoZEDIDAZ::itemClicked(int row, int col) {
    ChooserClicked(row, col, this);
}

void VoZEDIDAZ::Stations() {
    OpenStationWindow(this);
}

void VoZEDIDAZ::callClicked(int row, int column) {
    const StationRecord *s = ListedStationAt(row, column);
    if (!s)
        return;
    const double lat = s->latitude, lon = s->longitude;
    g_view.centreLat = lat;
    g_view.centreLon = lon;
    CentreMapOn(lat, lon);
}
