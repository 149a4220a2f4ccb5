// The scatter render pass of a terrain frame: every batch prepared for the
// frame's camera and drawn through the instanced mesh renderer over the
// terrain's colour and depth, HLOD clusters in place of distant groups, and
// the pass's statistics.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/handles.hpp"
#include "render/mesh_render/mesh_instanced_renderer.hpp"
#include "terrain/scatter/gpu/scatter_batch.hpp"
#include "terrain/scatter/gpu/scatter_state.hpp"
#include "terrain/scatter/frame_stats.hpp"
#include "terrain/scatter/render_state.hpp"

namespace qv::terrain::scatter {

// The terrain frame's targets the scatter draws into. With a multisampled
// colour view the pass draws there and resolves into `color`.
struct ScatterPassTargets {
    gpu::TextureView color;
    std::optional<gpu::TextureView> multisampled_color;
    gpu::TextureView depth;  // Depth32Float
    std::uint32_t sample_count = 1;
};

// What the instanced renderer is (re)made with when the sample count changes.
struct ScatterRendererFormat {
    WGPUTextureFormat color_format = WGPUTextureFormat_RGBA8UnormSrgb;
    const gpu::BindGroupLayout* shadow_layout = nullptr;
};

// The scene's instanced renderer for scatter at `sample_count`: Depth32Float
// tested less-or-equal and written, the scene's shadow layout.
Result<render::mesh_render::MeshInstancedRenderer> create_scatter_renderer(const gpu::Device& device,
                                                                  const ScatterRendererFormat& format,
                                                                  std::uint32_t sample_count);

// Without batches: zero statistics, nothing encoded. Otherwise remakes the
// renderer for another sample count (depth less-or-equal, depth written),
// binds the heightmap as the terrain context, and records
// "terrain.scatter.render_pass" loading and storing colour and depth. An
// error (a buffer or the renderer) ends the pass and leaves the statistics
// as they were; a finished pass replaces them with its total.
Result<void> render_scatter_pass(const gpu::Device& device, const gpu::Queue& queue,
                                 const gpu::CommandEncoder& encoder, ScatterSceneState& scatter,
                                 std::optional<render::mesh_render::MeshInstancedRenderer>& renderer,
                                 const ScatterRendererFormat& format, const ScatterPassTargets& targets,
                                 const gpu::TextureView& heightmap_view, const gpu::BindGroup* shadow_bind_group,
                                 const ts::ScatterRenderState& state);

// Records the batches into an open pass, in order: each prepared for the
// state's camera, one draw per populated level, and one per active HLOD
// cluster of a batch that has clusters (placed by the one instance record
// in `hlod_instance`, which carries the batch-to-render transform). Returns
// the summed statistics, or the first preparation error, with the draws
// recorded so far left in the still open pass.
Result<ts::ScatterFrameStats> record_scatter_batch_draws(const gpu::Device& device, const gpu::Queue& queue,
                                                         gpu::RenderPass& pass, std::span<TerrainScatterBatch> batches,
                                                         render::mesh_render::MeshInstancedRenderer& r,
                                                         const gpu::Buffer& hlod_instance,
                                                         const gpu::BindGroup* shadow_bind_group,
                                                         const ts::ScatterRenderState& state);

// The renderer's parameters for one draw of a batch.
render::mesh_render::BatchDrawParams scatter_draw_params(const ts::ScatterRenderState& state, const std::array<float, 4>& color,
                                                 const ts::ScatterDrawValues& values);

}  // namespace qv::terrain::scatter
