// The declared resources of one terrain frame's graph (the height input,
// the prepared uniforms, the shadow depth, the forward beauty and AOV, the
// resolved output) and what the graph is declared from. The passes declare
// their reads and writes over these (frame_pass.hpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "gpu/webgpu/handles.hpp"
#include "gpu/render_graph/plan.hpp"
#include "gpu/render_graph/types.hpp"

namespace qv::terrain::renderer {

inline constexpr std::string_view kTerrainCacheUnavailable =
    "native terrain cache declaration is unavailable for this render";

struct TerrainGraphInputs {
    std::uint32_t output_width = 1, output_height = 1;
    std::uint32_t render_width = 1, render_height = 1;
    std::uint32_t heights_width = 1, heights_height = 1;
    std::uint32_t shadow_map_size = 1, cascade_count = 1;
    WGPUTextureFormat color_format = WGPUTextureFormat_RGBA8Unorm;
    bool aov = false;
    // Parameter bytes of the four passes, in pass order.
    std::vector<std::uint8_t> prepare_identity, shadow_identity, forward_identity, resolve_identity;
    std::uint64_t uniform_bytes = 0;
    bool cache_declared = false;
};

struct TerrainGraph {
    gpu::render_graph::RendererGraphPlan plan;
    gpu::render_graph::ResourceHandle height_input, prepared_uniforms, shadow_depth, forward_beauty, resolve_output;
    std::optional<gpu::render_graph::ResourceHandle> forward_aov;
};

}  // namespace qv::terrain::renderer
