/*
 * Turns a chain's description into GPU objects, then records its work. Entries from the small
 * layout helpers go into make_layout; that layout and a module from make_library_module go into
 * make_chain_pipeline; the pipeline and a bind group made by the caller go into dispatch_over.
 * Nothing is kept between calls: results are returned or stored through `into`, which is written
 * only on success, so a failed rebuild leaves the previous object in place.
 */
#include "render/screen_space/compute_chain.hpp"

#include <utility>

#include "foundation/core/result.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/pipelines.hpp"
#include "gpu/webgpu/samplers.hpp"
#include "gpu/webgpu/textures.hpp"

namespace qv::render::screen_space {

namespace {

// Has to equal the @workgroup_size of the kernels on both axes, since dispatch_over derives its
// group counts from it. A kernel with smaller groups would leave texels unwritten, one with larger
// groups would run past the edge.
constexpr std::uint32_t kChainGroupSide = 8;
constexpr WGPUShaderStage kCompute = WGPUShaderStage_Compute;

}  // namespace

// The clock is steady, so a change of the system time cannot make the result negative. Fractions
// are kept: 250 microseconds give 0.25.
float elapsed_ms(ChainClock::time_point since) {
    return std::chrono::duration<float, std::milli>(ChainClock::now() - since).count();
}

// An unfilterable slot also accepts filterable formats, but the kernel may not read it through a
// filtering sampler.
WGPUBindGroupLayoutEntry loaded_texture(std::uint32_t binding) {
    return gpu::texture_layout_entry(binding, kCompute, WGPUTextureSampleType_UnfilterableFloat,
                                     WGPUTextureViewDimension_2D);
}

// Validation rejects a view whose format is not filterable here; such a texture belongs in a
// loaded_texture slot.
WGPUBindGroupLayoutEntry sampled_texture(std::uint32_t binding) {
    return gpu::texture_layout_entry(binding, kCompute, WGPUTextureSampleType_Float, WGPUTextureViewDimension_2D);
}

WGPUBindGroupLayoutEntry sampled_cube(std::uint32_t binding) {
    return gpu::texture_layout_entry(binding, kCompute, WGPUTextureSampleType_Float, WGPUTextureViewDimension_Cube);
}

WGPUBindGroupLayoutEntry filtering_sampler(std::uint32_t binding) {
    return gpu::sampler_layout_entry(binding, kCompute, WGPUSamplerBindingType_Filtering);
}

// `format` must match both the bound view and the storage texture format the kernel declares.
WGPUBindGroupLayoutEntry storage_output(std::uint32_t binding, WGPUTextureFormat format) {
    return gpu::storage_texture_layout_entry(binding, kCompute, format, WGPUTextureViewDimension_2D);
}

WGPUBindGroupLayoutEntry uniform_block(std::uint32_t binding, std::uint64_t size) {
    return gpu::buffer_layout_entry(binding, kCompute, WGPUBufferBindingType_Uniform, size);
}

// This is the read-write storage type, so the kernel has to declare the binding as read_write.
WGPUBindGroupLayoutEntry storage_block(std::uint32_t binding, std::uint64_t size) {
    return gpu::buffer_layout_entry(binding, kCompute, WGPUBufferBindingType_Storage, size);
}

Result<ViewedTexture> create_viewed_texture(const gpu::Device& device, std::string label, std::uint32_t width,
                                            std::uint32_t height, WGPUTextureFormat format, WGPUTextureUsage usage) {
    auto texture =
        gpu::resources::tracked_create_texture(device, gpu::texture_2d(std::move(label), width, height, format, usage));
    if (!texture) return unexpected(std::move(texture).error());
    // The view is taken before the texture is moved into the result; afterwards `texture` would be
    // a moved-from handle.
    gpu::TextureView view = texture->create_view();
    return ViewedTexture{std::move(*texture), std::move(view)};
}

// This format can be both written as a storage texture and sampled with filtering, so one pass can
// fill what a later one samples, provided `usage` holds both flags. At 8 bytes a texel, 1920 x
// 1080 takes 16,588,800 bytes.
Result<ViewedTexture> rgba16_texture(const gpu::Device& device, std::string label, std::uint32_t width,
                                     std::uint32_t height, WGPUTextureUsage usage) {
    return create_viewed_texture(device, std::move(label), width, height, WGPUTextureFormat_RGBA16Float, usage);
}

// The length of `contents` fixes the buffer's size. Later updates go through CopyDst and have to
// fit in it.
Result<gpu::resources::TrackedBuffer> create_uniform(const gpu::Device& device, std::string label,
                                                std::span<const std::uint8_t> contents) {
    return gpu::resources::tracked_create_buffer_init(
        device, gpu::BufferInitSpec{std::move(label), contents, WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst});
}

Result<gpu::ComputePipeline> create_chain_pipeline(const gpu::Device& device, std::string_view label,
                                                   const gpu::BindGroupLayout& layout, std::string_view layout_label,
                                                   const gpu::resources::shader_registry::LabeledShaderModule& shader,
                                                   std::string_view entry) {
    // The single layout becomes group 0, the index at which dispatch_over binds its group.
    auto pipeline_layout = gpu::create_pipeline_layout(device, layout_label, {&layout});
    if (!pipeline_layout) return unexpected(std::move(pipeline_layout).error());
    return gpu::resources::shader_registry::create_compute_pipeline_scoped(
        device, gpu::ComputePipelineSpec{std::string(label), *pipeline_layout,
                                         gpu::ShaderStage{shader.module, std::string(entry), {}}});
}

Result<void> make_chain_pipeline(const gpu::Device& device, std::string_view label, const gpu::BindGroupLayout& layout,
                                 const gpu::resources::shader_registry::LabeledShaderModule& shader, std::string_view entry,
                                 gpu::ComputePipeline& into) {
    // A pipeline labelled "A" gets a layout labelled "A.layout". The joined string is a temporary
    // that lives until the call returns, long enough for the string_view parameter.
    auto made = create_chain_pipeline(device, label, layout, std::string(label) + ".layout", shader, entry);
    if (!made) return unexpected(std::move(made).error());
    into = std::move(*made);
    return {};
}

Result<void> make_library_module(const gpu::Device& device, std::string_view label,
                                 std::initializer_list<std::string_view> paths,
                                 std::optional<gpu::resources::shader_registry::LabeledShaderModule>& into) {
    auto module = gpu::resources::shader_registry::create_library_module(device, label, paths);
    if (!module) return unexpected(std::move(module).error());
    // Emplacing destroys any module held before, which happens only once the new one exists.
    into.emplace(std::move(*module));
    return {};
}

Result<void> make_layout(const gpu::Device& device, std::string_view label,
                         std::initializer_list<WGPUBindGroupLayoutEntry> entries, gpu::BindGroupLayout& into) {
    auto made = gpu::create_bind_group_layout(device, label, entries);
    if (!made) return unexpected(std::move(made).error());
    into = std::move(*made);
    return {};
}

// Covering a size that is no multiple of 8 takes partly used groups: 100 x 50 needs 13 x 7 groups,
// which is 104 x 56 invocations. Kernels therefore see ids beyond the texture's edge. The group
// must have been made from the layout the pipeline was built with.
void dispatch_over(const gpu::CommandEncoder& encoder, std::string_view label, const gpu::ComputePipeline& pipeline,
                   const gpu::BindGroup& group, std::uint32_t width, std::uint32_t height) {
    gpu::ComputePass pass = gpu::begin_compute_pass(encoder, label);
    pass.set_pipeline(pipeline);
    pass.set_bind_group(0, group);
    pass.dispatch(gpu::workgroups_for(width, kChainGroupSide), gpu::workgroups_for(height, kChainGroupSide), 1);
}

Result<ChainEnvironment> create_black_environment(const gpu::Device& device, std::string texture_label,
                                                  std::string view_label, std::string sampler_label) {
    // TextureBinding is the sole usage, so no copy or pass can write the texels. WebGPU
    // initialises textures to zero, which is what makes the cube read black without an upload.
    auto texture = gpu::resources::tracked_create_texture(
        device, gpu::texture_cube(std::move(texture_label), 1, WGPUTextureFormat_RGBA8Unorm,
                                  WGPUTextureUsage_TextureBinding));
    if (!texture) return unexpected(std::move(texture).error());
    auto cube = environment_cube_of(device, texture->texture(), std::move(view_label), std::move(sampler_label));
    if (!cube) return unexpected(std::move(cube).error());
    // The texture moves into `placeholder` after the view has been made from it, so the two stay
    // together in one object.
    return ChainEnvironment{std::move(*texture), std::move(*cube)};
}

// Meant for a filtering_sampler slot, and so for use with textures in filterable slots.
Result<gpu::Sampler> create_linear_sampler(const gpu::Device& device, std::string label) {
    return gpu::create_sampler(device, gpu::clamped_sampler(std::move(label), WGPUFilterMode_Linear));
}

// The result holds a view and a sampler but not the texture handle, so ownership of `cube` stays
// with the caller. If the sampler is refused, the view already made is released on return.
Result<EnvironmentCube> environment_cube_of(const gpu::Device& device, const gpu::Texture& cube,
                                            std::string view_label, std::string sampler_label) {
    auto view = gpu::create_view(cube, gpu::view_cube(std::move(view_label)));
    if (!view) return unexpected(std::move(view).error());
    auto sampler = create_linear_sampler(device, std::move(sampler_label));
    if (!sampler) return unexpected(std::move(sampler).error());
    return EnvironmentCube{std::move(*view), std::move(*sampler)};
}

// Must be recorded while no pass is open on the encoder. `from` needs the CopySrc usage and `to`
// CopyDst, their formats must be copy-compatible, and width x height must fit in both. The depth
// of 1 limits the copy to a single layer.
void copy_whole(const gpu::CommandEncoder& encoder, const gpu::Texture& from, const gpu::Texture& to,
                std::uint32_t width, std::uint32_t height) {
    gpu::TextureRegion source;
    source.texture = from;
    gpu::TextureRegion destination;
    destination.texture = to;
    gpu::copy_texture_to_texture(encoder, source, destination, gpu::Extent3D{width, height, 1});
}

}  // namespace qv::render::screen_space
