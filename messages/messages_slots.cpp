// Placeholder until messaging lands.
#include "app/vozedidaz.h"
#include "host/kvn32_api.h"
#include "messages.h"

QStringList addresseeList;

void OfferAddressee(const QString &) {}
void RefreshMessageTables() {}
void CloseMessagesWindow() {}

void VoZEDIDAZ::Messages() {}
void VoZEDIDAZ::clearTX() {}
void VoZEDIDAZ::clearRX() {}
void VoZEDIDAZ::cellDoubleClicked(int, int) {}
void VoZEDIDAZ::stateChanged(int) {}
void VoZEDIDAZ::returnPressed() {}
void VoZEDIDAZ::sendBeacon() { APISendBeacon(); }
