// The vertex layouts a point buffer is handed to the GPU in, and the anchor
// they are expressed against.
//
// Anchor rule: a candidate point is used only when all three coordinates
// are finite and it lies strictly farther than 1000 units from the origin;
// otherwise the origin is the anchor. Near the origin single precision is
// accurate enough, so anchoring there would only move the data. The rule
// holds for an explicit anchor as well: one at or below 1000 units (or not
// finite) is replaced by the origin without notice.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/math/vector.hpp"
#include "points/cloud/point_buffer.hpp"

namespace qv::points::cloud {


// Floats per point of the viewer's point-instance record: x, y, z relative
// to the anchor, normalised elevation, r, g, b, intensity 0.5, size 1.0 and
// three floats of padding. 48 bytes per point.
inline constexpr std::size_t kViewerRecordFloats = 12;

// Distance from the origin beyond which a point is worth anchoring to.
inline constexpr double kAnchorDistance = 1000.0;

// Host bytes (8 per coordinate, 1 per colour byte) and bytes of the 6-float
// layout (24 per point).
std::uint64_t cpu_byte_size(const PointBuffer& buffer) noexcept;
std::uint64_t gpu_byte_size(const PointBuffer& buffer) noexcept;
// "PointBuffer(point_count=2, cpu_bytes=54, gpu_bytes=48)".
std::string describe(const PointBuffer& buffer);

foundation::math::DVec3 accepted_anchor(const foundation::math::DVec3& candidate) noexcept;
// The first point tested as above; the origin for an empty buffer.
foundation::math::DVec3 implicit_anchor(const PointBuffer& buffer) noexcept;

// The 6-float layout against the given anchor after the anchor rule.
std::vector<float> interleave_anchored(const PointBuffer& buffer, const foundation::math::DVec3& anchor);

// The 12-float viewer layout against the implicit anchor. The elevation is
// (y - bounds_min[1]) / max(bounds_max[1] - bounds_min[1], 0.001) on the
// un-anchored y, clamped to 0..1 (NaN stays NaN); only the second bound
// components are read.
std::vector<float> interleave_viewer(const PointBuffer& buffer, const foundation::math::DVec3& bounds_min, const foundation::math::DVec3& bounds_max);

}  // namespace qv::points::cloud
