// The terrain frame's depth-of-field pass: a separable blur drawn as two
// full-screen passes with one shader, across from the colour input into
// the pass's intermediate texture and down from it into the output, each
// with its own parameter block. The pass also owns an input texture the
// frame can draw its terrain into. Event-loop thread only.
#pragma once

#include <cstdint>
#include <optional>

#include "foundation/core/error.hpp"
#include "gpu/resources/tracked.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/handles.hpp"
#include "viewer/post/dof_settings.hpp"

namespace qv::viewer::post {

class DofPass {
public:
    // Layout, pipeline for `color_format`, sampler and the two parameter
    // buffers with their initial contents; no textures yet.
    static Result<DofPass> create(const gpu::Device& device, WGPUTextureFormat color_format);

    // New "dof.input" and "dof.intermediate" textures when there are none
    // or the size differs (the old ones go); otherwise nothing changes.
    Result<void> ensure_textures(std::uint32_t width, std::uint32_t height, WGPUTextureFormat color_format);

    // One blur direction: from `color` (its depth in `depth`, Depth32Float)
    // into `output`, cleared first, with the parameters in `uniforms`.
    Result<void> render_pass_with_buffer(const gpu::CommandEncoder& encoder, const gpu::TextureView& color,
                                         const gpu::TextureView& depth, const gpu::TextureView& output,
                                         const gpu::Buffer& uniforms) const;

    // Writes both blocks for the settings and records the two directions,
    // `color` through the intermediate into `output`. Nothing is recorded
    // when the textures cannot be made.
    Result<void> apply(const gpu::CommandEncoder& encoder, const gpu::Queue& queue, const gpu::TextureView& color,
                       const gpu::TextureView& depth, const gpu::TextureView& output, float near_plane,
                       float far_plane, std::uint32_t width, std::uint32_t height, WGPUTextureFormat color_format,
                       const DofSettings& settings);

    // The two directions from the input texture through the intermediate
    // into `output`, each after writing its block; the frame does this
    // when its terrain was drawn into the input texture.
    Result<void> blur_input(const gpu::CommandEncoder& encoder, const gpu::Queue& queue,
                            const gpu::TextureView& depth, const gpu::TextureView& output, float near_plane,
                            float far_plane, const DofSettings& settings);

    const gpu::Buffer& horizontal_uniforms() const noexcept { return uniforms_h_.buffer(); }
    const gpu::Buffer& vertical_uniforms() const noexcept { return uniforms_v_.buffer(); }
    const std::optional<gpu::resources::TrackedTexture>& input_texture() const noexcept { return input_; }
    const std::optional<gpu::resources::TrackedTexture>& intermediate_texture() const noexcept { return intermediate_; }
    const gpu::TextureView& input_view() const noexcept { return input_view_; }
    const gpu::TextureView& intermediate_view() const noexcept { return intermediate_view_; }
    bool has_textures() const noexcept { return input_.has_value(); }

private:
    DofPass(gpu::Device device, gpu::BindGroupLayout layout, gpu::RenderPipeline pipeline, gpu::Sampler sampler,
            gpu::resources::TrackedBuffer h, gpu::resources::TrackedBuffer v)
        : device_(std::move(device)),
          layout_(std::move(layout)),
          pipeline_(std::move(pipeline)),
          sampler_(std::move(sampler)),
          uniforms_h_(std::move(h)),
          uniforms_v_(std::move(v)) {}

    void write_uniforms(const gpu::Queue& queue, std::uint32_t width, std::uint32_t height, float near_plane,
                        float far_plane, const DofSettings& settings) const;

    gpu::Device device_;
    gpu::BindGroupLayout layout_;  // "dof.bind_group_layout"
    gpu::RenderPipeline pipeline_;  // "dof.pipeline"
    gpu::Sampler sampler_;          // "dof.color_sampler"
    gpu::resources::TrackedBuffer uniforms_h_;  // "dof.uniforms_h"
    gpu::resources::TrackedBuffer uniforms_v_;  // "dof.uniforms_v"
    std::optional<gpu::resources::TrackedTexture> input_;         // "dof.input"
    std::optional<gpu::resources::TrackedTexture> intermediate_;  // "dof.intermediate"
    gpu::TextureView input_view_;
    gpu::TextureView intermediate_view_;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
};

}  // namespace qv::viewer::post
