// TNC2 header, data type dispatch, messages, status, objects, items, telemetry and third-party
// packets. Positions live in aprs_position.cpp, weather in aprs_weather.cpp.
#include "kvn32/aprs/aprs_decoder.h"

#include "kvn32/aprs/aprs_internal.h"

namespace aprs_detail {

// Reads n decimal digits starting at pos: "0512" with pos 2 and n 2 gives 12. *value is written
// only when all n characters are digits, so a caller's variable keeps its old value on failure.
bool Digits(const QByteArray &b, int pos, int n, int *value) {
    int v = 0;
    for (int i = 0; i < n; ++i) {
        const char c = At(b, pos + i);
        if (!IsDigit(c)) {
            return false;
        }
        v = v * 10 + (c - '0');
    }
    *value = v;
    return true;
}

bool IsSymbolTable(char c) {
    return c == '/' || c == '\\' || IsUpper(c) || IsDigit(c);
}

// Takes seven characters: six digits, then the kind letter. Both are checked before the packet is
// touched, so a false return leaves its timestamp fields as they were. Hours and minutes out of
// range pass here; AprsTimestampUtc tests them.
bool TakeTimestamp(const QByteArray &b, int pos, AprsPacket *p) {
    int v = 0;
    const char kind = At(b, pos + 6);
    if (!Digits(b, pos, 6, &v) || (kind != 'z' && kind != 'h' && kind != '/')) {
        return false;
    }
    p->timestamp = b.mid(pos, 6);
    p->timestampKind = kind;
    return true;
}

QByteArray WithoutControlBytes(const QByteArray &text) {
    QByteArray out;
    out.reserve(text.size());
    for (char c : text) {
        // Compared as unsigned, since where char is signed the bytes from 0x80 up, as in UTF-8
        // text, would be negative and dropped as control bytes.
        const unsigned char u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u != 0x7f) {
            out.append(c);
        }
    }
    return out;
}

// Control bytes and outer spaces go first, so they do not count towards the length. In a weather
// report, a remainder of 3 to 5 letters, digits, '-' or '_', such as "wRSW", is taken for a code
// and gives an empty comment; anything longer, or with a space inside, is kept.
QByteArray CommentText(const QByteArray &comment, bool weather) {
    const QByteArray text = WithoutControlBytes(comment).trimmed();
    if (weather && text.size() >= 3 && text.size() <= 5) {
        bool code = true;
        for (char c : text) {
            code = code && (IsAlnum(c) || c == '-' || c == '_');
        }
        if (code) {
            return QByteArray();
        }
    }
    return text;
}

}  // namespace aprs_detail

using namespace aprs_detail;

