// Placeholder until navigation lands.
#include "navigation.h"

#include <QResizeEvent>

#include "app/vozedidaz.h"

void UpdateCentre() {}
void CentreMapOn(double, double) {}

void VoZEDIDAZ::VBarChanged(int) {}
void VoZEDIDAZ::HBarChanged(int) {}
void VoZEDIDAZ::ZoomIn() {}
void VoZEDIDAZ::ZoomOut() {}
void VoZEDIDAZ::Home() {}
bool VoZEDIDAZ::eventFilter(QObject *o, QEvent *e) { return QMainWindow::eventFilter(o, e); }
void VoZEDIDAZ::resizeEvent(QResizeEvent *e) { QMainWindow::resizeEvent(e); }
