#include "attach_core.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/shared_region.h"

static SharedMapping g_mapping;
static bool g_lost = false;

static const char kNoSize[] =
    "Could not get size of Mapping object\n\nis APRS configured in KVN32.cfg?";

std::string OwnCallText(const StationArea &area, char spacePadded[10]) {
    memset(spacePadded, ' ', 9);
    spacePadded[9] = 0;
    const size_t length = FieldLength(area.APRSCall, sizeof area.APRSCall);
    memcpy(spacePadded, area.APRSCall, length < 9 ? length : 9);
    std::string own(spacePadded, 9);
    const size_t space = own.find(' ');
    if (space != std::string::npos)
        own.resize(space);
    return own;
}

// Every message is formatted into an 80-byte buffer, which all of them fit.
__attribute__((format(printf, 2, 3))) static void Report(AttachReporter report, const char *format,
                                                         ...) {
    char text[80];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    report(text);
}

// Creates or opens the region with size bytes and maps it; reports and returns false on failure.
static bool OpenAndMap(AttachReporter report, const char *name, size_t size, long ownerUid,
                       SharedMapping *m) {
    int error = 0;
    if (!CreateOrOpenRegion(name, size, m, &error)) {
        Report(report, "Could not create file mapping object (%d).\n", error);
        return false;
    }
    // Another user could have created the object under the fixed name before the host, and
    // would then read and write everything this client reads and writes.
    unsigned owner = 0, mode = 0;
    if (!RegionBelongsTo(*m, ownerUid, &owner, &mode)) {
        CloseRegion(m);
        Report(report, "The shared region belongs to another user (uid %u, mode %03o).\n", owner,
               mode);
        return false;
    }
    if (!MapRegionView(m, &error)) {
        CloseRegion(m);
        Report(report, "Could not map view of file (%d).\n", error);
        return false;
    }
    return true;
}

bool AttachRegionWith(AttachReporter report, const AttachOptions &options, std::string *own) {
    const char *name = SharedRegionName();
    // Before anything is read or written: a second client would share the first one's
    // drawing fields of every station.
    if (!LockRegionForClient(name)) {
        report("Another VoZEDIDAZ is already attached to this host's region.");
        return false;
    }
    int32_t size = 0;
    for (int attempt = 0; attempt < 5; ++attempt) {
        SharedMapping m;
        if (!OpenAndMap(report, name, 1024, options.ownerUid, &m))
            return false;
        if (m.size >= sizeof(SharedRegionHeader))
            size = static_cast<volatile SharedRegionHeader *>(m.view)->regionSize;
        CloseRegion(&m);
        if (size > 0)
            break;
        if (options.pause)
            options.pause(options.waitMs);
        else
            SleepMilliseconds(options.waitMs);
    }
    if (size <= 0) {
        report(kNoSize);
        return false;
    }

    SharedMapping m;
    if (!OpenAndMap(report, name, size_t(size), options.ownerUid, &m))
        return false;
    if (options.viewAtBase && reinterpret_cast<uintptr_t>(m.view) != kRegionBase) {
        void *at = m.view;
        CloseRegion(&m);
        Report(report, "File is mapped in Wrong Place %p %x.\n", at, unsigned(kRegionBase));
        return false;
    }
    // A region that claims more than its object holds would fault when touched.
    if (m.size < size_t(size) || m.size < kStationAreaOffset + sizeof(StationArea)) {
        CloseRegion(&m);
        report(kNoSize);
        return false;
    }
    RegionView view{static_cast<uint8_t *>(m.view), m.size};
    SharedRegionHeader *header = RegionHeader(view);
    if (header->version != 1) {
        CloseRegion(&m);
        report("Version Mismatch with kvn32.dll");
        return false;
    }
    g_mapping = m;
    g_region = view;
    g_lost = false;
    GuardRegionView(g_mapping);

    const StationArea *area = RegionArea(g_region);
    char padded[10];
    *own = OwnCallText(*area, padded);
    printf("KVN32 Configured with MaxStations %d APRSCall %s\n", int(area->MaxStations), padded);
    fflush(stdout);
    header->messagesChanged = 1;
    return true;
}

bool HostRegionLost() {
    if (g_lost || !g_mapping.view)
        return g_lost;
    const long long bytes = RegionObjectBytes(g_mapping);
    const bool tripped = RegionGuardTripped();
    if (!tripped && (bytes < 0 || size_t(bytes) >= g_mapping.size))
        return false;
    // After a tripped guard the view is zero pages already: nothing is left to keep.
    const size_t keep = tripped || bytes < 0 ? 0 : size_t(bytes);
    FreezeRegionView(&g_mapping, keep);
    // Walks stay inside what was kept; the header and the area are always there, zeros if cut.
    const size_t least = kStationAreaOffset + sizeof(StationArea);
    g_region.size = keep > least ? keep : least;
    g_lost = true;
    return true;
}

bool RegionLargePagesStep(size_t *at) {
    if (g_lost || !g_mapping.view)
        return false;
    return LargePagesStep(g_mapping, at);
}

void OwnPosition(double *latitude, double *longitude) {
    const StationArea *area = RegionArea(g_region);
    *latitude = area ? area->ownLatitude : 0.0;
    *longitude = area ? area->ownLongitude : 0.0;
}

static std::string Take(const std::optional<std::string> &v) {
    if (!v || *v == "\"\"")
        return std::string();
    return *v;
}

std::string HostDirectoryFrom(const HostDirectoryValues &values,
                              std::string (*expand)(const std::string &)) {
    std::string result;
    if (values.keyOpened) {
        std::string chosen = Take(values.kvnDirectory);
        if (chosen.empty())
            chosen = Take(values.configFileLocation);
        result = expand(chosen);
    }
    return result + "/";
}