namespace {

// Depth starts at 0 for the outermost line, so packets carried at depths 1 to 4 are decoded, and
// one at depth 4 that carries another fails.
constexpr int kMaxThirdPartyDepth = 4;

// "CALL" or "CALL-SS": 1 to 9 letters and digits, SSID of 1 or 2 letters and digits. APRS-IS
// carries lower case and alphanumeric SSIDs ("KJ4ERJ-AL"), so both are accepted.
bool IsCallsign(const QByteArray &c) {
    const int dash = c.indexOf('-');
    const int baseLen = dash < 0 ? c.size() : dash;
    if (baseLen < 1 || baseLen > 9) {
        return false;
    }
    for (int i = 0; i < baseLen; ++i) {
        if (!IsAlnum(c[i])) {
            return false;
        }
    }
    if (dash < 0) {
        return true;
    }
    // "KJ4ERJ-AL" has 9 characters and its dash at 6, which leaves 2 for the SSID. A trailing dash
    // leaves 0 and is refused.
    const int ssidLen = c.size() - dash - 1;
    if (ssidLen < 1 || ssidLen > 2) {
        return false;
    }
    for (int i = dash + 1; i < c.size(); ++i) {
        if (!IsAlnum(c[i])) {
            return false;
        }
    }
    return true;
}

bool IsHex(const QByteArray &c) {
    for (char ch : c) {
        if (!IsHexDigit(ch)) {
            return false;
        }
    }
    // The loop passes an empty array, so that case is refused here.
    return !c.isEmpty();
}

bool IsQConstruct(const QByteArray &c) {
    return c.size() == 3 && c[0] == 'q' && IsUpper(c[1]) && IsAlnum(c[2]);
}

// Splits "SRC>DST,PATH" into its parts; false (with error) when a call is malformed.
bool ParseHeader(const QByteArray &header, AprsPacket *p) {
    const int gt = header.indexOf('>');
    if (gt < 0) {
        return Fail(p, "no '>' in header");
    }
    // Fields are stored before they are checked. That is harmless because DecodeTnc2Depth keeps
    // nothing but the error text of a packet whose header fails.
    p->source = header.left(gt);
    if (!IsCallsign(p->source)) {
        return Fail(p, "bad source callsign");
    }
    QList<QByteArray> parts = header.mid(gt + 1).split(',');
    // A trailing comma ("SRC>DST,DIGI1,DIGI2*,qAR,:test") is tolerated as APRS-IS does.
    if (parts.size() > 1 && parts.last().isEmpty()) {
        // Only one empty element is removed. With two trailing commas an empty one remains and
        // fails as a callsign.
        parts.removeLast();
    }
    // split gives at least one element even for "SRC>", so there is a first one to take; an empty
    // one then fails the callsign check.
    p->destination = parts.takeFirst();
    if (!IsCallsign(p->destination)) {
        return Fail(p, "bad destination callsign");
    }
    bool afterQ = false;
    for (const QByteArray &elem : parts) {
        QByteArray call = elem;
        if (call.endsWith('*')) {
            call.chop(1);
        }
        // Behind a qAI the trace may hold IPv6 addresses as 32 hex digits:
        // "...,qAI,IQ3VQ,THIRD,92E5A2B6,T2HUB1,200106F8020204020000000000000002,T2FINLAND:"
        const bool ok = IsCallsign(call) || (afterQ && call.size() == 32 && IsHex(call));
        if (!ok) {
            return Fail(p, "bad digipeater callsign");
        }
        // Updated after the element's own check, so the 32-digit form is accepted only behind a q
        // construct, never in its place.
        afterQ = afterQ || IsQConstruct(call);
        // The element is stored as received, with its '*', although it was checked without it.
        p->path.append(elem);
    }
    return true;
}

// Message ids are 1 to 5 letters or digits.
bool IsMessageId(const QByteArray &s, int maxLen = 5) {
    if (s.isEmpty() || s.size() > maxLen) {
        return false;
    }
    for (char c : s) {
        if (!IsAlnum(c)) {
            return false;
        }
    }
    return true;
}

// Unlike trimmed(), this leaves leading spaces alone. It removes the padding of fixed-width names
// and line ends left behind a text.
QByteArray RightTrimmed(const QByteArray &s) {
    int n = s.size();
    while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\t' || s[n - 1] == '\r' || s[n - 1] == '\n')) {
        --n;
    }
    return s.left(n);
}

// "ID" or "ID}AA" of an ack, rej or numbered message; false if it is not of that form.
bool SplitMessageId(const QByteArray &s, QByteArray *id, QByteArray *replyAck, bool *replyForm) {
    // Trailing blanks go before the split. "12}34" gives id "12" and reply "34"; "12}" gives an
    // empty reply but still sets replyForm, which is how a caller tells it from plain "12". The
    // outputs are written only on success.
    const QByteArray t = RightTrimmed(s);
    const int brace = t.indexOf('}');
    const QByteArray first = brace < 0 ? t : t.left(brace);
    const QByteArray second = brace < 0 ? QByteArray() : t.mid(brace + 1);
    if (!IsMessageId(first) || (!second.isEmpty() && !IsMessageId(second))) {
        return false;
    }
    *id = first;
    *replyAck = second;
    *replyForm = brace >= 0;
    return true;
}

