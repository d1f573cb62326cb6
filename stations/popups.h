// The station details popup and the chooser popup for overlapping labels.
#pragma once

struct StationRecord;
class popupDialog;

extern popupDialog *detailsPopup;
extern popupDialog *chooserPopup;

void ShowStationDetails(StationRecord *station, int x, int y);
void ShowStationChooser(StationRecord **stations, int count, int x, int y);

// Closes and forgets both popups (the pointer is over no station).
void CloseStationPopups();
