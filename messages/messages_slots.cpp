// The main window's slots of the messages window and of sending.
#include <QAbstractButton>

#include "app/vozedidaz.h"
#include "host/kvn32_api.h"
#include "messages.h"
#include "messages_window.h"

void VoZEDIDAZ::Messages() {
    OpenMessagesWindow(this);
}

// Only a button that is still down gets through RequestClear, which is why the window connects
// pressed(); called without a signal, sender() is null and nothing is requested.
void VoZEDIDAZ::clearTX() {
    RequestClear(qobject_cast<QAbstractButton *>(sender()), ClearRequest::kSent);
}

void VoZEDIDAZ::clearRX() {
    RequestClear(qobject_cast<QAbstractButton *>(sender()), ClearRequest::kReceived);
}

void VoZEDIDAZ::cellDoubleClicked(int row, int col) {
    OfferSenderOfRow(row, col);
}

// The state is ignored because the five boxes share this slot.
void VoZEDIDAZ::stateChanged(int) {
    ReadMessageFilters();
}

void VoZEDIDAZ::returnPressed() {
    SendComposedMessage();
}

void VoZEDIDAZ::sendBeacon() {
    APISendBeacon();
}
