#pragma once

// Counters and byte totals of the height runtime stop at the largest value
// instead of wrapping: a counter read back as a small number after years of
// steps would look like a fresh runtime.
#include <cstdint>
#include <limits>

namespace qv::terrain::height_streaming {

inline std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) noexcept {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

inline std::uint64_t saturating_increment(std::uint64_t value) noexcept { return saturating_add(value, 1); }

}  // namespace qv::terrain::height_streaming
