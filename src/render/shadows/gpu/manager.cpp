/*
 * Turns one shadow configuration into a renderer, samplers and, for moment techniques, the
 * generation and blur passes, then exposes them to shaders through a single bind group. Whether
 * the technique uses moments is decided once and steers the rest: either the renderer owns moment
 * maps and both passes exist, or a small fallback texture stands in. Each cascade refit also
 * rewrites the technique settings in the renderer's uniform block, which reach the GPU only with
 * the next upload.
 */
#include "render/shadows/gpu/manager.hpp"

#include <algorithm>

#include "gpu/webgpu/bind_groups.hpp"
#include "render/shadows/checks.hpp"
#include "render/shadows/gpu/gpu_objects.hpp"

namespace qv::render::shadows {

// Members are initialised in declaration order, so config_ is filled before moments_ reads the
// technique from it. The parameter config has been moved from by then and must not be read.
ShadowManager::ShadowManager(ShadowManagerConfig config, CsmRenderer renderer, gpu::Sampler moment_sampler,
                             std::optional<gpu::resources::TrackedTexture> fallback,
                             std::optional<MomentGenerationPass> moment_pass, std::optional<ShadowBlurPass> blur_pass,
                             std::uint64_t memory_bytes)
    : blur_pass_(std::move(blur_pass)),
      config_(std::move(config)),
      renderer_(std::move(renderer)),
      moment_fallback_(std::move(fallback)),
      moment_pass_(std::move(moment_pass)),
      moment_sampler_(std::move(moment_sampler)),
      memory_bytes_(memory_bytes),
      moments_(is_moment_technique(config_.technique)) {}

Result<ShadowManager> ShadowManager::create(const gpu::Device& device, const ShadowManagerConfig& requested) {
    ShadowManagerConfig config = requested;
    const bool moments = is_moment_technique(config.technique);
    // Overwrites the caller's flag before the renderer sees it. moment_view relies on this: the
    // renderer has moment maps exactly when no fallback is made below.
    config.csm.enable_evsm = moments;
    QV_TRY(validate_shadow_dimensions(config.csm.shadow_map_size, config.csm.cascade_count));
    auto fit = fit_shadow_budget(config.csm.shadow_map_size, config.csm.cascade_count, config.technique,
                                 config.max_memory_bytes);
    QV_TRY(fit);
    // The fitted size replaces the requested one, so a request of 4096 may go on as 2048. Later
    // steps must read config and not requested, or the maps and the reported size would disagree.
    config.csm.shadow_map_size = fit->map_size;

    auto renderer = CsmRenderer::create(device, config.csm);
    QV_TRY(renderer);
    // Moment maps are read with texel loads; the sampler is for filtering
    // shaders and stays linear in deterministic mode too.
    auto moment_sampler =
        detail::create_sampler(device, "shadow_moment_sampler", WGPUFilterMode_Linear, WGPUCompareFunction_Undefined);
    QV_TRY(moment_sampler);
    std::optional<gpu::resources::TrackedTexture> fallback;
    if (!moments) {
        // Four layers of one texel each, the upper bound to which moment_view clamps its layer
        // count.
        auto texture = detail::create_array_texture(device, "shadow_moment_fallback", 1, 4,
                                                    WGPUTextureFormat_RGBA16Float, WGPUTextureUsage_TextureBinding);
        QV_TRY(texture);
        fallback.emplace(std::move(*texture));
    }
    QV_TRY(validate_shadow_dimensions(config.csm.shadow_map_size, config.csm.cascade_count));
    // Computed from the fitted size, so memory_bytes reports the estimate for the maps in use and
    // not for the size first asked for.
    auto estimate = shadow_memory_estimate(config.csm.shadow_map_size, config.csm.cascade_count, config.technique);
    QV_TRY(estimate);

    std::optional<MomentGenerationPass> moment_pass;
    std::optional<ShadowBlurPass> blur_pass;
    if (moments) {
        auto generation = MomentGenerationPass::create(device);
        QV_TRY(generation);
        moment_pass.emplace(std::move(*generation));
        auto blur = ShadowBlurPass::create(device);
        QV_TRY(blur);
        blur_pass.emplace(std::move(*blur));
    }

    ShadowManager manager(std::move(config), std::move(*renderer), std::move(*moment_sampler), std::move(fallback),
                          std::move(moment_pass), std::move(blur_pass), *estimate);
    // The renderer starts with default uniforms, so the settings are written once here; otherwise
    // an upload before the first update_cascades would send the defaults.
    manager.write_technique_fields();
    return manager;
}

// Copies the settings from config_ into the host block only. It runs after each refit, so edits
// made to these fields through renderer_mut last only until the next update_cascades.
void ShadowManager::write_technique_fields() {
    CsmUniforms& u = renderer_.uniforms;
    const ShadowTechnique technique = config_.technique;
    u.debug_mode = config_.csm.debug_mode;
    u.technique = static_cast<std::uint32_t>(technique);
    // PCSS gives 2, a moment technique 1 and the others 0.
    u.technique_flags = technique == ShadowTechnique::PCSS ? 2u : (moments_ ? 1u : 0u);
    float blocker = config_.pcss_blocker_radius;
    float filter = config_.pcss_filter_radius;
    if (technique == ShadowTechnique::PCSS) {
        // Only PCSS has its radii capped: a blocker radius of 60 becomes 50 and a filter radius of
        // 120 becomes 100, while smaller values pass unchanged. config_ keeps the uncapped
        // numbers.
        blocker = std::min(blocker, 50.0f);
        filter = std::min(filter, 100.0f);
    }
    u.technique_params = {blocker, filter, config_.moment_bias, config_.light_size};
    u.technique_reserved = {0.0f, 0.0f, 0.0f, 0.0f};
}

// Binding numbers, types and visibility here must stay in step with create_bind_group and with the
// shaders. The uniform block is also visible to the vertex stage; the other bindings are for
// fragments only.
Result<gpu::BindGroupLayout> ShadowManager::create_bind_group_layout(const gpu::Device& device) {
    const WGPUShaderStage fragment = WGPUShaderStage_Fragment;
    return gpu::create_bind_group_layout(
        device, "shadow_manager_bind_group_layout",
        {detail::uniform_layout_entry(0, WGPUShaderStage_Vertex | WGPUShaderStage_Fragment, sizeof(CsmUniforms)),
         detail::texture_layout_entry(1, fragment, WGPUTextureSampleType_Depth),
         gpu::sampler_layout_entry(2, fragment, WGPUSamplerBindingType_Comparison),
         detail::texture_layout_entry(3, fragment, WGPUTextureSampleType_Float),
         gpu::sampler_layout_entry(4, fragment, WGPUSamplerBindingType_Filtering),
         detail::texture_layout_entry(5, fragment, WGPUTextureSampleType_UnfilterableFloat)});
}

Result<gpu::BindGroup> ShadowManager::create_bind_group(const gpu::Device& device,
                                                        const gpu::BindGroupLayout& layout) const {
    auto shadows = shadow_view();
    QV_TRY(shadows);
    auto moments = moment_view();
    QV_TRY(moments);
    // One depth view fills bindings 1 and 5, which differ only in the sample type the layout
    // declares. WebGPU bind groups hold their own references, so the local views may go when this
    // returns. The group must be rebuilt if it should point at other maps.
    return gpu::create_bind_group(device, "shadow_manager_bind_group", layout,
                                  {gpu::buffer_entry(0, renderer_.uniform_buffer().buffer()),
                                   gpu::view_entry(1, *shadows), gpu::sampler_entry(2, shadow_sampler()),
                                   gpu::view_entry(3, *moments), gpu::sampler_entry(4, moment_sampler_),
                                   gpu::view_entry(5, *shadows)});
}

void ShadowManager::update_cascades(const Mat4& view, const Mat4& projection, Vec3 light_direction,
                                    float near_plane, float far_plane) {
    renderer_.update_cascades(view, projection, light_direction, near_plane, far_plane);
    // Written last, so the technique settings stand whatever the refit left in those fields.
    write_technique_fields();
}

Result<gpu::TextureView> ShadowManager::shadow_view() const {
    // Covers the whole array from layer 0, unlike the renderer's cascade views, which show one
    // layer each and serve as render targets.
    return detail::create_view(renderer_.shadow_maps()->texture(), "csm_full_shadow_view",
                               WGPUTextureFormat_Depth32Float, WGPUTextureViewDimension_2DArray,
                               WGPUTextureAspect_DepthOnly, 0, renderer_.cascade_count());
}

Result<gpu::TextureView> ShadowManager::moment_view() const {
    if (const gpu::resources::TrackedTexture* moments = renderer_.moment_maps()) {
        return detail::create_view(moments->texture(), "csm_moment_texture_view", WGPUTextureFormat_RGBA16Float,
                                   WGPUTextureViewDimension_2DArray, WGPUTextureAspect_All, 0,
                                   renderer_.cascade_count());
    }
    // Keeps the count within the fallback's four layers and above zero: 3 cascades give 3 layers,
    // 0 would give 1 and 6 would give 4.
    const std::uint32_t layers = std::min<std::uint32_t>(std::max<std::uint32_t>(config_.csm.cascade_count, 1), 4);
    // Reached only when the renderer has no moment maps, and in that case create has filled the
    // fallback, so the dereference is valid.
    return detail::create_view(moment_fallback_->texture(), "shadow_moment_fallback_view",
                               WGPUTextureFormat_RGBA16Float, WGPUTextureViewDimension_2DArray,
                               WGPUTextureAspect_All, 0, layers);
}

}  // namespace qv::render::shadows
