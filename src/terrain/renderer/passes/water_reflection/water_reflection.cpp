#include "terrain/renderer/passes/water_reflection/water_reflection.hpp"
#include "terrain/renderer/base/try_assign.hpp"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>

#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/textures.hpp"
#include "gpu/resources/shader_registry.hpp"
#include "gpu/resources/tracked.hpp"
#include "terrain/params/terrain_uniforms.hpp"
#include "terrain/renderer/draw/draw_pass.hpp"
#include "terrain/renderer/inputs/height_inputs.hpp"
#include "terrain/renderer/passes/sky/aerial_table_pass.hpp"
#include "foundation/util/engine_lock.hpp"
#include "foundation/util/log.hpp"

namespace qv::terrain::renderer {

namespace {

constexpr const char* kWaterLogTarget = "terrain.water_reflection";

void put_water_vec4(WaterReflectionRecord& r, int vec, float x, float y, float z, float w) {
    r[vec * 4 + 0] = x;
    r[vec * 4 + 1] = y;
    r[vec * 4 + 2] = z;
    r[vec * 4 + 3] = w;
}

void put_water_matrix(WaterReflectionRecord& r, const render::camera::Mat4& m) { std::copy(m.m.begin(), m.m.end(), r.begin()); }


Result<void> record_reflection_pass(TerrainScene& scene, const gpu::CommandEncoder& encoder,
                                    const WaterReflectionInputs& in, float plane_height) {
    const auto& params = *in.params;
    const render::camera::Mat4 mirrored_view = water_mirrored_view(in.camera->view, plane_height);
    const terrain::params::TerrainUniforms uniforms =
        terrain::params::build_uniforms_with_matrices(params, params.decoded.light, mirrored_view, in.camera->proj);
    QV_TRY_ASSIGN(uniform_buffer, gpu::resources::tracked_create_buffer_init(
                                      scene.device(), {"terrain.reflection.uniform_buffer", gpu::bytes_of(uniforms),
                                                       WGPUBufferUsage_Uniform}));
    MainGroupInputs main = in.main;
    main.uniforms = &uniform_buffer.buffer();
    QV_TRY_ASSIGN(main_group, create_terrain_main_bind_group(scene, "terrain.reflection.bind_group", main));
    // The terrain program takes the aerial perspective's origin from the
    // camera it draws for: the mirrored one, below the water.
    QV_TRY_ASSIGN(mirrored_table, record_aerial_table(scene, encoder, params.decoded, uniform_buffer.buffer()));
    std::optional<gpu::BindGroup> mirrored_atmosphere;
    if (mirrored_table && in.atmosphere_inputs) {
        AtmosphereInputs atmosphere = *in.atmosphere_inputs;
        atmosphere.aerial_view = &mirrored_table->view;
        QV_TRY_ASSIGN(group, create_terrain_atmosphere_bind_group(scene, atmosphere));
        mirrored_atmosphere = std::move(group);
    }

    WaterReflectionRecord local{};
    put_water_matrix(local, render::camera::Mat4::identity());
    put_water_vec4(local, 4, 0.0f, 0.0f, 1.0f, -plane_height);
    put_water_vec4(local, 6, 0.0f, 0.0f, 0.0f, 1.0f);
    put_water_vec4(local, 7, 0.0f, 1.0f, 0.0f, 0.0f);
    QV_TRY_ASSIGN(local_buffer, gpu::resources::tracked_create_buffer_init(
                                    scene.device(), {"terrain.reflection_pass.water_uniform_buffer",
                                                     gpu::bytes_of(local), WGPUBufferUsage_Uniform}));

    foundation::util::EngineLock targets_lock(scene.reflection.mutex);
    QV_TRY_ASSIGN(pipeline, scene.reflection_pipeline_locked());
    QV_TRY_ASSIGN(water_group, gpu::create_bind_group(scene.device(), "terrain.reflection_pass.water_bind_group",
                                                      scene.water_reflection_layout,
                                                      {gpu::buffer_entry(0, local_buffer.buffer()),
                                                       gpu::view_entry(1, scene.reflection.fallback.view),
                                                       gpu::sampler_entry(2, scene.reflection.sampler)}));
    foundation::util::EngineLock light_lock(scene.light_buffer_mutex);
    {
        gpu::RenderPass pass = gpu::begin_render_pass(
            encoder, {.label = "terrain.reflection_pass",
                      .colors = {{.view = scene.reflection.texture.view, .clear = kTerrainClearColor}},
                      .depth = gpu::DepthAttachment{.view = scene.reflection.depth.view, .depth_clear = 1.0f}});
        gpu::resources::shader_registry::record_shader_use("terrain_pbr_pom.shader");
        pass.set_pipeline(*pipeline);
        pass.set_bind_group(0, main_group);
        pass.set_bind_group(1, scene.light_buffer.bind_group());
        pass.set_bind_group(2, *in.ibl);
        pass.set_bind_group(3, *in.shadow);
        pass.set_bind_group(4, mirrored_atmosphere ? *mirrored_atmosphere : *in.atmosphere);
        pass.set_bind_group(5, water_group);
        pass.set_bind_group(6, *in.material_layer);
        pass.draw(terrain_vertex_count(params.camera_mode), 1);
    }
    ++scene.reflection.passes;
    return {};
}

}  // namespace

Result<void> ensure_reflection_targets(TerrainScene& scene, std::uint32_t width, std::uint32_t height) {
    const auto size = water_reflection_size(width, height);
    foundation::util::EngineLock lock(scene.reflection.mutex);
    if (scene.reflection.extent == size) return {};
    foundation::util::log::record(foundation::util::log::Level::Info, kWaterLogTarget, [&] {
        return "P4: Recreating reflection textures: " + std::to_string(scene.reflection.extent[0]) + "x" +
               std::to_string(scene.reflection.extent[1]) + " -> " + std::to_string(size[0]) + "x" +
               std::to_string(size[1]) + " (half of " + std::to_string(width) + "x" + std::to_string(height) + ")";
    });
    QV_TRY_ASSIGN(colour, gpu::resources::tracked_create_texture(
                              scene.device(), gpu::texture_2d("terrain.water_reflection.texture", size[0], size[1],
                                                              scene.color_format(),
                                                              WGPUTextureUsage_TextureBinding |
                                                                  WGPUTextureUsage_RenderAttachment)));
    QV_TRY_ASSIGN(depth, gpu::resources::tracked_create_texture(
                             scene.device(), gpu::texture_2d("terrain.water_reflection.depth", size[0], size[1],
                                                             WGPUTextureFormat_Depth32Float,
                                                             WGPUTextureUsage_RenderAttachment)));
    gpu::TextureView colour_view = colour.create_view();
    gpu::TextureView depth_view = depth.create_view();
    scene.reflection.texture = {std::make_shared<const gpu::resources::TrackedTexture>(std::move(colour)),
                                      std::move(colour_view)};
    scene.reflection.depth = {std::make_shared<const gpu::resources::TrackedTexture>(std::move(depth)),
                                    std::move(depth_view)};
    scene.reflection.extent = size;
    return {};
}

WaterReflectionRecord with_optics(WaterReflectionRecord r, const terrain::params::WaterOpticsSettingsNative& optics) {
    const bool physical = optics.mode == terrain::params::WaterOpticsModeNative::Physical;
    put_water_vec4(r, 8, physical ? 1.0f : 0.0f, optics.surface_height ? 1.0f : 0.0f, optics.color ? 1.0f : 0.0f,
             optics.roughness);
    const foundation::math::Vec3 colour = optics.color.value_or(foundation::math::Vec3{0.0f, 0.0f, 0.0f});
    put_water_vec4(r, 9, colour[0], colour[1], colour[2],
             optics.surface_height || optics.surface_normals ? 1.0f : 0.0f);
    return r;
}

std::array<std::uint32_t, 2> water_reflection_size(std::uint32_t width, std::uint32_t height) noexcept {
    return {std::max(width / 2, 1u), std::max(height / 2, 1u)};
}

render::camera::Mat4 water_mirror(float plane_height) noexcept {
    render::camera::Mat4 r = render::camera::Mat4::identity();
    r.at(2, 2) = -1.0f;
    r.at(2, 3) = 2.0f * plane_height;
    return r;
}

render::camera::Mat4 water_mirrored_view(const render::camera::Mat4& view, float plane_height) noexcept {
    // The math library's product, summed in its fixed order (this library is
    // compiled without contraction, so no product is fused into its sum).
    return view * water_mirror(plane_height);
}

render::camera::Mat4 water_reflection_view_proj(const terrain::params::TerrainCamera& camera, float plane_height) noexcept {
    return camera.proj * water_mirrored_view(camera.view, plane_height);
}

WaterReflectionRecord main_pass_water_record(const terrain::params::ReflectionSettingsNative& reflection,
                                             const terrain::params::TerrainCamera& camera) {
    WaterReflectionRecord r{};
    const float h = reflection.water_plane_height;
    put_water_matrix(r, water_reflection_view_proj(camera, h));
    put_water_vec4(r, 4, 0.0f, 0.0f, 1.0f, -h);
    put_water_vec4(r, 5, reflection.intensity, reflection.fresnel_power, reflection.wave_strength,
             reflection.shore_atten_width);
    put_water_vec4(r, 6, camera.eye[0], camera.eye[1], camera.eye[2], 1.0f);
    put_water_vec4(r, 7, 1.0f, 0.0f, 0.5f, 0.0f);
    return r;
}

Result<gpu::BindGroup> prepare_water_reflection_bind_group(TerrainScene& scene, const gpu::CommandEncoder& encoder,
                                                           const WaterReflectionInputs& in) {
    QV_TRY(ensure_reflection_targets(scene, in.width, in.height));
    const auto& reflection = in.params->decoded.reflection;
    WaterReflectionRecord record = default_water_reflection_record();
    if (reflection.enabled) {
        QV_TRY(record_reflection_pass(scene, encoder, in, reflection.water_plane_height));
        foundation::util::log::record(foundation::util::log::Level::Info, kWaterLogTarget, [&] {
            char plane[48];
            std::snprintf(plane, sizeof plane, "%.2f", static_cast<double>(reflection.water_plane_height));
            return "P4: Rendered reflection pass at " + std::to_string(in.width / 2) + "x" +
                   std::to_string(in.height / 2) + " (plane_height=" + plane + ")";
        });
        record = main_pass_water_record(reflection, *in.camera);
    }
    record = with_optics(record, in.params->water_optics);
    gpu::write_buffer(scene.queue(), scene.reflection.uniforms->buffer(), 0, gpu::bytes_of(record));
    foundation::util::EngineLock lock(scene.reflection.mutex);
    return gpu::create_bind_group(scene.device(), "terrain.water_reflection.bind_group", scene.water_reflection_layout,
                                  {gpu::buffer_entry(0, scene.reflection.uniforms->buffer()),
                                   gpu::view_entry(1, scene.reflection.texture.view),
                                   gpu::sampler_entry(2, scene.reflection.sampler)});
}

}  // namespace qv::terrain::renderer
