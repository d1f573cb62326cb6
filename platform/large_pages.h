// Large pages (2 MB) asked for under memory that is read or written all over: in small pages
// each touch far from the last costs an address translation of its own.
#pragma once

#include <cstddef>
#include <cstdint>

#ifdef __linux__
#include <sys/mman.h>
#ifndef MADV_COLLAPSE
#define MADV_COLLAPSE 25  // Linux 6.1; older kernels refuse it, and nothing changes
#endif
#endif

constexpr size_t kLargePageBytes = size_t(2) << 20;

// Asks for the whole large pages inside [p, p + bytes), and for the pages already there to be
// moved into them now (a copy: about 20 ms for 16 MB). The bytes stay as they are; nothing
// happens where the system has no such request.
inline void AskLargePages(const void *p, size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    const uintptr_t start = reinterpret_cast<uintptr_t>(p);
    const uintptr_t from = (start + kLargePageBytes - 1) & ~uintptr_t(kLargePageBytes - 1);
    const uintptr_t to = (start + bytes) & ~uintptr_t(kLargePageBytes - 1);
    if (to <= from)
        return;
    madvise(reinterpret_cast<void *>(from), to - from, MADV_HUGEPAGE);
    madvise(reinterpret_cast<void *>(from), to - from, MADV_COLLAPSE);
#else
    (void)p;
    (void)bytes;
#endif
}
