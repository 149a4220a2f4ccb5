// How many triangles a clipmap saves against a uniform grid at the centre
// block's cell size over the same square.
#pragma once

#include <cstdint>

#include "terrain/clipmap/config.hpp"

namespace qv::terrain::clipmap {

// 2 * W^2 with W = C + 2 R (2^N - 1) base cells, every step saturating at
// the u32 maximum.
std::uint32_t full_resolution_triangle_count(const ClipmapConfig& config) noexcept;

// max((full - clipmap) / full, 0) * 100 in f32 (counts converted to f32
// before subtracting); 0 when `full` is 0.
float triangle_reduction_percent(std::uint32_t full, std::uint32_t clipmap) noexcept;

// The reduction a generated mesh reports: max((full - triangles) / full * 100,
// 0) in f32; 0 when `full` is 0. Rounds differently from the above, so both
// are kept.
float mesh_triangle_reduction_percent(std::uint32_t full, std::uint32_t triangles) noexcept;

}  // namespace qv::terrain::clipmap
