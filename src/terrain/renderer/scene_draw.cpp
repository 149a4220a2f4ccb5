// The draw a caller makes through the scene with blocks of its own: the
// pieces come from the scene's layouts, fallbacks, records and program.
#include "terrain/renderer/scene_draw.hpp"

#include <string>

#include "foundation/util/engine_lock.hpp"
#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/textures.hpp"
#include "terrain/renderer/base/layouts.hpp"
#include "terrain/renderer/base/records.hpp"
#include "terrain/renderer/base/try_assign.hpp"
#include "terrain/renderer/draw/bind_groups.hpp"
#include "terrain/renderer/inputs/material_context.hpp"
#include "terrain/renderer/scene/ibl_bind_group.hpp"
#include "terrain/renderer/scene/pipelines.hpp"
#include "terrain/renderer/scene/scene.hpp"
#include "terrain/renderer/scene/scene_resources.hpp"

namespace qv::terrain::renderer {

namespace {

constexpr WGPUBufferUsage kUniform = WGPUBufferUsage_Uniform;

std::string named(std::string_view label, const char* name) { return std::string(label) + name; }

}  // namespace

void TerrainSceneDeleter::operator()(TerrainScene* scene) const noexcept { delete scene; }

Result<OwnedTerrainScene> create_terrain_scene(gpu::Device device, gpu::Queue queue, gpu::Adapter adapter) {
    QV_TRY_ASSIGN(scene, TerrainScene::create(std::move(device), std::move(queue), std::move(adapter)));
    return OwnedTerrainScene(scene.release());
}

Result<SharedBuffer> scene_uniform_buffer(const TerrainScene& scene, std::string_view label,
                                          std::span<const std::uint8_t> bytes) {
    auto booked_to_scene = scene.allocation_owner().activate();
    return buffer_with(scene.device(), std::string(label), bytes, kUniform);
}

Result<ViewedTexture> scene_depth_target(const TerrainScene& scene, std::string_view label, std::uint32_t width,
                                         std::uint32_t height) {
    auto booked_to_scene = scene.allocation_owner().activate();
    return small_texture(scene.device(), scene.queue(),
                         gpu::texture_2d(std::string(label), width, height, WGPUTextureFormat_Depth32Float,
                                         WGPUTextureUsage_RenderAttachment),
                         {});
}

ShadingBlock single_layer_shading_block(const terrain::params::TerrainParams& params) {
    return shading_block(params, MaterialLayers{});
}

OverlayBlock display_overlay_block(const terrain::params::TerrainParams& params) {
    return overlay_block(params, 0.0f, ShadingTuning{}, false, 0);
}

Result<gpu::BindGroup> create_fallback_main_group(TerrainScene& scene, std::string_view label,
                                                  const FallbackMainGroup& inputs) {
    MainGroupMaterials materials;
    materials.albedo = &scene.vt.atlas_fallbacks.front().view;
    materials.albedo_sampler = &scene.detail_normal_sampler;
    materials.shading = inputs.shading;
    materials.colormap = &scene.detail_normal_fallback.view;
    materials.map_sampler = &scene.detail_normal_sampler;
    materials.overlay = inputs.overlay;
    MainGroupInputs main;
    main.uniforms = inputs.uniforms;
    main.height_view = inputs.heights;
    main.material_views = &materials;
    main.coarse_ao_allowed = false;
    main.height_curve_view = &scene.height_curve->view;
    return create_terrain_main_bind_group(scene, std::string(label), main);
}

Result<StandInGroups> create_stand_in_groups(TerrainScene& scene, std::string_view label) {
    const gpu::Device& d = scene.device();
    auto booked_to_scene = scene.allocation_owner().activate();
    StandInGroups g;

    // Group 2: the zero reflection-probe array seen as a cube, no intensity.
    QV_TRY_ASSIGN(cube, scene.probes.reflection_fallback->create_view(gpu::view_cube(named(label, ".environment_cube"))));
    g.environment_cube = std::move(cube);
    const IblUniforms ibl = ibl_uniforms(0.0f, 0.0f, 1);
    QV_TRY_ASSIGN(ibl_buffer, buffer_with(d, named(label, ".ibl_uniforms"), gpu::bytes_of(ibl), kUniform));
    g.ibl_uniforms = std::move(ibl_buffer);
    QV_TRY_ASSIGN(ibl_group, gpu::create_bind_group(d, named(label, ".ibl_bind_group"), scene.ibl_layout,
                                                    {gpu::view_entry(0, g.environment_cube),
                                                     gpu::view_entry(1, g.environment_cube),
                                                     gpu::sampler_entry(2, scene.probes.reflection_sampler),
                                                     gpu::view_entry(3, scene.detail_normal_fallback.view),
                                                     gpu::buffer_entry(4, g.ibl_uniforms->buffer())}));
    g.ibl = std::move(ibl_group);

    // Group 4: no fog, no sky.
    const FogRecord fog = default_fog_record();
    QV_TRY_ASSIGN(fog_buffer, buffer_with(d, named(label, ".fog_uniforms"), gpu::bytes_of(fog), kUniform));
    g.fog = std::move(fog_buffer);
    AtmosphereInputs atmosphere;
    atmosphere.fog = &g.fog->buffer();
    QV_TRY_ASSIGN(atmosphere_group, create_terrain_atmosphere_bind_group(scene, atmosphere));
    g.atmosphere = std::move(atmosphere_group);

    // Group 5: no water reflection.
    const WaterReflectionRecord water = default_water_reflection_record();
    QV_TRY_ASSIGN(water_buffer,
                  buffer_with(d, named(label, ".water_reflection_uniforms"), gpu::bytes_of(water), kUniform));
    g.water_reflection = std::move(water_buffer);
    QV_TRY_ASSIGN(water_group,
                  gpu::create_bind_group(d, named(label, ".water_reflection_bind_group"), scene.water_reflection_layout,
                                         {gpu::buffer_entry(0, g.water_reflection->buffer()),
                                          gpu::view_entry(1, scene.reflection.fallback.view),
                                          gpu::sampler_entry(2, scene.reflection.sampler)}));
    g.water = std::move(water_group);

    // Group 6: no material layers, probes, material maps or virtual texture.
    const MaterialLayerRecord layers = default_material_layer_record();
    QV_TRY_ASSIGN(layer_buffer, buffer_with(d, named(label, ".material_layer_uniforms"), gpu::bytes_of(layers),
                                            kMaterialBlockUsage));
    g.material_layers = std::move(layer_buffer);
    const auto grid = disabled_probe_grid();
    QV_TRY_ASSIGN(grid_buffer,
                  buffer_with(d, named(label, ".probe_grid_uniforms"), gpu::bytes_of(grid), kMaterialBlockUsage));
    g.probe_grid = std::move(grid_buffer);
    const auto reflection_grid = disabled_reflection_probe_grid();
    QV_TRY_ASSIGN(reflection_buffer, buffer_with(d, named(label, ".reflection_probe_grid_uniforms"),
                                                 gpu::bytes_of(reflection_grid), kMaterialBlockUsage));
    g.reflection_probe_grid = std::move(reflection_buffer);
    // Created without contents: zero, so the virtual texture stays off.
    QV_TRY_ASSIGN(vt_block,
                  empty_buffer(d, named(label, ".vt_uniforms"), scene.vt.uniforms->size(), kMaterialBlockUsage));
    g.vt_uniforms = std::move(vt_block);
    QV_TRY_ASSIGN(vt_colours, empty_buffer(d, named(label, ".vt_fallback_colors"), scene.vt.fallback_colors->size(),
                                           kMaterialBlockUsage));
    g.vt_fallback_colors = std::move(vt_colours);
    // The shading counts its fragments here, away from the frames' counters.
    QV_TRY_ASSIGN(counters, empty_buffer(d, named(label, ".frame_counters"), scene.vt.frame_counters->size(),
                                         WGPUBufferUsage_Storage));
    g.frame_counters = std::move(counters);
    MaterialLayerBindings bindings;
    bindings.layer_uniforms = &g.material_layers->buffer();
    bindings.probe_grid = &g.probe_grid->buffer();
    bindings.reflection_probe_grid = &g.reflection_probe_grid->buffer();
    bindings.reflection_probes = &scene.probes.reflection_fallback_view;
    bindings.vt_uniforms = &g.vt_uniforms->buffer();
    bindings.vt_fallback_colors = &g.vt_fallback_colors->buffer();
    bindings.frame_counters = &g.frame_counters->buffer();
    bind_fallback_material_maps(bindings, scene);
    QV_TRY_ASSIGN(material_group, create_material_layer_bind_group(scene, bindings));
    g.material_layer = std::move(material_group);
    return g;
}

const gpu::BindGroup* lit_shadow_group(const TerrainScene& scene) noexcept {
    return scene.shadow.noop ? &scene.shadow.noop->bind_group : nullptr;
}

Result<gpu::RenderPipeline> create_default_frame_pipeline(TerrainScene& scene, WGPUTextureFormat format) {
    foundation::util::EngineLock pipeline_lock(scene.pipeline_mutex);
    return create_render_pipeline(scene.device(), scene.group_layouts(), format, 1, kDefaultFrameTerrainPaths);
}

}  // namespace qv::terrain::renderer
