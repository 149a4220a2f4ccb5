// A point cloud on the host and its 6-float GPU interleave. Positions stay in
// double precision; the interleave subtracts an anchor in double precision
// before narrowing, so points far from the origin keep their accuracy.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "foundation/core/error.hpp"

namespace qv::points::cloud {

// Floats per point of the 6-float layout: x, y, z relative to the anchor,
// then r, g, b as byte / 255 (1.0 without colours). 24 bytes per point.
inline constexpr std::size_t kPointRecordFloats = 6;

struct PointBuffer {
    std::vector<double> positions;                   // x, y, z per point
    std::optional<std::vector<std::uint8_t>> colors;  // r, g, b per point
    std::size_t point_count = 0;                      // positions.size() / 3

    // Checks, in order: the positions come in threes ("positions length must
    // be a multiple of 3"), and colours, when given, match them ("colors
    // length {} does not match point_count*3 = {}"). InvalidArgument errors.
    static Result<PointBuffer> create(std::vector<double> positions,
                                      std::optional<std::vector<std::uint8_t>> colors);

    // The 6-float layout relative to anchor (x, y, z; the fourth value is not
    // read). A missing coordinate reads as 0 and a missing colour byte as
    // 255; no points give no floats.
    std::vector<float> create_gpu_buffer_anchored(const std::array<double, 4>& anchor) const;
};

}  // namespace qv::points::cloud
