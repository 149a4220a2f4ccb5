// The shadow subsystem of the PBR mesh pipeline: from one configuration it
// builds a cascaded shadow map whose size is halved until it fits the
// memory budget, the moment sampler and fallback, and for the moment
// techniques the moment generation and blur passes. It also defines the
// layout of the pipeline's shadow bind group and carries the technique
// settings into the uniform block.
#pragma once

#include <cstdint>
#include <optional>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/handles.hpp"
#include "gpu/resources/tracked.hpp"
#include "render/shadows/gpu/blur_pass.hpp"
#include "render/shadows/cascade_fit.hpp"
#include "render/shadows/gpu/csm_renderer.hpp"
#include "render/shadows/gpu/moment_generation.hpp"
#include "render/shadows/technique.hpp"

namespace qv::render::shadows {

struct ShadowManagerConfig {
    CsmConfig csm;
    std::uint64_t max_memory_bytes = 268435456;  // 256 MiB
    ShadowTechnique technique = ShadowTechnique::PCF;
    float pcss_blocker_radius = 6.0f;  // texels
    float pcss_filter_radius = 4.0f;   // texels
    float light_size = 1.0f;           // texels
    float moment_bias = 0.0005f;
    // Carried unchanged for the owner; nothing here reads it.
    std::uint32_t reserved = 3;
};

class ShadowManager {
public:
    // Fits the map size into the budget before creating anything, then
    // builds the renderer, the moment sampler, the fallback (techniques
    // without moments) or the two moment passes, and writes the technique
    // fields of the uniform block. csm.enable_evsm is replaced by whether the
    // technique uses moments.
    static Result<ShadowManager> create(const gpu::Device& device, const ShadowManagerConfig& config);

    // Uniform buffer (864 bytes, vertex and fragment), depth array,
    // comparison sampler, moment array, filtering sampler, and the depth
    // array again as unfilterable float: the PCSS blocker search reads depth
    // values through it, since OpenGL ES offers no texel loads from depth
    // bindings.
    static Result<gpu::BindGroupLayout> create_bind_group_layout(const gpu::Device& device);
    // The group of that layout over this manager's maps, samplers and uniforms.
    Result<gpu::BindGroup> create_bind_group(const gpu::Device& device, const gpu::BindGroupLayout& layout) const;

    // The final configuration: the map size after fitting the budget.
    const ShadowManagerConfig& config() const noexcept { return config_; }
    std::uint64_t memory_bytes() const noexcept { return memory_bytes_; }
    bool uses_moments() const noexcept { return moments_; }

    // Refits the cascades, then rewrites the technique fields.
    void update_cascades(const Mat4& view, const Mat4& projection, Vec3 light_direction, float near_plane,
                         float far_plane);
    void upload_uniforms(const gpu::Queue& queue) const { renderer_.upload_uniforms(queue); }

    const CsmRenderer& renderer() const noexcept { return renderer_; }
    CsmRenderer& renderer_mut() noexcept { return renderer_; }
    // New views on every call.
    Result<gpu::TextureView> shadow_view() const;
    Result<gpu::TextureView> moment_view() const;
    const gpu::Sampler& shadow_sampler() const noexcept { return renderer_.shadow_sampler(); }
    const gpu::Sampler& moment_sampler() const noexcept { return moment_sampler_; }
    MomentGenerationPass* moment_pass() noexcept { return moment_pass_ ? &*moment_pass_ : nullptr; }
    ShadowBlurPass* blur_pass() noexcept { return blur_pass_ ? &*blur_pass_ : nullptr; }

private:
    ShadowManager(ShadowManagerConfig config, CsmRenderer renderer, gpu::Sampler moment_sampler,
                  std::optional<gpu::resources::TrackedTexture> fallback, std::optional<MomentGenerationPass> moment_pass,
                  std::optional<ShadowBlurPass> blur_pass, std::uint64_t memory_bytes);
    void write_technique_fields();

    std::optional<ShadowBlurPass> blur_pass_;
    ShadowManagerConfig config_;
    CsmRenderer renderer_;
    std::optional<gpu::resources::TrackedTexture> moment_fallback_;
    std::optional<MomentGenerationPass> moment_pass_;
    gpu::Sampler moment_sampler_;
    std::uint64_t memory_bytes_;
    bool moments_;
};

}  // namespace qv::render::shadows