// The payload is ':', nine characters of addressee, ':' and the text from index 11. The order of
// the tests matters: bulletins come first, then ack and rej, then telemetry definitions, and what
// none of them claims is an ordinary message.
bool DecodeMessage(const QByteArray &b, AprsPacket *p) {
    if (b.size() < 11 || b[10] != ':') {
        return Fail(p, "message addressee is not 9 characters");
    }
    p->addressee = RightTrimmed(b.mid(1, 9));
    if (p->addressee.isEmpty()) {
        return Fail(p, "empty message addressee");
    }
    const QByteArray text = b.mid(11);
    // Bulletins go to everyone and are never acknowledged, whatever their text.
    if (p->addressee.startsWith("BLN")) {
        p->type = AprsType::Bulletin;
        p->messageText = RightTrimmed(text);
        return true;
    }
    QByteArray id, reply;
    bool replyForm = false;
    // The prefix alone is not enough. In "acknowledged" the nine letters after "ack" are too long
    // for an id, so the text goes on to be read as a message.
    if ((text.startsWith("ack") || text.startsWith("rej")) &&
        SplitMessageId(text.mid(3), &id, &reply, &replyForm)) {
        p->type = text.startsWith("ack") ? AprsType::Ack : AprsType::Rej;
        p->ackId = id;
        p->replyAck = reply;
        p->replyAckFormat = replyForm;
        return true;
    }
    static const char *const kTelemetryDefs[] = {"PARM.", "UNIT.", "EQNS.", "BITS."};
    for (const char *def : kTelemetryDefs) {
        // Telemetry definitions count only when a station addresses them to itself; the same text
        // sent to another station stays a message.
        if (p->addressee == p->source && text.startsWith(def)) {
            p->type = AprsType::Telemetry;
            p->messageText = RightTrimmed(text);
            return true;
        }
    }
    p->type = AprsType::Message;
    // The text itself may not hold '{', so the first one starts the number; when what follows
    // is no number the whole text is taken: ":N0CALL   :Hi {there} {1".
    const int brace = text.indexOf('{');
    // In the example above, what follows the first '{' is "there} {1". It splits into "there" and
    // " {1", and the second part is no id, so the whole text is kept and no number is set.
    if (brace >= 0 && SplitMessageId(text.mid(brace + 1), &id, &reply, &replyForm)) {
        p->messageText = RightTrimmed(text.left(brace));
        p->messageNumber = id;
        p->replyAck = reply;
        p->replyAckFormat = replyForm;
    } else {
        p->messageText = RightTrimmed(text);
    }
    return true;
}

bool DecodeStatus(const QByteArray &b, AprsPacket *p) {
    p->type = AprsType::Status;
    int pos = 1;
    int v = 0;
    // Only the 'z' form is taken as a time in a status. The test covers what TakeTimestamp checks,
    // so that call cannot fail here and its result is not needed.
    if (Digits(b, 1, 6, &v) && At(b, 7) == 'z') {
        TakeTimestamp(b, 1, p);
        pos = 8;
    }
    QByteArray text = b.mid(pos);
    // A locator is looked for only when no timestamp was taken. The single space behind it is a
    // separator and is dropped; without a locator a leading space belongs to the text.
    if (pos == 1) {
        const int used = DecodeStatusLocator(text, p);
        text = text.mid(used);
        if (used > 0 && text.startsWith(' ')) {
            text = text.mid(1);
        }
    }
    // The popup shows the status text: control bytes go, as from comments.
    p->statusText = RightTrimmed(WithoutControlBytes(text));
    return true;
}

// Fixed layout: name at 1 to 9, state at 10, timestamp at 11 to 17, position from 18. In the
// example below the name is one character short, so '*' sits at 9, index 10 holds '1', and the
// object is refused.
bool DecodeObject(const QByteArray &b, AprsPacket *p) {
    p->type = AprsType::Object;
    const char state = At(b, 10);
    if (b.size() < 18 || (state != '*' && state != '_')) {
        // The name is exactly 9 characters: ";SRAL HQ *110507zS0%E/Th4_a A..." has 8.
        return Fail(p, "bad object name");
    }
    p->objectName = RightTrimmed(b.mid(1, 9));
    // '*' marks a live object and '_' one that has been withdrawn.
    p->killed = state == '_';
    if (!TakeTimestamp(b, 11, p)) {
        return Fail(p, "bad object timestamp");
    }
    if (!DecodePositionBody(b, 18, p)) {
        return false;
    }
    // Set again because the packet must end as an object whatever type the position decoder left
    // in it.
    p->type = AprsType::Object;
    return true;
}

