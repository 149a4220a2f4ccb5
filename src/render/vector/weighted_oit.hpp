// Order-independent transparency by weighted blended accumulation, and the
// eye-dome lighting drawn over its result. WeightedOIT owns the three
// targets of the render size: the accumulation (sum of alpha x colour and of
// alpha, rgba16float), the revealage (product of 1 - alpha, r16float) and
// the depth of the last fragment drawn (depth32float). The transparency
// pipelines of the line and point renderers draw into the pass that
// begin_accumulation_timed opens; compose resolves the targets into a
// colour target of the same size in one full-screen triangle.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "foundation/core/error.hpp"
#include "gpu/resources/shader_registry.hpp"
#include "gpu/resources/tracked.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/handles.hpp"
#include "gpu/webgpu/pipelines.hpp"

namespace qv::render::vector {

inline constexpr const char* kComposeShaderLabel = "zk.Vector.OIT.Compose";
inline constexpr const char* kEdlShaderLabel = "zk.Vector.PointEDL";

// What every transparency pipeline writes: the accumulation adds colour x
// alpha and alpha, the revealage is multiplied by 1 - alpha, and depth is
// written whatever lies there.
std::vector<gpu::ColorTarget> accumulation_targets();
gpu::DepthStencilState accumulation_depth_state();

// The eye-dome lighting's uniform block (16 bytes).
struct EdlUniforms {
    float texel_size[2];
    float strength;
    float radius_px;
};
static_assert(sizeof(EdlUniforms) == 16);

// The eye-dome lighting's pipeline and bind group, with the uniform buffer
// the group binds: held here so that its booking lasts as long as the group.
struct EdlPass {
    gpu::RenderPipeline pipeline;  // empty when the device refused it
    gpu::BindGroup bind_group;
    std::optional<gpu::resources::TrackedBuffer> uniforms;

    // Records the triangle into a pass the caller began on its final target.
    void draw(gpu::RenderPass& pass) const;
};

class WeightedOIT {
public:
    // A refused texture is returned; what was made before it is released.
    static Result<WeightedOIT> create(const gpu::Device& device, std::uint32_t width, std::uint32_t height,
                                      WGPUTextureFormat target_format);

    // Opens "zk.Vector.OIT.AccumulationPass": accumulation cleared to 0,
    // revealage to 1, depth to 1, all stored; with the timestamps given.
    gpu::RenderPass begin_accumulation_timed(const gpu::CommandEncoder& encoder,
                                             const std::optional<gpu::PassTimestamps>& timestamps) const;

    // Records the compose triangle into a pass the caller began on a colour
    // target of the target format and of this size.
    void compose(gpu::RenderPass& pass) const;

    // The eye-dome lighting over `color_view` (of this size), with this
    // depth: a new pipeline, bind group and uniform buffer per call, drawn
    // as three vertices into a target of the target format.
    Result<EdlPass> create_edl_pipeline(const gpu::Device& device, const gpu::TextureView& color_view,
                                        float strength, float radius_px) const;

    std::uint32_t width() const noexcept { return width_; }
    std::uint32_t height() const noexcept { return height_; }
    WGPUTextureFormat target_format() const noexcept { return target_format_; }
    const gpu::TextureView& accumulation_view() const noexcept { return accum_view_; }
    const gpu::TextureView& revealage_view() const noexcept { return reveal_view_; }
    const gpu::TextureView& depth_view() const noexcept { return depth_view_; }

private:
    WeightedOIT() = default;

    std::optional<gpu::resources::TrackedTexture> accum_;
    gpu::TextureView accum_view_;
    std::optional<gpu::resources::TrackedTexture> reveal_;
    gpu::TextureView reveal_view_;
    std::optional<gpu::resources::TrackedTexture> depth_;
    gpu::TextureView depth_view_;
    gpu::resources::shader_registry::LabeledShaderModule compose_shader_;
    gpu::BindGroupLayout compose_layout_;
    gpu::BindGroup compose_group_;
    gpu::RenderPipeline compose_pipeline_;
    WGPUTextureFormat target_format_ = WGPUTextureFormat_RGBA8Unorm;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
};

}  // namespace qv::render::vector
