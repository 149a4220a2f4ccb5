// What a batch check needs of a point-cloud file before anything is loaded:
// its bounds in viewer axes, from the header alone.
#pragma once

#include <string>

#include "foundation/core/result.hpp"
#include "viewer/camera/vec.hpp"

namespace qv::viewer::pointcloud {

struct CloudBounds {
    Vec3d min{0.0, 0.0, 0.0};
    Vec3d max{0.0, 0.0, 0.0};
    Vec3d center{0.0, 0.0, 0.0};
    // The largest of the three sizes, at least 100.
    float extent = 100.0f;
};

// The extent rule shared with a loaded cloud.
float cloud_extent(const Vec3d& min, const Vec3d& max) noexcept;

}  // namespace qv::viewer::pointcloud

namespace qv::viewer::load {

// Opens the file and reads its header: refused when it cannot be opened
// ("Failed to open LAS/LAZ file: ..."), when it declares no points, or when
// a bound is not finite or a minimum exceeds its maximum. The file's x, z, y
// become the viewer's x, y, z.
Result<pointcloud::CloudBounds, std::string> preflight_laz_bounds(const std::string& path);

}  // namespace qv::viewer::load
