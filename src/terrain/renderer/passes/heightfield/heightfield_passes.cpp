#include "terrain/renderer/passes/heightfield/heightfield_passes.hpp"

#include <algorithm>
#include <cmath>

#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/resources/shader_registry.hpp"
#include "terrain/renderer/draw/bind_groups.hpp"
#include "terrain/renderer/passes/heightfield/heightfield_resources.hpp"
#include "terrain/renderer/scene/scene.hpp"
#include "terrain/renderer/base/try_assign.hpp"
#include "foundation/util/log.hpp"
#include "foundation/util/number_text.hpp"

namespace qv::terrain::renderer {

namespace {

struct HeightfieldPassNames {
    std::string_view log_target;
    std::string_view log_prefix;
    std::string_view bind_group;
    std::string_view compute_pass;
    std::string_view shader;
};

constexpr HeightfieldPassNames kHeightAoNames{"terrain.height_ao", "Recreating height AO texture: ",
                                              "height_ao.bind_group", "height_ao.compute_pass", "heightfield_ao.wgsl"};
constexpr HeightfieldPassNames kSunVisNames{"terrain.sun_vis", "Recreating sun visibility texture: ",
                                            "sun_vis.bind_group", "sun_vis.compute_pass", "heightfield_sun_vis.wgsl"};

// Steps 2 to 7 of both passes; `make_params` gives the kernel's parameter
// block for the size the target has once it is sized.
template <typename MakeParams>
Result<bool> run_heightfield_pass(TerrainScene& scene, HeightfieldPassTarget& target, HeightfieldKernel& kernel,
                                  const HeightfieldPassNames& names, const gpu::CommandEncoder& encoder,
                                  const gpu::TextureView& heights, const HeightPagingBinding* height_pages,
                                  std::uint32_t base_width, std::uint32_t base_height, float resolution_scale,
                                  const MakeParams& make_params) {
    QV_TRY_ASSIGN(pipeline, heightfield_pipeline(scene, kernel));
    const HeightfieldPassSize wanted = heightfield_pass_size(base_width, base_height, resolution_scale);
    const std::array<std::uint32_t, 2> size{wanted.width, wanted.height};
    const std::array<std::uint32_t, 2> current = target.size();
    if (current != size) {
        QV_TRY(target.ensure_size(scene.device(), size, names.log_target,
                                  heightfield_recreate_text(names.log_prefix, current, size, wanted.scale, base_width,
                                                            base_height)));
    }
    const std::array<std::uint32_t, 2> now = target.size();
    gpu::write_value(scene.queue(), kernel.uniforms->buffer(), make_params(now));
    const std::optional<gpu::TextureView> storage = target.storage_view();
    if (!storage) return unexpected(Error::render(target.name() + "_storage_view not initialized"));
    const BoundHeightPages pages = bound_height_pages(scene, height_pages, heights);
    QV_TRY_ASSIGN(group, gpu::create_bind_group(scene.device(), std::string(names.bind_group), kernel.layout,
                                                {gpu::buffer_entry(0, kernel.uniforms->buffer()),
                                                 gpu::view_entry(1, heights), gpu::sampler_entry(2, scene.nearest_sampler),
                                                 gpu::view_entry(3, *storage), gpu::buffer_entry(4, *pages.page_table),
                                                 gpu::view_entry(5, *pages.atlas), gpu::view_entry(6, *pages.coverage)}));
    const std::array<std::uint32_t, 3> groups = heightfield_workgroups(now[0], now[1]);
    gpu::ComputePass pass = gpu::begin_compute_pass(encoder, names.compute_pass);
    gpu::resources::shader_registry::record_shader_use(names.shader);
    pass.set_pipeline(*pipeline);
    pass.set_bind_group(0, group);
    pass.dispatch(groups[0], groups[1], groups[2]);
    pass.end();
    return true;
}

}  // namespace

HeightAoParams height_ao_params(const terrain::params::HeightAoSettingsNative& settings, const HeightfieldInputs& in,
                                std::array<std::uint32_t, 2> output_size) {
    HeightAoParams p;
    p.directions = settings.directions;
    p.steps = settings.steps;
    p.max_distance = settings.max_distance;
    p.strength = settings.strength;
    p.spacing[0] = in.terrain_span / static_cast<float>(in.height_width);
    p.spacing[1] = in.terrain_span / static_cast<float>(in.height_height);
    p.height_scale = in.z_scale;
    p.height_min = in.height_min;
    p.output_size[0] = output_size[0];
    p.output_size[1] = output_size[1];
    p.height_size[0] = in.height_width;
    p.height_size[1] = in.height_height;
    return p;
}

SunVisibilityParams sun_visibility_params(const terrain::params::SunVisibilitySettingsNative& settings,
                                          const HeightfieldInputs& in, std::array<std::uint32_t, 2> output_size,
                                          const foundation::math::Vec3& sun_direction) {
    const bool hard = sun_visibility_hard_mode(settings.mode);
    SunVisibilityParams p;
    p.samples = hard ? 1u : settings.samples;
    p.steps = settings.steps;
    p.max_distance = settings.max_distance;
    p.softness = hard ? 0.0f : settings.softness;
    p.spacing[0] = in.terrain_span / static_cast<float>(in.height_width);
    p.spacing[1] = in.terrain_span / static_cast<float>(in.height_height);
    p.height_scale = in.z_scale;
    p.height_min = in.height_min;
    p.output_size[0] = output_size[0];
    p.output_size[1] = output_size[1];
    p.height_size[0] = in.height_width;
    p.height_size[1] = in.height_height;
    const float length = std::sqrt(sun_direction[0] * sun_direction[0] + sun_direction[1] * sun_direction[1] +
                                   sun_direction[2] * sun_direction[2]);
    for (int i = 0; i < 3; ++i) p.sun_direction[i] = length > 0.0f ? sun_direction[i] / length : 0.0f;
    p.bias = settings.bias;
    return p;
}

std::string heightfield_recreate_text(std::string_view prefix, std::array<std::uint32_t, 2> from,
                                      std::array<std::uint32_t, 2> to, float scale, std::uint32_t base_width,
                                      std::uint32_t base_height) {
    return std::string(prefix) + std::to_string(from[0]) + "x" + std::to_string(from[1]) + " -> " +
           std::to_string(to[0]) + "x" + std::to_string(to[1]) + " (scale=" + foundation::util::fixed_number(scale, 2) + " of " +
           std::to_string(base_width) + "x" + std::to_string(base_height) + ")";
}

Result<bool> compute_height_ao_pass(TerrainScene& scene, HeightfieldPassTarget& target,
                                    const gpu::CommandEncoder& encoder, const gpu::TextureView& heights,
                                    std::uint32_t base_width, std::uint32_t base_height, float terrain_span,
                                    float z_scale, std::uint32_t height_width, std::uint32_t height_height,
                                    const terrain::params::DecodedTerrainSettings& decoded,
                                    const HeightPagingBinding* height_pages) {
    const terrain::params::HeightAoSettingsNative& settings = decoded.height_ao;
    if (!settings.enabled) return false;
    const HeightfieldInputs in{terrain_span, z_scale, height_width, height_height, decoded.clamp.height_range[0]};
    return run_heightfield_pass(scene, target, scene.heightfield.height_ao, kHeightAoNames, encoder, heights,
                                height_pages, base_width,
                                base_height, settings.resolution_scale, [&](std::array<std::uint32_t, 2> size) {
                                    return height_ao_params(settings, in, size);
                                });
}

Result<bool> compute_sun_visibility_pass(TerrainScene& scene, HeightfieldPassTarget& target,
                                         const gpu::CommandEncoder& encoder, const gpu::TextureView& heights,
                                         std::uint32_t base_width, std::uint32_t base_height, float terrain_span,
                                         float z_scale, std::uint32_t height_width, std::uint32_t height_height,
                                         const terrain::params::DecodedTerrainSettings& decoded,
                                         const HeightPagingBinding* height_pages) {
    const terrain::params::SunVisibilitySettingsNative& settings = decoded.sun_visibility;
    if (!settings.enabled) return false;
    const HeightfieldInputs in{terrain_span, z_scale, height_width, height_height, decoded.clamp.height_range[0]};
    return run_heightfield_pass(scene, target, scene.heightfield.sun_visibility, kSunVisNames, encoder, heights,
                                height_pages, base_width,
                                base_height, settings.resolution_scale, [&](std::array<std::uint32_t, 2> size) {
                                    return sun_visibility_params(settings, in, size, decoded.light.direction);
                                });
}

}  // namespace qv::terrain::renderer