bool DecodeItem(const QByteArray &b, AprsPacket *p) {
    p->type = AprsType::Item;
    int end = 1;
    // The name ends at the first '!' or '_', so it can hold neither. The search stops at index 11
    // at the latest, which makes a name length of 10 and is refused below. For ")AID #2!" end is 7
    // and the name has 6 characters.
    while (end < b.size() && end <= 10 && b[end] != '!' && b[end] != '_') {
        ++end;
    }
    const char state = At(b, end);
    const int nameLen = end - 1;
    if ((state != '!' && state != '_') || nameLen < 3 || nameLen > 9) {
        return Fail(p, "bad item name");
    }
    p->objectName = b.mid(1, nameLen);
    p->killed = state == '_';
    if (!DecodePositionBody(b, end + 1, p)) {
        return false;
    }
    p->type = AprsType::Item;
    return true;
}

// A telemetry value: "-12", "0.5", ".12"; "-" or "-1." are damaged values.
bool IsTelemetryNumber(const QByteArray &s) {
    int i = s.startsWith('-') ? 1 : 0;
    int intDigits = 0;
    while (IsDigit(At(s, i))) {
        ++i;
        ++intDigits;
    }
    // Reached when nothing follows the digits. An empty string and a lone "-" end here too, and
    // fail for having no digit.
    if (i == s.size()) {
        return intDigits > 0;
    }
    if (s[i] != '.') {
        return false;
    }
    ++i;
    int fracDigits = 0;
    while (IsDigit(At(s, i))) {
        ++i;
        ++fracDigits;
    }
    // At least one digit must follow the point, and nothing after those: ".12" passes, "-1." does
    // not.
    return i == s.size() && fracDigits > 0;
}

bool DecodeTelemetry(const QByteArray &b, AprsPacket *p) {
    p->type = AprsType::Telemetry;
    QList<QByteArray> fields = b.mid(2).split(',');
    // With the sequence taken off, fields 0 to 4 are the analog values and field 5 holds the bits
    // and the comment.
    const QByteArray seq = fields.takeFirst();
    if (seq.isEmpty() || seq.size() > 5 || !(IsMessageId(seq) || seq.startsWith("MIC"))) {
        return Fail(p, "bad telemetry sequence");
    }
    p->telemetrySequence = seq;
    bool stopped = false;
    for (int i = 0; i < fields.size() && i < 5; ++i) {
        const QByteArray v = fields[i];
        if (stopped || v.isEmpty()) {
            // The first empty or wordy field ends the values, so those stored are an unbroken run
            // from the first channel: "1,2,,4" gives two values, not three.
            stopped = true;
            continue;
        }
        if (IsTelemetryNumber(v)) {
            p->telemetryValues.append(v.toDouble());
            continue;
        }
        const char c = v[0];
        // A field that starts like a number but is not one, such as "1x", fails the packet, while
        // one that starts with another character only ends the list.
        if (c == '-' || c == '.' || IsDigit(c)) {
            return Fail(p, "bad telemetry value");
        }
        stopped = true;
    }
    if (fields.size() > 5) {
        const QByteArray bits = fields[5].left(8);
        // left(8) may return fewer than 8 characters, hence the size test; the two counts add up
        // to 8 only if no other character is present.
        if (bits.size() == 8 && bits.count('0') + bits.count('1') == 8) {
            p->telemetryBits = bits;
        }
        p->comment = fields[5].mid(8).trimmed();
    }
    return true;
}

// Declared ahead because the decoding is recursive: this function reaches DecodeThirdParty through
// DecodePayloadDepth and Dispatch, and DecodeThirdParty calls it again for the carried line.
AprsPacket DecodeTnc2Depth(const QByteArray &line, const AprsDecodeOptions &options, int depth);

