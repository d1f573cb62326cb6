// Placeholder until the station views land.
#include "app/vozedidaz.h"
#include "popups.h"
#include "station_list.h"

popupDialog *detailsPopup = nullptr;
popupDialog *chooserPopup = nullptr;

void RefreshStationTable() {}
double StationRange(double, double) { return 0; }
double StationBearing(double, double) { return 0; }
void CloseStationWindow() {}
void ShowStationDetails(StationRecord *, int, int) {}
void ShowStationChooser(StationRecord **, int, int, int) {}
void CloseStationPopups() {}

void VoZEDIDAZ::stnDoubleClicked(int, int) {}
void VoZEDIDAZ::itemClicked(int, int) {}
void VoZEDIDAZ::Stations() {}
void VoZEDIDAZ::callClicked(int, int) {}
