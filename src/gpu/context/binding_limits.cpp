/*
 * Widens a set of device limits just enough for the engine's pipelines, one limit at a time. In
 * deterministic mode the context applies it to the fixed limits before requesting the device.
 */
#include "gpu/context/binding_limits.hpp"

#include <algorithm>

namespace qv::gpu::context {

namespace {

// With 7 requested and 8 needed, an offer of 8 gives 8, while an offer of 4 leaves 7. A request
// already above the offer is kept.
void raise_towards(std::uint32_t& requested, std::uint32_t offered, std::uint32_t needed) noexcept {
    requested = std::max(requested, std::min(offered, needed));
}

}  // namespace

gpu::Limits raise_binding_limits(gpu::Limits requested, const gpu::Limits& offered,
                                 const BindingLimits& needed) noexcept {
    // Has to come before the shared budget below, which reads the raised value: 8 groups ask for
    // 16 slots, and a request of 24 stays at 24.
    raise_towards(requested.max_bind_groups, offered.max_bind_groups, needed.bind_groups);
    raise_towards(requested.max_sampled_textures_per_shader_stage, offered.max_sampled_textures_per_shader_stage,
                  needed.sampled_textures_per_shader_stage);
    raise_towards(requested.max_uniform_buffers_per_shader_stage, offered.max_uniform_buffers_per_shader_stage,
                  needed.uniform_buffers_per_shader_stage);
    raise_towards(requested.max_storage_buffers_per_shader_stage, offered.max_storage_buffers_per_shader_stage,
                  needed.storage_buffers_per_shader_stage);
    raise_towards(requested.max_storage_textures_per_shader_stage, offered.max_storage_textures_per_shader_stage,
                  needed.storage_textures_per_shader_stage);
    // Every bind group counts against the shared budget of groups and
    // vertex buffers as well.
    requested.max_bind_groups_plus_vertex_buffers =
        std::max(requested.max_bind_groups_plus_vertex_buffers,
                 std::min(offered.max_bind_groups_plus_vertex_buffers, requested.max_bind_groups + 8u));
    return requested;
}

}  // namespace qv::gpu::context
