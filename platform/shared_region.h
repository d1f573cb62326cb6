// The named shared region, as the operating system provides it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct SharedMapping {
    void *view = nullptr;  // where the region is mapped in this process
    size_t size = 0;       // bytes mapped
    intptr_t handle = -1;  // the OS handle of the named object
    bool created = false;  // this process created the object on this attempt
    std::string name;      // the OS name of the object
};

// The region's name: the environment's VZ_REGION_NAME when set (tests, parallel runs),
// else the host's fixed name.
const char *SharedRegionName();

// Creates the named region with `size` bytes when it does not exist, else opens it as it is.
// Returns false with *error set to the OS error number when that fails.
bool CreateOrOpenRegion(const char *name, size_t size, SharedMapping *m, int *error);

// Maps the whole region (no more than the object's real size), asking for the fixed base.
// An object of 0 bytes (created, not yet sized) maps nothing: true with view nullptr and size 0.
// Returns false with *error set when that fails.
bool MapRegionView(SharedMapping *m, int *error);

// True when the opened object belongs to the user `uid` (-1: this process's user) and no one
// else may write it. *owner and *mode receive what was found (for the message).
bool RegionBelongsTo(const SharedMapping &m, long uid, unsigned *owner, unsigned *mode);

// Bytes the opened object holds now; -1 when that cannot be told.
long long RegionObjectBytes(const SharedMapping &m);

// Guards the reads of the mapped view against the host cutting its object short: a read or
// write past the object's new end would end the process (SIGBUS); with the guard the whole
// view turns into zero pages at the same place instead, and RegionGuardTripped says so.
// One view is guarded at a time; a later call moves the guard.
void GuardRegionView(const SharedMapping &m);
bool RegionGuardTripped();

// Turns the view into a private copy at the same place: its first `keep` bytes as they are
// now, zeros after. The host's object is no longer read or written through it. False when
// the copy could not be made (the view is then zero pages, still readable).
bool FreezeRegionView(SharedMapping *m, size_t keep);

// One step of asking for the view in large pages (2 MB) where the system holds it in small
// ones: the next extent from byte *at on that the host has filled wholly is collapsed into one
// page, so that reading a record far from the last costs no translation of its own. Moves *at
// past it; false when nothing is left. Only a hint: the bytes stay as they are.
bool LargePagesStep(const SharedMapping &m, size_t *at);

// Unmaps the view and closes the handle; an object this process created on the attempt
// is removed again, so nothing of a failed attempt is left behind.
void CloseRegion(SharedMapping *m);

// Takes the lock that one client per region holds while it runs, keyed by the region's name
// (its per-station drawing fields hold values of one client only). False when another process
// holds it. This process may take it again for the same name; taking it for another name lets
// the first go. A lock that cannot be made at all does not stop the client.
bool LockRegionForClient(const char *name);

// Waits ms milliseconds.
void SleepMilliseconds(int ms);
