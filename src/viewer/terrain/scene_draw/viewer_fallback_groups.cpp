/*
 * Builds the bind groups that fill the lighting slots the viewer's terrain draw has no data for,
 * out of small uniform blocks made here and textures, samplers and layouts borrowed from the
 * scene. The groups are made one after another, each after the buffers it refers to, and all
 * results gather in one ViewerFallbackGroups value. The first step that fails returns its error at
 * once and drops what was made before it, so a caller gets the full set or none of it.
 */
#include "viewer/terrain/scene_draw/viewer_fallback_groups.hpp"

#include <array>

#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/textures.hpp"
#include "terrain/renderer/base/layouts.hpp"
#include "terrain/renderer/base/records.hpp"
#include "terrain/renderer/base/try_assign.hpp"
#include "terrain/renderer/draw/bind_groups.hpp"
#include "terrain/renderer/scene/ibl_bind_group.hpp"
#include "terrain/renderer/scene/scene_resources.hpp"

namespace qv::viewer::scene_draw {

namespace {

// The terrain renderer's records and groups the stand-ins are made of.
using terrain_renderer::AtmosphereInputs;
using terrain_renderer::buffer_with;
using terrain_renderer::empty_buffer;
using terrain_renderer::FogRecord;
using terrain_renderer::IblUniforms;
using terrain_renderer::kMaterialBlockUsage;
using terrain_renderer::MaterialLayerBindings;
using terrain_renderer::MaterialLayerRecord;
using terrain_renderer::WaterReflectionRecord;

// Names uniform use alone. A block that is to be rewritten by queue writes or copies after its
// creation would need a copy-destination flag as well.
constexpr WGPUBufferUsage kUniform = WGPUBufferUsage_Uniform;

}  // namespace

// The scene's probe, reflection, detail-normal and virtual-texture resources must exist before
// this call: their views, samplers and buffer sizes are read here without a test.
Result<ViewerFallbackGroups> create_viewer_fallback_groups(terrain_renderer::TerrainScene& scene) {
    const gpu::Device& d = scene.device();
    // A named local, so that it lives until the function returns and covers every buffer and group
    // made below. As an unnamed temporary it would end with this statement.
    auto booked_to_scene = scene.allocation_owner().activate();
    ViewerFallbackGroups g;

    // Group 2: the zero reflection-probe array seen as a cube, no intensity.
    QV_TRY_ASSIGN(cube, scene.probes.reflection_fallback->create_view(gpu::view_cube("terrain.viewer.environment_cube")));
    // Moved into the result before the group is made, because the entries below refer to the
    // member; the local is given up by the move. The later blocks follow the same order.
    g.environment_cube = std::move(cube);
    const IblUniforms ibl = terrain_renderer::ibl_uniforms(0.0f, 0.0f, 1);
    QV_TRY_ASSIGN(ibl_buffer, buffer_with(d, "terrain.viewer.ibl_uniforms", gpu::bytes_of(ibl), kUniform));
    g.ibl_uniforms = std::move(ibl_buffer);
    // The one cube view fills bindings 0 and 1 alike, so a single zero texture serves both
    // environment slots.
    QV_TRY_ASSIGN(ibl_group, gpu::create_bind_group(d, "terrain.viewer.ibl_bind_group", scene.ibl_layout,
                                                    {gpu::view_entry(0, g.environment_cube),
                                                     gpu::view_entry(1, g.environment_cube),
                                                     gpu::sampler_entry(2, scene.probes.reflection_sampler),
                                                     gpu::view_entry(3, scene.detail_normal_fallback.view),
                                                     gpu::buffer_entry(4, g.ibl_uniforms->buffer())}));
    g.ibl = std::move(ibl_group);

    // Group 4: no fog, no sky.
    const FogRecord fog = terrain_renderer::default_fog_record();
    QV_TRY_ASSIGN(fog_buffer, buffer_with(d, "terrain.viewer.fog_uniforms", gpu::bytes_of(fog), kUniform));
    g.fog = std::move(fog_buffer);
    // Only the fog block is set; the other inputs keep their defaults, which leaves the rest of
    // the group to the scene's atmosphere helper.
    AtmosphereInputs atmosphere;
    // Points into the result's own buffer, so it may be taken only after the move above.
    atmosphere.fog = &g.fog->buffer();
    QV_TRY_ASSIGN(atmosphere_group, terrain_renderer::create_terrain_atmosphere_bind_group(scene, atmosphere));
    g.atmosphere = std::move(atmosphere_group);

    // Group 5: no water reflection.
    const WaterReflectionRecord water = terrain_renderer::default_water_reflection_record();
    QV_TRY_ASSIGN(water_buffer,
                  buffer_with(d, "terrain.viewer.water_reflection_uniforms", gpu::bytes_of(water), kUniform));
    g.water_reflection = std::move(water_buffer);
    // The scene's reflection fallback view and sampler complete the group, as the layout wants all
    // three bindings filled even though the record turns the reflection off.
    QV_TRY_ASSIGN(water_group,
                  gpu::create_bind_group(d, "terrain.viewer.water_reflection_bind_group", scene.water_reflection_layout,
                                         {gpu::buffer_entry(0, g.water_reflection->buffer()),
                                          gpu::view_entry(1, scene.reflection.fallback.view),
                                          gpu::sampler_entry(2, scene.reflection.sampler)}));
    g.water = std::move(water_group);

    // Group 6: no material layers, probes, material maps or virtual texture.
    const MaterialLayerRecord layers = terrain_renderer::default_material_layer_record();
    QV_TRY_ASSIGN(layer_buffer, buffer_with(d, "terrain.viewer.material_layer_uniforms", gpu::bytes_of(layers), kMaterialBlockUsage));
    g.material_layers = std::move(layer_buffer);
    const auto grid = terrain_renderer::disabled_probe_grid();
    QV_TRY_ASSIGN(grid_buffer, buffer_with(d, "terrain.viewer.probe_grid_uniforms", gpu::bytes_of(grid), kMaterialBlockUsage));
    g.probe_grid = std::move(grid_buffer);
    const auto reflection_grid = terrain_renderer::disabled_reflection_probe_grid();
    QV_TRY_ASSIGN(reflection_buffer, buffer_with(d, "terrain.viewer.reflection_probe_grid_uniforms",
                                                 gpu::bytes_of(reflection_grid), kMaterialBlockUsage));
    g.reflection_probe_grid = std::move(reflection_buffer);
    // Created without contents: zero, so the virtual texture stays off.
    QV_TRY_ASSIGN(vt_block, empty_buffer(d, "terrain.viewer.vt_uniforms", scene.vt.uniforms->size(), kMaterialBlockUsage));
    g.vt_uniforms = std::move(vt_block);
    QV_TRY_ASSIGN(vt_colours,
                  empty_buffer(d, "terrain.viewer.vt_fallback_colors", scene.vt.fallback_colors->size(), kMaterialBlockUsage));
    g.vt_fallback_colors = std::move(vt_colours);
    // The shading counts its fragments here, away from the frames' counters.
    QV_TRY_ASSIGN(counters, empty_buffer(d, "terrain.viewer.frame_counters", scene.vt.frame_counters->size(),
                                         WGPUBufferUsage_Storage));
    g.frame_counters = std::move(counters);
    // The bindings hold plain pointers to the result's buffers and to the scene's view, and are
    // needed only until the group below is made.
    MaterialLayerBindings bindings;
    bindings.layer_uniforms = &g.material_layers->buffer();
    bindings.probe_grid = &g.probe_grid->buffer();
    bindings.reflection_probe_grid = &g.reflection_probe_grid->buffer();
    bindings.reflection_probes = &scene.probes.reflection_fallback_view;
    bindings.vt_uniforms = &g.vt_uniforms->buffer();
    bindings.vt_fallback_colors = &g.vt_fallback_colors->buffer();
    bindings.frame_counters = &g.frame_counters->buffer();
    // Supplies the material maps from the scene's fallbacks. It has to run before the group is
    // created, since the bindings set above name no maps.
    terrain_renderer::bind_fallback_material_maps(bindings, scene);
    QV_TRY_ASSIGN(material_group, terrain_renderer::create_material_layer_bind_group(scene, bindings));
    g.material_layer = std::move(material_group);
    return g;
}

}  // namespace qv::viewer::scene_draw
