#include "attach.h"

#include <cstdio>
#include <cstring>

#include "platform/shared_region.h"

QByteArray ownCall;

static SharedMapping g_mapping;

QByteArray OwnCallFromArea(const StationArea &area, char spacePadded[10]) {
    memset(spacePadded, ' ', 9);
    spacePadded[9] = 0;
    const QByteArray call = FieldBytes(area.APRSCall);
    memcpy(spacePadded, call.constData(), size_t(qMin(call.size(), 9)));
    QByteArray own(spacePadded, 9);
    const int space = own.indexOf(' ');
    if (space >= 0) own.truncate(space);
    return own;
}

static void Report(AttachReporter report, const char *format, long long value) {
    char text[80];
    snprintf(text, sizeof text, format, value);
    report(text);
}

bool AttachRegion(AttachReporter report, int waitMs) {
    const char *name = SharedRegionName();
    int error = 0;
    int32_t size = 0;
    for (int attempt = 0; attempt < 5; ++attempt) {
        SharedMapping m;
        if (!CreateOrOpenRegion(name, 1024, &m, &error)) {
            Report(report, "Could not create file mapping object (%lld).\n", error);
            return false;
        }
        if (!MapRegionView(&m, &error)) {
            CloseRegion(&m);
            Report(report, "Could not map view of file (%lld).\n", error);
            return false;
        }
        if (m.size >= sizeof(SharedRegionHeader))
            size = static_cast<volatile SharedRegionHeader *>(m.view)->regionSize;
        CloseRegion(&m);
        if (size > 0) break;
        SleepMilliseconds(waitMs);
    }
    if (size <= 0) {
        report("Could not get size of Mapping object\n\nis APRS configured in KVN32.cfg?");
        return false;
    }

    SharedMapping m;
    if (!CreateOrOpenRegion(name, size_t(size), &m, &error)) {
        Report(report, "Could not create file mapping object (%lld).\n", error);
        return false;
    }
    if (!MapRegionView(&m, &error)) {
        CloseRegion(&m);
        Report(report, "Could not map view of file (%lld).\n", error);
        return false;
    }
    // A region that claims more than its object holds would fault when touched.
    if (m.size < size_t(size) || m.size < kStationAreaOffset + sizeof(StationArea)) {
        CloseRegion(&m);
        report("Could not get size of Mapping object\n\nis APRS configured in KVN32.cfg?");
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

    const StationArea *area = RegionArea(g_region);
    char padded[10];
    ownCall = OwnCallFromArea(*area, padded);
    printf("KVN32 Configured with MaxStations %d APRSCall %s\n", area->MaxStations, padded);
    fflush(stdout);
    header->messagesChanged = 1;
    return true;
}

void OwnPosition(double *latitude, double *longitude) {
    const StationArea *area = RegionArea(g_region);
    *latitude = area ? area->ownLatitude : 0.0;
    *longitude = area ? area->ownLongitude : 0.0;
}

static std::string Take(const std::optional<std::string> &v) {
    if (!v || *v == "\"\"") return std::string();
    return *v;
}

std::string HostDirectoryFrom(const HostDirectoryValues &values,
                              std::string (*expand)(const std::string &)) {
    std::string result;
    if (values.keyOpened) {
        std::string chosen = Take(values.kvnDirectory);
        if (chosen.empty()) chosen = Take(values.configFileLocation);
        result = expand(chosen);
    }
    return result + "/";
}
