/*
 * Derives a cloud's bounds, centre and extent from the file header, without reading a point. The
 * header is checked first, so the arithmetic works on finite, ordered bounds.
 */
#include "viewer/pointcloud/preflight_bounds.hpp"

#include <algorithm>
#include <cmath>

#include "formats/las/las_reader.hpp"

namespace qv::viewer::pointcloud {

float cloud_extent(const foundation::math::DVec3& min, const foundation::math::DVec3& max) noexcept {
    const double largest = std::max({max[0] - min[0], max[1] - min[1], max[2] - min[2]});
    // Sizes of 30, 250 and 12 give 250; a cloud 40 across gives 100.
    return std::max(static_cast<float>(largest), 100.0f);
}

}  // namespace qv::viewer::pointcloud

namespace qv::viewer::pointcloud::load {

Result<pointcloud::CloudBounds, std::string> preflight_laz_bounds(const std::string& path) {
    auto opened = formats::las::LasReader::open(path);
    if (!opened) return unexpected("Failed to open LAS/LAZ file: " + opened.error().message());
    const formats::las::LasHeader& h = opened->header();
    if (h.point_count == 0) return unexpected(std::string("point cloud contains no points"));
    // Equal bounds pass, so a flat cloud or a single point is accepted.
    for (int i = 0; i < 3; ++i)
        if (!std::isfinite(h.min[i]) || !std::isfinite(h.max[i]) || !(h.min[i] <= h.max[i]))
            return unexpected(std::string("point-cloud header contains invalid bounds"));
    pointcloud::CloudBounds b;
    // Minimum and maximum must swap y and z alike, in the same order the loaded records use, or
    // the centre would not match the points.
    b.min = {h.min[0], h.min[2], h.min[1]};
    b.max = {h.max[0], h.max[2], h.max[1]};
    for (int i = 0; i < 3; ++i) b.center[i] = (b.min[i] + b.max[i]) * 0.5;
    b.extent = pointcloud::cloud_extent(b.min, b.max);
    return b;
}

}  // namespace qv::viewer::pointcloud::load
