// Unsigned sums that stop at the type's maximum: budgets, priorities and
// counters here must never wrap back to small values.
#pragma once

#include <cstdint>
#include <limits>

namespace qv::terrain::material_vt {

constexpr std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) noexcept {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

}  // namespace qv::terrain::material_vt
