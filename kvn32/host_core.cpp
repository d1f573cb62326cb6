/*
 * Ties the shared region, the sent list and the transmit limits together for packets going both
 * ways. Requests enter through Handle and end in the sent list, a server command or a beacon;
 * heard packets enter through Receive, which updates the station database and may send an
 * acknowledgement. What goes out leaves through transmit_, held to or counted by limiter_.
 * SetUpOwnStation has to come first, because it creates the db_ without which Receive drops
 * packets.
 */
#include "host_core.h"

#include <cmath>
#include <cstdio>

#include "kvn32/aprs/aprsis.h"
#include "station_symbols.h"

namespace {

// "DDMM.mmN" or "DDDMM.mmE": whole hundredths of a minute, so 59.999' carries into a degree.
QByteArray Coordinate(double degrees, int degreeDigits, char positive, char negative) {
    // A degree is 6000 hundredths of a minute: 49.5 gives 297000, which splits into 49, 30 and 00
    // and prints as 4930.00N. Rounding once, before the split, is what lets the carry work. The
    // sign is taken off here and comes back as the letter.
    const long hundredths = std::lround(std::fabs(degrees) * 6000.0);
    char text[16];
    snprintf(text, sizeof text, "%0*ld%02ld.%02ld%c", degreeDigits, hundredths / 6000,
             hundredths % 6000 / 100, hundredths % 100, degrees < 0 ? negative : positive);
    return text;
}

}  // namespace

QByteArray OwnPositionReport(double latitude, double longitude, char table, char code,
                             const QByteArray &comment) {
    return '=' + Coordinate(latitude, 2, 'N', 'S') + table + Coordinate(longitude, 3, 'E', 'W') +
           code + comment.left(43);
}

HostCore::HostCore(RegionWriter *writer, RequestLog *log, const SentPolicy &policy, uint32_t seed)
    : writer_(writer), log_(log), sent_(writer, policy, seed) {}

bool HostCore::SetUpOwnStation(const std::string &call, double latitude, double longitude,
                               char table, char code, int32_t wallTime) {
    if (call.empty() || call.size() > 9)
        return false;
    ownCall_ = call;
    ownTable_ = table;
    ownCode_ = code;
    db_ = std::make_unique<StationDb>(writer_, call);
    writer_->SetOwnStation(call.c_str(), latitude, longitude);
    writer_->KeepStation(call.c_str());
    StationRecord *s = writer_->StationFor(call.c_str());
    if (!s)
        return false;
    const StationSymbol symbol = StationSymbolOf(table, code);
    s->symbolRow = symbol.row;
    s->symbolColumn = symbol.column;
    s->overlayChar = symbol.overlay;
    s->port = 1;
    RegionWriter::SetText(s->firstText, "kvn32-host station");
    writer_->MoveStation(s, latitude, longitude, wallTime);
    return true;
}

void HostCore::Beacon(int64_t nowMs, int32_t wallTime) {
    log_->Write("BEACON");
    StationRecord *s = writer_->FindStation(ownCall_.c_str());
    const StationArea *a = writer_->area();
    if (s && a)
        writer_->MoveStation(s, a->ownLatitude, a->ownLongitude, wallTime);
    // The report still goes out when the own station has no record, just with an empty comment.
    if (transmit_ && a)
        Transmit(OwnPositionReport(a->ownLatitude, a->ownLongitude, ownTable_, ownCode_,
                                   s ? FieldBytes(s->firstText) : QByteArray()),
                 std::string(), nowMs);
}

// Callers must have checked that transmit_ is set, as Beacon does; calling an empty std::function
// throws. A beacon passes an empty destination.
bool HostCore::Transmit(const QByteArray &info, const std::string &destination, int64_t nowMs) {
    if (!limiter_.Allow(destination, nowMs)) {
        log_->Write("HELD " + EscapeLogText(info.toStdString()));
        return false;
    }
    transmit_(info);
    return true;
}

