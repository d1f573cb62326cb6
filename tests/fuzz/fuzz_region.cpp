// libFuzzer target: the input is a region image as the host would map it. Every list walk
// and every reader of the client's pure half goes over it: the station and message walks,
// the texts within their widths, the own callsign, the message filter, the station list's
// rows and sort, and the details popup's lines (weather included).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "host/attach_core.h"
#include "host/region.h"
#include "messages/message_filter.h"
#include "stations/station_details.h"
#include "stations/station_rows.h"

namespace {

size_t g_sink = 0;

template <size_t N>
void ReadText(const char (&field)[N]) {
    g_sink += size_t(FieldBytes(field).size()) + size_t(FieldString(field).size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // A block of exactly the input's size, so that any read past the mapping is reported.
    std::vector<uint8_t> image(data, data + size);
    RegionView r{image.data(), image.size()};
    g_region = r;

    if (const StationArea *area = RegionArea(r)) {
        char padded[10];
        g_sink += OwnCallText(*area, padded).size();
    }
    int details = 0;
    WalkStations(r, [&](StationRecord *s) {
        ReadText(s->callsign);
        ReadText(s->firstText);
        ReadText(s->secondText);
        ReadText(s->lastMessage);
        ReadText(s->weather);
        // The popup's lines format every number of the record; a few records suffice.
        if (details++ < 4)
            g_sink += size_t(StationDetailLines(*s).lines.size());
        return true;
    });

    if (const SharedRegionHeader *h = RegionHeader(r)) {
        ReceivedFilter filter;
        filter.allSsids = 1;
        WalkMessages(r, h->receivedHead, [&](const MessageRecord *m) {
            g_sink += ShowReceivedRecord(*m, QByteArray("N0CALL-9"), filter);
            ReadText(m->from);
            ReadText(m->to);
            ReadText(m->text);
            ReadText(m->number);
            ReadText(m->timeText);
            return true;
        });
        WalkMessages(r, h->sentHead, [&](const MessageRecord *m) {
            g_sink += size_t(SentStateText(m->acked, m->retries).size());
            return true;
        });
    }

    StationRows rows;
    ListOptions options;
    options.ownLatitude = 51.5;
    options.ownLongitude = -0.12;
    for (int pass = 0; pass < 2; ++pass) {
        rows.Collect(r, options);
        g_sink += rows.Sorted(pass == 0 ? 0 : 3, pass == 0).size();
    }
    g_region = RegionView();
    return 0;
}
