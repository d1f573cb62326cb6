/*
 * Creates a shared memory object, lets a RegionWriter lay it out and publishes its name through
 * the environment; the destructor releases mapping, descriptor and name.
 */
#include "region_fixture.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

RegionFixture::RegionFixture(int maxStations, int messages, const char *ownCall, double lat,
                             double lon) {
    static std::atomic<int> serial{0};
    name_ = "/vz-test-" + QByteArray::number(getpid()) + "-" + QByteArray::number(serial++);
    size_ = RegionWriter::SizeFor(maxStations, messages);
    // Removes what a crashed run with the same process id left behind, on which O_EXCL would fail.
    shm_unlink(name_.constData());
    fd_ = shm_open(name_.constData(), O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd_ < 0 || ftruncate(fd_, off_t(size_)) != 0) abort();
    mem_ = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
    if (mem_ == MAP_FAILED) abort();
    writer_.reset(new RegionWriter(mem_, size_, maxStations, messages));
    writer_->SetOwnStation(ownCall, lat, lon);
    setenv("VZ_REGION_NAME", name_.constData(), 1);
}

RegionFixture::~RegionFixture() {
    // The writer was built on the mapping, so it goes before munmap.
    writer_.reset();
    munmap(mem_, size_);
    close(fd_);
    shm_unlink(name_.constData());
}

bool RegionFixture::Cut(size_t bytes) {
    return ftruncate(fd_, off_t(bytes)) == 0;
}
