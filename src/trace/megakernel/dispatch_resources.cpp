/*
 * Builds everything one compute dispatch of the path tracing kernel binds, and hands it back as a
 * single bundle. Checks come first: bind group and texture limits, then image size, then the
 * memory for accumulation and readback. After them come the shader module, the five layouts and
 * the pipeline, then the buffers and textures, and last the bind groups, which need both a layout
 * and the resources they name. A failing step returns its error and the locals made so far are
 * released, except that a refused pipeline leaves an empty handle and the work goes on.
 */
#include "trace/megakernel/dispatch_resources.hpp"

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "foundation/memory/registry.hpp"
#include "gpu/resources/offscreen_limits.hpp"
#include "gpu/resources/shader_registry.hpp"
#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/device.hpp"
#include "gpu/webgpu/pipelines.hpp"
#include "gpu/webgpu/texture_readback.hpp"
#include "gpu/webgpu/textures.hpp"
#include "shaders/assembly.hpp"
#include "shaders/hybrid_sources.hpp"
#include "shaders/library.hpp"

// Each step's value, or its error returned from the enclosing function.
#define QV_MEGAKERNEL_MAKE(name, expression) \
    auto name = (expression);                \
    if (!name.ok()) return unexpected(std::move(name).error())

namespace qv::trace::megakernel {
namespace {

constexpr std::string_view kKernelPath = "src/shaders/pt_kernel.wgsl";
// Both the layout entries and the storage texture limit are counted for this one stage, as the
// kernel has no other.
constexpr WGPUShaderStage kKernelStage = WGPUShaderStage_Compute;
// Placeholders for the reserved mesh slots of group 1.
constexpr std::uint64_t kEmptyVertexBytes = 16;
constexpr std::uint64_t kEmptyIndexBytes = 4;
constexpr std::uint64_t kEmptyBvhBytes = 40;

// The frame block, then the kernel without its include line.
std::string kernel_source() {
    const std::array<shaders::ShaderPart, 2> parts = {{
        {shaders::kFrameUniformsPath, shaders::required_text(shaders::kFrameUniformsPath), false},
        {kKernelPath, shaders::required_text(kKernelPath), true},
    }};
    return shaders::assemble_parts(parts);
}

// The layout's access mode has to agree with the shader's declaration of the binding, or WebGPU
// refuses the pipeline. Group 1 is read-only throughout, so its four entries come from here.
WGPUBindGroupLayoutEntry megakernel_read_only_entry(std::uint32_t binding) {
    return gpu::buffer_layout_entry(binding, kKernelStage, WGPUBufferBindingType_ReadOnlyStorage);
}

// The format is part of the layout: a texture view bound here must have exactly this format, so a
// change to a texture's format has to be made here and in the kernel too.
WGPUBindGroupLayoutEntry megakernel_output_entry(std::uint32_t binding, WGPUTextureFormat format) {
    return gpu::storage_texture_layout_entry(binding, kKernelStage, format, WGPUTextureViewDimension_2D,
                                             WGPUStorageTextureAccess_WriteOnly);
}

// No contents are passed, and WebGPU starts such a buffer as zeros.
Result<gpu::resources::TrackedBuffer> megakernel_buffer(const gpu::Device& device, const char* label, std::uint64_t size,
                                                   WGPUBufferUsage usage) {
    return gpu::resources::tracked_create_buffer(device, {label, size, usage, false});
}

}  // namespace

// Compares the limits the device was created with, not what the adapter could offer. WebGPU's
// default for both values is 4, so a device made with default limits already fails the first test
// (4 < 5). Only the first limit that falls short is reported.
Result<void> check_device_limits(const gpu::Limits& limits) {
    if (limits.max_bind_groups < kBindGroups) {
        return unexpected(Error::device("GPU path tracer needs " + std::to_string(kBindGroups) +
                                        " bind groups but the device allows " +
                                        std::to_string(limits.max_bind_groups) + " (max_bind_groups)"));
    }
    if (limits.max_storage_textures_per_shader_stage < kStorageTextures) {
        return unexpected(Error::device("GPU path tracer needs " + std::to_string(kStorageTextures) +
                                        " storage textures per shader stage but the device allows " +
                                        std::to_string(limits.max_storage_textures_per_shader_stage) +
                                        " (max_storage_textures_per_shader_stage)"));
    }
    return {};
}

Result<DispatchResources> create_dispatch_resources(const gpu::Device& device, const trace::hybrid::FrameUniforms& uniforms,
                                                    std::span<const SphereMat> spheres) {
    // The image size comes from the same record that is uploaded for the kernel, so the textures
    // and the size the kernel reads cannot disagree.
    const std::uint32_t width = uniforms.width;
    const std::uint32_t height = uniforms.height;
    QV_MEGAKERNEL_MAKE(limits, gpu::device_limits(device));
    // Runs before any layout is made, so a short limit is reported by name and not as a validation
    // error from a later creation call.
    QV_TRY(check_device_limits(*limits));
    // Sizes the device cannot hold are refused before anything is made (so
    // no byte count below can wrap either).
    const std::uint32_t largest = limits->max_texture_dimension_2d;
    // Zero is refused along with sizes that are too large, since WebGPU allows no texture with an
    // empty side. A side equal to the limit passes.
    if (width == 0 || height == 0 || width > largest || height > largest) {
        return unexpected(Error::render("GPU path tracer output of " + std::to_string(width) + " x " +
                                        std::to_string(height) + " texels does not fit the device's 2D texture limit of " +
                                        std::to_string(largest)));
    }
    // The accumulation (a vec4 a pixel, bound whole) and the RGBA16F
    // readback, refused in the words their booking would use.
    QV_TRY(gpu::resources::check_pixel_storage("pt-accum", width, height, 16, *limits));
    // RGBA16F takes 8 bytes a texel, and rows in a texture copy are padded to multiples of 256
    // bytes. A 100 x 50 image has rows of 800 bytes padded to 1024, so 51200 bytes are checked.
    // The buffer itself is made by render_spheres after the dispatch; asking now avoids rendering
    // an image that could not be read back.
    QV_TRY(foundation::memory::ResourceRegistry::global().check_labeled_budget(
        "pt-readback", gpu::padded_bytes_per_row(width, 8) * height));

    // Indexed by group number. The pipeline layout and the bind groups below both take their
    // layouts from here, which keeps them compatible.
    gpu::BindGroupLayout layouts[kBindGroups];
    // The module is needed only until the pipeline is created, so it stays a local and is not
    // moved into the bundle.
    QV_MEGAKERNEL_MAKE(module,
                       gpu::resources::shader_registry::create_labeled_shader_module(device, "pt_kernel", kernel_source()));
    // Fills one slot of `layouts`. The error macro returns from this lambda, not from the outer
    // function, so each call has to be wrapped in QV_TRY to pass a failure on.
    const auto layout = [&](std::uint32_t group, std::string_view label,
                            std::initializer_list<WGPUBindGroupLayoutEntry> entries) -> Result<void> {
        QV_MEGAKERNEL_MAKE(made, gpu::create_bind_group_layout(device, label, entries));
        layouts[group] = std::move(*made);
        return {};
    };
    QV_TRY(layout(0, "pt-bgl0-uniforms", {gpu::buffer_layout_entry(0, kKernelStage, WGPUBufferBindingType_Uniform)}));
    // Binding 0 holds the sphere records; 1 to 3 are the reserved mesh slots for vertices, indices
    // and BVH. group1 below lists its buffers in the same order.
    QV_TRY(layout(1, "pt-bgl1-scene",
                  {megakernel_read_only_entry(0), megakernel_read_only_entry(1), megakernel_read_only_entry(2),
                   megakernel_read_only_entry(3)}));
    // The one read-write storage buffer of the five groups; the kernel can both load and store it.
    QV_TRY(layout(2, "pt-bgl2-accum", {gpu::buffer_layout_entry(0, kKernelStage, WGPUBufferBindingType_Storage)}));
    QV_TRY(layout(3, "pt-bgl3-out", {megakernel_output_entry(0, WGPUTextureFormat_RGBA16Float)}));
    // Binding k belongs to the k-th kind of kAllAovKinds, because the views are numbered in that
    // order below. Each format must match the texture AovFrames makes for that kind. These seven
    // and the output of group 3 make up the eight of kStorageTextures.
    QV_TRY(layout(4, "pt-bgl4-aovs",
                  {megakernel_output_entry(0, WGPUTextureFormat_RGBA16Float),
                   megakernel_output_entry(1, WGPUTextureFormat_RGBA16Float),
                   megakernel_output_entry(2, WGPUTextureFormat_R32Float),
                   megakernel_output_entry(3, WGPUTextureFormat_RGBA16Float),
                   megakernel_output_entry(4, WGPUTextureFormat_RGBA16Float),
                   megakernel_output_entry(5, WGPUTextureFormat_RGBA16Float),
                   megakernel_output_entry(6, WGPUTextureFormat_RGBA8Unorm)}));
    // The position in this list is the group number in the shader, so the order must stay 0 to 4.
    QV_MEGAKERNEL_MAKE(pipeline_layout,
                       gpu::create_pipeline_layout(device, "pt-pipeline-layout",
                                                   {&layouts[0], &layouts[1], &layouts[2], &layouts[3],
                                                    &layouts[4]}));
    // A refusal is recorded by the registry as a degradation; the render
    // step reports the missing pipeline.
    auto pipeline = gpu::resources::shader_registry::create_compute_pipeline_scoped(
        device, {.label = "pt-compute", .layout = *pipeline_layout, .compute = {module->module, "main"}});
    // Stays empty on a refusal instead of returning early. The rest of the bundle is still built,
    // and encode_dispatch tests the handle before it opens a pass.
    gpu::ComputePipeline usable_pipeline;
    if (pipeline.ok()) usable_pipeline = std::move(*pipeline);

    QV_MEGAKERNEL_MAKE(ubo, gpu::resources::tracked_create_buffer_init(
                                device, {"pt-ubo", gpu::bytes_of(uniforms), WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst}));
    // A named local, because `records` may point at it until the scene buffer has been filled.
    const SphereMat unhittable = unhittable_sphere();
    const std::span<const SphereMat> records = spheres.empty() ? std::span<const SphereMat>(&unhittable, 1) : spheres;
    QV_MEGAKERNEL_MAKE(scene, gpu::resources::tracked_create_buffer_init(
                                  device, {"pt-scene", gpu::bytes_of(records), WGPUBufferUsage_Storage}));
    // A bind group must supply every binding its layout lists, so the three mesh slots get small
    // buffers although only spheres are traced here.
    QV_MEGAKERNEL_MAKE(empty_vertices,
                       megakernel_buffer(device, "Empty Vertex Buffer", kEmptyVertexBytes, WGPUBufferUsage_Storage));
    QV_MEGAKERNEL_MAKE(empty_indices,
                       megakernel_buffer(device, "Empty Index Buffer", kEmptyIndexBytes, WGPUBufferUsage_Storage));
    QV_MEGAKERNEL_MAKE(empty_bvh, megakernel_buffer(device, "Empty BVH Buffer", kEmptyBvhBytes, WGPUBufferUsage_Storage));
    // Widening `width` first makes the whole product 64-bit. In 32 bits a 16384 x 16384 image
    // would wrap, as 2^28 pixels times 16 bytes is 2^32. The buffer starts zeroed, so accumulation
    // begins from nothing.
    QV_MEGAKERNEL_MAKE(accum, megakernel_buffer(device, "pt-accum", std::uint64_t{width} * height * 16,
                                                WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst));
    // StorageBinding lets the kernel write the image; CopySrc lets render_spheres copy it into the
    // readback buffer.
    QV_MEGAKERNEL_MAKE(out_tex, gpu::resources::tracked_create_texture(
                                    device, {.label = "pt-out-tex",
                                             .size = {width, height, 1},
                                             .format = WGPUTextureFormat_RGBA16Float,
                                             .usage = WGPUTextureUsage_StorageBinding | WGPUTextureUsage_CopySrc}));
    const gpu::TextureView out_view = gpu::whole_view(out_tex->texture());

    // Each group is made with the layout of its own number, as WebGPU requires of a group set at
    // that index.
    QV_MEGAKERNEL_MAKE(group0, gpu::create_bind_group(device, "pt-bg0", layouts[0],
                                                      {gpu::buffer_entry(0, ubo->buffer())}));
    QV_MEGAKERNEL_MAKE(group1, gpu::create_bind_group(device, "pt-bg1", layouts[1],
                                                      {gpu::buffer_entry(0, scene->buffer()),
                                                       gpu::buffer_entry(1, empty_vertices->buffer()),
                                                       gpu::buffer_entry(2, empty_indices->buffer()),
                                                       gpu::buffer_entry(3, empty_bvh->buffer())}));
    QV_MEGAKERNEL_MAKE(group2, gpu::create_bind_group(device, "pt-bg2", layouts[2],
                                                      {gpu::buffer_entry(0, accum->buffer())}));
    QV_MEGAKERNEL_MAKE(group3, gpu::create_bind_group(device, "pt-bg3", layouts[3], {gpu::view_entry(0, out_view)}));

    // All kinds are requested whatever the uniforms ask for, since the layout of group 4 is fixed
    // at seven textures.
    QV_MEGAKERNEL_MAKE(aovs, trace::aov::AovFrames::create(device, width, height, trace::aov::kAllAovKinds));
    // Owns the views until group 4 exists. The entries built from them are plain C structs that
    // keep nothing alive.
    std::vector<gpu::TextureView> views;
    for (const trace::aov::AovKind kind : trace::aov::kAllAovKinds) {
        const gpu::resources::TrackedTexture* texture = aovs->get_texture(kind);
        if (!texture) return unexpected(Error::render("GPU path tracer: the AOV set lacks a kind"));
        views.push_back(gpu::whole_view(texture->texture()));
    }
    // Built after all views are in place. The loop index becomes the binding number, which ties
    // the order of kAllAovKinds to pt-bgl4-aovs.
    std::vector<WGPUBindGroupEntry> aov_entries;
    for (std::size_t k = 0; k < views.size(); ++k)
        aov_entries.push_back(gpu::view_entry(static_cast<std::uint32_t>(k), views[k]));
    QV_MEGAKERNEL_MAKE(group4, gpu::create_bind_group(device, "pt-bg4", layouts[4], aov_entries));

    // Positional, so it must follow the member order of DispatchResources. Six neighbouring
    // members share the type TrackedBuffer, and swapping two of them would still compile.
    return DispatchResources{{std::move(layouts[0]), std::move(layouts[1]), std::move(layouts[2]),
                              std::move(layouts[3]), std::move(layouts[4])},
                             std::move(*pipeline_layout),
                             std::move(usable_pipeline),
                             std::move(*ubo),
                             std::move(*scene),
                             std::move(*empty_vertices),
                             std::move(*empty_indices),
                             std::move(*empty_bvh),
                             std::move(*accum),
                             std::move(*out_tex),
                             std::move(*aovs),
                             {std::move(*group0), std::move(*group1), std::move(*group2), std::move(*group3),
                              std::move(*group4)}};
}

}  // namespace qv::trace::megakernel

#undef QV_MEGAKERNEL_MAKE
