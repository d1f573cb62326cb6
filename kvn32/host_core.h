// What kvn32-host does with the region apart from the scenario: the own station, the
// requests of the host library, the clear requests of the client and the sent list.
#pragma once

#include <cstdint>
#include <string>

#include "region_writer.h"
#include "request_frame.h"
#include "request_log.h"
#include "sent_list.h"

class HostCore {
public:
    HostCore(RegionWriter *writer, RequestLog *log, const SentPolicy &policy, uint32_t seed);

    // Sets APRSCall and the own position, and lists the own station heard at wallTime
    // (seconds since 1970) with the symbol of table and code. False when the call does not
    // fit the format.
    bool SetUpOwnStation(const std::string &call, double latitude, double longitude, char table,
                         char code, int32_t wallTime);

    // Serves one request of the host library at scenario time nowMs and wall time wallTime,
    // and logs it: "MSG to=... text=...", "SERVER ..." or "BEACON".
    void Handle(const HostRequest &request, int64_t nowMs, int32_t wallTime);

    // Acts on the header's clearReceived and clearSent: empties that list, resets the byte and
    // raises messagesChanged. Returns the number of lists emptied.
    int PollClearRequests();

    // Retransmissions and acknowledgements due by nowMs.
    void Tick(int64_t nowMs) { sent_.Tick(nowMs); }

    // The last "filter ..." server command, without the word "filter"; empty before one came.
    const std::string &lastFilter() const { return lastFilter_; }
    const std::string &ownCall() const { return ownCall_; }
    SentList &sent() { return sent_; }

private:
    void Beacon(int32_t wallTime);

    RegionWriter *writer_;
    RequestLog *log_;
    SentList sent_;
    std::string ownCall_;
    std::string lastFilter_;
};
