// Ordering f32 keys by the IEEE 754 total order: negative NaNs first, then
// -inf, negatives, -0, +0, positives, +inf, positive NaNs last. Sorting by it
// is deterministic whatever the keys, which keeps mesh buffers identical run
// to run.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <span>

namespace qv::terrain::clipmap {

// The key whose unsigned order is the total order of the floats.
constexpr std::uint32_t total_order_key(float value) noexcept {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
    return (bits & 0x80000000u) ? ~bits : (bits | 0x80000000u);
}

constexpr bool total_order_less(float a, float b) noexcept { return total_order_key(a) < total_order_key(b); }

// Stable ascending sort of floats by the total order.
inline void sort_total_order(std::span<float> values) {
    std::stable_sort(values.begin(), values.end(), total_order_less);
}

}  // namespace qv::terrain::clipmap