bool DecodeThirdParty(const QByteArray &b, AprsPacket *p, const AprsDecodeOptions &options,
                      int depth) {
    if (depth >= kMaxThirdPartyDepth) {
        return Fail(p, "third-party packets nested too deep");
    }
    AprsPacket inner = DecodeTnc2Depth(b.mid(1), options, depth + 1);
    // An empty source is how DecodeTnc2Depth reports a bad header. If only the carried payload
    // fails, the source is still set, so this packet stays third-party and its inner packet holds
    // the error.
    if (inner.source.isEmpty()) {
        // The carried header did not parse; its payload is not worth a guess.
        return Fail(p, "bad third-party header");
    }
    p->type = AprsType::ThirdParty;
    // Shared and const, so copies of the outer packet refer to the same inner one and cannot
    // change it. inner is moved from here and must not be read afterwards.
    p->inner = std::make_shared<const AprsPacket>(std::move(inner));
    return true;
}

// Chooses a decoder by the first byte of the payload. The decoders' results are ignored because
// DecodePayloadDepth judges the outcome by p->type. A case that returns is final; one that breaks
// goes on to the search for a position inside the text.
void Dispatch(const QByteArray &b, AprsPacket *p, const AprsDecodeOptions &options, int depth) {
    if (b.isEmpty()) {
        p->type = AprsType::Other;
        return;
    }
    switch (b[0]) {
        case '!':
            if (b.startsWith("!!")) {
                DecodePeetBros(b, p);
                return;
            }
            [[fallthrough]];
        case '=':
            p->type = AprsType::Position;
            p->messaging = b[0] == '=';
            DecodePositionBody(b, 1, p);
            return;
        case '/':
        case '@':
            p->type = AprsType::Position;
            p->messaging = b[0] == '@';
            if (!TakeTimestamp(b, 1, p)) {
                // Six digits with a type letter of no known meaning ("@051344I4716.85N..."):
                // the time is unknown, the position is still good.
                int digits = 0;
                if (!Digits(b, 1, 6, &digits) || !IsPrintable(At(b, 7))) {
                    Fail(p, "bad position timestamp");
                    return;
                }
            }
            // The time field takes seven characters whether or not its kind was understood, so the
            // position starts at 8 either way.
            DecodePositionBody(b, 8, p);
            return;
        case '`':
        case '\'':
        case 0x1c:
        case 0x1d:
            DecodeMicE(b, p, options);
            return;
        case '$':
            if (b.startsWith("$ULTW")) {
                DecodePeetBros(b, p);
            } else {
                DecodeNmea(b, p);
            }
            return;
        case ';':
            DecodeObject(b, p);
            return;
        case ')':
            DecodeItem(b, p);
            return;
        case ':':
            DecodeMessage(b, p);
            return;
        case '>':
            DecodeStatus(b, p);
            return;
        case '_':
            DecodePositionlessWeather(b, p);
            return;
        case '[':
            DecodeGridBeacon(b, p);
            return;
        case '<':
            p->type = AprsType::Capabilities;
            p->comment = b.mid(1).trimmed();
            return;
        case 'T':
            if (b.startsWith("T#")) {
                DecodeTelemetry(b, p);
                return;
            }
            // A text that merely starts with 'T' is no telemetry, but may still hold a position
            // further on.
            break;
        case '}':
            DecodeThirdParty(b, p, options, depth);
            return;
        case '{':
            if (b.startsWith("{{")) {
                // "{{" is reserved for experimental formats that have no definition to decode.
                Fail(p, "unsupported experimental format");
                return;
            }
            p->type = AprsType::Other;
            return;
        default:
            break;
    }
    // Beacon texts of TNCs that cannot start with a data type place a position report within
    // the first 40 characters: "hoponassualku!6028.51S/02505.68W#PHG7220..."
    const int bang = b.indexOf('!');
    // A '!' at index 0 was handled by the switch, and index 39 is the fortieth character. Only the
    // first '!' is tried; in the example above it is at 13, so the position is read from 14.
    if (bang > 0 && bang < 40) {
        // Decoded into a copy, so a failed attempt leaves no error or half-read field in *p, and
        // the payload becomes a plain text of type Other instead of an invalid packet.
        AprsPacket trial = *p;
        trial.type = AprsType::Position;
        if (DecodePositionBody(b, bang + 1, &trial)) {
            *p = trial;
            return;
        }
    }
    p->type = AprsType::Other;
    p->comment = b.trimmed();
}

