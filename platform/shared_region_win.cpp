#include <windows.h>

#include <cstdlib>
#include <string>

#include "host/region_format.h"
#include "shared_region.h"

const char *SharedRegionName() {
    const char *env = getenv("VZ_REGION_NAME");
    return env && *env ? env : "VUVERERStationsMappingObject";
}

bool CreateOrOpenRegion(const char *name, size_t size, SharedMapping *m, int *error) {
    m->created = false;
    const unsigned long long bytes = size;
    // Backed by the paging file; an existing object is opened as it is, whatever size is asked.
    HANDLE h = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, DWORD(bytes >> 32),
                                  DWORD(bytes & 0xFFFFFFFFu), name);
    if (!h) {
        *error = int(GetLastError());
        return false;
    }
    m->created = GetLastError() != ERROR_ALREADY_EXISTS;
    m->handle = reinterpret_cast<intptr_t>(h);
    m->size = size;
    m->name = name;
    return true;
}

bool MapRegionView(SharedMapping *m, int *error) {
    void *want = reinterpret_cast<void *>(uintptr_t(kRegionBase));
    void *v =
        MapViewOfFileEx(reinterpret_cast<HANDLE>(m->handle), FILE_MAP_ALL_ACCESS, 0, 0, 0, want);
    if (!v) {
        *error = int(GetLastError());
        return false;
    }
    // The view holds the whole object, rounded up to pages; never count on more than that.
    MEMORY_BASIC_INFORMATION info;
    if (VirtualQuery(v, &info, sizeof info) == 0) {
        *error = int(GetLastError());
        UnmapViewOfFile(v);
        return false;
    }
    if (info.RegionSize < m->size)
        m->size = info.RegionSize;
    m->view = v;
    return true;
}

void CloseRegion(SharedMapping *m) {
    if (m->view)
        UnmapViewOfFile(m->view);
    m->view = nullptr;
    // Closing the last handle removes the object, so a failed attempt leaves nothing behind.
    if (m->handle != -1)
        CloseHandle(reinterpret_cast<HANDLE>(m->handle));
    m->handle = -1;
    m->created = false;
}

// Named sections of the paging file live in the session's own namespace, and a section
// cannot shrink while it is mapped: the checks below have nothing to find here.
bool RegionBelongsTo(const SharedMapping &, long, unsigned *owner, unsigned *mode) {
    *owner = 0;
    *mode = 0;
    return true;
}

long long RegionObjectBytes(const SharedMapping &) {
    return -1;
}

void GuardRegionView(const SharedMapping &) {}

bool RegionGuardTripped() {
    return false;
}

bool FreezeRegionView(SharedMapping *, size_t) {
    return false;
}

bool LockRegionForClient(const char *name) {
    static std::string heldName;
    static HANDLE held = nullptr;
    if (held && heldName == name)
        return true;
    // A named mutex of the session, kept open for the life of the process.
    const std::string mutexName = std::string("VoZEDIDAZClient-") + name;
    HANDLE h = CreateMutexA(nullptr, FALSE, mutexName.c_str());
    if (!h)
        return true;
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(h);
        return false;
    }
    if (held)
        CloseHandle(held);
    held = h;
    heldName = name;
    return true;
}

bool LargePagesStep(const SharedMapping &m, size_t *at) {
    // Large pages of a named section need a privilege that a user rarely holds.
    *at = m.size;
    return false;
}

void SleepMilliseconds(int ms) {
    Sleep(DWORD(ms < 0 ? 0 : ms));
}
