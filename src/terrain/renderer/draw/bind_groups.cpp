#include "terrain/renderer/draw/bind_groups.hpp"
#include "terrain/renderer/base/try_assign.hpp"

#include <optional>
#include <vector>

#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "terrain/renderer/base/program_features.hpp"
#include "terrain/renderer/base/records.hpp"
#include "foundation/util/engine_lock.hpp"

namespace qv::terrain::renderer {

BoundHeightPages bound_height_pages(const TerrainScene& scene, const HeightPagingBinding* pages,
                                    const gpu::TextureView& heights) {
    return {pages && pages->page_table ? pages->page_table : &scene.height_page_table_disabled->buffer(),
            pages && pages->atlas ? pages->atlas : &heights, pages && pages->coverage ? pages->coverage : &heights};
}

MainGroupMaterials main_group_materials(const PreparedMaterials& m) {
    return {&m.gpu->view,  &m.gpu->sampler, &m.shading_buffer->buffer(), &m.colormap_view,
            &m.map_sampler, &m.overlay_buffer->buffer(), m.detail_normal ? &m.detail_normal->view : nullptr};
}

Result<gpu::BindGroup> create_terrain_main_bind_group(TerrainScene& scene, const std::string& label,
                                                      const MainGroupInputs& in) {
    const MainGroupMaterials m = in.material_views ? *in.material_views : main_group_materials(*in.materials);
    // The AO views are swapped by the AO passes; hold them while binding.
    foundation::util::EngineLock ao_lock(scene.heightfield.views_mutex);
    const gpu::TextureView* ao_debug = scene.heightfield.ao_debug_view_a   ? &*scene.heightfield.ao_debug_view_a
                                       : scene.heightfield.ao_debug_view_b ? &*scene.heightfield.ao_debug_view_b
                                                               : &scene.heightfield.ao_debug_fallback.view;
    const gpu::TextureView* height_ao = &scene.heightfield.height_ao_fallback.view;
    // The coarse AO is computed on the CPU from the frame's own heightmap,
    // which no longer shapes the terrain while heights stream: it would
    // darken the streamed relief by the overview's.
    if (in.height_ao_on && scene.heightfield.height_ao_view) {
        height_ao = &*scene.heightfield.height_ao_view;
    } else if (in.coarse_ao_stand_in != nullptr) {
        height_ao = in.coarse_ao_stand_in;
    } else if (scene.coarse_ao && in.coarse_ao_allowed && in.height_pages == nullptr) {
        height_ao = &scene.coarse_ao->view;
    }
    const gpu::TextureView* sun_vis =
        in.sun_visibility_on && scene.heightfield.sun_vis_view ? &*scene.heightfield.sun_vis_view : &scene.heightfield.sun_vis_fallback.view;
    const gpu::TextureView& water = in.water_view ? *in.water_view : scene.water_mask_fallback.view;
    const gpu::TextureView& detail = m.detail_normal ? *m.detail_normal : scene.detail_normal_fallback.view;
    const BoundHeightPages pages = bound_height_pages(scene, in.height_pages, *in.height_view);
    return gpu::create_bind_group(
        scene.device(), label, scene.main_layout,
        {gpu::buffer_entry(0, *in.uniforms), gpu::view_entry(1, *in.height_view),
         gpu::sampler_entry(2, scene.heightfield.ao_debug_sampler), gpu::view_entry(3, *m.albedo),
         gpu::sampler_entry(4, *m.albedo_sampler), gpu::buffer_entry(5, *m.shading),
         gpu::view_entry(6, *m.colormap), gpu::sampler_entry(7, *m.map_sampler),
         gpu::buffer_entry(8, *m.overlay), gpu::view_entry(9, *in.height_curve_view),
         gpu::sampler_entry(10, scene.height_curve_sampler), gpu::view_entry(11, water),
         gpu::view_entry(12, *ao_debug), gpu::sampler_entry(13, scene.heightfield.ao_debug_sampler),
         gpu::view_entry(14, detail), gpu::sampler_entry(15, scene.detail_normal_sampler),
         gpu::view_entry(16, *height_ao), gpu::sampler_entry(17, scene.heightfield.height_ao_sampler),
         gpu::view_entry(18, *sun_vis), gpu::sampler_entry(19, scene.heightfield.sun_vis_sampler),
         gpu::buffer_entry(20, *pages.page_table), gpu::view_entry(21, *pages.atlas),
         gpu::view_entry(22, *pages.coverage)});
}

Result<gpu::BindGroup> create_terrain_atmosphere_bind_group(TerrainScene& scene, const AtmosphereInputs& atmosphere) {
    const gpu::TextureView& sky = atmosphere.sky_view ? *atmosphere.sky_view : scene.sky.fallback.view;
    const gpu::TextureView& voduza =
        atmosphere.voduza_view ? *atmosphere.voduza_view : scene.sky.voduza_scattering_fallback.view;
    const gpu::TextureView& aerial =
        atmosphere.aerial_view ? *atmosphere.aerial_view : scene.sky.voduza_scattering_fallback.view;
    const gpu::Buffer& fog = atmosphere.fog ? *atmosphere.fog : scene.fog_uniforms->buffer();
    return gpu::create_bind_group(scene.device(), "terrain.atmosphere.bind_group", scene.atmosphere_layout,
                                  {gpu::buffer_entry(0, fog), gpu::view_entry(1, sky),
                                   gpu::view_entry(2, voduza), gpu::view_entry(3, aerial),
                                   gpu::sampler_entry(4, scene.sky.aerial_sampler)});
}

MaterialLayerBindings scene_material_layer_bindings(const TerrainScene& scene) {
    MaterialLayerBindings bindings;
    bindings.layer_uniforms = &scene.material_layer_uniforms->buffer();
    bindings.probe_grid = &scene.probes.grid_uniforms->buffer();
    bindings.reflection_probe_grid = &scene.probes.reflection_grid_uniforms->buffer();
    bindings.reflection_probes = &scene.probes.reflection_active_view;
    bindings.vt_uniforms = &scene.vt.uniforms->buffer();
    bindings.vt_fallback_colors = &scene.vt.fallback_colors->buffer();
    bindings.frame_counters = &scene.vt.frame_counters->buffer();
    return bindings;
}

void bind_fallback_material_maps(MaterialLayerBindings& bindings, const TerrainScene& scene) {
    bindings.normal_map = &scene.detail_normal_fallback.view;
    bindings.roughness_map = &scene.detail_normal_fallback.view;
    bindings.mask_map = &scene.detail_normal_fallback.view;
    bindings.map_sampler = &scene.detail_normal_sampler;
    bindings.albedo_map = &scene.detail_normal_fallback.view;
}

Result<TerrainPassBindGroups> create_terrain_pass_bind_groups(TerrainScene& scene, const MainGroupInputs& main,
                                                              const AtmosphereInputs& atmosphere,
                                                              const terrain::params::DecodedTerrainSettings& decoded,
                                                              bool material_vt_active) {
    QV_TRY_ASSIGN(main_group, create_terrain_main_bind_group(scene, "terrain_pbr_pom.bind_group", main));

    const FogRecord fog = fog_record(decoded.fog, decoded.sky, decoded.light.direction, atmosphere.lower_height_bound,
                                     atmosphere.height_scale, atmosphere.camera_height, voduza_planet_table(decoded.sky));
    gpu::write_buffer(scene.queue(), scene.fog_uniforms->buffer(), 0, gpu::bytes_of(fog));
    const bool atmosphere_on = fog_block_reaches_atmosphere(fog);
    // Without streamed heights the main group binds the disabled page table
    // (create_terrain_main_bind_group).
    const bool height_pages_on = main.height_pages != nullptr && main.height_pages->page_table != nullptr;
    QV_TRY_ASSIGN(atmosphere_group, create_terrain_atmosphere_bind_group(scene, atmosphere));

    const MaterialLayerRecord layers = material_layer_record(decoded.materials);
    gpu::write_buffer(scene.queue(), scene.material_layer_uniforms->buffer(), 0, gpu::bytes_of(layers));
    // The material virtual texture's atlas and page table while it has a
    // runtime (its block then turns the shader's lookup on); the fallbacks
    // otherwise.
    (void)material_vt_active;
    foundation::util::EngineLock vt_lock(scene.vt.mutex);
    const terrain::material_vt::MaterialVtGpu* vt_gpu =
        scene.vt.material.runtime && scene.vt.gpu ? &*scene.vt.gpu : nullptr;
    const bool virtual_texture_on = vt_gpu != nullptr;
    const PreparedMaterials& m = *main.materials;
    MaterialLayerBindings bindings = scene_material_layer_bindings(scene);
    bindings.normal_map = &m.normal_map.view;
    bindings.roughness_map = &m.roughness_map.view;
    bindings.mask_map = &m.mask_map.view;
    bindings.map_sampler = &m.map_sampler;
    bindings.albedo_map = &m.albedo_map.view;
    bindings.vt_gpu = vt_gpu;
    QV_TRY_ASSIGN(group, create_material_layer_bind_group(scene, bindings));
    return TerrainPassBindGroups{std::move(main_group), std::move(atmosphere_group), std::move(group),
                                 atmosphere_on, height_pages_on, virtual_texture_on,
                                 fog_block_reaches_height_fog(fog), layer_block_reaches_material_maps(layers)};
}

Result<gpu::BindGroup> create_material_layer_bind_group(TerrainScene& scene, const MaterialLayerBindings& b) {
    if (scene.vt.atlas_fallbacks.empty())
        return unexpected(Error::render("VT fallback always has an atlas view"));
    const terrain::material_vt::MaterialVtGpu* vt_gpu = b.vt_gpu;
    const gpu::TextureView& vt_page_table = vt_gpu ? vt_gpu->page_table_view : scene.vt.page_table_fallback.view;
    const gpu::Buffer& vt_feedback = vt_gpu && vt_gpu->feedback ? vt_gpu->feedback->gpu_buffer().buffer()
                                                                : scene.vt.feedback_fallback->buffer();
    std::vector<WGPUBindGroupEntry> entries = {
        gpu::buffer_entry(0, *b.layer_uniforms),
        gpu::buffer_entry(1, *b.probe_grid),
        gpu::buffer_entry(2, scene.probes.records->buffer()),
        gpu::buffer_entry(3, *b.reflection_probe_grid),
        gpu::view_entry(4, *b.reflection_probes),
        gpu::sampler_entry(5, scene.probes.reflection_sampler),
        gpu::buffer_entry(6, *b.vt_uniforms),
        gpu::buffer_entry(7, *b.vt_fallback_colors),
        gpu::sampler_entry(9, scene.vt.atlas_sampler),
        gpu::view_entry(10, vt_page_table),
        gpu::buffer_entry(11, vt_feedback),
        gpu::view_entry(12, *b.normal_map),
        gpu::view_entry(13, *b.roughness_map),
        gpu::view_entry(14, *b.mask_map),
        gpu::sampler_entry(15, *b.map_sampler),
        gpu::buffer_entry(16, *b.frame_counters),
        gpu::view_entry(17, *b.albedo_map),
    };
    if (scene.bindless()) {
        std::vector<gpu::ViewArrayEntry> arrays(1);
        arrays[0].binding = 8;
        if (vt_gpu && vt_gpu->atlas_views.size() == scene.vt.atlas_fallbacks.size()) {
            arrays[0].views = vt_gpu->atlas_views;
        } else {
            for (const ViewedTexture& atlas : scene.vt.atlas_fallbacks) arrays[0].views.push_back(atlas.view);
        }
        return gpu::create_bind_group_with_view_arrays(scene.device(), "terrain.material_layer.bind_group",
                                                       scene.material_layer_layout, entries, arrays);
    }
    const gpu::TextureView& atlas = vt_gpu ? vt_gpu->atlas_views.front() : scene.vt.atlas_fallbacks.front().view;
    entries.insert(entries.begin() + 8, gpu::view_entry(8, atlas));
    return gpu::create_bind_group(scene.device(), "terrain.material_layer.bind_group", scene.material_layer_layout,
                                  entries);
}

}  // namespace qv::terrain::renderer
