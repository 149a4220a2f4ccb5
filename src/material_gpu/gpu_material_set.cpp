/*
 * Uploads a material set to the GPU as one sRGB 2D array texture with mip levels, plus a view over
 * all of it and a sampler. gpu_material_set hands the set's own cell a builder;
 * build_gpu_material_set plans the array, creates the texture inside a validation scope, and only
 * then writes the layers level by level through write_level. The result is a shared const object
 * that holds texture, view and sampler together. The sampler's filtering depends on the
 * deterministic mode read at build time.
 */
#include "material_gpu/gpu_material_set.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

#include "context/environment.hpp"
#include "gpu/sync.hpp"
#include "gpu/wgpu_strings.hpp"
#include "material/layer_images.hpp"
#include "readback/texture_readback.hpp"

namespace qv::material {

namespace {

constexpr std::string_view kArrayLabel = "terrain.materials.albedo";
constexpr std::string_view kViewLabel = "terrain.materials.albedo.view";
constexpr std::string_view kSamplerLabel = "terrain.materials.albedo.sampler";

// Writes one mip level of one layer, its rows padded to 256 bytes.
void write_level(const gpu::Queue& queue, const resources::TrackedTexture& texture, std::uint32_t layer,
                 std::uint32_t level, const image::RgbaImage& pixels) {
    const std::uint32_t row_bytes = pixels.width * 4;
    // A row of 100 pixels is 400 bytes and pads to 512; one of 64 pixels is 256 already and is
    // uploaded straight from the image.
    const std::uint32_t padded = readback::align_copy_bpr(row_bytes);
    std::vector<std::uint8_t> padded_rows;
    const std::uint8_t* data = pixels.pixels.data();
    std::size_t size = pixels.pixels.size();
    if (padded != row_bytes) {
        // Zero-filled so the padding has a defined value; the extent below keeps it out of the
        // texture.
        padded_rows.assign(std::size_t{padded} * pixels.height, 0);
        for (std::uint32_t y = 0; y < pixels.height; ++y)
            std::memcpy(padded_rows.data() + std::size_t{y} * padded, data + std::size_t{y} * row_bytes, row_bytes);
        data = padded_rows.data();
        size = padded_rows.size();
    }
    WGPUTexelCopyTextureInfo destination = WGPU_TEXEL_COPY_TEXTURE_INFO_INIT;
    destination.texture = texture.texture().get();
    destination.mipLevel = level;
    // For a 2D array the z origin picks the layer, and the extent's depth of 1 limits the write to
    // it.
    destination.origin = {0, 0, layer};
    destination.aspect = WGPUTextureAspect_All;
    WGPUTexelCopyBufferLayout layout = WGPU_TEXEL_COPY_BUFFER_LAYOUT_INIT;
    layout.offset = 0;
    layout.bytesPerRow = padded;
    layout.rowsPerImage = pixels.height;
    const WGPUExtent3D extent{pixels.width, pixels.height, 1};
    // The queue takes its copy of the data before returning, so padded_rows may end with this
    // function.
    gpu::loaded_api().wgpuQueueWriteTexture(queue.get(), &destination, data, size, &layout, &extent);
}

Result<std::shared_ptr<const GpuMaterialSet>> build_gpu_material_set(const MaterialSet& set,
                                                                           const gpu::Device& device,
                                                                           const gpu::Queue& queue) {
    MaterialArrayPlan plan = plan_material_array(set);

    WGPUTextureDescriptor descriptor = WGPU_TEXTURE_DESCRIPTOR_INIT;
    descriptor.label = gpu::to_wgpu(kArrayLabel);
    descriptor.size = {plan.width, plan.height, plan.layer_count};
    descriptor.mipLevelCount = plan.mip_count;
    descriptor.sampleCount = 1;
    descriptor.dimension = WGPUTextureDimension_2D;
    // With this format sampling decodes colour from sRGB to linear and leaves alpha as stored.
    descriptor.format = WGPUTextureFormat_RGBA8UnormSrgb;
    descriptor.usage = WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst;
    // The scope has to open before the creation and close before the uploads, so that a rejected
    // descriptor is reported here and nothing is written to an invalid texture.
    gpu::ValidationScope scope(device);
    resources::TrackedTexture texture = resources::tracked_create_texture(device, descriptor);
    auto verdict = scope.close();
    // Two failures differ: an error here means the scope gave no verdict, while a verdict that
    // holds text is the validation message.
    if (!verdict) return unexpected(std::move(verdict).error());
    if (*verdict)
        return unexpected(Error::device("terrain material array could not be created: " + **verdict));

    for (std::uint32_t layer = 0; layer < plan.layer_count; ++layer) {
        // The layer image is given away, so plan.layers[layer] must not be read again;
        // layer_centers and layer_count are still needed at the end.
        for_each_material_level(std::move(plan.layers[layer]), plan.width, plan.height, plan.mip_count,
                                [&](std::uint32_t level, const image::RgbaImage& pixels) {
                                    write_level(queue, texture, layer, level, pixels);
                                });
    }

    WGPUTextureViewDescriptor view_descriptor = WGPU_TEXTURE_VIEW_DESCRIPTOR_INIT;
    view_descriptor.label = gpu::to_wgpu(kViewLabel);
    view_descriptor.format = WGPUTextureFormat_RGBA8UnormSrgb;
    // Named outright because the default for a texture with a single layer would be a plain 2D
    // view, which does not fit an array binding in a shader.
    view_descriptor.dimension = WGPUTextureViewDimension_2DArray;
    view_descriptor.baseMipLevel = 0;
    view_descriptor.mipLevelCount = plan.mip_count;
    view_descriptor.baseArrayLayer = 0;
    view_descriptor.arrayLayerCount = plan.layer_count;
    view_descriptor.aspect = WGPUTextureAspect_All;
    gpu::TextureView view(gpu::loaded_api().wgpuTextureCreateView(texture.texture().get(), &view_descriptor));

    const WGPUSamplerDescriptor sampler_descriptor = material_sampler_descriptor(context::deterministic_mode());
    gpu::Sampler sampler(gpu::loaded_api().wgpuDeviceCreateSampler(device.get(), &sampler_descriptor));

    return std::make_shared<const GpuMaterialSet>(
        GpuMaterialSet{std::move(texture), std::move(view), std::move(sampler), plan.layer_centers, plan.layer_count});
}

}  // namespace

WGPUSamplerDescriptor material_sampler_descriptor(bool deterministic) {
    WGPUSamplerDescriptor descriptor = WGPU_SAMPLER_DESCRIPTOR_INIT;
    descriptor.label = gpu::to_wgpu(kSamplerLabel);
    descriptor.addressModeU = WGPUAddressMode_Repeat;
    descriptor.addressModeV = WGPUAddressMode_Repeat;
    descriptor.addressModeW = WGPUAddressMode_Repeat;
    const WGPUFilterMode filter = deterministic ? WGPUFilterMode_Nearest : WGPUFilterMode_Linear;
    descriptor.magFilter = filter;
    descriptor.minFilter = filter;
    descriptor.mipmapFilter = deterministic ? WGPUMipmapFilterMode_Nearest : WGPUMipmapFilterMode_Linear;
    descriptor.lodMinClamp = 0.0f;
    descriptor.lodMaxClamp = 32.0f;
    descriptor.compare = WGPUCompareFunction_Undefined;
    // WebGPU accepts anisotropy above 1 only when all three filters are linear, so the nearest
    // filters of the deterministic case require 1 here.
    descriptor.maxAnisotropy = deterministic ? 1 : 16;
    return descriptor;
}

Result<std::shared_ptr<const GpuMaterialSet>> gpu_material_set(const MaterialSet& set,
                                                                     const gpu::Device& device,
                                                                     const gpu::Queue& queue) {
    return set.gpu_cell().get_or_build([&] { return build_gpu_material_set(set, device, queue); });
}

}  // namespace qv::material
