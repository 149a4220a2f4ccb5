/*
 * Runs a compute pass that reads a cascaded depth array and writes a moment array of the same size
 * and layer count. create() builds the pipeline and parameter buffer, prepare_textures_checked()
 * validates and binds a texture pair, and execute_checked() compares that pair with the request
 * before encode() records the dispatch. The descriptions stored at binding time link the last two
 * steps, so replaced or resized textures have to be prepared again. The commands go into the
 * caller's encoder, which the caller still has to finish and submit.
 */
#include "shadows/moment_generation.hpp"

#include <cmath>
#include <string>

#include "gpu/bind_groups.hpp"
#include "gpu/wgpu_strings.hpp"
#include "resources/shader_registry.hpp"
#include "shaders/library.hpp"
#include "shadows/cpu/cascade_fit.hpp"
#include "shadows/cpu/checks.hpp"
#include "shadows/gpu_objects.hpp"

namespace qv::shadows {

namespace {

constexpr const char* kMomentShaderPath = "src/shaders/moment_generation.wgsl";

// Copied byte for byte into the uniform buffer at binding 2, so field order and sizes have to
// match the block the shader declares there.
struct MomentParams {
    std::uint32_t technique;
    std::uint32_t cascade_count;
    float evsm_positive_exp;
    float evsm_negative_exp;
    std::uint32_t shadow_map_size;
    // The five fields above take 20 bytes; these seven words add 28 and bring the block to 48, a
    // multiple of 16.
    std::uint32_t reserved[7];
};
static_assert(sizeof(MomentParams) == 48);

std::string shape(const TextureDescription& t) {
    return std::to_string(t.width) + "x" + std::to_string(t.height) + "x" + std::to_string(t.layers);
}

// Every requested bit must be present; a plain nonzero test would accept a texture that has only
// one of two required usages.
bool has_usage(const TextureDescription& t, WGPUTextureUsage usage) { return (t.usage & usage) == usage; }

}  // namespace

TextureDescription TextureDescription::of(const resources::TrackedTexture& texture) {
    const WGPUExtent3D size = texture.size();
    return {texture.dimension(), texture.format(),         size.width, size.height, size.depthOrArrayLayers,
            texture.sample_count(), texture.usage()};
}

// The first failing check decides the error. Only the depth texture goes through the dimension
// limits, and the equality test further down carries them over to the moments.
RenderResult<void> validate_bound_textures(const TextureDescription& depth, const TextureDescription& moments) {
    QV_TRY(validate_shadow_dimensions(depth.width, depth.layers));
    if (depth.sample_count != 1 || moments.sample_count != 1)
        return unexpected(RenderError::render("moment generation textures must be single-sampled"));
    if (depth.dimension != WGPUTextureDimension_2D || moments.dimension != WGPUTextureDimension_2D)
        return unexpected(RenderError::render("moment generation textures must use the D2 texture dimension"));
    // Depth of 1024x1024x4 with moments of 1024x1024x3 fails here on the layer count, and the
    // message shows both shapes.
    if (depth.width != depth.height || moments.width != depth.width || moments.height != depth.height ||
        moments.layers != depth.layers)
        return unexpected(RenderError::render("moment generation texture mismatch: depth=" + shape(depth) +
                                              ", moments=" + shape(moments)));
    if (depth.format != WGPUTextureFormat_Depth32Float || !has_usage(depth, WGPUTextureUsage_TextureBinding))
        return unexpected(RenderError::render("moment generation depth texture must be sampleable Depth32Float"));
    // The storage usage lets this pass write the moments; the texture usage lets a later pass
    // sample them.
    if (moments.format != WGPUTextureFormat_RGBA16Float ||
        !has_usage(moments, WGPUTextureUsage_TextureBinding | WGPUTextureUsage_StorageBinding))
        return unexpected(RenderError::render(
            "moment generation output must be sampleable and storage-bindable Rgba16Float"));
    return {};
}

// No textures are bound yet, so execute_checked() refuses to run until prepare_textures_checked()
// has succeeded.
MomentGenerationPass::MomentGenerationPass(std::string shader_label, gpu::BindGroupLayout layout,
                                           gpu::ComputePipeline pipeline, resources::TrackedBuffer params)
    : shader_label_(std::move(shader_label)),
      layout_(std::move(layout)),
      pipeline_(std::move(pipeline)),
      params_(std::move(params)) {}

RenderResult<MomentGenerationPass> MomentGenerationPass::create(const gpu::Device& device) {
    auto module = shader_registry::create_labeled_shader_module(device, "moment_generation_shader",
                                                                shaders::with_determinism_include(kMomentShaderPath));
    QV_TRY(module);

    // Depth32Float views bind as unfilterable float too; read that way, the
    // pass also builds on OpenGL ES, which has no texel loads from depth
    // bindings.
    gpu::BindGroupLayout layout = detail::create_layout(
        device, "moment_gen_bind_group_layout",
        {detail::texture_layout_entry(0, WGPUShaderStage_Compute, WGPUTextureSampleType_UnfilterableFloat),
         detail::storage_layout_entry(1, WGPUShaderStage_Compute),
         detail::uniform_layout_entry(2, WGPUShaderStage_Compute, 0)});
    // The pipeline keeps its own reference to the layout, so this handle may be released when
    // create() returns.
    gpu::PipelineLayout pipeline_layout = gpu::create_pipeline_layout(device, "moment_gen_pipeline_layout", {&layout}).value();

    WGPUComputePipelineDescriptor descriptor = WGPU_COMPUTE_PIPELINE_DESCRIPTOR_INIT;
    descriptor.label = gpu::to_wgpu("moment_gen_pipeline");
    descriptor.layout = pipeline_layout.get();
    descriptor.compute.module = module->module.get();
    descriptor.compute.entryPoint = gpu::to_wgpu("main");
    auto pipeline = shader_registry::try_create_compute_pipeline_scoped(device, descriptor);
    if (!pipeline) return unexpected(RenderError::render(pipeline.error()));

    WGPUBufferDescriptor params_desc = WGPU_BUFFER_DESCRIPTOR_INIT;
    params_desc.label = gpu::to_wgpu("moment_gen_params");
    params_desc.size = sizeof(MomentParams);
    // CopyDst is required because encode() fills the buffer through a queue write.
    params_desc.usage = WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst;
    auto params = resources::tracked_create_buffer(device, params_desc);
    QV_TRY(params);
    return MomentGenerationPass(module->label, std::move(layout), std::move(*pipeline), std::move(*params));
}

// Validation comes before any view is made, so a rejected pair leaves the previous binding and its
// descriptions in place.
RenderResult<void> MomentGenerationPass::prepare_textures_checked(const gpu::Device& device,
                                                                  const resources::TrackedTexture& depth,
                                                                  const resources::TrackedTexture& moments) {
    const TextureDescription depth_desc = TextureDescription::of(depth);
    const TextureDescription moment_desc = TextureDescription::of(moments);
    QV_TRY(validate_bound_textures(depth_desc, moment_desc));
    // Both views span all layers, which lets one dispatch handle every cascade.
    gpu::TextureView depth_view =
        detail::create_view(depth.texture(), "moment_generation_depth_view", WGPUTextureFormat_Depth32Float,
                            WGPUTextureViewDimension_2DArray, WGPUTextureAspect_DepthOnly, 0, depth_desc.layers);
    gpu::TextureView moment_view =
        detail::create_view(moments.texture(), "moment_storage_view", WGPUTextureFormat_RGBA16Float,
                            WGPUTextureViewDimension_2DArray, WGPUTextureAspect_All, 0, moment_desc.layers);
    bind_group_ = detail::create_bind_group(device, "moment_gen_bind_group", layout_,
                                            {detail::view_entry(0, depth_view), detail::view_entry(1, moment_view),
                                             detail::buffer_entry(2, params_.buffer())}).value();
    // Stored after the new bind group is in place, so the descriptions belong to the textures it
    // refers to.
    depth_ = depth_desc;
    moments_ = moment_desc;
    return {};
}

// All checks run before the parameter write and the first recorded command, so an error leaves
// queue and encoder untouched.
RenderResult<void> MomentGenerationPass::execute_checked(const gpu::Queue& queue, const gpu::CommandEncoder& encoder,
                                                         ShadowTechnique technique, std::uint32_t cascade_count,
                                                         std::uint32_t shadow_map_size, float evsm_positive_exp,
                                                         float evsm_negative_exp) const {
    QV_TRY(validate_shadow_dimensions(shadow_map_size, cascade_count));
    if (!is_moment_technique(technique))
        return unexpected(
            RenderError::render(std::string(technique_name(technique)) + " does not produce moment shadows"));
    if (!bind_group_ || !depth_ || !moments_)
        return unexpected(RenderError::render("moment textures must be bound before execution"));
    // Used only for the error text; shape() reads just the extents, so the undefined format does
    // no harm.
    const TextureDescription requested{WGPUTextureDimension_2D, WGPUTextureFormat_Undefined, shadow_map_size,
                                       shadow_map_size, cascade_count};
    const auto matches = [&](const TextureDescription& t) {
        return t.width == shadow_map_size && t.height == shadow_map_size && t.layers == cascade_count;
    };
    // The request must equal the bound size exactly. Asking for 1024 on 2048 textures would
    // dispatch 128 groups per axis instead of 256 and cover only part of the maps.
    if (!matches(*depth_) || !matches(*moments_))
        return unexpected(RenderError::render("moment generation texture mismatch: depth=" + shape(*depth_) +
                                              ", moments=" + shape(*moments_) + ", requested=" + shape(requested)));
    QV_TRY(validate_bound_textures(*depth_, *moments_));
    encode(queue, encoder, technique, cascade_count, shadow_map_size, evsm_positive_exp, evsm_negative_exp);
    return {};
}

void MomentGenerationPass::encode(const gpu::Queue& queue, const gpu::CommandEncoder& encoder,
                                  ShadowTechnique technique, std::uint32_t cascade_count,
                                  std::uint32_t shadow_map_size, float evsm_positive_exp,
                                  float evsm_negative_exp) const {
    const gpu::Api& a = gpu::loaded_api();
    // The technique travels as its numeric enum value, so renumbering ShadowTechnique also changes
    // what the shader receives. Both exponents are clamped here, whatever the caller passed.
    const MomentParams params{static_cast<std::uint32_t>(technique),
                              cascade_count,
                              clamp_evsm_exponent(evsm_positive_exp),
                              clamp_evsm_exponent(evsm_negative_exp),
                              shadow_map_size,
                              {}};
    // A queue write takes effect ahead of command buffers submitted later, not at this point in
    // the encoder. One submission can therefore carry only one set of parameters for this pass
    // object; executions with different settings need separate submissions.
    a.wgpuQueueWriteBuffer(queue.get(), params_.buffer().get(), 0, &params, sizeof params);

    WGPUComputePassDescriptor pass_desc = WGPU_COMPUTE_PASS_DESCRIPTOR_INIT;
    pass_desc.label = gpu::to_wgpu("moment_generation_pass");
    gpu::ComputePassEncoder pass(a.wgpuCommandEncoderBeginComputePass(encoder.get(), &pass_desc));
    a.wgpuComputePassEncoderSetPipeline(pass.get(), pipeline_.get());
    a.wgpuComputePassEncoderSetBindGroup(pass.get(), 0, bind_group_.get(), 0, nullptr);
    // Rounds up so that a partial block of 8 texels still gets a group: 1024 gives 128 and 1025
    // gives 129. The z count adds one layer of groups per cascade.
    const std::uint32_t groups = (shadow_map_size + 7) / 8;
    a.wgpuComputePassEncoderDispatchWorkgroups(pass.get(), groups, groups, cascade_count);
    a.wgpuComputePassEncoderEnd(pass.get());
    // Reached only after the dispatch is encoded, so a refused execution leaves no use on record.
    shader_registry::record_shader_use(shader_label_);
}

}  // namespace qv::shadows
