// The lock to take on an engine mutex whose holder may log, or may call code
// that logs (every GPU call can: the device reports uncaptured errors through
// the log on the calling thread). While it is held, the thread's log records
// are kept back (foundation::util::log::LockHeldMark) and they reach the sink once the thread
// holds no such lock, so no sink, and nothing a sink calls, ever runs under
// an engine mutex.
//
//     std::mutex cache_mutex;
//     foundation::util::EngineLock lock(cache_mutex);   // instead of std::lock_guard
#pragma once

#include <mutex>

#include "foundation/util/log.hpp"

namespace qv::foundation::util {

template <class Mutex>
class [[nodiscard]] EngineLock {
public:
    explicit EngineLock(Mutex& mutex) : lock_(mutex) {}
    EngineLock(const EngineLock&) = delete;
    EngineLock& operator=(const EngineLock&) = delete;

private:
    // Declared first, so it ends last: the records go out after the unlock.
    foundation::util::log::LockHeldMark held_;
    std::lock_guard<Mutex> lock_;
};

}  // namespace qv::foundation::util
