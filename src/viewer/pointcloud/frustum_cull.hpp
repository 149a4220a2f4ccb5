// The points of a cloud the camera can see this frame: each point, relative
// to the render anchor, goes through the view-projection and is kept when
// it lands inside the clip volume in front of the camera (depth 0 to 1).
// Only the kept points are uploaded and drawn; picking reads the same list.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/math/matrix.hpp"
#include "viewer/pointcloud/cloud_load.hpp"

namespace qv::viewer::pointcloud {

struct CulledPoints {
    std::vector<float> instances;         // the kept points' instances, in source order
    std::vector<std::uint32_t> indices;   // for each kept instance, its source point
};

// True when the clip-space position lies in the view volume: in front of
// the camera, |x| and |y| within w, z within [0, w].
bool inside_clip_volume(const foundation::math::Vec4& clip) noexcept;

CulledPoints cull_to_frustum(const std::vector<PointRecord>& records, const foundation::math::DVec3& anchor,
                             const foundation::math::Mat4& view_proj);

}  // namespace qv::viewer::pointcloud
