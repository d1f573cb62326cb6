#include "parallel_reads.h"

#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <algorithm>

namespace {

// A few threads are enough to keep the memory busy; more only wait on each other.
constexpr int kMaxSlices = 4;

QThreadPool &Helpers() {
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;  // never destroyed: helpers may still be parked at exit
        p->setMaxThreadCount(std::max(1, std::min(kMaxSlices, QThread::idealThreadCount()) - 1));
        p->setExpiryTimeout(-1);  // kept, so that each call does not start threads anew
        return p;
    }();
    return *pool;
}

}  // namespace

void ParallelSlices(size_t n, size_t minSlice, const std::function<void(size_t, size_t)> &f) {
    const size_t cores = size_t(std::max(1, std::min(kMaxSlices, QThread::idealThreadCount())));
    const size_t slices = std::min(cores, n / std::max<size_t>(minSlice, 1));
    if (slices < 2) {
        if (n > 0)
            f(0, n);
        return;
    }
    QSemaphore done;
    const auto bound = [&](size_t k) { return n * k / slices; };
    for (size_t k = 1; k < slices; ++k)
        Helpers().start([&, k] {
            f(bound(k), bound(k + 1));
            done.release();
        });
    f(0, bound(1));
    done.acquire(int(slices - 1));
}
