// Placeholder until configuration lands.
#include "app/vozedidaz.h"
#include "server_filter.h"

int filterCountdown = 0;

void SendServerFilter(const char *) {}
void FilterStep() {}

void VoZEDIDAZ::Setup() {}
void VoZEDIDAZ::myaccept() {}
void VoZEDIDAZ::myreject() {}
void VoZEDIDAZ::FilterView() {}
