// What kvn32-host does with the region apart from the scenario: the own station, the
// requests of the host library, the clear requests of the client, the sent list, and the
// packets its APRS sources hear and transmit.
#pragma once

#include <QByteArray>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "kvn32/aprs/aprs_decoder.h"
#include "kvn32/aprs/duplicate_filter.h"
#include "region_writer.h"
#include "request_frame.h"
#include "request_log.h"
#include "sent_list.h"
#include "station_db.h"
#include "transmit_limit.h"

// The own position report: "=DDMM.mmN/DDDMM.mmW" with the symbol and comment (cut to 43
// characters), the report of a station that takes messages.
QByteArray OwnPositionReport(double latitude, double longitude, char table, char code,
                             const QByteArray &comment);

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

    // Where the host's own packets go: the information field of every packet from the own call
    // (messages and their retries, acknowledgements, beacons), to each source that transmits.
    // With a transmitter set, acknowledgements come only from packets heard (Receive); without
    // one, stations of the region answer as the sent-list policy says. What goes out is held
    // to the transmit limits: acknowledgements and beacons over them are dropped, retries wait,
    // the first transmission of a message the user sent always goes (and counts); each one
    // held back is a log line "HELD payload".
    void SetTransmitter(std::function<void(const QByteArray &info)> transmit,
                        const TransmitLimits &limits = TransmitLimits());
    // Where server commands go: the text of a "SERVER" message with "#" in front.
    void SetServerLink(std::function<void(const QByteArray &command)> send) {
        server_ = std::move(send);
    }

    // Takes one decoded packet heard on radio port `port` at feed time nowMs (milliseconds, for
    // the duplicate window) and wall time wallTime: drops repeats within 30 s, updates the
    // station database and the received list, acknowledges numbered messages to the own call
    // and marks our messages acknowledged. False when the packet was dropped as a repeat or
    // changed nothing. Without takePositions stations that have a position keep it.
    bool Receive(const AprsPacket &packet, int port, int64_t nowMs, int32_t wallTime,
                 bool takePositions = true);

    // The last "filter ..." server command, without the word "filter"; empty before one came.
    const std::string &lastFilter() const { return lastFilter_; }
    const std::string &ownCall() const { return ownCall_; }
    SentList &sent() { return sent_; }

private:
    void Beacon(int64_t nowMs, int32_t wallTime);
    // Sends info when the limits let a frame to destination go at nowMs, else logs it held.
    bool Transmit(const QByteArray &info, const std::string &destination, int64_t nowMs);

    RegionWriter *writer_;
    RequestLog *log_;
    SentList sent_;
    std::string ownCall_;
    char ownTable_ = '/';
    char ownCode_ = '-';
    std::string lastFilter_;
    std::unique_ptr<StationDb> db_;
    AprsDuplicateFilter duplicates_{30000};
    std::function<void(const QByteArray &)> transmit_;
    TransmitLimiter limiter_;
    std::function<void(const QByteArray &)> server_;
};
