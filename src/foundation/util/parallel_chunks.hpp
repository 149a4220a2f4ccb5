// A scoped parallel loop: the range is cut into fixed chunks that worker
// threads take in turn, and the call returns once every chunk is done. Each
// index is handled by exactly one thread, so results that depend only on the
// index never depend on the thread count.
#pragma once

#include <cstddef>
#include <functional>

namespace qv::foundation::util {

// The hardware threads this process may run on (its CPU affinity set, else
// the hardware count), at least 1.
unsigned usable_thread_count() noexcept;

// Calls body(begin, end) for consecutive chunks covering [0, count), on up
// to `threads` threads including the caller: the caller and threads the
// process keeps for its loops (a worker group's, started on first use).
// Loops at once share the kept threads, one per usable core besides the
// callers at the most: a loop that finds them busy with other loops runs
// on those that are free, or that come free while it runs, or on the caller
// alone; one that finds the process stopping them runs on the caller alone.
// A thread the system refuses to start is done without. An exception from
// the body stops the handing out of chunks and is rethrown once every
// thread has left the loop.
void parallel_chunks(std::size_t count, std::size_t chunk, unsigned threads,
                     const std::function<void(std::size_t, std::size_t)>& body);

}  // namespace qv::foundation::util
