// Reading every record of a large station list is bound by memory latency, not by work: each
// record lies on pages of its own, far from the last. Slices read on several cores at once
// overlap their misses.
#pragma once

#include <cstddef>
#include <functional>

// Calls f(begin, end) for slices that together cover [0, n) exactly once, each slice on its
// own thread (the caller's among them), and returns when every slice is done. Below
// 2 * minSlice items, or with one core, f(0, n) runs on the caller's thread alone. f must
// touch nothing that another slice touches.
void ParallelSlices(size_t n, size_t minSlice, const std::function<void(size_t, size_t)> &f);
