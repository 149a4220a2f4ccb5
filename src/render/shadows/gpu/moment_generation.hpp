// The compute pass that turns cascade depth maps (Depth32Float, one layer per
// cascade) into moment maps (Rgba16Float, same extent) for the variance and
// moment techniques: VSM (d, d^2, 0, 0), EVSM (p, p^2, -n, n^2) with the
// exponential warps p = exp(c+ (d - 1)) and n = exp(-c- d), MSM (d, d^2, d^3,
// d^4). One dispatch covers all cascades.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/handles.hpp"
#include "gpu/resources/tracked.hpp"
#include "render/shadows/technique.hpp"

namespace qv::render::shadows {

// What the pass checks of a texture.
struct TextureDescription {
    WGPUTextureDimension dimension = WGPUTextureDimension_2D;
    WGPUTextureFormat format = WGPUTextureFormat_Undefined;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t layers = 0;
    std::uint32_t sample_count = 1;
    WGPUTextureUsage usage = WGPUTextureUsage_None;

    static TextureDescription of(const gpu::resources::TrackedTexture& texture);
};

// Depth dimensions valid, both single-sampled and 2D, square depth and a
// moment texture of its shape, sampleable Depth32Float depth and sampleable,
// storage-bindable Rgba16Float moments (Render errors, in that order).
Result<void> validate_bound_textures(const TextureDescription& depth, const TextureDescription& moments);

class MomentGenerationPass {
public:
    static Result<MomentGenerationPass> create(const gpu::Device& device);

    // Binds the two textures after checking them; a refusal keeps the
    // previous binding.
    Result<void> prepare_textures_checked(const gpu::Device& device, const gpu::resources::TrackedTexture& depth,
                                                const gpu::resources::TrackedTexture& moments);

    // Checks the request against the bound textures and records the pass.
    // EVSM exponents are clamped to 0..5.5 (non-finite ones become 0).
    Result<void> execute_checked(const gpu::Queue& queue, const gpu::CommandEncoder& encoder,
                                       ShadowTechnique technique, std::uint32_t cascade_count,
                                       std::uint32_t shadow_map_size, float evsm_positive_exp,
                                       float evsm_negative_exp) const;

    const std::string& shader_label() const noexcept { return shader_label_; }

private:
    MomentGenerationPass(std::string shader_label, gpu::BindGroupLayout layout, gpu::ComputePipeline pipeline,
                         gpu::resources::TrackedBuffer params);
    void encode(const gpu::Queue& queue, const gpu::CommandEncoder& encoder, ShadowTechnique technique,
                std::uint32_t cascade_count, std::uint32_t shadow_map_size, float evsm_positive_exp,
                float evsm_negative_exp) const;

    std::string shader_label_;
    gpu::BindGroupLayout layout_;
    gpu::ComputePipeline pipeline_;
    gpu::resources::TrackedBuffer params_;
    gpu::BindGroup bind_group_;
    std::optional<TextureDescription> depth_;
    std::optional<TextureDescription> moments_;
};

}  // namespace qv::render::shadows
