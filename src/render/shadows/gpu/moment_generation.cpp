/*
 * Runs the compute pass that reads the cascade depth array and stores moments in a second array of
 * the same shape. The pass is created without textures; a prepare step checks a depth and moment
 * pair, builds the bind group and remembers both descriptions. Each execution compares its request
 * with those descriptions, then writes the parameters and records one dispatch. Preparing must
 * therefore come first, and again whenever either texture is replaced.
 */
#include "render/shadows/gpu/moment_generation.hpp"

#include <array>
#include <cmath>
#include <string>

#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/resources/shader_registry.hpp"
#include "shaders/assembly.hpp"
#include "shaders/library.hpp"
#include "render/shadows/cascade_fit.hpp"
#include "render/shadows/checks.hpp"
#include "render/shadows/gpu/gpu_objects.hpp"

namespace qv::render::shadows {

namespace {

constexpr const char* kMomentShaderPath = "src/shaders/moment_generation.wgsl";
constexpr const char* kMomentsIncludePath = "src/shaders/includes/shadow_moments.wgsl";

// The moment functions go in front of the pass so that it stores the EVSM
// warp the samplers undo, from the one definition of it.
std::string moment_generation_source() {
    // The parts are looked up by path and joined in this order: the determinism include, the
    // shared moment functions, then the pass itself.
    const std::array<shaders::ShaderPart, 3> parts = {
        shaders::ShaderPart{shaders::kDeterminismIncludePath, shaders::required_text(shaders::kDeterminismIncludePath)},
        shaders::ShaderPart{kMomentsIncludePath, shaders::required_text(kMomentsIncludePath)},
        shaders::ShaderPart{kMomentShaderPath, shaders::required_text(kMomentShaderPath)},
    };
    return shaders::assemble_parts(parts);
}

// Host image of the uniform block at binding 2. Its bytes are uploaded as they lie, so the order
// and width of the fields must match the shader's declaration. Five 4-byte fields take 20 bytes
// and the seven reserved words 28, which makes 48.
struct MomentParams {
    std::uint32_t technique;
    std::uint32_t cascade_count;
    float evsm_positive_exp;
    float evsm_negative_exp;
    std::uint32_t shadow_map_size;
    std::uint32_t reserved[7];
};
// The layout entry for this block sets no minimum size, so bind group creation would not notice a
// change in size; this stops it at compile time.
static_assert(sizeof(MomentParams) == 48);

// Text for the mismatch errors, such as 2048x2048x4 for width, height and layers.
std::string shape(const TextureDescription& t) {
    return std::to_string(t.width) + "x" + std::to_string(t.height) + "x" + std::to_string(t.layers);
}

// Every requested bit must be present, not just one: asking for texture and storage binding fails
// on a texture that has only the first.
bool has_usage(const TextureDescription& t, WGPUTextureUsage usage) { return (t.usage & usage) == usage; }

}  // namespace

// Copies plain values and keeps no reference to the texture, so a stored description does not
// extend its life. The list is positional and must follow the member order of TextureDescription.
TextureDescription TextureDescription::of(const gpu::resources::TrackedTexture& texture) {
    const gpu::Extent3D& size = texture.size();
    return {texture.dimension(), texture.format(),         size.width, size.height, size.depth_or_layers,
            texture.sample_count(), texture.usage()};
}

Result<void> validate_bound_textures(const TextureDescription& depth, const TextureDescription& moments) {
    // Only the depth texture's width and layers are checked against the general limits. The moment
    // texture needs no such check, since it must equal the depth texture in shape further down.
    QV_TRY(validate_shadow_dimensions(depth.width, depth.layers));
    if (depth.sample_count != 1 || moments.sample_count != 1)
        return unexpected(Error::render("moment generation textures must be single-sampled"));
    if (depth.dimension != WGPUTextureDimension_2D || moments.dimension != WGPUTextureDimension_2D)
        return unexpected(Error::render("moment generation textures must use the D2 texture dimension"));
    // Requires a square depth array and a moment array of identical shape: 2048x2048x4 with
    // 1024x1024x4 is refused, and so is 2048x2048x4 with 2048x2048x3.
    if (depth.width != depth.height || moments.width != depth.width || moments.height != depth.height ||
        moments.layers != depth.layers)
        return unexpected(Error::render("moment generation texture mismatch: depth=" + shape(depth) +
                                              ", moments=" + shape(moments)));
    if (depth.format != WGPUTextureFormat_Depth32Float || !has_usage(depth, WGPUTextureUsage_TextureBinding))
        return unexpected(Error::render("moment generation depth texture must be sampleable Depth32Float"));
    // Storage usage is what this pass writes through. Texture usage is demanded as well so that
    // the result can be sampled afterwards, although the pass itself never samples it.
    if (moments.format != WGPUTextureFormat_RGBA16Float ||
        !has_usage(moments, WGPUTextureUsage_TextureBinding | WGPUTextureUsage_StorageBinding))
        return unexpected(Error::render(
            "moment generation output must be sampleable and storage-bindable Rgba16Float"));
    return {};
}

MomentGenerationPass::MomentGenerationPass(std::string shader_label, gpu::BindGroupLayout layout,
                                           gpu::ComputePipeline pipeline, gpu::resources::TrackedBuffer params)
    : shader_label_(std::move(shader_label)),
      layout_(std::move(layout)),
      pipeline_(std::move(pipeline)),
      params_(std::move(params)) {}

// Builds what does not depend on particular textures: shader, layout, pipeline and parameter
// buffer. The returned pass has no bind group yet, so execute_checked refuses it until
// prepare_textures_checked has succeeded.
Result<MomentGenerationPass> MomentGenerationPass::create(const gpu::Device& device) {
    auto module = gpu::resources::shader_registry::create_labeled_shader_module(device, "moment_generation_shader",
                                                                moment_generation_source());
    QV_TRY(module);

    // Depth32Float views bind as unfilterable float too; read that way, the
    // pass also builds on OpenGL ES, which has no texel loads from depth
    // bindings.
    auto layout = gpu::create_bind_group_layout(
        device, "moment_gen_bind_group_layout",
        {detail::texture_layout_entry(0, WGPUShaderStage_Compute, WGPUTextureSampleType_UnfilterableFloat),
         detail::storage_layout_entry(1, WGPUShaderStage_Compute),
         detail::uniform_layout_entry(2, WGPUShaderStage_Compute, 0)});
    QV_TRY(layout);
    // Group 0 is the only group, matching the index used when the pass is encoded.
    auto pipeline_layout = gpu::create_pipeline_layout(device, "moment_gen_pipeline_layout", {&*layout});
    QV_TRY(pipeline_layout);
    auto pipeline = gpu::resources::shader_registry::create_compute_pipeline_scoped(
        device, {.label = "moment_gen_pipeline", .layout = *pipeline_layout, .compute = {module->module, "main"}});
    QV_TRY(pipeline);
    auto params =
        gpu::resources::tracked_create_buffer(device, gpu::uniform_buffer("moment_gen_params", sizeof(MomentParams)));
    QV_TRY(params);
    // The label is taken from the created module and kept, so that each encoding can record the
    // use of that shader under the same name.
    return MomentGenerationPass(module->label, std::move(*layout), std::move(*pipeline), std::move(*params));
}

// Works in locals and assigns the members only at the end, so a failure at any step leaves the
// earlier bind group and its descriptions in place and still matching each other.
Result<void> MomentGenerationPass::prepare_textures_checked(const gpu::Device& device,
                                                                  const gpu::resources::TrackedTexture& depth,
                                                                  const gpu::resources::TrackedTexture& moments) {
    const TextureDescription depth_desc = TextureDescription::of(depth);
    const TextureDescription moment_desc = TextureDescription::of(moments);
    QV_TRY(validate_bound_textures(depth_desc, moment_desc));
    auto depth_view =
        detail::create_view(depth.texture(), "moment_generation_depth_view", WGPUTextureFormat_Depth32Float,
                            WGPUTextureViewDimension_2DArray, WGPUTextureAspect_DepthOnly, 0, depth_desc.layers);
    QV_TRY(depth_view);
    auto moment_view =
        detail::create_view(moments.texture(), "moment_storage_view", WGPUTextureFormat_RGBA16Float,
                            WGPUTextureViewDimension_2DArray, WGPUTextureAspect_All, 0, moment_desc.layers);
    QV_TRY(moment_view);
    // Includes the pass's own parameter buffer, so later parameter changes need only a buffer
    // write and no new bind group.
    auto group = gpu::create_bind_group(device, "moment_gen_bind_group", layout_,
                                        {gpu::view_entry(0, *depth_view), gpu::view_entry(1, *moment_view),
                                         gpu::buffer_entry(2, params_.buffer())});
    QV_TRY(group);
    // These three members change together: execute_checked trusts the descriptions to tell what
    // the bind group holds.
    bind_group_ = std::move(*group);
    depth_ = depth_desc;
    moments_ = moment_desc;
    return {};
}

// Goes through its checks before touching the queue or the encoder, so an error leaves nothing
// written or recorded.
Result<void> MomentGenerationPass::execute_checked(const gpu::Queue& queue, const gpu::CommandEncoder& encoder,
                                                         ShadowTechnique technique, std::uint32_t cascade_count,
                                                         std::uint32_t shadow_map_size, float evsm_positive_exp,
                                                         float evsm_negative_exp) const {
    QV_TRY(validate_shadow_dimensions(shadow_map_size, cascade_count));
    if (!is_moment_technique(technique))
        return unexpected(
            Error::render(std::string(technique_name(technique)) + " does not produce moment shadows"));
    if (!bind_group_ || !depth_ || !moments_)
        return unexpected(Error::render("moment textures must be bound before execution"));
    // Used only for its shape in the error text, which is why the format stays undefined.
    const TextureDescription requested{WGPUTextureDimension_2D, WGPUTextureFormat_Undefined, shadow_map_size,
                                       shadow_map_size, cascade_count};
    // The request must equal the bound size exactly. With textures of 2048x2048x4, asking for 1024
    // texels or for 3 cascades is an error and does not process a part of them.
    const auto matches = [&](const TextureDescription& t) {
        return t.width == shadow_map_size && t.height == shadow_map_size && t.layers == cascade_count;
    };
    if (!matches(*depth_) || !matches(*moments_))
        return unexpected(Error::render("moment generation texture mismatch: depth=" + shape(*depth_) +
                                              ", moments=" + shape(*moments_) + ", requested=" + shape(requested)));
    QV_TRY(validate_bound_textures(*depth_, *moments_));
    encode(queue, encoder, technique, cascade_count, shadow_map_size, evsm_positive_exp, evsm_negative_exp);
    return {};
}

// Expects arguments that execute_checked has already verified, and makes no checks of its own.
void MomentGenerationPass::encode(const gpu::Queue& queue, const gpu::CommandEncoder& encoder,
                                  ShadowTechnique technique, std::uint32_t cascade_count,
                                  std::uint32_t shadow_map_size, float evsm_positive_exp,
                                  float evsm_negative_exp) const {
    // Both exponents are clamped here, so callers may hand over unclamped values. The empty braces
    // set the reserved words to zero.
    const MomentParams params{static_cast<std::uint32_t>(technique),
                              cascade_count,
                              clamp_evsm_exponent(evsm_positive_exp),
                              clamp_evsm_exponent(evsm_negative_exp),
                              shadow_map_size,
                              {}};
    // The write goes through the queue and not the encoder, so it takes effect before commands
    // that are submitted later. Several executions recorded ahead of one submit share this buffer
    // and all read the values written last.
    gpu::write_value(queue, params_.buffer(), params);
    {
        // The inner scope bounds the pass object's life, so the pass is over before the encoder is
        // used for anything else.
        gpu::ComputePass pass = gpu::begin_compute_pass(encoder, "moment_generation_pass");
        pass.set_pipeline(pipeline_);
        pass.set_bind_group(0, bind_group_);
        // The 8 is the number of texels a workgroup covers along each axis and must agree with the
        // workgroup size in the shader. A 2048 map needs 256 x 256 groups, and the cascade count
        // is the third dimension of the dispatch.
        const std::uint32_t groups = gpu::workgroups_for(shadow_map_size, 8);
        pass.dispatch(groups, groups, cascade_count);
    }
    gpu::resources::shader_registry::record_shader_use(shader_label_);
}

}  // namespace qv::render::shadows
