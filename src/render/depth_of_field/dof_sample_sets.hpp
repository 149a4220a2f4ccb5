// Where the depth-of-field gather takes its taps, in units of the blur
// radius before the bokeh rotation: a Poisson disc for the low qualities,
// rings of a hexagon for the high ones. The shader's tables are written
// from these arrays (dof_sample_sets_wgsl), so host and GPU share one copy.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qv::render::depth_of_field {

using Offset = std::array<float, 2>;

extern const std::array<Offset, 16> kPoissonDisc16;
extern const std::array<Offset, 32> kPoissonDisc32;
// The hexagon's centre, then its six corners counter-clockwise from +x.
extern const std::array<Offset, 7> kHexagon;

// The Poisson taps for a sample count: min(count, 32) taps, the first of
// the 16-point disc up to 16, else the first of the 32-point disc.
std::span<const Offset> poisson_taps(std::uint32_t sample_count) noexcept;

// The hexagonal taps of a quality level: max(1, level + 1) rings, ring r at
// radius (r + 1) / rings, the centre only in the first.
std::vector<Offset> hexagon_taps(std::uint32_t quality_level);

// Quality levels up to this one gather on the Poisson disc.
inline constexpr std::uint32_t kLastPoissonQuality = 1;

// WGSL declarations of the three tables (DOF_POISSON_16, DOF_POISSON_32,
// DOF_HEXAGON), module-scope private arrays so the shader may index them
// with a loop counter.
std::string dof_sample_sets_wgsl();

}  // namespace qv::render::depth_of_field
