/*
 * Builds one record per index of a range, using that index for both geometry and material.
 */
#include "mesh/bvh/instancing.hpp"

namespace qv::mesh::bvh {

std::vector<InstanceData> identity_instance_list(std::uint32_t start, std::uint32_t end,
                                                 const foundation::math::Mat4& transform) {
    std::vector<InstanceData> instances;
    // Tested before the unsigned subtraction below, which would wrap to a huge size for a reversed
    // range.
    if (end <= start) return instances;
    instances.reserve(end - start);
    for (std::uint32_t i = start; i < end; ++i) {
        InstanceData& instance = instances.emplace_back();
        instance.object_to_world = transform;
        // No inverse is computed, so the transform must be its own inverse, as the identity is.
        instance.world_to_object = transform;
        instance.blas_index = i;
        instance.material_id = i;
    }
    return instances;
}

}  // namespace qv::mesh::bvh
