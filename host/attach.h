// Attaching to the host's region, the own callsign and position, the host directory.
#pragma once

#include <QByteArray>
#include <string>

#include "attach_core.h"
#include "region.h"

// The host's own callsign with SSID, trailing spaces removed; set once by AttachRegion.
extern QByteArray ownCall;

// Maps the host's region into g_region: five attempts 2 s apart while its size is not yet set,
// then the size and version checks, the own callsign, the start-up line on standard output,
// and messagesChanged raised. On failure, reports the message, leaves nothing mapped or
// created, and returns false. waitMs is the pause between attempts.
bool AttachRegion(AttachReporter report, int waitMs = 2000);

// ownCall from the area's APRSCall: nine spaces overlaid with its characters, cut at the
// first space. spacePadded receives the nine-character form with its NUL.
QByteArray OwnCallFromArea(const StationArea &area, char spacePadded[10]);
