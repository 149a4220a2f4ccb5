#include "terrain/renderer/scene/aov_targets.hpp"
#include "terrain/renderer/base/try_assign.hpp"

#include <bit>

#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/samplers.hpp"
#include "gpu/webgpu/textures.hpp"
#include "gpu/resources/shader_registry.hpp"
#include "terrain/renderer/scene/scene.hpp"
#include "terrain/renderer/scene/targets.hpp"

namespace qv::terrain::renderer {

namespace {

void aov_append_le(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace

std::vector<std::uint8_t> aov_frame_input_record(std::uint32_t width, std::uint32_t height, std::uint64_t columns,
                                                 std::uint64_t rows, float time_seconds,
                                                 std::optional<std::uint64_t> terrain_data_revision) {
    std::vector<std::uint8_t> out;
    aov_append_le(out, width, 4);
    aov_append_le(out, height, 4);
    aov_append_le(out, columns, 8);
    aov_append_le(out, rows, 8);
    aov_append_le(out, std::bit_cast<std::uint32_t>(time_seconds), 4);
    aov_append_le(out, terrain_data_revision.value_or(~std::uint64_t{0}), 8);
    return out;
}

Result<void> check_aov_shading(const terrain::params::TerrainParams& params) {
    if (params.shading == "visibility")
        return unexpected(Error::unsupported("terrain AOV capture does not support shading='visibility'; use "
                                             "render_terrain_pbr_pom for visibility rendering"));
    return {};
}

namespace {

constexpr WGPUTextureFormat kAovLayerFormat = WGPUTextureFormat_RGBA16Float;

Result<gpu::resources::TrackedTexture> aov_texture(const TerrainScene& scene, const std::string& label, std::uint32_t width,
                                              std::uint32_t height, WGPUTextureFormat format, WGPUTextureUsage usage,
                                              std::uint32_t samples) {
    gpu::TextureSpec spec = gpu::texture_2d(label, width, height, format, usage);
    spec.samples = samples;
    return gpu::resources::tracked_create_texture(scene.device(), spec);
}

}  // namespace

AovRequest aov_request(const terrain::params::AovSettingsNative& settings) noexcept {
    AovRequest request;
    if (settings.albedo) request.mask |= kAovAlbedo;
    if (settings.normal) request.mask |= kAovNormal;
    if (settings.depth) request.mask |= kAovDepth;
    request.source_id = settings.enabled && settings.source_id;
    return request;
}

Result<AovAttachmentTarget> create_aov_attachment_target(const TerrainScene& scene, const std::string& label,
                                                         std::uint32_t width, std::uint32_t height,
                                                         std::uint32_t sample_count) {
    QV_TRY_ASSIGN(texture, aov_texture(scene, label, width, height, kAovLayerFormat,
                                       WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_TextureBinding |
                                           WGPUTextureUsage_CopySrc,
                                       1));
    gpu::TextureView view = texture.create_view();
    AovAttachmentTarget target{std::move(texture), std::nullopt, std::move(view), std::nullopt};
    if (sample_count > 1) {
        QV_TRY_ASSIGN(msaa, aov_texture(scene, label + ".msaa", width, height, kAovLayerFormat,
                                        WGPUTextureUsage_RenderAttachment, sample_count));
        target.msaa_view = msaa.create_view();
        target.msaa_texture = std::move(msaa);
    }
    return target;
}

Result<TerrainAovTargets> create_aov_render_targets(const TerrainScene& scene, std::uint32_t width,
                                                    std::uint32_t height, std::uint32_t sample_count, AovMask mask,
                                                    bool source_id) {
    TerrainAovTargets targets;
    if (mask & kAovAlbedo) {
        QV_TRY_ASSIGN(made, create_aov_attachment_target(scene, "terrain.aov.albedo", width, height, sample_count));
        targets.albedo = std::move(made);
    }
    if (mask & kAovNormal) {
        QV_TRY_ASSIGN(made, create_aov_attachment_target(scene, "terrain.aov.normal", width, height, sample_count));
        targets.normal = std::move(made);
    }
    if (mask & kAovDepth) {
        QV_TRY_ASSIGN(made, create_aov_attachment_target(scene, "terrain.aov.depth", width, height, sample_count));
        targets.depth = std::move(made);
    }
    if (source_id) {
        // Integer targets cannot be multisample-resolved: always one sample.
        QV_TRY_ASSIGN(texture, aov_texture(scene, "terrain.aov.source_id", width, height, WGPUTextureFormat_R32Uint,
                                           WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopySrc, 1));
        gpu::TextureView view = texture.create_view();
        targets.source_id = AovSourceIdTarget{std::move(texture), std::move(view)};
    }
    return targets;
}

Result<gpu::resources::TrackedTexture> resolve_aux_output(const TerrainScene& scene, const gpu::CommandEncoder& encoder,
                                                     const terrain::params::SamplingSettingsNative& sampling,
                                                     gpu::resources::TrackedTexture layer, gpu::TextureView layer_view,
                                                     std::uint32_t output_width, std::uint32_t output_height,
                                                     bool resample, bool normal, const std::string& label) {
    if (!resample) return layer;
    QV_TRY_ASSIGN(resampled, aov_texture(scene, label, output_width, output_height, kAovLayerFormat,
                                         WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_TextureBinding |
                                             WGPUTextureUsage_CopySrc,
                                         1));
    const gpu::TextureView target_view = resampled.create_view();
    QV_TRY_ASSIGN(sampler, gpu::create_sampler(scene.device(), blit_sampler_spec(sampling, "terrain.aov.blit.sampler")));
    QV_TRY_ASSIGN(group, gpu::create_bind_group(scene.device(), "terrain.aov.blit.bind_group", scene.blit_layout,
                                                {gpu::view_entry(0, layer_view), gpu::sampler_entry(1, sampler)}));
    {
        gpu::RenderPass pass = gpu::begin_render_pass(
            encoder, {.label = "terrain.aov.blit_pass",
                      .colors = {{.view = target_view, .clear = gpu::Color{0.0, 0.0, 0.0, 1.0}}}});
        gpu::resources::shader_registry::record_shader_use(normal ? "terrain.blit.normal.shader" : "terrain.blit.shader");
        pass.set_pipeline(normal ? scene.normal_blit_pipeline : scene.blit_pipeline_rgba16f);
        pass.set_bind_group(0, group);
        pass.draw(3, 1);
    }
    // `layer` is released when this returns; the encoder holds what the
    // recorded pass reads until it is submitted.
    return resampled;
}

}  // namespace qv::terrain::renderer
