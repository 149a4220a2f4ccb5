// What a batch check needs of a point-cloud file before anything is loaded:
// its bounds in viewer axes, from the header alone.
#pragma once

#include <string>

#include "foundation/core/result.hpp"
#include "foundation/math/matrix.hpp"
#include "foundation/math/vector.hpp"

namespace qv::viewer::pointcloud {

struct CloudBounds {
    foundation::math::DVec3 min{0.0, 0.0, 0.0};
    foundation::math::DVec3 max{0.0, 0.0, 0.0};
    foundation::math::DVec3 center{0.0, 0.0, 0.0};
    // The largest of the three sizes, at least 100.
    float extent = 100.0f;
};

// The extent rule shared with a loaded cloud.
float cloud_extent(const foundation::math::DVec3& min, const foundation::math::DVec3& max) noexcept;

}  // namespace qv::viewer::pointcloud

namespace qv::viewer::pointcloud::load {

// Opens the file and reads its header: refused when it cannot be opened
// ("Failed to open LAS/LAZ file: ..."), when it declares no points, or when
// a bound is not finite or a minimum exceeds its maximum. The file's x, z, y
// become the viewer's x, y, z.
Result<pointcloud::CloudBounds, std::string> preflight_laz_bounds(const std::string& path);

}  // namespace qv::viewer::pointcloud::load
