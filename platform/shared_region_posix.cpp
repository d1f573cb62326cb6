#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "host/region_format.h"
#include "large_pages.h"
#include "shared_region.h"

const char *SharedRegionName() {
    const char *env = getenv("VZ_REGION_NAME");
    return env && *env ? env : "/VUVERERStationsMappingObject";
}

namespace {
// The guarded view (GuardRegionView); read by the signal handler, so lock-free atomics.
std::atomic<uintptr_t> g_guardBase{0};
std::atomic<size_t> g_guardSize{0};
std::atomic<bool> g_guardTripped{false};
}  // namespace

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
    if (m->size == 0) return true;  // not sized yet: nothing to map
    void *want = reinterpret_cast<void *>(uintptr_t(kRegionBase));
    void *v = mmap(want, m->size, PROT_READ | PROT_WRITE, MAP_SHARED, int(m->handle), 0);
    if (v == MAP_FAILED) {
        *error = errno;
        return false;
    }
    m->view = v;
    return true;
}

bool LargePagesStep(const SharedMapping &m, size_t *at) {
    constexpr size_t kLarge = kLargePageBytes;
    const long page = sysconf(_SC_PAGESIZE);
    if (!m.view || page <= 0 || kLarge % size_t(page) != 0 || kLarge / size_t(page) > 512)
        return false;
    const uintptr_t base = reinterpret_cast<uintptr_t>(m.view);
    const uintptr_t end = (base + m.size) & ~uintptr_t(kLarge - 1);
    uintptr_t p = (base + *at + kLarge - 1) & ~uintptr_t(kLarge - 1);
    for (; p + kLarge <= end; p += kLarge) {
        unsigned char resident[512];
        if (mincore(reinterpret_cast<void *>(p), kLarge, resident) != 0)
            break;
        bool whole = true;
        for (size_t i = 0; i < kLarge / size_t(page) && whole; ++i)
            whole = (resident[i] & 1) != 0;
        // Pages the host never touched would be made by the collapse: more memory.
        if (!whole)
            continue;
        madvise(reinterpret_cast<void *>(p), kLarge, MADV_COLLAPSE);
        *at = p + kLarge - base;
        return *at < m.size;
    }
    *at = m.size;
    return false;
}

void CloseRegion(SharedMapping *m) {
    if (m->view && g_guardBase.load() == reinterpret_cast<uintptr_t>(m->view)) {
        g_guardSize.store(0);
        g_guardBase.store(0);
    }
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

bool RegionBelongsTo(const SharedMapping &m, long uid, unsigned *owner, unsigned *mode) {
    struct stat st;
    if (fstat(int(m.handle), &st) != 0) return false;
    *owner = unsigned(st.st_uid);
    *mode = unsigned(st.st_mode & 07777);
    const uid_t want = uid < 0 ? geteuid() : uid_t(uid);
    return st.st_uid == want && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

long long RegionObjectBytes(const SharedMapping &m) {
    struct stat st;
    if (m.handle < 0 || fstat(int(m.handle), &st) != 0) return -1;
    return (long long)st.st_size;
}

namespace {

struct sigaction g_previousBus;

void OnBusError(int signal, siginfo_t *info, void *context) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(info->si_addr);
    const uintptr_t base = g_guardBase.load();
    const size_t size = g_guardSize.load();
    if (base && at >= base && at - base < size) {
        // The host cut its object short under the view. Zero pages in its place let the
        // faulting read go on (it reads 0, which ends every walk) instead of ending us.
        void *v = mmap(reinterpret_cast<void *>(base), size, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
        if (v != MAP_FAILED) {
            g_guardTripped.store(true);
            return;
        }
    }
    // Not ours: whoever handled it before, or the default (the fault recurs on return).
    sigaction(SIGBUS, &g_previousBus, nullptr);
    if (g_previousBus.sa_flags & SA_SIGINFO) {
        if (g_previousBus.sa_sigaction) g_previousBus.sa_sigaction(signal, info, context);
    } else if (g_previousBus.sa_handler != SIG_DFL && g_previousBus.sa_handler != SIG_IGN) {
        g_previousBus.sa_handler(signal);
    }
}

}  // namespace

void GuardRegionView(const SharedMapping &m) {
    static bool installed = false;
    g_guardSize.store(0);
    g_guardBase.store(reinterpret_cast<uintptr_t>(m.view));
    g_guardSize.store(m.view ? m.size : 0);
    g_guardTripped.store(false);
    if (installed) return;
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_sigaction = OnBusError;
    sa.sa_flags = SA_SIGINFO;
    sigemptyset(&sa.sa_mask);
    installed = sigaction(SIGBUS, &sa, &g_previousBus) == 0;
}

bool RegionGuardTripped() { return g_guardTripped.load(); }

bool FreezeRegionView(SharedMapping *m, size_t keep) {
    if (!m->view) return false;
    if (keep > m->size) keep = m->size;
    void *copy = mmap(nullptr, m->size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (copy == MAP_FAILED) {
        mmap(m->view, m->size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED,
             -1, 0);
        return false;
    }
    // Should the host cut the object further while this copies, the guard turns the rest of
    // the view into zeros and the copy takes those.
    memcpy(copy, m->view, keep);
    // Replaces the shared view in one step, at the same addresses.
    if (mremap(copy, m->size, m->size, MREMAP_MAYMOVE | MREMAP_FIXED, m->view) == MAP_FAILED) {
        munmap(copy, m->size);
        mmap(m->view, m->size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED,
             -1, 0);
        return false;
    }
    return true;
}

// Where the lock files go: the user's runtime directory when it is private, else /tmp.
static std::string LockDirectory() {
    const char *runtime = getenv("XDG_RUNTIME_DIR");
    struct stat st;
    if (runtime && *runtime && stat(runtime, &st) == 0 && S_ISDIR(st.st_mode) &&
        st.st_uid == geteuid() && (st.st_mode & 077) == 0)
        return runtime;
    return "/tmp";
}

bool LockRegionForClient(const char *name) {
    static std::string heldName;
    static int heldFd = -1;
    if (heldFd >= 0 && heldName == name) return true;
    // The name with everything but letters, digits, '-' and '_' made '_', so that it names
    // one file in the directory; the user's id keeps users apart in /tmp.
    std::string safe;
    for (const char *c = name; *c; ++c) {
        const bool plain = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') ||
                           (*c >= '0' && *c <= '9') || *c == '-' || *c == '_';
        safe += plain ? *c : '_';
    }
    const std::string path = LockDirectory() + "/vozedidaz-" + std::to_string(geteuid()) + "-" +
                             safe.substr(0, 200) + ".lock";
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || st.st_uid != geteuid()) {
        // Someone else's file under our name, or no place for one: run without the lock.
        fprintf(stderr, "VoZEDIDAZ: cannot use the lock file %s; not guarding against a "
                        "second client\n", path.c_str());
        if (fd >= 0) close(fd);
        return true;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return errno != EWOULDBLOCK;
    }
    if (heldFd >= 0) close(heldFd);
    heldFd = fd;
    heldName = name;
    return true;
}

void SleepMilliseconds(int ms) {
    timespec t{ms / 1000, long(ms % 1000) * 1000000L};
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}
