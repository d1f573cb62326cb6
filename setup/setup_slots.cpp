// The main window's slots of the Basic Setup dialog and the server filter.
#include <QPushButton>

#include "app/options.h"
#include "app/vozedidaz.h"
#include "config_dialog.h"
#include "map/map_view.h"
#include "server_filter.h"

// One dialog at a time: OK reads the fields of the dialog last built, so a second one would
// let OK in the first save and send what was typed (or cancelled) in the second. Asking
// again while one is open brings it to the front; a closed one is never shown again.
void VoZEDIDAZ::Setup() {
    if (configDialog && configDialog->isVisible()) {
        configDialog->raise();
        configDialog->activateWindow();
        return;
    }
    configDialog = new Ui_configDialog(this);
    configDialog->setupUi(configDialog);
    FillConfigDialog(configDialog);
    connect(configDialog->okButton, SIGNAL(clicked()), this, SLOT(myaccept()));
    connect(configDialog->cancelButton, SIGNAL(clicked()), this, SLOT(myreject()));
    configDialog->show();
}

void VoZEDIDAZ::myaccept() {
    if (!configDialog) return;
    ReadConfigDialog(configDialog);
    if (g_options.ISFilter[0]) SendServerFilter(g_options.ISFilter);
    SaveWindowSettings(this);
}

void VoZEDIDAZ::myreject() {}

void VoZEDIDAZ::FilterView() {
    SendServerFilter(FilterTermWithArea(g_options.ISFilter, ViewBounds(g_view)).constData());
}
