/*
 * Blurs a moment atlas in place by recording two compute passes that go through an intermediate
 * texture. create builds what does not depend on the atlas: one pipeline, one bind group layout
 * and a parameter buffer per direction. execute then checks the atlas, brings the intermediate up
 * to date, then the bind groups that refer to it, and records the horizontal pass before the
 * vertical one. Both passes go into the caller's encoder, so the work runs only once the caller
 * submits it.
 */
#include "render/shadows/gpu/blur_pass.hpp"

#include <cmath>
#include <string>

#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/resources/shader_registry.hpp"
#include "shaders/library.hpp"
#include "render/shadows/cascade_fit.hpp"
#include "render/shadows/gpu/gpu_objects.hpp"

namespace qv::render::shadows {

namespace {

constexpr const char* kBlurShaderPath = "src/shaders/shadow_blur.wgsl";
constexpr std::uint32_t kKernelRadius = 3;
// Written into the parameters for every technique, not just EVSM.
constexpr float kEvsmDepthSigma = 0.01f;

// Uploaded as it lies in memory into a uniform buffer, so field order and sizes form a contract
// with the shader. The fields before the padding take 32 bytes and the padding 16, giving the 48
// asserted below; a changed field has to be matched in the WGSL struct.
struct BlurParams {
    float direction[2];
    std::uint32_t kernel_radius;
    std::uint32_t cascade_count;
    std::uint32_t texture_size;
    std::uint32_t technique;
    float evsm_positive_exp;
    float evsm_depth_sigma;
    std::uint32_t padding[4];
};
static_assert(sizeof(BlurParams) == 48);

Error refuse(std::string message) { return Error::render(message); }

}  // namespace

ShadowBlurPass::ShadowBlurPass(std::string shader_label, gpu::BindGroupLayout layout, gpu::ComputePipeline pipeline,
                               gpu::resources::TrackedBuffer horizontal_params, gpu::resources::TrackedBuffer vertical_params)
    : shader_label_(std::move(shader_label)),
      layout_(std::move(layout)),
      pipeline_(std::move(pipeline)),
      horizontal_params_(std::move(horizontal_params)),
      vertical_params_(std::move(vertical_params)) {}

// Each step returns early on failure, and the handles made so far are released by their owners.
// The pass object comes into being only when all of them exist.
Result<ShadowBlurPass> ShadowBlurPass::create(const gpu::Device& device) {
    auto module = gpu::resources::shader_registry::create_labeled_shader_module(device, "shadow_blur_shader",
                                                                shaders::with_determinism_include(kBlurShaderPath));
    QV_TRY(module);

    // One layout serves both directions: binding 0 is the texture read, 1 the storage texture
    // written, 2 the parameters. The directions differ only in what is bound, so a single pipeline
    // is enough.
    auto layout = gpu::create_bind_group_layout(
        device, "shadow_blur_bind_group_layout",
        {detail::texture_layout_entry(0, WGPUShaderStage_Compute, WGPUTextureSampleType_UnfilterableFloat),
         detail::storage_layout_entry(1, WGPUShaderStage_Compute),
         detail::uniform_layout_entry(2, WGPUShaderStage_Compute, 0)});
    QV_TRY(layout);
    auto pipeline_layout = gpu::create_pipeline_layout(device, "shadow_blur_pipeline_layout", {&*layout});
    QV_TRY(pipeline_layout);
    auto pipeline = gpu::resources::shader_registry::create_compute_pipeline_scoped(
        device, {.label = "shadow_blur_pipeline", .layout = *pipeline_layout, .compute = {module->module, "cs_blur"}});
    QV_TRY(pipeline);
    auto horizontal = gpu::resources::tracked_create_buffer(
        device, gpu::uniform_buffer("shadow_blur_horizontal_params", sizeof(BlurParams)));
    QV_TRY(horizontal);
    auto vertical = gpu::resources::tracked_create_buffer(
        device, gpu::uniform_buffer("shadow_blur_vertical_params", sizeof(BlurParams)));
    QV_TRY(vertical);
    // The module's label is kept because execute reports the shader's use under it.
    return ShadowBlurPass(module->label, std::move(*layout), std::move(*pipeline), std::move(*horizontal),
                          std::move(*vertical));
}

// All checks on the arguments come before the first change to the cache, and both ensure steps
// come before the first recorded pass. A failure in either step therefore leaves the encoder
// untouched.
Result<void> ShadowBlurPass::execute(const gpu::Device& device, const gpu::Queue& queue,
                                           const gpu::CommandEncoder& encoder, const gpu::resources::TrackedTexture& atlas,
                                           std::uint32_t cascade_count, std::uint32_t texture_size,
                                           ShadowTechnique technique, float evsm_exponent) {
    const gpu::Extent3D& extent = atlas.size();
    if (atlas.format() != WGPUTextureFormat_RGBA16Float)
        return unexpected(refuse("moment blur requires an Rgba16Float atlas"));
    if (atlas.dimension() != WGPUTextureDimension_2D)
        return unexpected(refuse("moment blur requires a D2 texture or D2 array atlas"));
    if (atlas.sample_count() != 1) return unexpected(refuse("moment blur requires a single-sampled atlas"));
    // The atlas is read as a texture by the first pass and written as a storage texture by the
    // second, so it needs both usages.
    const WGPUTextureUsage needed = WGPUTextureUsage_TextureBinding | WGPUTextureUsage_StorageBinding;
    if ((atlas.usage() & needed) != needed)
        return unexpected(refuse("moment blur atlas requires TEXTURE_BINDING and STORAGE_BINDING usage"));
    if (cascade_count == 0 || texture_size == 0)
        return unexpected(refuse("moment blur dimensions and cascade count must be nonzero"));
    if (cascade_count > 4) return unexpected(refuse("moment blur supports at most four cascades"));
    // Only EVSM insists on a usable exponent. Other techniques may pass any value, since the clamp
    // below turns a non-finite one into 0.
    if (technique == ShadowTechnique::EVSM && !(std::isfinite(evsm_exponent) && evsm_exponent > 0.0f))
        return unexpected(refuse("EVSM moment blur exponent must be finite and greater than zero"));
    // The atlas must match the request exactly, layers included: a 2048x2048x3 atlas with 4
    // cascades requested is refused.
    if (extent.width != texture_size || extent.height != texture_size || extent.depth_or_layers != cascade_count)
        return unexpected(refuse("moment blur atlas mismatch: texture=" + std::to_string(extent.width) + "x" +
                                 std::to_string(extent.height) + "x" + std::to_string(extent.depth_or_layers) +
                                 ", requested=" + std::to_string(texture_size) + "x" + std::to_string(texture_size) +
                                 "x" + std::to_string(cascade_count)));

    // A large exponent is reduced, not refused: 8.0 passes the check above and reaches the shader
    // as 5.5.
    const float exponent = clamp_evsm_exponent(evsm_exponent);
    // The order matters: the bind groups hold a view of the intermediate, and replacing that
    // texture drops them.
    QV_TRY(ensure_intermediate_texture(device, texture_size, cascade_count));
    QV_TRY(ensure_bind_groups(device, atlas));
    // Horizontal writes the intermediate that vertical then reads, so the two calls cannot be
    // swapped.
    execute_pass(queue, encoder, true, exponent, technique, cascade_count, texture_size);
    execute_pass(queue, encoder, false, exponent, technique, cascade_count, texture_size);
    gpu::resources::shader_registry::record_shader_use(shader_label_);
    return {};
}

Result<void> ShadowBlurPass::ensure_intermediate_texture(const gpu::Device& device, std::uint32_t size,
                                                               std::uint32_t cascades) {
    // Reuse needs an exact match. A smaller request also makes a new texture, because the
    // intermediate has to have the same shape as the atlas.
    if (intermediate_ && size == size_ && cascades == cascades_) return {};
    auto texture =
        detail::create_array_texture(device, "shadow_blur_intermediate", size, cascades, WGPUTextureFormat_RGBA16Float,
                                     WGPUTextureUsage_TextureBinding | WGPUTextureUsage_StorageBinding);
    QV_TRY(texture);
    auto view = detail::create_view(texture->texture(), "shadow_blur_intermediate_view", WGPUTextureFormat_RGBA16Float,
                                    WGPUTextureViewDimension_2DArray, WGPUTextureAspect_All, 0, cascades);
    QV_TRY(view);
    // Reached only after the new texture and view exist, so a failed creation leaves the old set
    // whole. The groups still refer to the old intermediate and must go with it; clearing cached_
    // forces a rebuild even when the atlas is the same one.
    horizontal_group_.reset();
    vertical_group_.reset();
    atlas_view_.reset();
    cached_ = false;
    intermediate_view_ = std::move(*view);
    intermediate_ = std::move(*texture);
    size_ = size;
    cascades_ = cascades;
    return {};
}

Result<void> ShadowBlurPass::ensure_bind_groups(const gpu::Device& device,
                                                      const gpu::resources::TrackedTexture& atlas) {
    // The atlas is recognised by its ledger id, so another texture of the same size and format
    // still gets new groups.
    const std::uint64_t id = atlas.booking().id();
    if (cached_ && atlas_id_ == id && horizontal_group_ && vertical_group_) return {};
    auto atlas_view =
        detail::create_view(atlas.texture(), "shadow_blur_moment_view", WGPUTextureFormat_RGBA16Float,
                            WGPUTextureViewDimension_2DArray, WGPUTextureAspect_All, 0, atlas.size().depth_or_layers);
    QV_TRY(atlas_view);
    // This method is public and may be called before any intermediate exists; execute avoids the
    // case by creating it first.
    if (!intermediate_view_) return unexpected(refuse("moment blur intermediate is unavailable"));
    // The two groups are mirror images: horizontal reads the atlas and writes the intermediate,
    // vertical does the reverse. The detour is needed because WebGPU does not let one dispatch
    // sample a texture subresource and write it as storage.
    auto horizontal = gpu::create_bind_group(device, "shadow_blur_horizontal", layout_,
                                             {gpu::view_entry(0, *atlas_view), gpu::view_entry(1, intermediate_view_),
                                              gpu::buffer_entry(2, horizontal_params_.buffer())});
    QV_TRY(horizontal);
    auto vertical = gpu::create_bind_group(device, "shadow_blur_vertical", layout_,
                                           {gpu::view_entry(0, intermediate_view_), gpu::view_entry(1, *atlas_view),
                                            gpu::buffer_entry(2, vertical_params_.buffer())});
    QV_TRY(vertical);
    // Stored only once the view and both groups have been made, so an error above leaves the
    // previous members as they were.
    atlas_view_ = std::move(*atlas_view);
    horizontal_group_ = std::move(*horizontal);
    vertical_group_ = std::move(*vertical);
    cached_ = true;
    atlas_id_ = id;
    return {};
}

// Leaves the cached objects unchanged and relies on the ensure steps having filled the group for
// its direction.
void ShadowBlurPass::execute_pass(const gpu::Queue& queue, const gpu::CommandEncoder& encoder, bool horizontal,
                                  float exponent, ShadowTechnique technique, std::uint32_t cascades,
                                  std::uint32_t size) const {
    // The direction is a unit step, (1, 0) for horizontal and (0, 1) for vertical. The technique
    // goes over as its enum number, so renumbering ShadowTechnique changes what the shader
    // receives.
    const BlurParams params{{horizontal ? 1.0f : 0.0f, horizontal ? 0.0f : 1.0f},
                            kKernelRadius,
                            cascades,
                            size,
                            static_cast<std::uint32_t>(technique),
                            exponent,
                            kEvsmDepthSigma,
                            {}};
    // Each direction has its own buffer because queue writes take effect before the commands
    // submitted after them. With one shared buffer, the vertical values would overwrite the
    // horizontal ones before either pass ran.
    const gpu::resources::TrackedBuffer& buffer = horizontal ? horizontal_params_ : vertical_params_;
    gpu::write_value(queue, buffer.buffer(), params);

    // Local to this call, so the first pass object is gone before the second pass begins on the
    // same encoder; WebGPU allows one open pass at a time.
    gpu::ComputePass pass =
        gpu::begin_compute_pass(encoder, horizontal ? "shadow_blur_horizontal" : "shadow_blur_vertical");
    pass.set_pipeline(pipeline_);
    pass.set_bind_group(0, horizontal ? horizontal_group_ : vertical_group_);
    // The 8 has to agree with the workgroup size of cs_blur. A 2048 map gives 256 groups along
    // each side, and the z count of the dispatch is the number of cascades.
    const std::uint32_t groups = gpu::workgroups_for(size, 8);
    pass.dispatch(groups, groups, cascades);
}

}  // namespace qv::render::shadows
