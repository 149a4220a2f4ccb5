// The terrain frame's lens pass: distortion, colour fringes and a vignette
// drawn as one full-screen pass from an input texture into an output, and
// the frame's intermediate texture ("post_process.intermediate") that the
// frame draws into when a later stage needs to read its picture.
// Event-loop thread only.
#pragma once

#include <cstdint>
#include <optional>

#include "foundation/core/error.hpp"
#include "gpu/resources/tracked.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/handles.hpp"
#include "viewer/post/lens_settings.hpp"

namespace qv::viewer::post {

class PostProcessPass {
public:
    // Layout, pipeline for `color_format`, sampler and the parameter buffer
    // with its initial contents; no intermediate texture yet.
    static Result<PostProcessPass> create(const gpu::Device& device, WGPUTextureFormat color_format);

    // Makes the intermediate texture current: a new one when there is none
    // or its size differs. On error the old one stays.
    Result<void> ensure_intermediate(std::uint32_t width, std::uint32_t height);

    // Writes the block and draws the lens from `input` into `output`,
    // cleared first.
    Result<void> apply_from_input(const gpu::CommandEncoder& encoder, const gpu::Queue& queue,
                                  const gpu::TextureView& input, const gpu::TextureView& output, std::uint32_t width,
                                  std::uint32_t height, const LensValues& lens);

    // The same from the intermediate texture into `output`, which is loaded
    // (the triangle covers it whole); an error without the intermediate.
    Result<void> apply_final(const gpu::CommandEncoder& encoder, const gpu::Queue& queue,
                             const gpu::TextureView& output, std::uint32_t width, std::uint32_t height,
                             const LensValues& lens);

    const gpu::Buffer& uniforms() const noexcept { return uniforms_.buffer(); }
    const std::optional<gpu::resources::TrackedTexture>& intermediate_texture() const noexcept { return intermediate_; }
    const gpu::TextureView& intermediate_view() const noexcept { return intermediate_view_; }

private:
    PostProcessPass(gpu::Device device, WGPUTextureFormat format, gpu::BindGroupLayout layout,
                    gpu::RenderPipeline pipeline, gpu::Sampler sampler, gpu::resources::TrackedBuffer uniforms)
        : device_(std::move(device)),
          format_(format),
          layout_(std::move(layout)),
          pipeline_(std::move(pipeline)),
          sampler_(std::move(sampler)),
          uniforms_(std::move(uniforms)) {}

    Result<void> record(const gpu::CommandEncoder& encoder, const gpu::Queue& queue, const gpu::TextureView& input,
                        const gpu::TextureView& output, std::uint32_t width, std::uint32_t height,
                        const LensValues& lens, bool load_output);

    gpu::Device device_;
    WGPUTextureFormat format_;
    gpu::BindGroupLayout layout_;     // "post_process.bind_group_layout"
    gpu::RenderPipeline pipeline_;    // "post_process.pipeline"
    gpu::Sampler sampler_;            // "post_process.sampler"
    gpu::resources::TrackedBuffer uniforms_;  // "post_process.uniforms"
    std::optional<gpu::resources::TrackedTexture> intermediate_;  // "post_process.intermediate"
    gpu::TextureView intermediate_view_;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
};

}  // namespace qv::viewer::post