AprsPacket DecodePayloadDepth(const QByteArray &source, const QByteArray &destination,
                              const QList<QByteArray> &path, const QByteArray &payload,
                              const AprsDecodeOptions &options, int depth) {
    AprsPacket p;
    p.source = source;
    p.destination = destination;
    p.path = path;
    p.payload = payload;
    // Set before Dispatch, so that Invalid afterwards can only mean that the decoding failed.
    p.type = AprsType::Other;
    Dispatch(payload, &p, options, depth);
    if (p.type == AprsType::Invalid) {
        // A packet that fails decodes to nothing but its header, so no half-read field can
        // reach a station record.
        AprsPacket bare;
        bare.source = p.source;
        bare.destination = p.destination;
        bare.path = p.path;
        bare.payload = p.payload;
        bare.error = p.error;
        return bare;
    }
    return p;
}

AprsPacket DecodeTnc2Depth(const QByteArray &line, const AprsDecodeOptions &options, int depth) {
    QByteArray text = line;
    // Only line ends are removed. Trailing spaces stay, since they may be part of the payload.
    while (text.endsWith('\n') || text.endsWith('\r')) {
        text.chop(1);
    }
    AprsPacket p;
    // The first colon ends the header and later ones belong to the payload: "A1B>APRS::N0CALL
    // :Hi" splits at 8 and leaves ":N0CALL   :Hi".
    const int colon = text.indexOf(':');
    if (colon < 0) {
        p.error = "no ':' after header";
        return p;
    }
    if (!ParseHeader(text.left(colon), &p)) {
        // A fresh packet drops any source already read, which DecodeThirdParty relies on to
        // recognise a bad header. The payload is kept beside the error.
        AprsPacket bare;
        bare.error = p.error;
        bare.payload = text.mid(colon + 1);
        return bare;
    }
    return DecodePayloadDepth(p.source, p.destination, p.path, text.mid(colon + 1), options, depth);
}

}  // namespace

AprsPacket DecodeTnc2(const QByteArray &line, const AprsDecodeOptions &options) {
    return DecodeTnc2Depth(line, options, 0);
}

// For callers that already have the header in parts. The callsigns are taken as given, without
// ParseHeader's checks, and line ends are not stripped from the payload.
AprsPacket DecodeAprsPayload(const QByteArray &source, const QByteArray &destination,
                             const QList<QByteArray> &path, const QByteArray &payload,
                             const AprsDecodeOptions &options) {
    return DecodePayloadDepth(source, destination, path, payload, options, 0);
}

// Follows third-party packets inwards and returns the argument itself if it carries none. The
// reference points into the argument or a packet it shares, so it must not outlive them. The
// packet found may be an invalid one.
const AprsPacket &InnermostPacket(const AprsPacket &packet) {
    const AprsPacket *p = &packet;
    while (p->type == AprsType::ThirdParty && p->inner) {
        p = p->inner.get();
    }
    return *p;
}

