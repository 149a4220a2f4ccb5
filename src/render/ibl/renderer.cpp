// Construction, configuration and the runtime bind group of IBLRenderer.
#include "render/ibl/renderer.hpp"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "gpu/context/deterministic_filters.hpp"
#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/samplers.hpp"
#include "gpu/webgpu/sync.hpp"
#include "render/ibl/gpu_objects.hpp"

namespace qv::render::ibl {
namespace {

using gpu::resources::shader_registry::LabeledShaderModule;

constexpr std::string_view kEquirectPath = "src/shaders/ibl/equirect.wgsl";
constexpr std::string_view kPrefilterPath = "src/shaders/ibl/prefilter.wgsl";

WGPUBindGroupLayoutEntry uniform_entry() {
    return gpu::buffer_layout_entry(0, WGPUShaderStage_Compute, WGPUBufferBindingType_Uniform);
}

WGPUBindGroupLayoutEntry texture_entry(std::uint32_t binding, WGPUShaderStage visibility,
                                       WGPUTextureViewDimension dimension) {
    // In WebGPU, Float means filterable float, which a texture must be declared as before a
    // filtering sampler such as sampler_entry's may read it.
    return gpu::texture_layout_entry(binding, visibility, WGPUTextureSampleType_Float, dimension);
}

WGPUBindGroupLayoutEntry sampler_entry(std::uint32_t binding, WGPUShaderStage visibility) {
    return gpu::sampler_layout_entry(binding, visibility, WGPUSamplerBindingType_Filtering);
}

WGPUBindGroupLayoutEntry storage_entry(std::uint32_t binding, WGPUTextureViewDimension dimension) {
    return gpu::storage_texture_layout_entry(binding, WGPUShaderStage_Compute, WGPUTextureFormat_RGBA16Float,
                                             dimension);
}

Result<gpu::ComputePipeline> create_pipeline(const gpu::Device& device, std::string_view label,
                                             std::string_view layout_label, const gpu::BindGroupLayout& group0,
                                             const LabeledShaderModule& shader, std::string_view entry_point) {
    // Group 0 is the only group in the layout, which matches run_pass binding one group at index
    // 0. Both convolutions pass the same group layout, so a bind group built for it fits either
    // pipeline.
    auto layout = gpu::create_pipeline_layout(device, layout_label, {&group0});
    QV_TRY(layout);
    return qv::gpu::resources::shader_registry::create_compute_pipeline_scoped(
        device, {.label = std::string(label), .layout = *layout, .compute = {shader.module, std::string(entry_point)}});
}

// Linear filtering (through the deterministic switch), clamped except for
// the first axis.
Result<gpu::Sampler> create_sampler(const gpu::Device& device, std::string_view label, WGPUAddressMode address_u) {
    gpu::SamplerSpec spec = gpu::clamped_sampler(std::string(label), WGPUFilterMode_Linear);
    spec.address_u = address_u;
    // Sixteen is above the last level of a full chain from a 32768 texel edge (levels 0 to 15), so
    // the sampler cuts off no level of it.
    spec.lod_max = 16.0f;
    return gpu::create_sampler(device, gpu::context::deterministic_sampler(spec));
}

}  // namespace

std::string_view quality_name(IBLQuality quality) noexcept {
    switch (quality) {
        case IBLQuality::Low: return "Low";
        case IBLQuality::Medium: return "Medium";
        case IBLQuality::High: return "High";
        case IBLQuality::Ultra: return "Ultra";
    }
    // Reached only by a value outside the four cases; with no default label the compiler can warn
    // about an enumerator that has no case.
    return "Medium";
}

// Everything is assembled in a local renderer, so a failure at a QV_TRY returns the error and
// drops what was made up to then. Maps and pipelines are still empty on success: later calls fill
// them.
Result<IBLRenderer> IBLRenderer::create(const gpu::Device& device, IBLQuality quality) {
    IBLRenderer r;
    r.quality_ = quality;

    auto equirect = detail::create_kernel_module(device, "ibl.precompute.shader.equirect", kEquirectPath);
    QV_TRY(equirect);
    auto prefilter = detail::create_kernel_module(device, "ibl.precompute.shader.prefilter", kPrefilterPath);
    QV_TRY(prefilter);
    r.equirect_shader_ = std::move(*equirect);
    r.prefilter_shader_ = std::move(*prefilter);

    // The cube is written through a 2D array view, one layer per face, because WebGPU has no cube
    // storage textures. The convolve layout below does the same and differs only in reading a cube
    // at binding 1.
    auto equirect_layout = gpu::create_bind_group_layout(
        device, "ibl.precompute.equirect.layout",
        {uniform_entry(), texture_entry(1, WGPUShaderStage_Compute, WGPUTextureViewDimension_2D),
         sampler_entry(2, WGPUShaderStage_Compute), storage_entry(3, WGPUTextureViewDimension_2DArray)});
    QV_TRY(equirect_layout);
    auto convolve_layout = gpu::create_bind_group_layout(
        device, "ibl.precompute.convolve.layout",
        {uniform_entry(), texture_entry(1, WGPUShaderStage_Compute, WGPUTextureViewDimension_Cube),
         sampler_entry(2, WGPUShaderStage_Compute), storage_entry(3, WGPUTextureViewDimension_2DArray)});
    QV_TRY(convolve_layout);
    // create_pbr_bind_group fills these four bindings, so the two lists must stay in step in index
    // and kind.
    auto pbr_layout = gpu::create_bind_group_layout(
        device, "ibl.runtime.pbr.layout",
        {texture_entry(0, WGPUShaderStage_Fragment, WGPUTextureViewDimension_Cube),
         texture_entry(1, WGPUShaderStage_Fragment, WGPUTextureViewDimension_Cube),
         sampler_entry(2, WGPUShaderStage_Fragment),
         texture_entry(3, WGPUShaderStage_Fragment, WGPUTextureViewDimension_2D)});
    QV_TRY(pbr_layout);
    r.equirect_layout_ = std::move(*equirect_layout);
    r.convolve_layout_ = std::move(*convolve_layout);
    r.pbr_layout_ = std::move(*pbr_layout);

    const TierSizes tier = tier_sizes(quality);
    r.base_resolution_ = tier.specular_size;
    r.uniforms_ = PrefilterUniforms{};
    r.uniforms_.env_size = r.base_resolution_;
    r.uniforms_.max_mip_levels = tier.specular_mip_levels;

    // The buffer starts with a copy of uniforms_. The setters change only the host block, so
    // CopyDst is needed for write_uniforms to bring the buffer up to date.
    auto buffer = gpu::resources::tracked_create_buffer_init(
        device, {.label = "ibl.prefilter.uniforms",
                 .contents = gpu::bytes_of(r.uniforms_),
                 .usage = WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst});
    QV_TRY(buffer);
    r.uniform_buffer_.emplace(std::move(*buffer));

    auto env_sampler = create_sampler(device, "ibl.runtime.sampler", WGPUAddressMode_ClampToEdge);
    QV_TRY(env_sampler);
    // Repeat on u lets linear filtering blend the last column of the panorama with the first,
    // where longitude wraps; clamping would leave a seam. The v axis stays clamped at the poles.
    auto equirect_sampler = create_sampler(device, "ibl.precompute.equirect.sampler", WGPUAddressMode_Repeat);
    QV_TRY(equirect_sampler);
    r.env_sampler_ = std::move(*env_sampler);
    r.equirect_sampler_ = std::move(*equirect_sampler);
    return r;
}

// Compiling the kernels takes a sizeable part of a first frame on a
// software rasteriser, and a renderer whose maps are restored from the cache, or
// made by a renderer on another device, runs none of the convolutions:
// each pipeline is made by the first pass that runs it.
Result<const gpu::ComputePipeline*> IBLRenderer::kernel_pipeline(const gpu::Device& device, Kernel kernel) {
    struct KernelSpec {
        std::string_view label;
        std::string_view layout_label;
        const gpu::BindGroupLayout* group0;
        const LabeledShaderModule* shader;
        std::string_view entry_point;
        gpu::ComputePipeline* made;
    };
    const KernelSpec spec = [&]() -> KernelSpec {
        switch (kernel) {
            case Kernel::Irradiance:
                return {"ibl.precompute.pipeline.irradiance", "ibl.precompute.layout.irradiance", &convolve_layout_,
                        &prefilter_shader_, "cs_irradiance_convolve", &irradiance_pipeline_};
            case Kernel::Specular:
                return {"ibl.precompute.pipeline.specular", "ibl.precompute.layout.specular", &convolve_layout_,
                        &prefilter_shader_, "cs_specular_prefilter", &specular_pipeline_};
            case Kernel::Equirect: break;
        }
        return {"ibl.precompute.pipeline.equirect", "ibl.precompute.layout.equirect", &equirect_layout_,
                &equirect_shader_, "cs_equirect_to_cubemap", &equirect_pipeline_};
    }();
    // An empty slot means the pipeline is not made yet. A failed creation leaves it empty, so a
    // later call tries again. Once filled, it is returned whatever device is passed, so callers
    // must keep to the device that made it.
    if (!*spec.made) {
        auto pipeline = create_pipeline(device, spec.label, spec.layout_label, *spec.group0, *spec.shader,
                                        spec.entry_point);
        QV_TRY(pipeline);
        *spec.made = std::move(*pipeline);
    }
    // This points into the renderer itself, so it must not be used after the renderer is moved or
    // destroyed.
    return spec.made;
}

void IBLRenderer::set_base_resolution(std::uint32_t size) {
    base_resolution_ = std::max<std::uint32_t>(size, 16);
    uniforms_.env_size = base_resolution_;
    is_initialized_ = false;
    invalidate_cache_key();
}

void IBLRenderer::set_quality(IBLQuality quality) {
    // Returning early for the same tier keeps a base resolution or level count set by hand, and
    // the initialised flag. A different tier replaces both values, while size overrides for
    // irradiance and specular stay and still win in map_sizes.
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
    irradiance_size_override_ = std::max<std::uint32_t>(size, 32);
    is_initialized_ = false;
    invalidate_cache_key();
}

void IBLRenderer::set_specular_size(std::uint32_t size) {
    specular_size_override_ = std::max<std::uint32_t>(size, 8);
    is_initialized_ = false;
    invalidate_cache_key();
}

void IBLRenderer::set_brdf_size(std::uint32_t size) {
    brdf_size_override_ = std::max<std::uint32_t>(size, 16);
    uniforms_.brdf_size = *brdf_size_override_;
    is_initialized_ = false;
    invalidate_cache_key();
}

void IBLRenderer::set_specular_mip_levels(std::uint32_t levels) {
    // The level count has no separate override: it is kept in uniforms_ alone, and the tier's
    // limit is applied only in map_sizes.
    uniforms_.max_mip_levels = std::max<std::uint32_t>(levels, 1);
    is_initialized_ = false;
    invalidate_cache_key();
}

// Size overrides replace the tier's values, but the level count can only be lowered. With a tier
// of 6 levels, a stored 9 gives 6 and a stored 4 gives 4; the outer max keeps at least one level.
MapSizes IBLRenderer::map_sizes() const noexcept {
    const TierSizes tier = tier_sizes(quality_);
    return MapSizes{
        irradiance_size_override_.value_or(tier.irradiance_size),
        specular_size_override_.value_or(tier.specular_size),
        std::max<std::uint32_t>(std::min(uniforms_.max_mip_levels, tier.specular_mip_levels), 1),
        brdf_size_override_ ? std::max<std::uint32_t>(*brdf_size_override_, 16) : kBrdfSize,
    };
}

void IBLRenderer::write_uniforms(const gpu::Queue& queue) const {
    // WebGPU applies a queue write before any later submit, so the order for each pass is to set
    // uniforms_, call this, then call run_pass. The dereference relies on create having filled
    // uniform_buffer_.
    gpu::write_value(queue, uniform_buffer_->buffer(), uniforms_);
}

// Each call records one dispatch in its own command buffer and submits it, so uniforms written
// between two calls reach only the second. Several dispatches in one submit would all see the last
// values written.
Result<void> IBLRenderer::run_pass(const gpu::Device& device, const gpu::Queue& queue, std::string_view encoder_label,
                                   std::string_view pass_label, const LabeledShaderModule& shader,
                                   const gpu::ComputePipeline& pipeline, const gpu::BindGroup& group,
                                   std::array<std::uint32_t, 3> workgroups) const {
    const gpu::CommandEncoder encoder = gpu::create_command_encoder(device, encoder_label);
    {
        // The inner scope destroys pass before finish_commands runs, as WebGPU does not accept
        // finishing an encoder with an open pass.
        gpu::ComputePass pass = gpu::begin_compute_pass(encoder, pass_label);
        qv::gpu::resources::shader_registry::record_shader_use(shader);
        pass.set_pipeline(pipeline);
        pass.set_bind_group(0, group);
        pass.dispatch(workgroups[0], workgroups[1], workgroups[2]);
    }
    auto commands = gpu::finish_commands(device, encoder);
    QV_TRY(commands);
    gpu::submit(queue, {&*commands});
    return {};
}

Result<void> IBLRenderer::create_pbr_bind_group(const gpu::Device& device) {
    // A missing map is not an error: the call succeeds and leaves pbr_bind_group_ as it was.
    if (!specular_view_ || !irradiance_view_ || !brdf_view_) return {};
    auto group = gpu::create_bind_group(device, "ibl.runtime.pbr.bind_group", pbr_layout_,
                                        {gpu::view_entry(0, specular_view_), gpu::view_entry(1, irradiance_view_),
                                         gpu::sampler_entry(2, env_sampler_), gpu::view_entry(3, brdf_view_)});
    QV_TRY(group);
    // The group refers to the views held at this moment, so it has to be built again after a map
    // gets a new view.
    pbr_bind_group_ = std::move(*group);
    return {};
}

}  // namespace qv::render::ibl
