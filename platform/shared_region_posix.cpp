#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <string>

#include "host/region_format.h"
#include "shared_region.h"

const char *SharedRegionName() {
    const char *env = getenv("VZ_REGION_NAME");
    return env && *env ? env : "/VUVERERStationsMappingObject";
}

static std::string PosixName(const char *name) {
    return name[0] == '/' ? std::string(name) : "/" + std::string(name);
}

bool CreateOrOpenRegion(const char *name, size_t size, SharedMapping *m, int *error) {
    const std::string n = PosixName(name);
    m->created = false;
    int fd = shm_open(n.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd >= 0) {
        m->created = true;
        if (ftruncate(fd, off_t(size)) != 0) {
            *error = errno;
            close(fd);
            shm_unlink(n.c_str());
            return false;
        }
    } else if (errno == EEXIST) {
        fd = shm_open(n.c_str(), O_RDWR, 0600);
    }
    if (fd < 0) {
        *error = errno;
        return false;
    }
    m->handle = fd;
    m->size = size;
    m->name = n;
    return true;
}

bool MapRegionView(SharedMapping *m, int *error) {
    struct stat st;
    if (fstat(int(m->handle), &st) != 0) {
        *error = errno;
        return false;
    }
    // Never map past the object's end: touching such pages raises SIGBUS.
    const size_t real = size_t(st.st_size);
    if (real < m->size) m->size = real;
    if (m->size == 0) {
        *error = EINVAL;
        return false;
    }
    void *want = reinterpret_cast<void *>(uintptr_t(kRegionBase));
    void *v = mmap(want, m->size, PROT_READ | PROT_WRITE, MAP_SHARED, int(m->handle), 0);
    if (v == MAP_FAILED) {
        *error = errno;
        return false;
    }
    m->view = v;
    return true;
}

void CloseRegion(SharedMapping *m) {
    if (m->view) munmap(m->view, m->size);
    m->view = nullptr;
    if (m->created && m->handle >= 0) {
        // Remove the object only while the name still designates it: a host that started
        // meanwhile may have replaced it with its own region under the same name.
        struct stat mine, named;
        const int fd = shm_open(m->name.c_str(), O_RDONLY, 0);
        if (fd >= 0) {
            if (fstat(int(m->handle), &mine) == 0 && fstat(fd, &named) == 0 &&
                mine.st_ino == named.st_ino && mine.st_dev == named.st_dev)
                shm_unlink(m->name.c_str());
            close(fd);
        }
    }
    if (m->handle >= 0) close(int(m->handle));
    m->handle = -1;
    m->created = false;
}

void SleepMilliseconds(int ms) {
    timespec t{ms / 1000, long(ms % 1000) * 1000000L};
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}
