// Depth of field on the GPU: compute passes that read a colour image and
// its depth and write the blurred colour into "dof_output_texture"
// (RGBA16F), either in one gather pass or in two separable passes. The
// separable passes run horizontal then vertical through an intermediate
// image of the renderer's own, so the vertical pass blurs what the
// horizontal one made.
#pragma once

#include <optional>

#include "foundation/core/error.hpp"
#include "render/depth_of_field/dof_settings.hpp"
#include "gpu/webgpu/handles.hpp"
#include "gpu/resources/shader_registry.hpp"
#include "gpu/resources/tracked.hpp"

namespace qv::render::depth_of_field {

inline constexpr WGPUTextureFormat kDofOutputFormat = WGPUTextureFormat_RGBA16Float;
inline constexpr std::string_view kDofShaderLabel = "dof_compute_shader";

enum class DofMethod { Gather, Separable };

class DofRenderer {
public:
    // Uniform buffer, output and intermediate images with their views,
    // sampler, shader module, layouts and the three pipelines, in that
    // order; the first refusal's error is returned and nothing further made.
    static Result<DofRenderer> create(const gpu::Device& device, std::uint32_t width, std::uint32_t height,
                                      DofQuality quality);

    // New images of the size; the block takes the size and its inverse.
    // A refused image leaves the old ones, the block and the bind groups as
    // they were. Bind groups must then be made again.
    Result<void> resize(const gpu::Device& device, std::uint32_t width, std::uint32_t height);

    // Binds the inputs and the output the passes write: `color` a sampled
    // float view, `depth` a single-sample depth view of the same size
    // holding distances from the camera, `output` a write-only RGBA16F
    // storage view that is neither input (usually output_storage_view()).
    Result<void> create_bind_group(const gpu::Device& device, const gpu::TextureView& color,
                                   const gpu::TextureView& depth, const gpu::TextureView& output);

    // Writes the block, records the shader's use and the passes. Without a
    // bind group nothing is recorded.
    Result<void> run(const gpu::Queue& queue, const gpu::CommandEncoder& encoder) const;

    DofUniforms& uniforms() noexcept { return uniforms_; }
    const DofUniforms& uniforms() const noexcept { return uniforms_; }
    DofMethod method() const noexcept { return method_; }
    void set_method(DofMethod method) noexcept { method_ = method; }
    DofQuality quality() const noexcept { return quality_; }
    bool has_bind_group() const noexcept { return gather_group_.has_value(); }

    const gpu::Buffer& uniform_buffer() const noexcept { return uniform_buffer_->buffer(); }
    // Texture binding, storage binding and copy source: the owner samples
    // or copies the result out.
    const gpu::Texture& output_texture() const noexcept { return output_->texture.texture(); }
    const gpu::TextureView& output_sample_view() const noexcept { return output_->sample_view; }
    const gpu::TextureView& output_storage_view() const noexcept { return output_->storage_view; }

private:
    DofRenderer() = default;

    struct Image {
        gpu::resources::TrackedTexture texture;
        gpu::TextureView sample_view;
        gpu::TextureView storage_view;
    };
    static Result<Image> create_image(const gpu::Device& device, const char* label, std::uint32_t width,
                                      std::uint32_t height);

    std::optional<gpu::resources::TrackedBuffer> uniform_buffer_;
    std::optional<Image> output_;
    // Holds the horizontal pass's result for the vertical pass.
    std::optional<Image> intermediate_;
    gpu::Sampler sampler_;
    std::optional<gpu::resources::shader_registry::LabeledShaderModule> shader_;
    gpu::BindGroupLayout layout_;
    gpu::ComputePipeline gather_pipeline_, separable_h_pipeline_, separable_v_pipeline_;
    std::optional<gpu::BindGroup> gather_group_, separable_h_group_, separable_v_group_;
    DofUniforms uniforms_;
    DofMethod method_ = DofMethod::Gather;
    DofQuality quality_ = DofQuality::Low;
};

}  // namespace qv::render::depth_of_field
