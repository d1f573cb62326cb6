#include "host_core.h"

#include "station_symbols.h"

HostCore::HostCore(RegionWriter *writer, RequestLog *log, const SentPolicy &policy, uint32_t seed)
    : writer_(writer), log_(log), sent_(writer, policy, seed) {}

bool HostCore::SetUpOwnStation(const std::string &call, double latitude, double longitude,
                               char table, char code, int32_t wallTime) {
    if (call.empty() || call.size() > 9)
        return false;
    ownCall_ = call;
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

void HostCore::Beacon(int32_t wallTime) {
    log_->Write("BEACON");
    StationRecord *s = writer_->FindStation(ownCall_.c_str());
    const StationArea *a = writer_->area();
    if (s && a)
        writer_->MoveStation(s, a->ownLatitude, a->ownLongitude, wallTime);
}

void HostCore::Handle(const HostRequest &request, int64_t nowMs, int32_t wallTime) {
    if (request.kind == kRequestBeacon) {
        Beacon(wallTime);
        return;
    }
    if (request.kind != kRequestMessage)
        return;
    if (request.addressee == "SERVER") {
        // A command for the APRS-IS connection; the filter is kept for when one exists.
        log_->Write("SERVER " + EscapeLogText(request.text));
        static const std::string kFilter = "filter ";
        if (request.text.compare(0, kFilter.size(), kFilter) == 0)
            lastFilter_ = request.text.substr(kFilter.size());
        return;
    }
    log_->Write("MSG to=" + EscapeLogText(request.addressee) +
                " text=" + EscapeLogText(request.text));
    if (request.addressee.empty())
        return;
    // Region texts end at their first NUL; the frame cannot carry one from the library, but a
    // foreign client might send it.
    const std::string text = request.text.substr(0, request.text.find('\0'));
    const std::string to = request.addressee.substr(0, request.addressee.find('\0'));
    const StationRecord *station = writer_->FindStation(to.c_str());
    const bool answers = station && to != ownCall_;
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
        sent_.Forget();
        static_cast<volatile uint8_t &>(h->clearSent) = 0;
        ++cleared;
    }
    if (cleared)
        h->messagesChanged = 1;
    return cleared;
}
