// A host region in POSIX shared memory under a name of this test process's own, laid out
// by the region writer, so the real AttachRegion and main window can attach to it.
#pragma once

#include <QByteArray>
#include <memory>

#include "kvn32/region_writer.h"

class RegionFixture {
public:
    // Creates the region and points VZ_REGION_NAME at it.
    explicit RegionFixture(int maxStations = 64, int messages = 64,
                           const char *ownCall = "N0CALL-9", double lat = 51.5, double lon = -0.12);
    ~RegionFixture();

    RegionWriter &writer() { return *writer_; }
    const QByteArray &name() const { return name_; }
    size_t size() const { return size_; }
    // Cuts the object to `bytes` as a failing host might (ftruncate). The writer's own mapping
    // must not be touched past that afterwards.
    bool Cut(size_t bytes);

private:
    QByteArray name_;
    void *mem_ = nullptr;
    size_t size_ = 0;
    int fd_ = -1;
    std::unique_ptr<RegionWriter> writer_;
};
