// A parallel loop for the bake: the range is cut into fixed chunks that
// worker threads take in turn. Each index is computed by exactly one thread
// with the same arithmetic, so results never depend on the thread count.
#pragma once

#include <cstddef>
#include <functional>

namespace qv::atmosphere {

// 0 means one thread per hardware thread.
unsigned resolve_thread_count(unsigned requested) noexcept;

// Calls body(begin, end) for consecutive chunks covering [0, count), on up
// to `threads` threads including the caller; returns when all are done.
void parallel_chunks(std::size_t count, std::size_t chunk, unsigned threads,
                     const std::function<void(std::size_t, std::size_t)>& body);

}  // namespace qv::atmosphere
