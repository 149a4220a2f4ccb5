/*
 * Tests the clip position of each point and packs the ones that pass, adding to the instances and
 * the source indices in the same step so the two lists stay aligned.
 */
#include "viewer/pointcloud/frustum_cull.hpp"

#include <cmath>

#include "viewer/pointcloud/instances.hpp"

namespace qv::viewer::pointcloud {

// Comparisons with NaN are false, so a NaN position is dropped. With w = 2, an x of -2 is kept and
// 2.1 is not.
bool inside_clip_volume(const foundation::math::Vec4& c) noexcept {
    return c.w > 0.0f && std::abs(c.x) <= c.w && std::abs(c.y) <= c.w && c.z >= 0.0f && c.z <= c.w;
}

CulledPoints cull_to_frustum(const std::vector<PointRecord>& records, const foundation::math::DVec3& anchor,
                             const foundation::math::Mat4& view_proj) {
    CulledPoints out;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const foundation::math::DVec3& p = records[i].position;
        const foundation::math::Vec4 q{static_cast<float>(p[0] - anchor[0]), static_cast<float>(p[1] - anchor[1]),
                           static_cast<float>(p[2] - anchor[2]), 1.0f};
        if (!inside_clip_volume(view_proj * q)) continue;
        append_instance(out.instances, records[i], anchor);
        out.indices.push_back(static_cast<std::uint32_t>(i));
    }
    return out;
}

}  // namespace qv::viewer::pointcloud
