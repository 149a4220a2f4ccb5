// A draw of a terrain through the renderer's scene by a caller with blocks
// and lights of its own (the interactive viewer's terrain): the scene owned
// apart from a TerrainRenderer, buffers and a depth target booked to it,
// group 0 over the scene's fallback materials, the stand-in groups 2 to 6
// that light and shade nothing beyond the caller's lights, and the program
// of the default frame. Everything else of the scene stays the renderer's.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/handles.hpp"
#include "terrain/params/terrain_params.hpp"
#include "terrain/frame_values/program_blocks.hpp"
#include "terrain/frame_values/shared_resources.hpp"

namespace qv::terrain::renderer {

class TerrainScene;

using frame_values::OverlayBlock;
using frame_values::ShadingBlock;
using frame_values::SharedBuffer;
using frame_values::ViewedTexture;

// A scene its caller owns by itself, without a renderer around it.
struct TerrainSceneDeleter {
    void operator()(TerrainScene* scene) const noexcept;
};
using OwnedTerrainScene = std::unique_ptr<TerrainScene, TerrainSceneDeleter>;
Result<OwnedTerrainScene> create_terrain_scene(gpu::Device device, gpu::Queue queue, gpu::Adapter adapter);

// A uniform buffer holding `bytes`, booked to the scene.
Result<SharedBuffer> scene_uniform_buffer(const TerrainScene& scene, std::string_view label,
                                          std::span<const std::uint8_t> bytes);
// A Depth32Float render attachment of width x height, booked to the scene.
Result<ViewedTexture> scene_depth_target(const TerrainScene& scene, std::string_view label, std::uint32_t width,
                                         std::uint32_t height);

// The shading block of a terrain of one default material layer.
ShadingBlock single_layer_shading_block(const terrain::params::TerrainParams& params);
// The overlay block of display output without a debug mode, with the
// default shading tuning and no coarse ambient occlusion.
OverlayBlock display_overlay_block(const terrain::params::TerrainParams& params);

// Group 0 from the caller's blocks and heights (an R32Float view, one
// sample per DEM sample): the material half from the scene's white albedo
// and flat fallbacks, which an overlay block with the material albedo and
// zero strengths leaves as they are; no coarse ambient occlusion.
struct FallbackMainGroup {
    const gpu::Buffer* uniforms = nullptr;
    const gpu::Buffer* shading = nullptr;
    const gpu::Buffer* overlay = nullptr;
    const gpu::TextureView* heights = nullptr;
};
Result<gpu::BindGroup> create_fallback_main_group(TerrainScene& scene, std::string_view label,
                                                  const FallbackMainGroup& inputs);

// Groups 2 to 6 that light and shade nothing beyond the caller's lights
// (group 1): no environment light, no shadows, no fog or sky, no water, no
// material layers, probes or virtual texture. The blocks are the groups'
// own, so what frames write into the scene's never reaches them.
struct StandInGroups {
    gpu::TextureView environment_cube;
    SharedBuffer ibl_uniforms, fog, water_reflection, material_layers, probe_grid, reflection_probe_grid,
        vt_uniforms, vt_fallback_colors, frame_counters;
    gpu::BindGroup ibl, atmosphere, water, material_layer;
};
// The groups over the scene's fallback textures and samplers, with blocks
// of their own that switch every contribution off: environment intensity
// 0, the construction's fog, water-reflection and material-layer records,
// the disabled probe grids, a zero virtual-texture block. Each object's
// label is `label` followed by its name (".ibl_uniforms", ...).
Result<StandInGroups> create_stand_in_groups(TerrainScene& scene, std::string_view label);
// Group 3: the scene's fully lit stand-in for shadows, kept by the scene
// (none when the scene could not make one).
const gpu::BindGroup* lit_shadow_group(const TerrainScene& scene) noexcept;

// The terrain program of the default frame's paths for one-sample targets
// of `format`, made under the scene's pipeline lock.
Result<gpu::RenderPipeline> create_default_frame_pipeline(TerrainScene& scene, WGPUTextureFormat format);

}  // namespace qv::terrain::renderer
