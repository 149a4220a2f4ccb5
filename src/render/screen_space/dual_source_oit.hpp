// Order-independent transparency on the GPU: the transparent-surface and
// composition shaders, their uniform blocks, the accumulation targets and
// the pipelines that fill and compose them. Where the device cannot blend
// with two fragment outputs, transparent surfaces go through weighted
// blended accumulation: colours add up, revealage multiplies down, so the
// result does not depend on the order of the draws.
#pragma once

#include <array>
#include <cstdint>

#include "foundation/core/error.hpp"
#include "foundation/core/result.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/handles.hpp"
#include "render/oit/oit_settings.hpp"

namespace qv::render::screen_space {

// The transparent-surface vertex: position (drawn as clip position),
// normal and texture coordinate.
struct OitVertex {
    float position[3];
    float normal[3];
    float uv[2];
};
static_assert(sizeof(OitVertex) == 32);

// What compose() draws: the composed picture; a debug view (with the
// dual-source layer, its coverage from red (none) to green (full); else the
// accumulated fragment count from blue to yellow); or the picture choosing,
// per pixel, the dual-source layer where its coverage is far from one half
// and the weighted blended resolve elsewhere.
enum class ComposeView : std::uint32_t { Result = 0, Debug = 1, Adaptive = 2 };

class DualSourceOitRenderer {
public:
    // `output_format` is the format of the targets compose() draws into.
    // A refused resource fails with its error's display text.
    static Result<DualSourceOitRenderer> create(const gpu::Device& device, std::uint32_t width,
                                                std::uint32_t height, WGPUTextureFormat output_format);

    render::oit::OitSettings& settings() { return settings_; }
    const render::oit::OitSettings& settings() const { return settings_; }
    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }

    // Writes both uniform blocks from the settings.
    void upload_uniforms(const gpu::Queue& queue) const;

    // Clears the accumulation targets and adds a triangle list of
    // OitVertex into them; while the settings compose the two-output
    // result, also blends the list over a cleared colour target, in draw
    // order.
    void accumulate(const gpu::CommandEncoder& encoder, const gpu::Buffer& vertices,
                    std::uint32_t vertex_count) const;

    // Composes the transparent layer over `background` (a filterable float
    // view of the output size) into `target`, blended premultiplied over
    // what the target holds.
    Result<void> compose(const gpu::Device& device, const gpu::CommandEncoder& encoder,
                         const gpu::TextureView& background, const gpu::TextureView& target,
                         ComposeView view = ComposeView::Result) const;

private:
    // One pass drawing the vertex list with a surface pipeline.
    void draw_surfaces(const gpu::CommandEncoder& encoder, const gpu::RenderPassSpec& spec,
                       const gpu::RenderPipeline& pipeline, const gpu::Buffer& vertices,
                       std::uint32_t vertex_count) const;

    DualSourceOitRenderer(bool dual_source_supported) : settings_(dual_source_supported) {}

    render::oit::OitSettings settings_;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    gpu::ShaderModule surface_shader_;
    gpu::ShaderModule compose_shader_;
    gpu::Buffer uniforms_;
    gpu::Buffer compose_uniforms_;
    gpu::BindGroupLayout surface_layout_;
    gpu::BindGroupLayout compose_layout_;
    gpu::Sampler sampler_;
    std::array<gpu::RenderPipeline, 3> compose_pipelines_;  // by ComposeView
    gpu::RenderPipeline accumulate_pipeline_;
    // Null where the device offers no two-output blending.
    gpu::RenderPipeline dual_source_pipeline_;
    gpu::BindGroup surface_group_;
    gpu::Texture color_texture_;
    gpu::TextureView color_view_;
    gpu::Texture accum_texture_;
    gpu::TextureView accum_view_;
    gpu::Texture reveal_texture_;
    gpu::TextureView reveal_view_;
};

}  // namespace qv::render::screen_space
