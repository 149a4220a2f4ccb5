// Where a terrain pass takes its draws from: the geometry provider's own
// direct draw, or draw arguments written on the GPU (by the level-of-detail
// selection, or by one phase of the occlusion culler) and drawn indirectly.
#pragma once

#include <cstdint>
#include <optional>

#include "gpu/webgpu/handles.hpp"

namespace qv::terrain::renderer {

// GPU-written draws: `arguments` holds 20-byte indexed indirect records,
// `count` the live draw count in its first u32, `instances` the 80-byte
// per-draw instance records; at most `max_draws` are drawn.
struct IndirectTerrainDraws {
    const gpu::Buffer* arguments = nullptr;
    const gpu::Buffer* count = nullptr;
    const gpu::Buffer* instances = nullptr;
    std::uint32_t max_draws = 0;
};

struct TerrainDrawSource {
    // Absent: the provider's direct draw.
    std::optional<IndirectTerrainDraws> indirect;
    // The device offers indirect first instance, multi-draw indirect and
    // multi-draw indirect count together.
    bool multi_draw_allowed = false;
    // The device offers indirect first instance.
    bool first_instance_allowed = false;
};

}  // namespace qv::terrain::renderer
