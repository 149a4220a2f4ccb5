// Oriented surfels for LiDAR points: where a point's neighbourhood within
// three radii is a thin sheet, its normal is packed into one octahedral word
// so that the point draws as a disc in that sheet; elsewhere the word is the
// sphere marker. Deterministic: the words depend only on the positions,
// their order and the radius.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "points/splat/gaussian_cloud.hpp"

namespace qv::points::splat::surfel {

// The word of a point drawn as a sphere.
inline constexpr std::uint32_t kSphere = 0xFFFFFFFFu;

// One word per position, in input order. Never fails: a radius that is not
// finite and positive gives sphere markers.
std::vector<std::uint32_t> estimate_point_surfels(std::span<const Float3> positions, float radius);

// Octahedral packing of a unit normal: x code in bits 0..15, y code in bits
// 16..31. The all-ones code, which decodes to (0, 0, -1) like 0, is given
// as 0 so that it never reads as the sphere marker.
std::uint32_t oct_encode(const std::array<double, 3>& normal) noexcept;

}  // namespace qv::points::splat::surfel
