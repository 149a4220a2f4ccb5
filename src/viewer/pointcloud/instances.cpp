/*
 * Flattens point records into the float layout the GPU reads, with pack_instances repeating
 * append_instance over a whole cloud.
 */
#include "viewer/pointcloud/instances.hpp"

namespace qv::viewer::pointcloud {

void append_instance(std::vector<float>& out, const PointRecord& r, const foundation::math::DVec3& anchor) {
    // Near 500000 a float moves in steps of about 0.03, so the anchor has to come off before the
    // narrowing.
    for (int i = 0; i < 3; ++i) out.push_back(static_cast<float>(r.position[i] - anchor[i]));
    out.push_back(r.elevation);
    out.insert(out.end(), r.color.begin(), r.color.end());
    out.push_back(r.intensity);
    out.push_back(r.size);
    // Nine floats are in place by now; these bring the instance to kInstanceFloats.
    out.insert(out.end(), {0.0f, 0.0f, 0.0f});
}

std::vector<float> pack_instances(const std::vector<PointRecord>& records, const foundation::math::DVec3& anchor) {
    std::vector<float> out;
    out.reserve(records.size() * kInstanceFloats);
    for (const PointRecord& r : records) append_instance(out, r, anchor);
    return out;
}

}  // namespace qv::viewer::pointcloud
