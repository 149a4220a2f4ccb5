// Counter arithmetic of the memory books: sums and products that stop at the
// type's maximum, differences that stop at zero, and high-water marks raised
// without a lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <limits>

namespace qv::foundation::memory {

inline std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) noexcept {
    std::uint64_t sum;
    return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<std::uint64_t>::max() : sum;
}

inline std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) noexcept {
    std::uint64_t product;
    return __builtin_mul_overflow(a, b, &product) ? std::numeric_limits<std::uint64_t>::max() : product;
}

inline std::uint64_t floored_sub(std::uint64_t a, std::uint64_t b) noexcept { return a > b ? a - b : 0; }

template <class T>
void raise_to(std::atomic<T>& mark, T value) noexcept {
    T seen = mark.load(std::memory_order_relaxed);
    while (seen < value && !mark.compare_exchange_weak(seen, value, std::memory_order_relaxed)) {
    }
}

// Subtracts without ever going below zero, even against concurrent updates.
template <class T>
void subtract_floored(std::atomic<T>& counter, T amount) noexcept {
    T seen = counter.load(std::memory_order_relaxed);
    while (!counter.compare_exchange_weak(seen, seen > amount ? static_cast<T>(seen - amount) : T{0},
                                          std::memory_order_relaxed)) {
    }
}

}  // namespace qv::foundation::memory
