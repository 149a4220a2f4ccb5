#include "terrain/renderer/passes/forward/surface_write_warm_up.hpp"

#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

#include "foundation/util/engine_lock.hpp"
#include "gpu/resources/tracked.hpp"
#include "gpu/webgpu/adapter.hpp"
#include "gpu/webgpu/backend.hpp"
#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/sync.hpp"
#include "gpu/webgpu/samplers.hpp"
#include "gpu/webgpu/textures.hpp"
#include "terrain/params/terrain_uniforms.hpp"
#include "terrain/renderer/base/try_assign.hpp"
#include "terrain/renderer/draw/bind_groups.hpp"
#include "terrain/renderer/draw/draw_pass.hpp"
#include "terrain/renderer/inputs/material_context.hpp"
#include "terrain/renderer/passes/forward/surface_deferred.hpp"
#include "terrain/renderer/passes/warm_up_heights.hpp"
#include "terrain/renderer/passes/warm_up_triangle.hpp"
#include "terrain/renderer/scene/pipelines.hpp"
#include "terrain/renderer/scene/ibl_bind_group.hpp"
#include "terrain/renderer/scene/scene.hpp"

namespace qv::terrain::renderer {

namespace {

Result<gpu::resources::TrackedBuffer> zero_uniforms(const gpu::Device& device, std::size_t bytes) {
    const std::vector<std::uint8_t> zeros(bytes, 0);
    return gpu::resources::tracked_create_buffer_init(device, {"terrain.surface.warm_up.uniforms", zeros, WGPUBufferUsage_Uniform});
}

// A lighting group of the layout's shape: the write program's fragment
// stage samples none of its maps, so their formats and sides key nothing,
// and the warm-up need not wait for the frame's maps to be made.
struct StandInLighting {
    gpu::resources::TrackedTexture cube, brdf;
    gpu::TextureView cube_view, brdf_view;
    gpu::Sampler sampler;
    gpu::resources::TrackedBuffer uniforms;
    gpu::BindGroup group;
};

Result<StandInLighting> stand_in_lighting(const TerrainScene& scene) {
    const gpu::Device& device = scene.device();
    gpu::TextureSpec cube_spec = gpu::texture_2d("terrain.surface.warm_up.lighting_cube", 1, 1,
                                                 WGPUTextureFormat_RGBA16Float, WGPUTextureUsage_TextureBinding);
    cube_spec.size.depth_or_layers = 6;
    QV_TRY_ASSIGN(cube, gpu::resources::tracked_create_texture(device, cube_spec));
    QV_TRY_ASSIGN(cube_view, cube.create_view(gpu::TextureViewSpec{.label = "terrain.surface.warm_up.lighting_cube",
                                                                   .dimension = WGPUTextureViewDimension_Cube,
                                                                   .layer_count = 6}));
    QV_TRY_ASSIGN(brdf, gpu::resources::tracked_create_texture(
                            device, gpu::texture_2d("terrain.surface.warm_up.lighting_brdf", 1, 1,
                                                    WGPUTextureFormat_RGBA16Float, WGPUTextureUsage_TextureBinding)));
    gpu::TextureView brdf_view = brdf.create_view();
    QV_TRY_ASSIGN(sampler, gpu::create_sampler(device, gpu::clamped_sampler("terrain.surface.warm_up.lighting",
                                                                            WGPUFilterMode_Linear)));
    QV_TRY_ASSIGN(uniforms, zero_uniforms(device, sizeof(IblUniforms)));
    QV_TRY_ASSIGN(group, gpu::create_bind_group(device, "terrain.surface.warm_up.lighting", scene.ibl_layout,
                                                {gpu::view_entry(0, cube_view), gpu::view_entry(1, cube_view),
                                                 gpu::sampler_entry(2, sampler), gpu::view_entry(3, brdf_view),
                                                 gpu::buffer_entry(4, uniforms.buffer())}));
    return StandInLighting{std::move(cube), std::move(brdf), std::move(cube_view), std::move(brdf_view),
                           std::move(sampler), std::move(uniforms), std::move(group)};
}

}  // namespace

bool clipmap_surface_write_warm_up_helps(TerrainScene& scene, const TerrainProgramFeatures& features) {
    if (!scene.height_curve || surface_write_program_made(scene, features, SurfaceGeometry::clipmap)) return false;
    const Result<gpu::AdapterInfo> info = gpu::adapter_info(scene.adapter());
    return info && info->device_type == gpu::DeviceType::Cpu;
}

Result<void> warm_up_clipmap_surface_write(TerrainScene& scene, const TerrainProgramFeatures& features,
                                           HeightGridShape height_shape, const HeightPagingBinding* pages) {
    const gpu::Device& device = scene.device();
    QV_TRY_ASSIGN(pipeline, surface_write_program(scene, features, SurfaceGeometry::clipmap));
    // Group 0: stand-in heights of the frame's shape (passes/warm_up_heights.hpp),
    // or the regional overview itself. The curve, the samplers and the
    // fallbacks are the scene's. The write program reads no material
    // texture: the scene's own views of the layout's kinds stand in for them.
    QV_TRY_ASSIGN(heights, create_warm_up_heights(device, "terrain.surface.warm_up.heights", height_shape));
    const gpu::TextureView heights_view = heights.create_view();
    const gpu::TextureView curve_view = scene.height_curve->texture.create_view();
    QV_TRY_ASSIGN(uniforms, zero_uniforms(device, sizeof(terrain::params::TerrainUniforms)));
    QV_TRY_ASSIGN(shading, zero_uniforms(device, sizeof(ShadingBlock)));
    QV_TRY_ASSIGN(overlay, zero_uniforms(device, sizeof(OverlayBlock)));
    const MainGroupMaterials materials{.albedo = &scene.probes.reflection_active_view,
                                       .albedo_sampler = &scene.detail_normal_sampler,
                                       .shading = &shading.buffer(),
                                       .colormap = &scene.detail_normal_fallback.view,
                                       .map_sampler = &scene.detail_normal_sampler,
                                       .overlay = &overlay.buffer()};
    MainGroupInputs main;
    main.uniforms = &uniforms.buffer();
    main.height_view = pages && pages->overview ? pages->overview : &heights_view;
    main.material_views = &materials;
    main.height_curve_view = &curve_view;
    main.height_pages = pages;
    QV_TRY_ASSIGN(main_group, create_terrain_main_bind_group(scene, "terrain.surface.warm_up.main", main));
    // Groups 3 to 6: the scene's shadow fallback, fog and sky fallbacks,
    // water reflection and material-layer blocks, none written here.
    QV_TRY_ASSIGN(atmosphere_group, create_terrain_atmosphere_bind_group(scene, AtmosphereInputs{}));
    Result<gpu::BindGroup> water_group = [&]() -> Result<gpu::BindGroup> {
        std::lock_guard reflection_lock(scene.reflection.mutex);
        return gpu::create_bind_group(device, "terrain.surface.warm_up.water_reflection", scene.water_reflection_layout,
                                      {gpu::buffer_entry(0, scene.reflection.uniforms->buffer()),
                                       gpu::view_entry(1, scene.reflection.texture.view),
                                       gpu::sampler_entry(2, scene.reflection.sampler)});
    }();
    QV_TRY(water_group);
    MaterialLayerBindings layer = scene_material_layer_bindings(scene);
    bind_fallback_material_maps(layer, scene);
    QV_TRY_ASSIGN(layer_group, create_material_layer_bind_group(scene, layer));
    QV_TRY_ASSIGN(lighting, stand_in_lighting(scene));
    const TerrainPassGroups groups{.main = &main_group,
                                   .ibl = &lighting.group,
                                   .shadow = &scene.shadow.noop->bind_group,
                                   .atmosphere = &atmosphere_group,
                                   .water_reflection = &*water_group,
                                   .material_layer = &layer_group};

    QV_TRY_ASSIGN(triangle, create_warm_up_triangle(device, "terrain.surface.warm_up"));
    // The targets of the write pass's formats.
    std::vector<gpu::resources::TrackedTexture> samples;
    std::vector<gpu::TextureView> sample_views;
    for (std::uint32_t i = 0; i < kSurfaceSampleTargets; ++i) {
        QV_TRY_ASSIGN(target, gpu::resources::tracked_create_texture(
                                  device, gpu::texture_2d("terrain.surface.warm_up.sample", 1, 1, kSurfaceSampleFormat,
                                                          WGPUTextureUsage_RenderAttachment)));
        sample_views.push_back(target.create_view());
        samples.push_back(std::move(target));
    }
    QV_TRY_ASSIGN(depth, gpu::resources::tracked_create_texture(
                             device, gpu::texture_2d("terrain.surface.warm_up.depth", 1, 1, WGPUTextureFormat_Depth32Float,
                                                     WGPUTextureUsage_RenderAttachment)));
    const gpu::TextureView depth_view = depth.create_view();
    std::vector<gpu::ColorAttachment> colours;
    for (const gpu::TextureView& view : sample_views) colours.push_back({.view = view});

    const gpu::CommandEncoder encoder = gpu::create_command_encoder(device, "terrain.surface.warm_up");
    {
        // The lights are group 1, as the write pass binds them.
        foundation::util::EngineLock light_lock(scene.light_buffer_mutex);
        gpu::RenderPass pass = gpu::begin_render_pass(
            encoder, {.label = "terrain.surface.warm_up.pass",
                      .colors = colours,
                      .depth = gpu::DepthAttachment{.view = depth_view, .depth_clear = 1.0f}});
        pass.set_pipeline(*pipeline);
        set_terrain_pass_groups(pass, scene, groups);
        triangle.draw(pass);
        pass.end();
    }
    QV_TRY_ASSIGN(commands, gpu::finish_commands(device, encoder));
    // The stand-ins go with this call: the queue keeps what it still needs.
    gpu::submit(scene.queue(), {&commands});
    {
        foundation::util::EngineLock pipeline_lock(scene.pipeline_mutex);
        ++scene.pipeline_cache.surface_write_warm_ups;
    }
    return {};
}

}  // namespace qv::terrain::renderer