// Most timestamps leave out the year, month or day, so each case builds the full dates around the
// reference that fit the digits and lets latest choose. The result is empty when the digits are
// malformed, no candidate fits, or the kind is unknown.
std::optional<QDateTime> AprsTimestampUtc(const AprsPacket &packet, const QDateTime &reference) {
    const QByteArray &t = packet.timestamp;
    const QDateTime ref = reference.toUTC();
    int a = 0, b = 0, c = 0, d = 0;
    // Of the times the digits can name, the latest not after the reference (an hour of clock
    // difference allowed): a timestamp tells when the report was made, which is in the past.
    auto latest = [&ref](const QList<QDateTime> &candidates) -> std::optional<QDateTime> {
        const QDateTime limit = ref.addSecs(3600);
        std::optional<QDateTime> best;
        for (const QDateTime &dt : candidates) {
            // Dates that do not exist, such as 31 April, come out invalid and are skipped here, so
            // the cases below need not check days against months.
            if (dt.isValid() && dt <= limit && (!best || dt > *best)) {
                best = dt;
            }
        }
        return best;
    };
    switch (packet.timestampKind) {
        case 'z':
        case '/': {
            // The sender's zone of '/' times is unknown; they are taken as UTC.
            if (!Digits(t, 0, 2, &a) || !Digits(t, 2, 2, &b) || !Digits(t, 4, 2, &c) || b > 23 ||
                c > 59) {
                return std::nullopt;
            }
            QList<QDateTime> candidates;
            // Two months back are needed for days that the last month lacks: on 1 May, day 31 is
            // still to come in May and missing in April, so 31 March is chosen. The next month
            // serves a sender whose clock is ahead: at 23:30 on 31 May, "010010" is 00:10 on 1
            // June.
            for (int m = -2; m <= 1; ++m) {
                const QDate month = ref.date().addMonths(m);
                const QDate day(month.year(), month.month(), a);
                candidates.append(QDateTime(day, QTime(b, c), Qt::UTC));
            }
            return latest(candidates);
        }
        case 'h': {
            if (!Digits(t, 0, 2, &a) || !Digits(t, 2, 2, &b) || !Digits(t, 4, 2, &c)) {
                return std::nullopt;
            }
            const QTime time(a, b, c);
            // Checked here because QDateTime turns an invalid time on a valid date into midnight,
            // which would pass as a real time.
            if (!time.isValid()) {
                return std::nullopt;
            }
            QList<QDateTime> candidates;
            // At 00:10 the time "235000" means yesterday; at 23:50 the time "000500" means
            // tomorrow, within the allowed hour.
            for (int dd = -1; dd <= 1; ++dd) {
                candidates.append(QDateTime(ref.date().addDays(dd), time, Qt::UTC));
            }
            return latest(candidates);
        }
        case 'M': {
            if (!Digits(t, 0, 2, &a) || !Digits(t, 2, 2, &b) || !Digits(t, 4, 2, &c) ||
                !Digits(t, 6, 2, &d) || c > 23 || d > 59) {
                return std::nullopt;
            }
            QList<QDateTime> candidates;
            // Month, day, hour and minute are given and the year is not: on 1 January "12312359"
            // falls in the year before.
            for (int y = -1; y <= 1; ++y) {
                candidates.append(
                    QDateTime(QDate(ref.date().year() + y, a, b), QTime(c, d), Qt::UTC));
            }
            return latest(candidates);
        }
        case 'N': {
            // The digits give day, month, year, then hour, minute and second, so "150624081530" is
            // 15 June 2024, 08:15:30. The date is complete, so the reference plays no part.
            int hh = 0, mm = 0, ss = 0;
            if (!Digits(t, 0, 2, &a) || !Digits(t, 2, 2, &b) || !Digits(t, 4, 2, &c) ||
                !Digits(t, 6, 2, &hh) || !Digits(t, 8, 2, &mm) || !Digits(t, 10, 2, &ss)) {
                return std::nullopt;
            }
            // Two-digit NMEA years: 80..99 are 1980..1999.
            const QDateTime dt(QDate(c < 80 ? 2000 + c : 1900 + c, b, a), QTime(hh, mm, ss),
                               Qt::UTC);
            return dt.isValid() ? std::optional<QDateTime>(dt) : std::nullopt;
        }
        default:
            return std::nullopt;
    }
}

// Returns string literals, which the caller must not free. The switch has no default, so a
// compiler can warn when a new type is left out.
const char *AprsTypeName(AprsType type) {
    switch (type) {
        case AprsType::Invalid:
            return "invalid";
        case AprsType::Other:
            return "other";
        case AprsType::Position:
            return "position";
        case AprsType::Object:
            return "object";
        case AprsType::Item:
            return "item";
        case AprsType::Message:
            return "message";
        case AprsType::Ack:
            return "ack";
        case AprsType::Rej:
            return "rej";
        case AprsType::Bulletin:
            return "bulletin";
        case AprsType::Status:
            return "status";
        case AprsType::Weather:
            return "weather";
        case AprsType::Telemetry:
            return "telemetry";
        case AprsType::Capabilities:
            return "capabilities";
        case AprsType::ThirdParty:
            return "third-party";
    }
    // Reached only by a value that matches none of the cases.
    return "invalid";
}
