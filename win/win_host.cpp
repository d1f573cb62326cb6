// A Windows host for tests: creates the named region through the platform layer, lays it out
// with the region writer, reports where it was mapped, and keeps it until told to stop.
//
//   vz-win-host --ready EVENT --stop EVENT [--call C] [--max N] [--messages N]
//               [--station CALL]... [--lat D] [--lon D] [--version V] [--unsized]
//               [--claim BYTES]
//
// Standard output gets "view=<address>" and "size=<bytes>" before the ready event is set.
// --unsized leaves regionSize 0, as a host still setting up does; --claim writes a regionSize
// of BYTES whatever the region holds. Exit status 0 after the stop
// event, 2 when the region could not be made, 3 when the events cannot be opened.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kvn32/region_writer.h"
#include "platform/shared_region.h"

namespace {

struct HostOptions {
    std::string ready, stop;
    std::string call = "N0CALL";
    int maxStations = 16;
    int messages = 16;
    std::vector<std::string> stations;
    double latitude = 0, longitude = 0;
    int version = 1;
    bool unsized = false;
    long claim = 0;
};

bool Parse(int argc, char **argv, HostOptions *o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--unsized") {
            o->unsized = true;
        } else if (!hasValue) {
            return false;
        } else if (a == "--ready") {
            o->ready = argv[++i];
        } else if (a == "--stop") {
            o->stop = argv[++i];
        } else if (a == "--call") {
            o->call = argv[++i];
        } else if (a == "--max") {
            o->maxStations = atoi(argv[++i]);
        } else if (a == "--messages") {
            o->messages = atoi(argv[++i]);
        } else if (a == "--station") {
            o->stations.push_back(argv[++i]);
        } else if (a == "--lat") {
            o->latitude = atof(argv[++i]);
        } else if (a == "--lon") {
            o->longitude = atof(argv[++i]);
        } else if (a == "--version") {
            o->version = atoi(argv[++i]);
        } else if (a == "--claim") {
            o->claim = atol(argv[++i]);
        } else {
            return false;
        }
    }
    return !o->ready.empty() && !o->stop.empty();
}

}  // namespace

int main(int argc, char **argv) {
    HostOptions o;
    if (!Parse(argc, argv, &o)) {
        fprintf(stderr, "usage: vz-win-host --ready EVENT --stop EVENT [options]\n");
        return 3;
    }
    HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, o.ready.c_str());
    HANDLE stop = OpenEventA(SYNCHRONIZE, FALSE, o.stop.c_str());
    if (!ready || !stop) {
        fprintf(stderr, "vz-win-host: cannot open the events (%lu)\n", GetLastError());
        return 3;
    }

    const size_t size = RegionWriter::SizeFor(o.maxStations, o.messages);
    SharedMapping m;
    int error = 0;
    if (!CreateOrOpenRegion(SharedRegionName(), size, &m, &error) || !m.created ||
        !MapRegionView(&m, &error)) {
        printf("error=%d\n", error);
        fflush(stdout);
        CloseRegion(&m);
        return 2;
    }
    printf("view=%08lx\n", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(m.view)));
    printf("size=%lu\n", static_cast<unsigned long>(m.size));

    RegionWriter w(m.view, m.size, o.maxStations, o.messages);
    w.SetOwnStation(o.call.c_str(), o.latitude, o.longitude);
    int32_t heard = 1000;
    for (const std::string &call : o.stations) {
        if (StationRecord *s = w.AddStation(call.c_str()))
            w.MoveStation(s, o.latitude + 0.01, o.longitude, heard);
        ++heard;
    }
    SharedRegionHeader *h = w.header();
    h->version = uint8_t(o.version);
    h->messagesChanged = 0;  // the attaching side raises it
    if (o.unsized)
        h->regionSize = 0;
    if (o.claim)
        h->regionSize = int32_t(o.claim);
    fflush(stdout);
    SetEvent(ready);

    // Never outlive the test that started it.
    WaitForSingleObject(stop, 60000);
    CloseRegion(&m);
    return 0;
}
