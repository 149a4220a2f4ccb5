// The render pass that rasterises and shades the terrain into the frame's
// colour and depth targets.
#pragma once

#include <cstdint>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/handles.hpp"
#include "terrain/renderer/draw/draw_source.hpp"
#include "terrain/renderer/scene/scene.hpp"
#include "terrain/renderer/scene/targets.hpp"

namespace qv::terrain::renderer {

// The colour no terrain covers: cleared by every pass that shades colour.
inline constexpr gpu::Color kTerrainClearColor{0.1, 0.1, 0.15, 1.0};

// Groups 0 and 2 to 6 of the pass; group 1 is the scene's light list.
struct TerrainPassGroups {
    const gpu::BindGroup* main = nullptr;
    const gpu::BindGroup* ibl = nullptr;
    const gpu::BindGroup* shadow = nullptr;
    const gpu::BindGroup* atmosphere = nullptr;
    const gpu::BindGroup* water_reflection = nullptr;
    const gpu::BindGroup* material_layer = nullptr;
};

// Sets groups 0 to 6 of an open terrain pass: `groups`, and the scene's
// light list as group 1.
void set_terrain_pass_groups(gpu::RenderPass& pass, const TerrainScene& scene, const TerrainPassGroups& groups);

// Draws the frame's terrain geometry into an open pass whose pipeline and
// groups are set; fails with "terrain geometry provider not prepared for
// this frame" when the frame prepared none.
Result<void> draw_terrain_geometry(const TerrainScene& scene, gpu::RenderPass& pass);

// Draws the frame's terrain geometry from `source` into an open pass whose
// pipeline and groups are set, and returns the number of draw calls issued:
// 1 for the direct draw; for GPU-written draws what draw_indirect_buffers
// issued with the source's two capability flags.
Result<std::uint32_t> draw_terrain_from_source(const TerrainScene& scene, gpu::RenderPass& pass,
                                               const TerrainDrawSource& source);

// Draws a clipmap's base mesh, as one instance, into an open pass whose
// pipeline (with the clipmap vertex layout) and groups are set.
void draw_clipmap_base_mesh(const ClipmapGeometry& clipmap, gpu::RenderPass& pass);

// Whether the frame's geometry is drawn from clipmap vertex buffers (and so
// needs the pipelines with the clipmap vertex layout).
bool terrain_geometry_has_vertex_buffers(const TerrainScene& scene) noexcept;

// Whether the frame's geometry provider is a clipmap (the only provider
// besides the vertex-count fallback).
bool terrain_geometry_is_clipmap(const TerrainScene& scene) noexcept;

// The internal colour target as the terrain draws it: the multisampled
// colour resolving into it when the frame is multisampled; loaded when
// `keep_color` (the sky was drawn into it), else cleared to the clear colour.
gpu::ColorAttachment terrain_beauty_attachment(const RenderTargets& targets, bool keep_color);

// Records "terrain.render_pass" and returns its draw-call count, drawn with
// the forward pipeline that keeps the program paths `features` names
// (compiled first when no frame has drawn with it yet). Colour is cleared to
// kTerrainClearColor unless `keep_color`, depth to 1 unless `keep_depth`;
// the geometry is drawn from `source`.
// Fails before recording anything when the frame has no geometry: "terrain
// geometry provider not prepared for this frame"; or when the device refuses
// the pipeline.
Result<std::uint32_t> encode_terrain_draw_pass(TerrainScene& scene, const gpu::CommandEncoder& encoder,
                                               const RenderTargets& targets, const TerrainPassGroups& groups,
                                               const TerrainProgramFeatures& features, bool keep_color,
                                               bool keep_depth, const TerrainDrawSource& source = {});

}  // namespace qv::terrain::renderer
