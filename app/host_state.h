// The host's pulse in the status bar.
#pragma once

// Once a tick: looks whether the host changed anything in its region since the last tick, and
// says in the status bar when it has been silent for a while ("host silent since 14:02") and
// when it is back.
void ObserveHostPulse();
