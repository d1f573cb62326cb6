/*
 * Turns requests into byte frames and back, without any input or output of its own. DecodeRequest
 * keeps no state between calls, so a receiver passes everything gathered since the start of the
 * frame each time until the answer is no longer kNeedMore.
 */
#include "request_frame.h"

#include <cstring>

static constexpr size_t kHeadBytes = sizeof kRequestMagic + 1;
static constexpr size_t kLengthBytes = 8;

// Shifting fixes the byte order whatever the machine: 300 goes out as 2C 01 00 00.
static void PutLength(std::string *out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out->push_back(char((v >> (8 * i)) & 0xFF));
}

static uint32_t GetLength(const char *p) {
    uint32_t v = 0;
    // The uint8_t cast keeps bytes from 0x80 up from being sign-extended where char is signed.
    for (int i = 0; i < 4; ++i)
        v |= uint32_t(uint8_t(p[i])) << (8 * i);
    return v;
}

std::string EncodeMessageRequest(const std::string &text, const std::string &addressee) {
    if (text.size() > kRequestFieldMax || addressee.size() > kRequestFieldMax)
        return {};
    std::string out(kRequestMagic, sizeof kRequestMagic);
    out.push_back(kRequestMessage);
    PutLength(&out, uint32_t(text.size()));
    PutLength(&out, uint32_t(addressee.size()));
    out += text;
    out += addressee;
    return out;
}

std::string EncodeBeaconRequest() {
    std::string out(kRequestMagic, sizeof kRequestMagic);
    out.push_back(kRequestBeacon);
    return out;
}

DecodeResult DecodeRequest(const char *data, size_t size, HostRequest *out, size_t *used) {
    // Check what has arrived of the magic already, so that garbage is refused at once.
    const size_t magic = size < sizeof kRequestMagic ? size : sizeof kRequestMagic;
    // "KV" passes and waits for more, while "GE" is refused after its first bytes.
    if (memcmp(data, kRequestMagic, magic) != 0)
        return DecodeResult::kInvalid;
    if (size < kHeadBytes)
        return DecodeResult::kNeedMore;
    const char kind = data[sizeof kRequestMagic];
    if (kind == kRequestBeacon) {
        *out = HostRequest{kRequestBeacon, {}, {}};
        *used = kHeadBytes;
        return DecodeResult::kComplete;
    }
    if (kind != kRequestMessage)
        return DecodeResult::kInvalid;
    if (size < kHeadBytes + kLengthBytes)
        return DecodeResult::kNeedMore;
    const uint32_t textLength = GetLength(data + kHeadBytes);
    const uint32_t addresseeLength = GetLength(data + kHeadBytes + 4);
    // Checked before waiting for the body, so an oversized length is refused at once instead of
    // being buffered for.
    if (textLength > kRequestFieldMax || addresseeLength > kRequestFieldMax)
        return DecodeResult::kInvalid;
    // Text "Hi" for "VZ0DEM" makes 5 + 8 + 2 + 6 = 21 bytes.
    const size_t total = kHeadBytes + kLengthBytes + size_t(textLength) + addresseeLength;
    if (size < total)
        return DecodeResult::kNeedMore;
    const char *body = data + kHeadBytes + kLengthBytes;
    out->kind = kRequestMessage;
    out->text.assign(body, textLength);
    out->addressee.assign(body + textLength, addresseeLength);
    *used = total;
    return DecodeResult::kComplete;
}
