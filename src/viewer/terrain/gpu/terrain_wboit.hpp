// The weighted blended transparency objects of the terrain's screen frame:
// the compose pipeline with its sampler and layout (each made once), and the
// colour and revealage accumulation targets with their views and compose
// bind group, made again whenever the frame's size changes. Snapshots draw
// their overlays without them.
#pragma once

#include <cstdint>
#include <optional>

#include "gpu/resources/tracked.hpp"
#include "gpu/webgpu/handles.hpp"

namespace qv::viewer::terrain {

struct TerrainWboit {
    std::optional<gpu::Sampler> sampler;                   // "terrain_viewer.wboit.sampler"
    std::optional<gpu::BindGroupLayout> compose_layout;    // "terrain_viewer.wboit.compose_bind_group_layout"
    std::optional<gpu::RenderPipeline> compose_pipeline;   // "terrain_viewer.wboit.compose_pipeline"
    std::optional<gpu::resources::TrackedTexture> color_accum;   // "terrain_viewer.wboit.color_accum"
    std::optional<gpu::resources::TrackedTexture> reveal_accum;  // "terrain_viewer.wboit.reveal_accum"
    gpu::TextureView color_view, reveal_view;
    std::optional<gpu::BindGroup> compose_bind_group;      // "terrain_viewer.wboit.compose_bind_group"
    std::uint32_t width = 0, height = 0;
};

}  // namespace qv::viewer::terrain
