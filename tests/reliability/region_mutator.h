// A hostile host for the reliability tests: lays out a well-formed region of stations and
// messages, then rewrites it at random from another thread while the client reads it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "host/region_core.h"

class RegionMutator {
public:
    // Works on the mapping at base, size bytes, sized for stations and messages records.
    RegionMutator(uint8_t *base, size_t size, int stations, int messages);

    // Lays the region out afresh: every station near (lat, lon) with a track, a weather
    // report on every third one, half the messages received and half sent.
    void Rebuild(double lat, double lon);

    // One random rewrite of the region; returns the kind of mutation made (for the summary).
    int Mutate(std::mt19937_64 &rng);
    static constexpr int kKinds = 12;
    static const char *KindName(int kind);

    // Offsets of the station and message records laid out by Rebuild.
    const std::vector<size_t> &StationOffsets() const { return stationOffsets_; }
    const std::vector<size_t> &MessageOffsets() const { return messageOffsets_; }
    int Stations() const { return stations_; }
    int Messages() const { return messages_; }
    // Received messages the client shows with its default filter.
    int ShownReceived() const { return messages_ / 2; }
    int Sent() const { return messages_ - messages_ / 2; }

private:
    // Writes through volatile stores: the client reads the same bytes without locks.
    void Put(size_t offset, const void *data, size_t n);
    template <class T>
    void PutValue(size_t offset, T value) {
        Put(offset, &value, sizeof value);
    }
    uint32_t HostilePointer(std::mt19937_64 &rng, size_t recordSize);
    double HostileDouble(std::mt19937_64 &rng);
    int32_t HostileInt(std::mt19937_64 &rng);
    void FillText(std::mt19937_64 &rng, size_t offset, size_t width);
    size_t AnyStation(std::mt19937_64 &rng) const;
    size_t AnyMessage(std::mt19937_64 &rng) const;

    uint8_t *base_;
    size_t size_;
    int stations_;
    int messages_;
    std::vector<size_t> stationOffsets_;
    std::vector<size_t> messageOffsets_;
};
