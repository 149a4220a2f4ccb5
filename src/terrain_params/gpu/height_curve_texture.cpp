#include "terrain_params/gpu/height_curve_texture.hpp"

#include "gpu/library.hpp"
#include "gpu/wgpu_strings.hpp"
#include "terrain_params/terrain_uniforms.hpp"

namespace qv::terrain_params {

Result<HeightCurveTexture> upload_height_curve_lut(const gpu::Device& device, const gpu::Queue& queue,
                                                   std::span<const float> values) {
    auto bytes = height_curve_table_bytes(values);
    if (!bytes) return unexpected(std::move(bytes).error());

    WGPUTextureDescriptor descriptor = WGPU_TEXTURE_DESCRIPTOR_INIT;
    descriptor.label = gpu::to_wgpu("terrain.height_curve_lut");
    descriptor.size = {static_cast<std::uint32_t>(kHeightCurveLutSize), 1, 1};
    descriptor.format = WGPUTextureFormat_R32Float;
    descriptor.usage = WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst;
    descriptor.mipLevelCount = 1;
    descriptor.sampleCount = 1;
    resources::TrackedTexture texture = resources::tracked_create_texture(device, descriptor);

    WGPUTexelCopyTextureInfo destination = WGPU_TEXEL_COPY_TEXTURE_INFO_INIT;
    destination.texture = texture.texture().get();
    WGPUTexelCopyBufferLayout layout = WGPU_TEXEL_COPY_BUFFER_LAYOUT_INIT;
    layout.bytesPerRow = static_cast<std::uint32_t>(bytes->size());
    layout.rowsPerImage = 1;
    const WGPUExtent3D extent{static_cast<std::uint32_t>(kHeightCurveLutSize), 1, 1};
    gpu::loaded_api().wgpuQueueWriteTexture(queue.get(), &destination, bytes->data(), bytes->size(), &layout, &extent);
    gpu::TextureView view = texture.create_view();
    return HeightCurveTexture{std::move(texture), std::move(view)};
}

}  // namespace qv::terrain_params
