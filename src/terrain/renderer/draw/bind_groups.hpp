// The per-frame terrain bind groups: group 0 (the terrain itself: uniforms,
// heights, materials, colour map, height curve, water, AO and detail maps,
// height paging), group 4 (fog and sky) and group 6 (material layers,
// probes, the material virtual texture and material maps). Building them
// also writes the frame's fog and material-layer records.
#pragma once

#include <optional>
#include <string>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/handles.hpp"
#include "terrain/params/decoded_settings.hpp"
#include "terrain/renderer/inputs/material_context.hpp"
#include "terrain/renderer/scene/scene.hpp"

namespace qv::terrain::renderer {

// The material half of group 0 (bindings 3 to 8 and 14), as a frame's
// material context supplies it.
struct MainGroupMaterials {
    const gpu::TextureView* albedo = nullptr;  // a 2D array
    const gpu::Sampler* albedo_sampler = nullptr;
    const gpu::Buffer* shading = nullptr;
    const gpu::TextureView* colormap = nullptr;
    const gpu::Sampler* map_sampler = nullptr;
    const gpu::Buffer* overlay = nullptr;
    const gpu::TextureView* detail_normal = nullptr;  // null: the flat fallback
};
MainGroupMaterials main_group_materials(const PreparedMaterials& materials);

// What group 0 is made of besides the scene's own samplers and fallbacks.
struct MainGroupInputs {
    const gpu::Buffer* uniforms = nullptr;
    const gpu::TextureView* height_view = nullptr;
    const PreparedMaterials* materials = nullptr;
    // Used instead of `materials` when set.
    const MainGroupMaterials* material_views = nullptr;
    // The scene's coarse AO was computed from the frame's own heightmap:
    // heights of another origin leave it out.
    bool coarse_ao_allowed = true;
    // Bound where the scene's coarse AO would be (a warm-up's stand-in for
    // the one its frame is about to make); null: the scene's.
    const gpu::TextureView* coarse_ao_stand_in = nullptr;
    const gpu::TextureView* height_curve_view = nullptr;
    const gpu::TextureView* water_view = nullptr;  // null: the zero mask
    bool height_ao_on = false;
    bool sun_visibility_on = false;
    // Null: the disabled page table, and the height texture in the atlas
    // and coverage slots.
    const HeightPagingBinding* height_pages = nullptr;
};

// The three height-paging resources a program that displaces terrain binds:
// the frame's streamed heights, or the scene's disabled page table with
// `heights` standing in for the mosaic and its coverage (never sampled
// then, since the table publishes no page).
struct BoundHeightPages {
    const gpu::Buffer* page_table = nullptr;
    const gpu::TextureView* atlas = nullptr;
    const gpu::TextureView* coverage = nullptr;
};
BoundHeightPages bound_height_pages(const TerrainScene& scene, const HeightPagingBinding* pages,
                                    const gpu::TextureView& heights);

// Binding 16 carries the height-AO view when that pass ran, else the
// scene's coarse horizon AO when present, allowed and the frame samples no
// streamed heights, else the 1 x 1 white fallback.
Result<gpu::BindGroup> create_terrain_main_bind_group(TerrainScene& scene, const std::string& label,
                                                      const MainGroupInputs& inputs);

struct TerrainPassBindGroups {
    gpu::BindGroup main;            // "terrain_pbr_pom.bind_group"
    gpu::BindGroup atmosphere;      // "terrain.atmosphere.bind_group"
    gpu::BindGroup material_layer;  // "terrain.material_layer.bind_group"
    // Whether the fog block written for the atmosphere group lets height fog
    // or aerial perspective change a colour.
    bool atmosphere_on = true;
    // Whether the main group's height page table can be enabled, and the
    // material group's virtual-texture block can be on.
    bool height_pages_on = true;
    bool virtual_texture_on = true;
    // Whether that fog block's density lets the height fog run, and the
    // material group's layer block turns one of its maps on.
    bool height_fog_on = true;
    bool material_maps_on = true;
};

struct AtmosphereInputs {
    float lower_height_bound = 0.0f;
    float height_scale = 1.0f;
    float camera_height = 0.0f;
    const gpu::TextureView* sky_view = nullptr;     // null: the scene's fallback
    const gpu::TextureView* voduza_view = nullptr;  // null: the scene's fallback
    // The frame's aerial-perspective table; null (the frame draws none):
    // a fallback that the terrain never samples.
    const gpu::TextureView* aerial_view = nullptr;
    const gpu::Buffer* fog = nullptr;  // null: the scene's fog block
};

// Group 4 over the scene's fog block (written by the caller) and the views
// of `atmosphere`, each null view replaced by its fallback.
Result<gpu::BindGroup> create_terrain_atmosphere_bind_group(TerrainScene& scene, const AtmosphereInputs& atmosphere);

// The buffers and material maps of group 6; the probe records, the
// reflection-probe sampler, the virtual texture's fallbacks, sampler and
// feedback fallback are the scene's.
struct MaterialLayerBindings {
    const gpu::Buffer* layer_uniforms = nullptr;
    const gpu::Buffer* probe_grid = nullptr;
    const gpu::Buffer* reflection_probe_grid = nullptr;
    const gpu::TextureView* reflection_probes = nullptr;  // a 2D array
    const gpu::Buffer* vt_uniforms = nullptr;
    const gpu::Buffer* vt_fallback_colors = nullptr;
    const gpu::Buffer* frame_counters = nullptr;
    const gpu::TextureView* normal_map = nullptr;
    const gpu::TextureView* roughness_map = nullptr;
    const gpu::TextureView* mask_map = nullptr;
    const gpu::Sampler* map_sampler = nullptr;
    const gpu::TextureView* albedo_map = nullptr;
    // The virtual texture's atlas, page table and feedback; null: the
    // scene's fallbacks. The caller holds the virtual texture's lock.
    const terrain::material_vt::MaterialVtGpu* vt_gpu = nullptr;
};
// The scene's own material-layer, probe and virtual-texture buffers, maps not
// yet chosen.
MaterialLayerBindings scene_material_layer_bindings(const TerrainScene& scene);
// The scene's flat detail fallback in every material map slot.
void bind_fallback_material_maps(MaterialLayerBindings& bindings, const TerrainScene& scene);
Result<gpu::BindGroup> create_material_layer_bind_group(TerrainScene& scene, const MaterialLayerBindings& bindings);

Result<TerrainPassBindGroups> create_terrain_pass_bind_groups(TerrainScene& scene, const MainGroupInputs& main,
                                                              const AtmosphereInputs& atmosphere,
                                                              const terrain::params::DecodedTerrainSettings& decoded,
                                                              bool material_vt_active);

}  // namespace qv::terrain::renderer
