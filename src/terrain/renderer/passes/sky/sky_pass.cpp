#include "terrain/renderer/passes/sky/sky_pass.hpp"
#include "terrain/renderer/base/try_assign.hpp"

#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/resources/shader_registry.hpp"
#include "gpu/resources/tracked.hpp"
#include "terrain/renderer/passes/heightfield/heightfield_passes.hpp"
#include "terrain/renderer/passes/sky/sky_resources.hpp"
#include "terrain/sky/sky_records.hpp"

namespace qv::terrain::renderer {

Result<std::optional<RenderedSky>> render_sky_texture(TerrainScene& scene, VoduzaLutCache& luts,
                                                      const gpu::CommandEncoder& encoder,
                                                      const terrain::params::DecodedTerrainSettings& decoded,
                                                      const render::camera::Mat4& view, const render::camera::Mat4& projection,
                                                      const foundation::math::Vec3& eye, std::uint32_t width,
                                                      std::uint32_t height) {
    const terrain::params::SkySettingsNative& sky = decoded.sky;
    if (width == 0 || height == 0 || !sky.enabled) return std::optional<RenderedSky>{};
    const bool voduza = sky.model == terrain::params::SkyModelNative::Voduza;
    if (voduza && !sky.lut_handle)
        return unexpected(Error::render(
            "VODUZA TerrainRenderer has no typed LUT handle; refusing to render with an implicit or legacy atmosphere"));
    const gpu::Device& device = scene.device();

    const terrain::sky::SkyParamsBlock params = terrain::sky::sky_params(sky, decoded.light.direction, width, height);
    QV_TRY_ASSIGN(params_buffer, gpu::resources::tracked_create_buffer_init(
                                     device, {"terrain.sky.params", gpu::bytes_of(params), WGPUBufferUsage_Storage}));
    const terrain::sky::SkyCameraBlock camera_block = terrain::sky::sky_camera(view, projection, eye);
    QV_TRY_ASSIGN(camera_buffer, gpu::resources::tracked_create_buffer_init(
                                     device, {"terrain.sky.camera", gpu::bytes_of(camera_block), WGPUBufferUsage_Uniform}));
    QV_TRY_ASSIGN(output, gpu::resources::tracked_create_texture(
                              device, gpu::texture_2d("terrain.sky.output", width, height, WGPUTextureFormat_RGBA16Float,
                                                      WGPUTextureUsage_CopySrc | WGPUTextureUsage_TextureBinding |
                                                          WGPUTextureUsage_StorageBinding)));
    RenderedSky rendered;
    rendered.view = output.create_view();
    rendered.texture = std::make_shared<const gpu::resources::TrackedTexture>(std::move(output));
    QV_TRY_ASSIGN(group0, gpu::create_bind_group(device, "terrain.sky.bg0", scene.sky.layout0,
                                                 {gpu::buffer_entry(0, params_buffer.buffer()),
                                                  gpu::view_entry(1, rendered.view)}));
    QV_TRY_ASSIGN(group1, gpu::create_bind_group(device, "terrain.sky.bg1", scene.sky.layout1,
                                                 {gpu::buffer_entry(0, camera_buffer.buffer())}));
    const std::array<std::uint32_t, 3> groups = heightfield_workgroups(width, height);

    if (!voduza) {
        QV_TRY_ASSIGN(kernel, sky_kernel(scene, sky.model));
        gpu::ComputePass pass = gpu::begin_compute_pass(encoder, "terrain.sky.compute");
        gpu::resources::shader_registry::record_shader_use("terrain.sky.shader");
        pass.set_pipeline(*kernel);
        pass.set_bind_group(0, group0);
        pass.set_bind_group(1, group1);
        pass.dispatch(groups[0], groups[1], groups[2]);
        pass.end();
        return std::optional<RenderedSky>(std::move(rendered));
    }

    QV_TRY_ASSIGN(voduza_kernel, voduza_sky_kernel(scene));
    const render::atmosphere::AtmosphereLutHandle& handle = *sky.lut_handle;
    QV_TRY(luts.with_entry(device, scene.queue(), handle, [&](const AtmosphereGpuLuts& tables) -> Result<void> {
        QV_TRY_ASSIGN(material_view, tables.accumulated_scattering.texture->create_view(gpu::TextureViewSpec{
                                         .label = "terrain.voduza.accumulated_scattering.material-view",
                                         .dimension = WGPUTextureViewDimension_3D}));
        const terrain::sky::AtmosphereScatteringBlock uniforms =
            terrain::sky::atmosphere_scattering_params(sky, handle.luts().config, decoded.light.direction, eye);
        QV_TRY_ASSIGN(uniform_buffer, gpu::resources::tracked_create_buffer_init(
                                          device, {"terrain.voduza.sky.uniforms", gpu::bytes_of(uniforms),
                                                   WGPUBufferUsage_Uniform}));
        QV_TRY_ASSIGN(group2, gpu::create_bind_group(device, "terrain.voduza.sky.bg2", scene.sky.voduza_layout2,
                                                     {gpu::buffer_entry(0, uniform_buffer.buffer()),
                                                      gpu::view_entry(1, tables.transmittance.view),
                                                      gpu::view_entry(2, tables.accumulated_scattering.view),
                                                      gpu::view_entry(3, tables.aerial.view)}));
        gpu::ComputePass pass = gpu::begin_compute_pass(encoder, "terrain.voduza.sky.compute");
        gpu::resources::shader_registry::record_shader_use("terrain.voduza.sky.shader");
        pass.set_pipeline(*voduza_kernel);
        pass.set_bind_group(0, group0);
        pass.set_bind_group(1, group1);
        pass.set_bind_group(2, group2);
        pass.dispatch(groups[0], groups[1], groups[2]);
        pass.end();
        rendered.scattering_view = std::move(material_view);
        return {};
    }));
    rendered.voduza = true;
    return std::optional<RenderedSky>(std::move(rendered));
}

}  // namespace qv::terrain::renderer
