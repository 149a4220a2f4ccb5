// The terrain's render pipelines: the program's text for a device (portable
// or bindless), the main, clipmap and visibility-buffer pipelines over the
// seven terrain groups, and the full-screen blit pipelines.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/handles.hpp"
#include "gpu/webgpu/pipelines.hpp"
#include "terrain/renderer/base/program_features.hpp"

namespace qv::terrain::renderer {

// Whether the device has every feature of the bindless atlas path: BC
// texture compression, texture binding arrays and non-uniform indexing.
bool device_has_bindless_features(const gpu::Device& device);

// A test's switch, which production never sets: "bindless" or "portable"
// picks that terrain program whatever the device offers (read once per
// process; any other value leaves the choice to the device). The bindless
// program on a device without its features fails to build, with the
// device's own validation error.
inline constexpr const char* kTerrainProgramVariable = "QUARVEX_TEST_TERRAIN_PROGRAM";
// Whether the terrain takes the bindless program on this device: where it
// has the features, unless the switch says otherwise.
bool terrain_program_is_bindless(const gpu::Device& device);
// Both visibility-buffer passes read the primitive index.
bool device_has_primitive_index(const gpu::Device& device);

// The terrain program for the device. Without the bindless features it
// records the "terrain_vt_bindless_atlas" degradation (kind
// "rendering_fallback") and takes the portable program (which the switch
// above also picks, without the degradation). `cut_aov` removes
// the AOV sections, as every beauty module does.
Result<std::string> preprocess_terrain_shader(const gpu::Device& device, bool cut_aov = true);

// Layouts of groups 0 to 6, in order.
struct TerrainGroupLayouts {
    const gpu::BindGroupLayout* main = nullptr;
    const gpu::BindGroupLayout* lights = nullptr;
    const gpu::BindGroupLayout* ibl = nullptr;
    const gpu::BindGroupLayout* shadow = nullptr;
    const gpu::BindGroupLayout* atmosphere = nullptr;
    const gpu::BindGroupLayout* water_reflection = nullptr;
    const gpu::BindGroupLayout* material_layer = nullptr;
};

// The terrain program with the measurement capture's entry points
// (ridev_metric_probe, fs_ridev_coverage) appended. They stay out of the
// program every other pipeline compiles: their group 7 would meet the
// deferred and visibility passes' own group 7.
Result<std::string> ridev_capture_program(const gpu::Device& device);

// "ridev.terrain_coverage.pipeline": the clipmap drawn as the forward pass
// draws it (one sample, Depth32Float, no culling) through fs_ridev_coverage,
// the colour into slot 0 (`color`) and the coverage mask into slot 5
// (R8Unorm); slots 1 to 4 are empty.
inline constexpr WGPUTextureFormat kRidevCoverageFormat = WGPUTextureFormat_R8Unorm;
inline constexpr std::uint32_t kRidevCoverageSlot = 5;
Result<gpu::RenderPipeline> create_ridev_coverage_pipeline(const gpu::Device& device, const TerrainGroupLayouts& layouts,
                                                           const gpu::ColorTarget& color);

// The two vertex buffers of clipmap geometry: 36-byte vertices and 80-byte
// instances (transform columns, tile id and level).
std::vector<gpu::VertexBufferLayout> clipmap_vertex_layout();

// "terrain_pbr_pom.pipeline" (vs_main, no vertex buffers), keeping the
// program paths `features` names (the switches of the others off).
// render_pipeline_spec makes its module and layout and describes it without
// compiling it (for a compile on the side).
Result<gpu::RenderPipelineSpec> render_pipeline_spec(const gpu::Device& device, const TerrainGroupLayouts& layouts,
                                                     WGPUTextureFormat color_format, std::uint32_t sample_count,
                                                     const TerrainProgramFeatures& features);
Result<gpu::RenderPipeline> create_render_pipeline(const gpu::Device& device, const TerrainGroupLayouts& layouts,
                                                   WGPUTextureFormat color_format, std::uint32_t sample_count,
                                                   const TerrainProgramFeatures& features = kEveryTerrainPath);
// "terrain_pbr_pom.clipmap.pipeline" (vs_clipmap_main, the clipmap layout).
Result<gpu::RenderPipeline> create_clipmap_pipeline(const gpu::Device& device, const TerrainGroupLayouts& layouts,
                                                    WGPUTextureFormat color_format, std::uint32_t sample_count,
                                                    const TerrainProgramFeatures& features = kEveryTerrainPath);
// The terrain's two deferred shading passes (surface_deferred.wgsl), one
// sample, keeping the program paths `features` names.
// "terrain.surface.write.pipeline" draws the mesh grid (vs_main, the forward
// depth test) into the four RGBA32Float surface-sample targets;
// "terrain.surface.write.clipmap.pipeline" draws the clipmap the same way
// (vs_clipmap_main, the clipmap vertex layout); "terrain.surface.shade.pipeline"
// covers the image on the far plane with a "greater" depth test that writes
// nothing, over groups 0 to 6 and the surface samples' `samples_layout`
// (group 7).
inline constexpr WGPUTextureFormat kSurfaceSampleFormat = WGPUTextureFormat_RGBA32Float;
inline constexpr std::uint32_t kSurfaceSampleTargets = 4;
enum class SurfaceGeometry { mesh_grid, clipmap };
// The surface programs fold the switches of the paths they leave out into
// their text (shaders/switch_folding.hpp) instead of setting them as
// pipeline constants: the device's compiler then never sees those paths.
// Each such text is a module of its own, labelled by the paths it keeps
// ("terrain_surface_deferred.shader[shadows+pages]"); the program that
// keeps every path keeps the plain label.
inline constexpr std::string_view kSurfaceModuleLabel = "terrain_surface_deferred.shader";
std::string folded_module_label(std::string_view module_label, const TerrainProgramFeatures& features);
// The label of the surface module a write or shade pipeline of `features`
// draws with (the write program's features: surface_write_program_features).
std::string surface_module_label(const TerrainProgramFeatures& features);
Result<gpu::RenderPipeline> create_surface_write_pipeline(const gpu::Device& device, const TerrainGroupLayouts& layouts,
                                                          const TerrainProgramFeatures& features,
                                                          SurfaceGeometry geometry = SurfaceGeometry::mesh_grid);
// What create_surface_write_pipeline compiles, for a compile on the side.
Result<gpu::RenderPipelineSpec> surface_write_pipeline_spec(const gpu::Device& device,
                                                            const TerrainGroupLayouts& layouts,
                                                            const TerrainProgramFeatures& features,
                                                            SurfaceGeometry geometry = SurfaceGeometry::mesh_grid);
Result<gpu::RenderPipeline> create_surface_shade_pipeline(const gpu::Device& device, const TerrainGroupLayouts& layouts,
                                                          const gpu::BindGroupLayout& samples_layout,
                                                          WGPUTextureFormat color_format,
                                                          const TerrainProgramFeatures& features);
// What create_surface_shade_pipeline compiles, for a compile on the side.
Result<gpu::RenderPipelineSpec> surface_shade_pipeline_spec(const gpu::Device& device,
                                                            const TerrainGroupLayouts& layouts,
                                                            const gpu::BindGroupLayout& samples_layout,
                                                            WGPUTextureFormat color_format,
                                                            const TerrainProgramFeatures& features);
// The write program's vertex stage and discards read only where the heights
// come from (the frame's texture or streamed pages) and how the height curve
// bends them; it discards below the no-data height when the frame sets one;
// the water clip test reads uniforms; it counts its fragments when the frame
// counts shading. Frames that differ in any other path share one write
// program, keyed and compiled with the rest of the paths left out.
TerrainProgramFeatures surface_write_program_features(const TerrainProgramFeatures& features);
// "terrain.visbuffer.write.pipeline": one r32uint target, one sample.
Result<gpu::RenderPipeline> create_clipmap_visibility_write_pipeline(const gpu::Device& device,
                                                                     const gpu::BindGroupLayout& main_layout);
// "terrain.visbuffer.resolve.pipeline": groups 0 to 6 plus the geometry
// layout, keeping the program paths `features` names.
Result<gpu::RenderPipeline> create_clipmap_visibility_resolve_pipeline(
    const gpu::Device& device, const TerrainGroupLayouts& layouts, const gpu::BindGroupLayout& geometry_layout,
    WGPUTextureFormat color_format, const TerrainProgramFeatures& features = kEveryTerrainPath);

// A full-screen pipeline on `layout`: vs_main and `fragment_entry` of `source`. The
// colour blits take the blit layout; the two background blits (the
// analytic sky and the VODUZA sky behind the terrain, both without depth
// writes) take the background layout and encode for display as the terrain
// does.
Result<gpu::RenderPipeline> create_fullscreen_blit_pipeline(
    const gpu::Device& device, const gpu::BindGroupLayout& layout, WGPUTextureFormat format,
    std::uint32_t sample_count, const std::string& pipeline_label, const std::string& module_label,
    const std::string& source, std::optional<gpu::DepthStencilState> depth_stencil,
    const char* fragment_entry = "fs_main");

Result<gpu::RenderPipeline> create_blit_pipeline(const gpu::Device& device, const gpu::BindGroupLayout& layout,
                                                 WGPUTextureFormat format);
Result<gpu::RenderPipeline> create_depth_blit_pipeline(const gpu::Device& device, const gpu::BindGroupLayout& layout,
                                                       WGPUTextureFormat format, std::uint32_t sample_count = 1);
Result<gpu::RenderPipeline> create_normal_blit_pipeline(const gpu::Device& device, const gpu::BindGroupLayout& layout,
                                                        WGPUTextureFormat format);
Result<gpu::RenderPipeline> create_voduza_depth_blit_pipeline(const gpu::Device& device,
                                                              const gpu::BindGroupLayout& layout,
                                                              WGPUTextureFormat format, std::uint32_t sample_count);

}  // namespace qv::terrain::renderer
