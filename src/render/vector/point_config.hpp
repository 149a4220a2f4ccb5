// The process-wide point configuration: the shape mode and the
// level-of-detail threshold every point renderer copies when it is made, so
// a change applies from the next renderer on. Behind a lock, created on
// first use.
#pragma once

#include <cstdint>

#include "foundation/core/error.hpp"

namespace qv::render::vector {

// 5 draws sphere impostors, 4 atlas sprites; 0 and every other value
// circles.
inline constexpr std::uint32_t kShapeCircle = 0;
inline constexpr std::uint32_t kShapeTexture = 4;
inline constexpr std::uint32_t kShapeSphere = 5;

struct PointConfig {
    std::uint32_t shape_mode = kShapeCircle;
    float lod_threshold = 1.0f;  // pixels
};

// Stored unchanged, without a range check.
Result<void> set_point_shape_mode(std::uint32_t mode);
// Stored when greater than 0; anything else, NaN included, stores 0.
Result<void> set_point_lod_threshold(float threshold);
Result<PointConfig> get_global_config();

}  // namespace qv::render::vector
