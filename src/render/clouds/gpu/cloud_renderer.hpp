// The realtime cloud layer of the raster scene: a full-screen quad blended
// over the frame, shaded from the cloud settings, a noise volume, a shape
// mask and two tiny lighting cubes that the renderer makes itself.
//
// The owner changes `params()`, calls `update_uniforms` and
// `upload_uniforms`, writes the camera and sun fields of `uniforms()` each
// frame, calls `prepare_frame`, then records `draw` into its pass.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "render/clouds/settings.hpp"
#include "foundation/core/error.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/handles.hpp"
#include "gpu/resources/tracked.hpp"

namespace qv::render::clouds {

class CloudRenderer {
public:
    // The colour target the pipeline draws into.
    static constexpr WGPUTextureFormat kTargetFormat = WGPUTextureFormat_RGBA8Unorm;

    // Creates the buffers, layouts, samplers and pipeline, fills the record
    // from the default settings at `quality`, makes the textures
    // (prepare_frame) and uploads the record.
    static Result<CloudRenderer> create(const gpu::Device& device, const gpu::Queue& queue, CloudQuality quality);

    CloudParams& params() noexcept { return params_; }
    const CloudParams& params() const noexcept { return params_; }
    CloudUniforms& uniforms() noexcept { return uniforms_; }
    const CloudUniforms& uniforms() const noexcept { return uniforms_; }

    // Copies the settings into the record; does not upload.
    void update_uniforms() noexcept { render::clouds::update_uniforms(uniforms_, params_); }
    // Writes the record into the uniform buffer.
    void upload_uniforms(const gpu::Queue& queue) const;

    // Makes what is missing or outdated: the noise volume when its edge is
    // not the quality's, the shape mask and the lighting cubes once, and the
    // bind groups that reference them. A failure keeps everything already
    // made.
    Result<void> prepare_frame(const gpu::Device& device, const gpu::Queue& queue);

    // Records the draw when clouds are enabled and both texture bind groups
    // exist; returns whether it did.
    bool draw(gpu::RenderPass& pass) const;

    float animation_time() const noexcept { return animation_time_; }
    void set_animation_time(float seconds) noexcept { animation_time_ = seconds; }
    bool enabled() const noexcept { return enabled_; }
    void set_enabled(bool enabled) noexcept { enabled_ = enabled; }

    // Edge of the noise volume last made (0 before the first).
    std::uint32_t noise_edge() const noexcept { return noise_edge_; }
    const gpu::BindGroup& texture_bind_group() const noexcept { return texture_bind_group_; }
    const gpu::BindGroup& ibl_bind_group() const noexcept { return ibl_bind_group_; }

private:
    CloudRenderer(gpu::resources::TrackedBuffer uniform_buffer, gpu::resources::TrackedBuffer vertex_buffer,
                  gpu::resources::TrackedBuffer index_buffer)
        : uniform_buffer_(std::move(uniform_buffer)),
          vertex_buffer_(std::move(vertex_buffer)),
          index_buffer_(std::move(index_buffer)) {}

    Result<void> make_noise_volume(const gpu::Device& device, const gpu::Queue& queue, std::uint32_t edge);
    Result<void> make_shape_texture(const gpu::Device& device, const gpu::Queue& queue);
    Result<void> make_ibl_cubes(const gpu::Device& device, const gpu::Queue& queue);

    CloudParams params_;
    CloudUniforms uniforms_;

    gpu::resources::TrackedBuffer uniform_buffer_;
    gpu::resources::TrackedBuffer vertex_buffer_;
    gpu::resources::TrackedBuffer index_buffer_;
    std::uint32_t index_count_ = 6;

    gpu::BindGroupLayout uniform_layout_;
    gpu::BindGroupLayout texture_layout_;
    gpu::BindGroupLayout ibl_layout_;
    gpu::Sampler density_sampler_;
    gpu::Sampler shape_sampler_;
    gpu::Sampler ibl_sampler_;
    gpu::BindGroup uniform_bind_group_;
    gpu::RenderPipeline pipeline_;
    std::string shader_label_;

    std::optional<gpu::resources::TrackedTexture> noise_texture_;
    gpu::TextureView noise_view_;
    std::uint32_t noise_edge_ = 0;
    std::optional<gpu::resources::TrackedTexture> shape_texture_;
    gpu::TextureView shape_view_;
    std::optional<gpu::resources::TrackedTexture> irradiance_cube_;
    gpu::TextureView irradiance_view_;
    std::optional<gpu::resources::TrackedTexture> prefilter_cube_;
    gpu::TextureView prefilter_view_;
    gpu::BindGroup texture_bind_group_;
    gpu::BindGroup ibl_bind_group_;

    float animation_time_ = 0.0f;
    bool enabled_ = true;
};

}  // namespace qv::render::clouds
