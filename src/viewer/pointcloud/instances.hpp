// The GPU instance of one point: 48 bytes, twelve 32-bit values. Position
// relative to the render anchor (subtracted in double precision, then
// narrowed), elevation, colour, intensity, size and three zeros.
#pragma once

#include <cstddef>
#include <vector>

#include "viewer/pointcloud/cloud_load.hpp"

namespace qv::viewer::pointcloud {

inline constexpr std::size_t kInstanceFloats = 12;
inline constexpr std::size_t kInstanceBytes = kInstanceFloats * sizeof(float);

// One instance appended to `out`.
void append_instance(std::vector<float>& out, const PointRecord& record, const foundation::math::DVec3& anchor);
std::vector<float> pack_instances(const std::vector<PointRecord>& records, const foundation::math::DVec3& anchor);

}  // namespace qv::viewer::pointcloud
