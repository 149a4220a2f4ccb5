#include "colormap_gpu/colormap_lut.hpp"

#include <cstdlib>
#include <string>
#include <vector>

#include "colormap/builtin.hpp"
#include "colormap/srgb.hpp"
#include "context/deterministic_filters.hpp"
#include "gpu/sync.hpp"
#include "gpu/wgpu_strings.hpp"

namespace qv::colormap {

namespace {

constexpr std::string_view kLutLabel = "colormap1d-lut";
constexpr std::string_view kLutSamplerLabel = "colormap1d-lut-sampler";

}  // namespace

Result<ColormapLUT> ColormapLUT::new_single_palette(const gpu::Device& device, const gpu::Queue& queue,
                                                          std::span<const std::uint8_t> palette, bool srgb) {
    if (palette.size() != kRampBytes) {
        return unexpected(Error::invalid_argument("Invalid colormap data length: expected 1024 bytes, got " +
                                              std::to_string(palette.size())));
    }
    const bool force_unorm = std::getenv(kForceLutUnormVariable) != nullptr;
    const WGPUTextureFormat format =
        srgb && !force_unorm ? WGPUTextureFormat_RGBA8UnormSrgb : WGPUTextureFormat_RGBA8Unorm;
    std::vector<std::uint8_t> texels(palette.begin(), palette.end());
    if (srgb && force_unorm) texels = to_linear_u8_rgba(palette);

    WGPUTextureDescriptor descriptor = WGPU_TEXTURE_DESCRIPTOR_INIT;
    descriptor.label = gpu::to_wgpu(kLutLabel);
    descriptor.size = {static_cast<std::uint32_t>(kRampEntries), 1, 1};
    descriptor.mipLevelCount = 1;
    descriptor.sampleCount = 1;
    descriptor.dimension = WGPUTextureDimension_2D;
    descriptor.format = format;
    descriptor.usage = WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst;
    gpu::ValidationScope scope(device);
    resources::TrackedTexture texture = resources::tracked_create_texture(device, descriptor);
    auto verdict = scope.close();
    if (!verdict) return unexpected(std::move(verdict).error());
    if (*verdict) return unexpected(Error::device("colour map texture could not be created: " + **verdict));

    // 1024 bytes: one row that is already a multiple of 256 bytes.
    WGPUTexelCopyTextureInfo destination = WGPU_TEXEL_COPY_TEXTURE_INFO_INIT;
    destination.texture = texture.texture().get();
    destination.aspect = WGPUTextureAspect_All;
    WGPUTexelCopyBufferLayout layout = WGPU_TEXEL_COPY_BUFFER_LAYOUT_INIT;
    layout.bytesPerRow = static_cast<std::uint32_t>(kRampBytes);
    layout.rowsPerImage = 1;
    const WGPUExtent3D extent{static_cast<std::uint32_t>(kRampEntries), 1, 1};
    gpu::loaded_api().wgpuQueueWriteTexture(queue.get(), &destination, texels.data(), texels.size(), &layout, &extent);

    gpu::TextureView view = texture.create_view();
    WGPUSamplerDescriptor sampler_descriptor = WGPU_SAMPLER_DESCRIPTOR_INIT;
    sampler_descriptor.label = gpu::to_wgpu(kLutSamplerLabel);
    sampler_descriptor.addressModeU = WGPUAddressMode_ClampToEdge;
    sampler_descriptor.addressModeV = WGPUAddressMode_ClampToEdge;
    sampler_descriptor.addressModeW = WGPUAddressMode_ClampToEdge;
    sampler_descriptor.magFilter = context::deterministic_filter(WGPUFilterMode_Linear);
    sampler_descriptor.minFilter = context::deterministic_filter(WGPUFilterMode_Linear);
    sampler_descriptor.mipmapFilter = WGPUMipmapFilterMode_Nearest;
    gpu::Sampler sampler(gpu::loaded_api().wgpuDeviceCreateSampler(device.get(), &sampler_descriptor));
    return ColormapLUT{std::move(texture), std::move(view), std::move(sampler), format};
}

}  // namespace qv::colormap
