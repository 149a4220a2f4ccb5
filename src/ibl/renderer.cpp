// Construction, configuration and the runtime bind group of IBLRenderer.
#include "ibl/renderer.hpp"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "context/deterministic_filters.hpp"
#include "context/environment.hpp"
#include "gpu/bind_groups.hpp"
#include "gpu/sync.hpp"
#include "gpu/wgpu_strings.hpp"
#include "ibl/gpu_objects.hpp"
#include "shaders/assembly.hpp"
#include "shaders/library.hpp"

namespace qv::ibl {
namespace {

using shader_registry::LabeledShaderModule;

// Three sources serve four pipelines: the prefilter module holds both the irradiance and the
// specular entry point.
constexpr std::string_view kEquirectPath = "src/shaders/ibl/equirect.wgsl";
constexpr std::string_view kPrefilterPath = "src/shaders/ibl/prefilter.wgsl";
constexpr std::string_view kBrdfPath = "src/shaders/ibl/brdf.wgsl";

// The determinism include, a newline, then the kernel's own text.
RenderResult<LabeledShaderModule> create_module(const gpu::Device& device, std::string_view label,
                                                std::string_view path) {
    return qv::shader_registry::create_labeled_shader_module(device, label, shaders::with_determinism_include(path));
}

// The three precompute layouts all keep their uniform buffer at binding 0; the runtime layout has
// none.
WGPUBindGroupLayoutEntry uniform_entry() {
    return gpu::buffer_layout_entry(0, WGPUShaderStage_Compute, WGPUBufferBindingType_Uniform);
}

WGPUBindGroupLayoutEntry texture_entry(std::uint32_t binding, WGPUShaderStage visibility,
                                       WGPUTextureViewDimension dimension) {
    // The Float sample type is the filterable one, which WebGPU requires for a texture sampled
    // through a Filtering sampler.
    return gpu::texture_layout_entry(binding, visibility, WGPUTextureSampleType_Float, dimension);
}

WGPUBindGroupLayoutEntry sampler_entry(std::uint32_t binding, WGPUShaderStage visibility) {
    return gpu::sampler_layout_entry(binding, visibility, WGPUSamplerBindingType_Filtering);
}

WGPUBindGroupLayoutEntry storage_entry(std::uint32_t binding, WGPUTextureViewDimension dimension) {
    // The format is part of the layout, so a view bound here must be RGBA16Float too, as those
    // from create_view are.
    return gpu::storage_texture_layout_entry(binding, WGPUShaderStage_Compute, WGPUTextureFormat_RGBA16Float,
                                             dimension);
}

// Builds a pipeline whose layout has the single bind group 0, the index at which run_pass binds
// its group. The entry point must exist in the given module, and its bindings must match group0.
gpu::ComputePipeline create_pipeline(const gpu::Device& device, std::string_view label,
                                     std::string_view layout_label, const gpu::BindGroupLayout& group0,
                                     const LabeledShaderModule& shader, std::string_view entry_point) {
    gpu::PipelineLayout layout = gpu::create_pipeline_layout(device, layout_label, {&group0}).value();

    WGPUComputePipelineDescriptor descriptor = WGPU_COMPUTE_PIPELINE_DESCRIPTOR_INIT;
    descriptor.label = gpu::to_wgpu(label);
    descriptor.layout = layout.get();
    descriptor.compute.module = shader.module.get();
    descriptor.compute.entryPoint = gpu::to_wgpu(entry_point);
    return qv::shader_registry::create_compute_pipeline_scoped(device, descriptor);
}

// Only the U address mode varies. An equirectangular panorama wraps around in longitude, so its
// left and right edges must blend into each other, while V ends at the poles and has to clamp.
gpu::Sampler create_sampler(const gpu::Device& device, std::string_view label, WGPUAddressMode address_u) {
    WGPUSamplerDescriptor descriptor = WGPU_SAMPLER_DESCRIPTOR_INIT;
    descriptor.label = gpu::to_wgpu(label);
    descriptor.addressModeU = address_u;
    descriptor.addressModeV = WGPUAddressMode_ClampToEdge;
    descriptor.addressModeW = WGPUAddressMode_ClampToEdge;
    // Linear is only what is asked for; the filter that takes effect is whatever the context
    // helpers return, so a change of filtering belongs there and not in this descriptor.
    descriptor.magFilter = context::deterministic_filter(WGPUFilterMode_Linear);
    descriptor.minFilter = context::deterministic_filter(WGPUFilterMode_Linear);
    descriptor.mipmapFilter = context::deterministic_mipmap_filter(WGPUMipmapFilterMode_Linear);
    descriptor.lodMinClamp = 0.0f;
    descriptor.lodMaxClamp = 16.0f;
    // Leaving compare undefined makes this an ordinary sampler rather than a comparison one, as
    // the Filtering binding type in the layouts demands.
    descriptor.compare = WGPUCompareFunction_Undefined;
    descriptor.maxAnisotropy = 1;
    return gpu::Sampler(gpu::loaded_api().wgpuDeviceCreateSampler(device.get(), &descriptor));
}

}  // namespace

std::string_view quality_name(IBLQuality quality) noexcept {
    switch (quality) {
        case IBLQuality::Low: return "Low";
        case IBLQuality::Medium: return "Medium";
        case IBLQuality::High: return "High";
        case IBLQuality::Ultra: return "Ultra";
    }
    // Reached only by a value that matches none of the cases, such as an integer cast to the enum.
    return "Medium";
}

// Builds what does not depend on an environment image: shaders, layouts, pipelines, the uniform
// buffer and the samplers. The order follows the dependencies, since pipelines need both modules
// and layouts. The renderer stays local until the end, so a failed step returns its error and no
// half-built object. The maps and their views are not made here, which is why
// create_pbr_bind_group checks for them.
RenderResult<IBLRenderer> IBLRenderer::create(const gpu::Device& device, IBLQuality quality) {
    IBLRenderer r;
    r.quality_ = quality;

    auto equirect = create_module(device, "ibl.precompute.shader.equirect", kEquirectPath);
    QV_TRY(equirect);
    auto prefilter = create_module(device, "ibl.precompute.shader.prefilter", kPrefilterPath);
    QV_TRY(prefilter);
    auto brdf = create_module(device, "ibl.precompute.shader.brdf", kBrdfPath);
    QV_TRY(brdf);
    // The pipelines below are built from these members, so the moves have to come first.
    r.equirect_shader_ = std::move(*equirect);
    r.prefilter_shader_ = std::move(*prefilter);
    r.brdf_shader_ = std::move(*brdf);

    // Reads a flat panorama and writes the cube faces. WebGPU has no cube storage textures, so the
    // output is bound as a 2D array with one layer per face.
    r.equirect_layout_ = gpu::create_bind_group_layout(
        device, "ibl.precompute.equirect.layout",
        {uniform_entry(), texture_entry(1, WGPUShaderStage_Compute, WGPUTextureViewDimension_2D),
         sampler_entry(2, WGPUShaderStage_Compute), storage_entry(3, WGPUTextureViewDimension_2DArray)}).value();
    // Shared by the irradiance and specular pipelines: both read the environment as a cube and
    // write faces, so one layout fits the bind groups of either.
    r.convolve_layout_ = gpu::create_bind_group_layout(
        device, "ibl.precompute.convolve.layout",
        {uniform_entry(), texture_entry(1, WGPUShaderStage_Compute, WGPUTextureViewDimension_Cube),
         sampler_entry(2, WGPUShaderStage_Compute), storage_entry(3, WGPUTextureViewDimension_2DArray)}).value();
    // This kernel has no input image, so there is neither texture nor sampler and the output sits
    // at binding 1 instead of 3.
    r.brdf_layout_ = gpu::create_bind_group_layout(device, "ibl.precompute.brdf.layout",
                                   {uniform_entry(), storage_entry(1, WGPUTextureViewDimension_2D)}).value();
    // The order is specular, irradiance, sampler, BRDF table, and create_pbr_bind_group must fill
    // it the same way. Bindings 0 and 1 have the same type, so swapping them would pass validation
    // and merely light the scene wrongly.
    r.pbr_layout_ = gpu::create_bind_group_layout(device, "ibl.runtime.pbr.layout",
                                  {texture_entry(0, WGPUShaderStage_Fragment, WGPUTextureViewDimension_Cube),
                                   texture_entry(1, WGPUShaderStage_Fragment, WGPUTextureViewDimension_Cube),
                                   sampler_entry(2, WGPUShaderStage_Fragment),
                                   texture_entry(3, WGPUShaderStage_Fragment, WGPUTextureViewDimension_2D)}).value();

    r.equirect_pipeline_ = create_pipeline(device, "ibl.precompute.pipeline.equirect", "ibl.precompute.layout.equirect",
                                           r.equirect_layout_, r.equirect_shader_, "cs_equirect_to_cubemap");
    r.irradiance_pipeline_ =
        create_pipeline(device, "ibl.precompute.pipeline.irradiance", "ibl.precompute.layout.irradiance",
                        r.convolve_layout_, r.prefilter_shader_, "cs_irradiance_convolve");
    r.specular_pipeline_ = create_pipeline(device, "ibl.precompute.pipeline.specular", "ibl.precompute.layout.specular",
                                           r.convolve_layout_, r.prefilter_shader_, "cs_specular_prefilter");
    r.brdf_pipeline_ = create_pipeline(device, "ibl.precompute.pipeline.brdf", "ibl.precompute.layout.brdf",
                                       r.brdf_layout_, r.brdf_shader_, "cs_brdf_lut");

    const TierSizes tier = tier_sizes(quality);
    // env_size in the uniforms mirrors base_resolution_; code that changes one has to change the
    // other, as the setters below do.
    r.base_resolution_ = tier.specular_size;
    r.uniforms_ = PrefilterUniforms{};
    r.uniforms_.env_size = r.base_resolution_;
    r.uniforms_.max_mip_levels = tier.specular_mip_levels;

    resources::BufferInitDescriptor uniforms;
    uniforms.label = "ibl.prefilter.uniforms";
    // The struct is uploaded as raw bytes, so the order, sizes and padding of its fields must
    // match the uniform block declared in the shaders.
    uniforms.contents = std::span(reinterpret_cast<const std::uint8_t*>(&r.uniforms_), sizeof r.uniforms_);
    // CopyDst is what allows write_uniforms to update the buffer later; with Uniform alone the
    // queue write would be a validation error.
    uniforms.usage = WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst;
    auto buffer = resources::tracked_create_buffer_init(device, uniforms);
    QV_TRY(buffer);
    r.uniform_buffer_.emplace(std::move(*buffer));

    r.env_sampler_ = create_sampler(device, "ibl.runtime.sampler", WGPUAddressMode_ClampToEdge);
    r.equirect_sampler_ = create_sampler(device, "ibl.precompute.equirect.sampler", WGPUAddressMode_Repeat);
    return r;
}

// Sizes below 16 are raised to 16, so a request for 4 gives 16. Like the other setters, this
// changes only the CPU copy of the uniforms; the GPU buffer follows at the next write_uniforms.
// Clearing is_initialized_ and the cache key marks results made with the old settings as stale.
void IBLRenderer::set_base_resolution(std::uint32_t size) {
    base_resolution_ = std::max<std::uint32_t>(size, 16);
    uniforms_.env_size = base_resolution_;
    is_initialized_ = false;
    invalidate_cache_key();
}

void IBLRenderer::set_quality(IBLQuality quality) {
    // Returning early keeps existing results valid. It also means that passing the current tier
    // again does not undo an earlier set_base_resolution or set_specular_mip_levels, whereas a
    // real change of tier overwrites both.
    if (quality == quality_) return;
    const TierSizes tier = tier_sizes(quality);
    quality_ = quality;
    base_resolution_ = tier.specular_size;
    uniforms_.env_size = base_resolution_;
    uniforms_.max_mip_levels = tier.specular_mip_levels;
    uniforms_.brdf_size = kBrdfSize;
    is_initialized_ = false;
    invalidate_cache_key();
}

void IBLRenderer::set_irradiance_size(std::uint32_t size) {
    // Kept as an override rather than written into the tier, so it survives a later set_quality
    // and takes precedence in map_sizes. The lower limit is 32: asking for 8 gives 32.
    irradiance_size_override_ = std::max<std::uint32_t>(size, 32);
    is_initialized_ = false;
    invalidate_cache_key();
}

void IBLRenderer::set_brdf_size(std::uint32_t size) {
    brdf_size_override_ = std::max<std::uint32_t>(size, 16);
    // Updated together with the override, because map_sizes reports the override while the shader
    // sees the uniform.
    uniforms_.brdf_size = *brdf_size_override_;
    is_initialized_ = false;
    invalidate_cache_key();
}

void IBLRenderer::set_specular_mip_levels(std::uint32_t levels) {
    // Only the lower limit is applied here; map_sizes caps the count at the tier's own number of
    // levels.
    uniforms_.max_mip_levels = std::max<std::uint32_t>(levels, 1);
    is_initialized_ = false;
    invalidate_cache_key();
}

// Resolves the sizes to use, an override first and the tier's value otherwise. For mip levels the
// smaller of request and tier wins, but never less than 1: with 9 requested and a tier of 5, the
// result is 5. The initializers are positional, so they must keep the order of the fields in
// MapSizes.
MapSizes IBLRenderer::map_sizes() const noexcept {
    const TierSizes tier = tier_sizes(quality_);
    return MapSizes{
        irradiance_size_override_.value_or(tier.irradiance_size),
        specular_size_override_.value_or(tier.specular_size),
        std::max<std::uint32_t>(std::min(uniforms_.max_mip_levels, tier.specular_mip_levels), 1),
        brdf_size_override_ ? std::max<std::uint32_t>(*brdf_size_override_, 16) : kBrdfSize,
    };
}

// Replaces the whole block at offset 0. A queue write takes effect before command buffers
// submitted after it, so call this before the run_pass that should see the values. As run_pass
// submits on its own, a write between two calls reaches the second pass and not the first. The
// buffer must exist, which create ensures.
void IBLRenderer::write_uniforms(const gpu::Queue& queue) const {
    gpu::loaded_api().wgpuQueueWriteBuffer(queue.get(), uniform_buffer_->buffer().get(), 0, &uniforms_,
                                           sizeof uniforms_);
}

// Records one compute dispatch in its own encoder and submits it at once. The group must have been
// made from the layout behind the pipeline, and workgroups counts groups, not texels. If finishing
// the commands fails, the error text is returned and nothing is submitted.
Result<void, std::string> IBLRenderer::run_pass(const gpu::Device& device, const gpu::Queue& queue,
                                                std::string_view encoder_label, std::string_view pass_label,
                                                const LabeledShaderModule& shader,
                                                const gpu::ComputePipeline& pipeline, const gpu::BindGroup& group,
                                                std::array<std::uint32_t, 3> workgroups) const {
    const gpu::Api& a = gpu::loaded_api();
    WGPUCommandEncoderDescriptor encoder_descriptor = WGPU_COMMAND_ENCODER_DESCRIPTOR_INIT;
    encoder_descriptor.label = gpu::to_wgpu(encoder_label);
    gpu::CommandEncoder encoder(a.wgpuDeviceCreateCommandEncoder(device.get(), &encoder_descriptor));
    {
        WGPUComputePassDescriptor pass_descriptor = WGPU_COMPUTE_PASS_DESCRIPTOR_INIT;
        pass_descriptor.label = gpu::to_wgpu(pass_label);
        gpu::ComputePassEncoder pass(a.wgpuCommandEncoderBeginComputePass(encoder.get(), &pass_descriptor));
        qv::shader_registry::record_shader_use(shader);
        a.wgpuComputePassEncoderSetPipeline(pass.get(), pipeline.get());
        // The final 0 and nullptr mean no dynamic offsets, so each pass reads its uniforms from
        // the place fixed in the bind group.
        a.wgpuComputePassEncoderSetBindGroup(pass.get(), 0, group.get(), 0, nullptr);
        a.wgpuComputePassEncoderDispatchWorkgroups(pass.get(), workgroups[0], workgroups[1], workgroups[2]);
        // The pass must be ended before the encoder is finished; WebGPU rejects an encoder with a
        // pass still open.
        a.wgpuComputePassEncoderEnd(pass.get());
    }
    auto commands = gpu::finish_commands(device, encoder);
    if (!commands) return unexpected(commands.error().display());
    gpu::submit(queue, {&*commands});
    return {};
}

void IBLRenderer::create_pbr_bind_group(const gpu::Device& device) {
    // With any of the three views missing this does nothing and leaves an existing bind group in
    // place.
    if (!specular_view_ || !irradiance_view_ || !brdf_view_) return;
    // A bind group refers to the particular views it was made with, so this has to run again
    // whenever one of them is replaced; otherwise shading goes on reading the old maps.
    pbr_bind_group_ = gpu::create_bind_group(
        device, "ibl.runtime.pbr.bind_group", pbr_layout_,
        {gpu::view_entry(0, specular_view_), gpu::view_entry(1, irradiance_view_),
         gpu::sampler_entry(2, env_sampler_), gpu::view_entry(3, brdf_view_)}).value();
}

}  // namespace qv::ibl
