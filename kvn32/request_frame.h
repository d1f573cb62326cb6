// One request from the host library to kvn32-host over the local socket, length-framed so
// that any text bytes (newlines included) travel as they are:
//   4 bytes  "KVR1"
//   1 byte   kind: 'M' message, 'B' beacon
//   kind 'M' only: uint32 text length, uint32 addressee length (little-endian), then the
//            text bytes, then the addressee bytes, without terminators
// The host answers a whole, valid request with the single byte 'K' and closes.
// Plain C++: the host library links it without Qt.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

constexpr char kRequestMagic[4] = {'K', 'V', 'R', '1'};
constexpr char kRequestMessage = 'M';
constexpr char kRequestBeacon = 'B';
constexpr char kRequestAccepted = 'K';
// Longest text or addressee a request may carry.
constexpr uint32_t kRequestFieldMax = 1u << 20;

struct HostRequest {
    char kind = 0;          // kRequestMessage or kRequestBeacon
    std::string text;       // message text, any bytes
    std::string addressee;  // message addressee, any bytes
};

// The frame of a message request; empty when a field is longer than kRequestFieldMax.
std::string EncodeMessageRequest(const std::string &text, const std::string &addressee);
// The frame of a beacon request.
std::string EncodeBeaconRequest();

enum class DecodeResult {
    kNeedMore,  // a valid beginning of a frame: wait for more bytes
    kComplete,  // *out holds the request, *used the bytes it took
    kInvalid,   // not a frame: drop the connection
};

// Decodes the frame at the start of data[0..size).
DecodeResult DecodeRequest(const char *data, size_t size, HostRequest *out, size_t *used);
