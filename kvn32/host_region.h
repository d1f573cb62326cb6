// The host's side of the named shared region: a fresh POSIX shared-memory object that the
// host creates, owns and removes again.
#pragma once

#include <cstddef>
#include <string>

struct HostRegion {
    void *memory = nullptr;  // the mapping in this process
    size_t size = 0;         // bytes mapped
    std::string name;        // the object's name, with its leading "/"
};

// Creates the object `name` (a stale object of that name is removed first) with `size`
// bytes, mode 0600, and maps it. Returns false with *error describing the failure.
bool CreateHostRegion(const std::string &name, size_t size, HostRegion *region, std::string *error);

// Unmaps the region and removes its object.
void DestroyHostRegion(HostRegion *region);
