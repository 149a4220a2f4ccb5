/*
 * Builds the GPU objects behind cascaded shadow maps and keeps a host copy of their uniform block.
 * The factory runs its checks first, then makes the buffer, depth array, per-cascade views,
 * sampler and moment textures, and calls the private constructor only once each of them exists.
 * After that a frame takes two steps: the cascades are refitted into the public uniforms member,
 * and that member is copied to the buffer. Without the second step the GPU keeps reading the
 * previous cascades.
 */
#include "render/shadows/gpu/csm_renderer.hpp"

#include <string>

#include "gpu/context/deterministic_filters.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/device.hpp"
#include "render/shadows/checks.hpp"
#include "render/shadows/gpu/gpu_objects.hpp"

namespace qv::render::shadows {

Result<void> validate_shadow_device_limits(const gpu::Device& device, std::uint32_t resolution,
                                                 std::uint32_t cascade_count) {
    // The check that needs no device comes first, so bad dimensions are reported before the device
    // is asked for its limits.
    QV_TRY(validate_shadow_dimensions(resolution, cascade_count));
    auto limits = gpu::device_limits(device);
    QV_TRY(limits);
    // Strict comparison: a resolution equal to the limit passes, so a limit of 4096 lets 4096
    // through this test and stops 4097. The layer test below works the same way.
    if (limits->max_texture_dimension_2d < resolution)
        return unexpected(Error::device("shadow resolution " + std::to_string(resolution) +
                                              " exceeds device max_texture_dimension_2d " +
                                              std::to_string(limits->max_texture_dimension_2d)));
    if (limits->max_texture_array_layers < cascade_count)
        return unexpected(Error::device("shadow cascade count " + std::to_string(cascade_count) +
                                              " exceeds device max_texture_array_layers " +
                                              std::to_string(limits->max_texture_array_layers)));
    return {};
}

// Takes over parts that create has already built, so nothing here can fail. The size and cascade
// count are read from config_ and not from the moved-from parameter, which works because config_
// is declared ahead of them and members are initialised in declaration order.
CsmRenderer::CsmRenderer(CsmConfig config, gpu::resources::TrackedBuffer uniform_buffer,
                         std::shared_ptr<const gpu::resources::TrackedTexture> shadow_maps,
                         std::vector<gpu::TextureView> views, gpu::Sampler sampler,
                         std::optional<gpu::resources::TrackedTexture> moment_maps,
                         gpu::resources::TrackedTexture moment_fallback)
    : uniforms(CsmUniforms::defaults()),
      config_(std::move(config)),
      cascade_views_(std::move(views)),
      shadow_maps_(std::move(shadow_maps)),
      uniform_buffer_(std::move(uniform_buffer)),
      moment_maps_(std::move(moment_maps)),
      moment_fallback_(std::move(moment_fallback)),
      shadow_sampler_(std::move(sampler)),
      shadow_map_size_(config_.shadow_map_size),
      cascade_count_(config_.cascade_count) {}

// The answer is fixed into the sampler when create runs, because a WebGPU sampler cannot be
// changed afterwards.
WGPUFilterMode csm_shadow_filter() { return gpu::context::deterministic_filter(WGPUFilterMode_Linear); }

Result<CsmRenderer> CsmRenderer::create(const gpu::Device& device, const CsmConfig& config) {
    const std::uint32_t size = config.shadow_map_size;
    const std::uint32_t count = config.cascade_count;
    QV_TRY(validate_shadow_device_limits(device, size, count));
    QV_TRY(validate_shadow_allocation_budget(size, count, config.enable_evsm));
    // Cascade i spans entries i and i + 1 of an explicit list.
    if (!config.cascade_splits.empty() && config.cascade_splits.size() < static_cast<std::size_t>(count) + 1)
        return unexpected(Error::render("cascade_splits holds " + std::to_string(config.cascade_splits.size()) +
                                              " distances; " + std::to_string(count) + " cascades need " +
                                              std::to_string(count + 1)));

    auto uniform_buffer =
        gpu::resources::tracked_create_buffer(device, gpu::uniform_buffer("csm_uniforms", sizeof(CsmUniforms)));
    QV_TRY(uniform_buffer);

    auto depth = detail::create_array_texture(device, "csm_shadow_maps", size, count, WGPUTextureFormat_Depth32Float,
                                              WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_TextureBinding |
                                                  WGPUTextureUsage_CopyDst | WGPUTextureUsage_CopySrc);
    QV_TRY(depth);
    // A shared pointer to const lets other holders keep the depth array after the renderer is
    // gone. The local pointer must stay valid until the loop below has made its views.
    auto shadow_maps = std::make_shared<const gpu::resources::TrackedTexture>(std::move(*depth));
    std::vector<gpu::TextureView> views;
    for (std::uint32_t i = 0; i < count; ++i) {
        // Base layer i with a layer count of 1 gives 4 cascades views of layers 0, 1, 2 and 3, so
        // the index in the vector is the cascade index.
        auto view = detail::create_view(shadow_maps->texture(), "csm_shadow_map_view_" + std::to_string(i),
                                        WGPUTextureFormat_Depth32Float, WGPUTextureViewDimension_2D,
                                        WGPUTextureAspect_DepthOnly, i, 1);
        QV_TRY(view);
        views.push_back(std::move(*view));
    }
    // LessEqual passes where the reference depth is no greater than the stored one, so a surface
    // at exactly the stored depth passes.
    auto sampler = detail::create_sampler(device, "csm_shadow_sampler", csm_shadow_filter(),
                                          WGPUCompareFunction_LessEqual);
    QV_TRY(sampler);
    std::optional<gpu::resources::TrackedTexture> moment_maps;
    if (config.enable_evsm) {
        // Same size and layer count as the depth array, with storage and texture usage: the moment
        // generation pass refuses to bind an output that differs in any of these.
        auto moments = detail::create_array_texture(
            device, "csm_evsm_maps", size, count, WGPUTextureFormat_RGBA16Float,
            WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_StorageBinding | WGPUTextureUsage_TextureBinding |
                WGPUTextureUsage_CopySrc);
        QV_TRY(moments);
        moment_maps.emplace(std::move(*moments));
    }
    // Never written: a technique without moments binds it and reads zeros.
    auto fallback = detail::create_array_texture(device, "csm_moment_fallback", 1, 4, WGPUTextureFormat_RGBA16Float,
                                                 WGPUTextureUsage_TextureBinding);
    QV_TRY(fallback);

    return CsmRenderer(config, std::move(*uniform_buffer), std::move(shadow_maps), std::move(views),
                       std::move(*sampler), std::move(moment_maps), std::move(*fallback));
}

void CsmRenderer::update_cascades(const Mat4& view, const Mat4& projection, Vec3 light_direction,
                                  float near_plane, float far_plane) {
    update_cascade_uniforms(uniforms, config_, view, projection, light_direction, near_plane, far_plane);
}

void CsmRenderer::upload_uniforms(const gpu::Queue& queue) const {
    // The buffer was created with sizeof(CsmUniforms), so the whole block fits exactly.
    gpu::write_value(queue, uniform_buffer_.buffer(), uniforms);
}

}  // namespace qv::render::shadows
