// The declared render graph of one terrain frame: the height input, the
// prepared uniforms, the shadow depth, the forward beauty (and AOV) and
// the resolved output, written and read by the passes "terrain.prepare",
// "terrain.shadow", "terrain.forward" and "terrain.resolve".
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "gpu/handles.hpp"
#include "render_graph/plan.hpp"
#include "render_graph/types.hpp"

namespace qv::terrain_renderer {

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
    render_graph::RendererGraphPlan plan;
    render_graph::ResourceHandle height_input, prepared_uniforms, shadow_depth, forward_beauty, resolve_output;
    std::optional<render_graph::ResourceHandle> forward_aov;
};

// "quarvex.terrain.pipeline-declaration/v1", the pass name, a 0 byte, the
// colour format's debug name and the AOV flag byte.
std::vector<std::uint8_t> pipeline_material(std::string_view pass, WGPUTextureFormat color_format, std::uint8_t flag);

Result<TerrainGraph> build_terrain_render_graph(const TerrainGraphInputs& inputs);

}  // namespace qv::terrain_renderer
