// Cascaded shadow maps of the directional light: the depth array with one
// layer per cascade, the optional moment array of the variance and moment
// techniques, a 1 x 1 moment fallback, the comparison sampler, per-cascade
// render views and the 864-byte uniform block with its buffer.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/handles.hpp"
#include "gpu/resources/tracked.hpp"
#include "render/shadows/cascade_fit.hpp"
#include "render/shadows/uniforms.hpp"

namespace qv::render::shadows {

// The dimensions, then the device's largest 2D texture and its array-layer
// limit (Device errors).
Result<void> validate_shadow_device_limits(const gpu::Device& device, std::uint32_t resolution,
                                                 std::uint32_t cascade_count);

// How the comparison sampler of every CsmRenderer filters: bilinearly,
// except in deterministic mode, where it picks the nearest texel.
WGPUFilterMode csm_shadow_filter();

class CsmRenderer {
public:
    // Checks the device limits and the 512 MiB shadow budget (with
    // enable_evsm as the moment flag) before creating anything, and refuses
    // an explicit split list shorter than cascade_count + 1.
    static Result<CsmRenderer> create(const gpu::Device& device, const CsmConfig& config);

    // Refits the cascades to the camera; the GPU is not touched.
    void update_cascades(const Mat4& view, const Mat4& projection, Vec3 light_direction, float near_plane,
                         float far_plane);
    // Writes the whole block to the uniform buffer.
    void upload_uniforms(const gpu::Queue& queue) const;

    // The host copy of the block; callers may edit it before uploading.
    CsmUniforms uniforms;

    const CsmConfig& config() const noexcept { return config_; }
    std::uint32_t shadow_map_size() const noexcept { return shadow_map_size_; }
    std::uint32_t cascade_count() const noexcept { return cascade_count_; }
    const gpu::resources::TrackedBuffer& uniform_buffer() const noexcept { return uniform_buffer_; }
    // Shared with the views created from it later.
    const std::shared_ptr<const gpu::resources::TrackedTexture>& shadow_maps() const noexcept { return shadow_maps_; }
    // The render target of each cascade: layer i of the depth array.
    const std::vector<gpu::TextureView>& cascade_views() const noexcept { return cascade_views_; }
    const gpu::Sampler& shadow_sampler() const noexcept { return shadow_sampler_; }
    // Only when built with enable_evsm.
    const gpu::resources::TrackedTexture* moment_maps() const noexcept {
        return moment_maps_ ? &*moment_maps_ : nullptr;
    }
    const gpu::resources::TrackedTexture& moment_fallback() const noexcept { return moment_fallback_; }

private:
    CsmRenderer(CsmConfig config, gpu::resources::TrackedBuffer uniform_buffer,
                std::shared_ptr<const gpu::resources::TrackedTexture> shadow_maps, std::vector<gpu::TextureView> views,
                gpu::Sampler sampler, std::optional<gpu::resources::TrackedTexture> moment_maps,
                gpu::resources::TrackedTexture moment_fallback);

    CsmConfig config_;
    std::vector<gpu::TextureView> cascade_views_;
    std::shared_ptr<const gpu::resources::TrackedTexture> shadow_maps_;
    gpu::resources::TrackedBuffer uniform_buffer_;
    std::optional<gpu::resources::TrackedTexture> moment_maps_;
    gpu::resources::TrackedTexture moment_fallback_;
    gpu::Sampler shadow_sampler_;
    std::uint32_t shadow_map_size_;
    std::uint32_t cascade_count_;
};

}  // namespace qv::render::shadows
