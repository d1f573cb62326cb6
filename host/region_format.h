// The layout of the host's shared station region, as the host writes it.
// Pointers are 32-bit absolute addresses based at kRegionBase; 0 ends a list.
// Records are packed: the host places them at any byte offset.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t kRegionBase = 0x43000000u;
constexpr uint32_t kStationAreaOffset = 0x20;

// A pointer to a link field of a packed record, which may lie at any byte address.
typedef uint32_t __attribute__((aligned(1))) RegionLink;

struct __attribute__((packed)) SharedRegionHeader {
    uint8_t version;          // layout version, 1
    uint8_t messagesChanged;  // either message list changed
    uint8_t clearReceived;    // request to empty the received list
    uint8_t clearSent;        // request to empty the sent list
    int32_t regionSize;       // bytes; 0 or less while the host sets up
    uint32_t receivedHead;
    uint32_t sentHead;
    uint8_t hostOnly[16];
};

struct __attribute__((packed)) StationArea {
    uint32_t stationHead;
    char APRSCall[12];  // at most 9 characters with SSID, NUL-terminated
    uint8_t hostOnly1[0x418 - 0x010];
    int32_t MaxStations;
    uint8_t hostOnly2[4];
    double ownLatitude;
    double ownLongitude;
};

constexpr int kTrackSlots = 100;

struct __attribute__((packed)) StationRecord {
    uint32_t link;
    char callsign[12];
    char firstText[120];
    char secondText[256];
    char lastMessage[392];
    uint8_t fromLocator;
    uint8_t hostOnly1[3];
    uint32_t labelImage;  // owned by the client: 1-based index into its label table, 0 none
    char weather[256];
    int32_t port;
    uint8_t hostOnly2[4];
    double latitude;
    double longitude;
    double course;
    double speed;
    uint8_t hostOnly3[0x478 - 0x440];
    double trackLat[kTrackSlots];
    double trackLon[kTrackSlots];
    int32_t trackTime[kTrackSlots];
    int32_t trackIndex;
    int32_t changed;
    uint8_t hostOnly4[4];
    int32_t lastHeard;
    uint8_t hostOnly5[4];
    int32_t symbolRow;
    int32_t symbolColumn;
    char overlayChar;
    uint8_t hostOnly6[3];
    int32_t mapX;
    int32_t mapY;
    uint8_t hostOnly7[4];
    int32_t trackHidden;
    uint8_t hostOnly8[4];
    char status;
};

struct __attribute__((packed)) MessageRecord {
    uint32_t link;
    uint8_t hostOnly1[4];
    char from[12];
    char to[12];  // 9 characters space-padded, then NUL
    char text[104];
    char number[8];
    int32_t acked;
    int32_t retries;
    uint8_t hostOnly2[8];
    char timeText[32];
};

static_assert(sizeof(SharedRegionHeader) == 0x20);
static_assert(offsetof(SharedRegionHeader, messagesChanged) == 0x01);
static_assert(offsetof(SharedRegionHeader, clearReceived) == 0x02);
static_assert(offsetof(SharedRegionHeader, clearSent) == 0x03);
static_assert(offsetof(SharedRegionHeader, regionSize) == 0x04);
static_assert(offsetof(SharedRegionHeader, receivedHead) == 0x08);
static_assert(offsetof(SharedRegionHeader, sentHead) == 0x0C);

static_assert(offsetof(StationArea, APRSCall) == 0x004);
static_assert(offsetof(StationArea, MaxStations) == 0x418);
static_assert(offsetof(StationArea, ownLatitude) == 0x420);
static_assert(offsetof(StationArea, ownLongitude) == 0x428);
static_assert(sizeof(StationArea) == 0x430);

static_assert(offsetof(StationRecord, callsign) == 0x004);
static_assert(offsetof(StationRecord, firstText) == 0x010);
static_assert(offsetof(StationRecord, secondText) == 0x088);
static_assert(offsetof(StationRecord, lastMessage) == 0x188);
static_assert(offsetof(StationRecord, fromLocator) == 0x310);
static_assert(offsetof(StationRecord, labelImage) == 0x314);
static_assert(offsetof(StationRecord, weather) == 0x318);
static_assert(offsetof(StationRecord, port) == 0x418);
static_assert(offsetof(StationRecord, latitude) == 0x420);
static_assert(offsetof(StationRecord, longitude) == 0x428);
static_assert(offsetof(StationRecord, course) == 0x430);
static_assert(offsetof(StationRecord, speed) == 0x438);
static_assert(offsetof(StationRecord, trackLat) == 0x478);
static_assert(offsetof(StationRecord, trackLon) == 0x798);
static_assert(offsetof(StationRecord, trackTime) == 0xAB8);
static_assert(offsetof(StationRecord, trackIndex) == 0xC48);
static_assert(offsetof(StationRecord, changed) == 0xC4C);
static_assert(offsetof(StationRecord, lastHeard) == 0xC54);
static_assert(offsetof(StationRecord, symbolRow) == 0xC5C);
static_assert(offsetof(StationRecord, symbolColumn) == 0xC60);
static_assert(offsetof(StationRecord, overlayChar) == 0xC64);
static_assert(offsetof(StationRecord, mapX) == 0xC68);
static_assert(offsetof(StationRecord, mapY) == 0xC6C);
static_assert(offsetof(StationRecord, trackHidden) == 0xC74);
static_assert(offsetof(StationRecord, status) == 0xC7C);
static_assert(sizeof(StationRecord) == 0xC7D);

static_assert(offsetof(MessageRecord, from) == 0x08);
static_assert(offsetof(MessageRecord, to) == 0x14);
static_assert(offsetof(MessageRecord, text) == 0x20);
static_assert(offsetof(MessageRecord, number) == 0x88);
static_assert(offsetof(MessageRecord, acked) == 0x90);
static_assert(offsetof(MessageRecord, retries) == 0x94);
static_assert(offsetof(MessageRecord, timeText) == 0xA0);
static_assert(sizeof(MessageRecord) == 0xC0);
