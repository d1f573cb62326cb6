#include "huge_pages.h"

#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <cstdint>

#ifdef __linux__
#include <sys/mman.h>
#ifndef MADV_COLLAPSE
#define MADV_COLLAPSE 25
#endif
#endif

namespace {

// The buffers advised lately: a buffer is advised once, the map's and the tiles' last for
// the whole program.
constexpr int kAdvisedKept = 4;
const uchar *g_advised[kAdvisedKept] = {};
int g_nextAdvised = 0;

constexpr uintptr_t kHugePage = uintptr_t(2) << 20;
constexpr qsizetype kLeastBytes = qsizetype(4) << 20;

}  // namespace

void BackWithHugePages(QPainter &painter) {
#ifdef __linux__
    QPaintEngine *engine = painter.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster)
        return;
    QPaintDevice *device = engine->paintDevice();
    if (!device || device->devType() != QInternal::Image)
        return;
    const QImage *image = static_cast<const QImage *>(device);
    if (image->sizeInBytes() < kLeastBytes)
        return;
    const uchar *bits = image->constBits();
    for (const uchar *advised : g_advised)
        if (advised == bits)
            return;
    g_advised[g_nextAdvised] = bits;
    g_nextAdvised = (g_nextAdvised + 1) % kAdvisedKept;
    // Only the whole huge pages inside the buffer.
    const uintptr_t first = (uintptr_t(bits) + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t end = (uintptr_t(bits) + uintptr_t(image->sizeInBytes())) & ~(kHugePage - 1);
    if (end <= first)
        return;
    void *const start = reinterpret_cast<void *>(first);
    const size_t length = size_t(end - first);
    // Pages touched from now on come as huge pages; the ones already there are gathered into
    // huge pages at once where the kernel can (MADV_COLLAPSE, Linux 6.1), else by the kernel's
    // own scan later. Either may be refused: the pixels stay the same.
    if (madvise(start, length, MADV_HUGEPAGE) != 0)
        return;
    madvise(start, length, MADV_COLLAPSE);
#else
    (void)painter;
#endif
}
