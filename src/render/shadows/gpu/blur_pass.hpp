// The separable Gaussian blur of a moment atlas (Rgba16Float 2D array, one
// layer per cascade): a horizontal compute pass from the atlas into an
// intermediate of the same shape, then a vertical one back into the atlas.
// For EVSM the weights are made bilateral, so that samples across a depth
// discontinuity contribute less. The intermediate and the bind groups are
// kept across frames and rebuilt only when the atlas or its shape changes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/handles.hpp"
#include "gpu/resources/tracked.hpp"
#include "render/shadows/technique.hpp"

namespace qv::render::shadows {

class ShadowBlurPass {
public:
    static Result<ShadowBlurPass> create(const gpu::Device& device);

    // Checks the atlas and records both passes into the encoder; a refused
    // atlas records nothing and changes nothing.
    Result<void> execute(const gpu::Device& device, const gpu::Queue& queue, const gpu::CommandEncoder& encoder,
                               const gpu::resources::TrackedTexture& atlas, std::uint32_t cascade_count,
                               std::uint32_t texture_size, ShadowTechnique technique, float evsm_exponent);

    // The intermediate follows the last requested size and cascade count.
    Result<void> ensure_intermediate_texture(const gpu::Device& device, std::uint32_t size,
                                                   std::uint32_t cascades);
    // The bind groups follow the last atlas.
    Result<void> ensure_bind_groups(const gpu::Device& device, const gpu::resources::TrackedTexture& atlas);

    const std::string& shader_label() const noexcept { return shader_label_; }
    // The objects the cache keeps, for callers that want to see it work.
    const gpu::resources::TrackedTexture* intermediate() const noexcept {
        return intermediate_ ? &*intermediate_ : nullptr;
    }
    WGPUBindGroup horizontal_group() const noexcept { return horizontal_group_.get(); }

private:
    ShadowBlurPass(std::string shader_label, gpu::BindGroupLayout layout, gpu::ComputePipeline pipeline,
                   gpu::resources::TrackedBuffer horizontal_params, gpu::resources::TrackedBuffer vertical_params);
    void execute_pass(const gpu::Queue& queue, const gpu::CommandEncoder& encoder, bool horizontal,
                      float exponent, ShadowTechnique technique, std::uint32_t cascades, std::uint32_t size) const;

    std::string shader_label_;
    gpu::BindGroupLayout layout_;
    gpu::ComputePipeline pipeline_;
    gpu::resources::TrackedBuffer horizontal_params_;
    gpu::resources::TrackedBuffer vertical_params_;
    std::optional<gpu::resources::TrackedTexture> intermediate_;
    gpu::TextureView intermediate_view_;
    gpu::TextureView atlas_view_;
    gpu::BindGroup horizontal_group_;
    gpu::BindGroup vertical_group_;
    bool cached_ = false;
    std::uint64_t atlas_id_ = 0;  // ledger id of the atlas the groups were built for
    std::uint32_t size_ = 0;
    std::uint32_t cascades_ = 0;
};

}  // namespace qv::render::shadows
