#include "terrain/height_streaming/gpu/height_mosaic.hpp"

#include <vector>

#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/device.hpp"
#include "gpu/webgpu/samplers.hpp"
#include "gpu/webgpu/textures.hpp"

namespace qv::terrain::height_streaming {
namespace {

gpu::TextureSpec height_texture_spec(HeightTexelFormat format, std::uint32_t width, std::uint32_t height) {
    if (format == HeightTexelFormat::Rg16Float)
        return gpu::texture_2d("terrain-height-mosaic-rg16f", width, height, WGPUTextureFormat_RG16Float,
                               WGPUTextureUsage_CopyDst | WGPUTextureUsage_TextureBinding);
    // Compute passes write heights in place, which half floats cannot take.
    return gpu::texture_2d("terrain-height-mosaic-r32f", width, height, WGPUTextureFormat_R32Float,
                           WGPUTextureUsage_CopyDst | WGPUTextureUsage_TextureBinding |
                               WGPUTextureUsage_StorageBinding);
}

}  // namespace

Result<HeightMosaic> HeightMosaic::create(const gpu::Device& device, const HeightMosaicConfig& config,
                                          bool filter_linear) {
    const HeightTexelFormat format =
        choose_height_texel_format(filter_linear, gpu::device_has_feature(device, WGPUFeatureName_Float32Filterable));
    auto state = HeightMosaicState::create(config, format);
    if (!state) return unexpected(std::move(state).error());
    const std::uint32_t width = state->width();
    const std::uint32_t height = state->height();

    auto height_texture = gpu::resources::tracked_create_texture(device, height_texture_spec(format, width, height));
    if (!height_texture) return unexpected(std::move(height_texture).error());
    auto coverage_texture = gpu::resources::tracked_create_texture(
        device, gpu::texture_2d("terrain-height-coverage-mosaic-r8", width, height, WGPUTextureFormat_R8Unorm,
                                WGPUTextureUsage_CopyDst | WGPUTextureUsage_TextureBinding));
    if (!coverage_texture) return unexpected(std::move(coverage_texture).error());

    gpu::SamplerSpec sampler_spec = gpu::clamped_sampler(
        "terrain-height-mosaic-sampler", filter_linear ? WGPUFilterMode_Linear : WGPUFilterMode_Nearest);
    sampler_spec.mipmap_filter = WGPUMipmapFilterMode_Nearest;
    auto sampler = gpu::create_sampler(device, sampler_spec);
    if (!sampler) return unexpected(std::move(sampler).error());

    gpu::TextureView height_view = height_texture->create_view();
    gpu::TextureView coverage_view = coverage_texture->create_view();
    return HeightMosaic(std::move(state).value(), std::move(height_texture).value(), std::move(coverage_texture).value(),
                        std::move(height_view), std::move(coverage_view), std::move(sampler).value());
}

void HeightMosaic::write_prepared(const gpu::Queue& queue, const PreparedHeightUpload& upload) const {
    const gpu::Extent3D extent{upload.tile_px, upload.tile_px, 1};
    const std::uint32_t x = upload.slot.x * upload.tile_px;
    const std::uint32_t y = upload.slot.y * upload.tile_px;
    gpu::write_texture(queue, gpu::TextureRegion{height_.texture(), 0, x, y}, upload.height_bytes,
                       gpu::TexelLayout{0, upload.height_row_pitch, upload.tile_px}, extent);
    gpu::write_texture(queue, gpu::TextureRegion{coverage_.texture(), 0, x, y}, upload.coverage_bytes,
                       gpu::TexelLayout{0, upload.coverage_row_pitch, upload.tile_px}, extent);
}

Result<MosaicSlot> HeightMosaic::upload_tile(const gpu::Queue& queue, const TileId& tile,
                                             std::span<const float> heights) {
    const std::vector<std::uint8_t> full_coverage(heights.size(), 255);
    auto upload = state_.prepare_covered_tile_upload(tile, heights, full_coverage);
    if (!upload) return unexpected(std::move(upload).error());
    write_prepared(queue, *upload);
    return upload->slot;
}

}  // namespace qv::terrain::height_streaming
