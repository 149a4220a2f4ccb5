// The path tracers' per-instance record and the instance table of a scene
// whose meshes all sit in world space.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "foundation/math/matrix.hpp"

namespace qv::mesh::bvh {

// 144 bytes, the layout of the shaders' instance record; the matrices column
// by column, as a WGSL mat4x4 reads them.
struct InstanceData {
    foundation::math::Mat4 object_to_world{};
    foundation::math::Mat4 world_to_object{};
    std::uint32_t blas_index = 0;
    std::uint32_t material_id = 0;
    std::array<std::uint32_t, 2> pad{};
};
static_assert(sizeof(InstanceData) == 144);

// One record for every i in [start, end), in order, with both matrices set
// to `transform` (callers pass the identity) and BLAS and material index i.
// An empty or reversed range gives no records.
std::vector<InstanceData> identity_instance_list(std::uint32_t start, std::uint32_t end,
                                                 const foundation::math::Mat4& transform);

}  // namespace qv::mesh::bvh
