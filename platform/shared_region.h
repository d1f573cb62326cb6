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
// Returns false with *error set when that fails.
bool MapRegionView(SharedMapping *m, int *error);

// Unmaps the view and closes the handle; an object this process created on the attempt
// is removed again, so nothing of a failed attempt is left behind.
void CloseRegion(SharedMapping *m);

// Waits ms milliseconds.
void SleepMilliseconds(int ms);
