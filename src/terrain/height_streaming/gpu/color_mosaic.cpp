#include "terrain/height_streaming/gpu/color_mosaic.hpp"

#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/device.hpp"
#include "gpu/webgpu/samplers.hpp"
#include "gpu/webgpu/textures.hpp"

namespace qv::terrain::height_streaming {

Result<ColorMosaic> ColorMosaic::create(const gpu::Device& device, const ColorMosaicConfig& config, bool srgb,
                                        bool filter_linear) {
    auto state = ColorMosaicState::create(config);
    if (!state) return unexpected(std::move(state).error());
    auto texture = gpu::resources::tracked_create_texture(
        device, gpu::texture_2d("terrain-color-mosaic-rgba8", state->width(), state->height(),
                                srgb ? WGPUTextureFormat_RGBA8UnormSrgb : WGPUTextureFormat_RGBA8Unorm,
                                WGPUTextureUsage_CopyDst | WGPUTextureUsage_TextureBinding));
    if (!texture) return unexpected(std::move(texture).error());
    gpu::TextureView view = texture->create_view();
    gpu::SamplerSpec sampler_spec = gpu::clamped_sampler(
        "terrain-color-mosaic-sampler", filter_linear ? WGPUFilterMode_Linear : WGPUFilterMode_Nearest);
    sampler_spec.mipmap_filter = WGPUMipmapFilterMode_Nearest;
    auto sampler = gpu::create_sampler(device, sampler_spec);
    if (!sampler) return unexpected(std::move(sampler).error());
    return ColorMosaic(std::move(state).value(), std::move(texture).value(), std::move(view),
                       std::move(sampler).value());
}

Result<MosaicSlot> ColorMosaic::upload_tile(const gpu::Queue& queue, const TileId& tile,
                                            std::span<const std::uint8_t> rgba) {
    auto upload = state_.prepare_tile_upload(tile, rgba);
    if (!upload) return unexpected(std::move(upload).error());
    const std::uint32_t px = upload->tile_px;
    gpu::write_texture(queue, gpu::TextureRegion{texture_.texture(), 0, upload->slot.x * px, upload->slot.y * px},
                       upload->rgba_bytes, gpu::TexelLayout{0, upload->row_pitch, px}, gpu::Extent3D{px, px, 1});
    return upload->slot;
}

}  // namespace qv::terrain::height_streaming