void HostCore::SetTransmitter(std::function<void(const QByteArray &info)> transmit,
                              const TransmitLimits &limits) {
    transmit_ = std::move(transmit);
    limiter_ = TransmitLimiter(limits);
    if (!transmit_) {
        sent_.SetTransmitter(nullptr);
        return;
    }
    sent_.SetTransmitter([this](const std::string &to, const std::string &text,
                                const std::string &number, bool first, int64_t nowMs) {
        const QByteArray info =
            FormatMessagePayload(QByteArray::fromStdString(to), QByteArray::fromStdString(text),
                                 QByteArray::fromStdString(number));
        if (!first)
            return Transmit(info, to, nowMs);
        // Charge counts the frame without asking, so a first transmission can use up room that
        // later frames then have to wait for.
        limiter_.Charge(to, nowMs);
        transmit_(info);
        return true;
    });
}

bool HostCore::Receive(const AprsPacket &packet, int port, int64_t nowMs, int32_t wallTime,
                       bool takePositions) {
    // The order matters: an invalid packet is turned away before it reaches duplicates_, and a
    // repeat before it reaches the database, so a message heard through two digipeaters within the
    // window is acknowledged once.
    if (!db_ || packet.type == AprsType::Invalid || duplicates_.isDuplicate(packet, nowMs))
        return false;
    const StationDbResult r = db_->Apply(packet, port, wallTime, takePositions);
    if (!r.ackTo.isEmpty() && transmit_) {
        const QByteArray ack = FormatAckPayload(r.ackTo, r.ackNumber);
        // Acknowledgements ask AllowAck, which takes the message number too, and so go out here
        // and not through Transmit.
        if (limiter_.AllowAck(r.ackTo.toStdString(), r.ackNumber.toStdString(), nowMs))
            transmit_(ack);
        else
            log_->Write("HELD " + EscapeLogText(ack.toStdString()));
    }
    if (!r.ackedBy.isEmpty())
        sent_.Acknowledge(r.ackedBy.toStdString(), r.ackedNumber.toStdString(), r.rejected);
    return r.heard;
}

void HostCore::Handle(const HostRequest &request, int64_t nowMs, int32_t wallTime) {
    if (request.kind == kRequestBeacon) {
        Beacon(nowMs, wallTime);
        return;
    }
    if (request.kind != kRequestMessage)
        return;
    if (request.addressee == "SERVER") {
        // A command for the APRS-IS connection; the filter is kept for when one exists.
        log_->Write("SERVER " + EscapeLogText(request.text));
        static const std::string kFilter = "filter ";
        // "filter m/50" leaves "m/50"; other commands leave the last filter as it was.
        if (request.text.compare(0, kFilter.size(), kFilter) == 0)
            lastFilter_ = request.text.substr(kFilter.size());
        if (server_)
            server_("#" + QByteArray::fromStdString(request.text));
        return;
    }
    log_->Write("MSG to=" + EscapeLogText(request.addressee) +
                " text=" + EscapeLogText(request.text));
    if (request.addressee.empty())
        return;
    // Region texts end at their first NUL; the frame cannot carry one from the library, but a
    // foreign client might send it.
    const std::string text = request.text.substr(0, request.text.find('\0'));
    // Without a NUL, find gives npos and substr keeps the whole string.
    const std::string to = request.addressee.substr(0, request.addressee.find('\0'));
    const StationRecord *station = writer_->FindStation(to.c_str());
    // With real sources only a real acknowledgement counts.
    const bool answers = !transmit_ && station && to != ownCall_;
    sent_.Send(ownCall_, to, text, answers, nowMs);
}

int HostCore::PollClearRequests() {
    SharedRegionHeader *h = writer_->header();
    int cleared = 0;
    // The client writes these bytes from its own process: read each once, any non-zero value
    // is a request.
    if (static_cast<volatile uint8_t &>(h->clearReceived) != 0) {
        writer_->ClearReceived();
        static_cast<volatile uint8_t &>(h->clearReceived) = 0;
        ++cleared;
    }
    if (static_cast<volatile uint8_t &>(h->clearSent) != 0) {
        writer_->ClearSent();
        // ClearSent works on the region and Forget on sent_, so both are needed to drop the sent
        // messages.
        sent_.Forget();
        static_cast<volatile uint8_t &>(h->clearSent) = 0;
        ++cleared;
    }
    // One flag covers both lists: with both bytes set, the return is 2 and messagesChanged is
    // raised once, after the lists have been cleared.
    if (cleared)
        h->messagesChanged = 1;
    return cleared;
}
