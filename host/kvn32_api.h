// The host library's two exports, bound when the program loads.
#pragma once

extern "C" {
// Asks the host to send text to addressee ("SERVER" carries APRS-IS server commands).
int APISendAPRSMessage(const char *text, const char *addressee);
// Asks the host to send its own beacons.
int APISendBeacon(void);
}
