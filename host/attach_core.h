// Attaching to the host's region, the own callsign and position, the host directory: the
// plain C++ core that every build shares.
#pragma once

#include <string>

#include "platform/host_directory_values.h"
#include "region_core.h"

// Receives the text of each failure message of the attach (the error box in the program).
using AttachReporter = void (*)(const char *text);

// Where the OS must place the view. Windows code uses the region's pointers as they are, so
// its view must lie at kRegionBase; elsewhere every pointer is translated and any place works.
#ifdef _WIN32
constexpr bool kViewMustBeAtBase = true;
#else
constexpr bool kViewMustBeAtBase = false;
#endif

struct AttachOptions {
    int waitMs = 2000;                    // pause between attempts while the size is not set
    bool viewAtBase = kViewMustBeAtBase;  // refuse a view that is not at kRegionBase
    void (*pause)(int ms) = nullptr;      // the pause itself; nullptr waits waitMs
    long ownerUid = -1;                   // the user the region must belong to; -1: ours
};

// Maps the host's region into g_region: five attempts while its size is not yet set, then the
// size, place and version checks, the start-up line on standard output, and messagesChanged
// raised. *own receives the own callsign without trailing spaces. On failure, reports the
// message, leaves nothing mapped or created, and returns false.
bool AttachRegionWith(AttachReporter report, const AttachOptions &options, std::string *own);

// At each tick, before the region is read: true once the host's object has become shorter
// than the mapping (or a read already ran past its end), that is, the host is gone. From
// then on g_region is a private copy of what was left inside the object (zeros where it was
// cut), so nothing of it can fault, and it no longer changes.
bool HostRegionLost();

// One step of asking for the attached region in large pages (LargePagesStep): the next
// extent from byte *at on that the host has filled. Call while it returns true, a step at a
// time, and now and then from 0 again for what the host has filled since; nothing once the
// region is lost.
bool RegionLargePagesStep(size_t *at);

// The own callsign from the area's APRSCall: nine spaces overlaid with its characters, cut at
// the first space. spacePadded receives the nine-character form with its NUL.
std::string OwnCallText(const StationArea &area, char spacePadded[10]);

// The host's own latitude and longitude as they are now; 0, 0 before attaching.
void OwnPosition(double *latitude, double *longitude);

// The host directory from the values found, with "/" appended: "KVN Directory" unless empty
// or two double quotes, else "Config File Location" by the same rule, then %NAME% expanded.
std::string HostDirectoryFrom(const HostDirectoryValues &values,
                              std::string (*expand)(const std::string &));
