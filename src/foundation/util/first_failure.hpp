// The failure a loop over indices meets first in index order, when its
// indices are handled on several threads in any order (parallel_chunks).
// An index after a failure already known need not be handled; every index
// before it still is, so the failure kept at the end is the one a single
// thread going through the indices in order would stop at, whatever the
// threads did.
#pragma once

#include <atomic>
#include <cstddef>
#include <limits>
#include <mutex>
#include <optional>
#include <utility>

namespace qv::foundation::util {

template <class Error>
class FirstFailure {
public:
    // Whether `index` comes before every failure recorded so far: false
    // means handling it cannot change the outcome.
    bool comes_first(std::size_t index) const noexcept { return index < first_.load(std::memory_order_relaxed); }

    // Keeps `error` when `index` comes before every failure recorded so far.
    void record(std::size_t index, Error error) {
        const std::lock_guard lock(mutex_);
        if (index >= first_.load(std::memory_order_relaxed)) return;
        error_ = std::move(error);
        first_.store(index, std::memory_order_relaxed);
    }

    // Once the loop has returned: the failure of the smallest failing
    // index, or nothing when none failed.
    std::optional<Error> take() {
        const std::lock_guard lock(mutex_);
        return std::exchange(error_, std::nullopt);
    }

private:
    std::atomic<std::size_t> first_{std::numeric_limits<std::size_t>::max()};
    std::mutex mutex_;
    std::optional<Error> error_;
};

}  // namespace qv::foundation::util
