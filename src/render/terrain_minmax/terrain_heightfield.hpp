// The CPU min-max quadtree of a heightfield in the form the path tracer's
// pyramid uploads: one list of (min, max) nodes per level, level 0 first,
// each level a mip of the min-max texture (minmax_pyramid.hpp). The nodes
// are those of minmax_levels.hpp; only the refusals differ, because the
// tracer's kernel packs a node's x and y into 13 bits each.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "foundation/core/error.hpp"

namespace qv::render::terrain_minmax {

// Cells per side a kernel node can address (x and y are 13-bit fields).
inline constexpr std::uint32_t kMaxCellsPerSide = 8192;

struct MinMaxMips {
    // Level 0 first; level L row-major with the size level_sizes[L].
    std::vector<std::vector<std::pair<float, float>>> levels;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> level_sizes;
    // The real cells (W - 1, H - 1); nodes beyond them hold (+inf, -inf).
    std::pair<std::uint32_t, std::uint32_t> cells{0, 0};
};

// Refused (Upload), before anything is allocated: a side below 2 samples, a
// length other than width x height, a side of more than kMaxCellsPerSide
// cells, a non-finite height.
Result<MinMaxMips> build_minmax_mips(std::span<const float> heights, std::uint32_t width, std::uint32_t height);

// The half-precision bits of a range bound, rounded to nearest and then
// moved one half step outward when rounding went inward, so the stored
// range always holds the true one (infinities stay).
std::uint16_t half_lower_bound(float value) noexcept;
std::uint16_t half_upper_bound(float value) noexcept;

// A node's Rg16Float texel as uploaded: upper << 16 | lower (R = min, G = max).
std::uint32_t half_bounds_texel(std::pair<float, float> min_max) noexcept;

}  // namespace qv::render::terrain_minmax
