#include "terrain/renderer/scene/vt_fallbacks.hpp"

#include <array>

#include "gpu/webgpu/buffers.hpp"
#include "formats/texture_codecs/bc5.hpp"
#include "formats/texture_codecs/bc7.hpp"
#include "terrain/renderer/base/try_assign.hpp"

namespace qv::terrain::renderer {

namespace {

Result<VtAtlasFallback> fallback_texture(const gpu::Device& device, const gpu::Queue& queue, WGPUTextureFormat format,
                                         std::uint32_t size, std::span<const std::uint8_t> bytes,
                                         std::uint32_t bytes_per_row) {
    const gpu::TextureSpec spec = gpu::texture_2d("vt_atlas_fallback", size, size, format,
                                                  WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst);
    QV_TRY_ASSIGN(texture, gpu::resources::tracked_create_texture(device, spec));
    gpu::write_texture(queue, {.texture = texture.texture()}, bytes,
                       {.bytes_per_row = bytes_per_row, .rows_per_image = size == 1 ? 1u : size / 4u}, spec.size);
    QV_TRY_ASSIGN(view, texture.create_view(gpu::view_2d_array("vt_atlas_fallback_view")));
    return VtAtlasFallback{std::move(texture), std::move(view)};
}

}  // namespace

std::vector<WGPUTextureFormat> vt_atlas_fallback_formats(bool block_compression) {
    if (!block_compression) return {WGPUTextureFormat_RGBA8UnormSrgb};
    return {WGPUTextureFormat_BC7RGBAUnormSrgb, WGPUTextureFormat_BC5RGUnorm, WGPUTextureFormat_BC7RGBAUnorm};
}

Result<std::vector<VtAtlasFallback>> create_vt_atlas_fallbacks(const gpu::Device& device, const gpu::Queue& queue,
                                                               bool block_compression) {
    std::vector<VtAtlasFallback> out;
    if (!block_compression) {
        const std::array<std::uint8_t, 4> white = {255, 255, 255, 255};
        QV_TRY_ASSIGN(texture, fallback_texture(device, queue, WGPUTextureFormat_RGBA8UnormSrgb, 1, white, 4));
        out.push_back(std::move(texture));
        return out;
    }
    const std::vector<std::uint8_t> white_rgba(4 * 4 * 4, 255);
    const std::vector<std::uint8_t> flat_rg(4 * 4 * 2, 128);
    QV_TRY_ASSIGN(albedo, formats::texture_codecs::bc7::encode_bc7_rgba8(white_rgba, 4, 4));
    QV_TRY_ASSIGN(normal, formats::texture_codecs::bc5::encode_bc5_rg8(flat_rg, 4, 4));
    QV_TRY_ASSIGN(mask, formats::texture_codecs::bc7::encode_bc7_rgba8(white_rgba, 4, 4));
    const std::array<std::pair<WGPUTextureFormat, const std::vector<std::uint8_t>*>, 3> blocks = {{
        {WGPUTextureFormat_BC7RGBAUnormSrgb, &albedo},
        {WGPUTextureFormat_BC5RGUnorm, &normal},
        {WGPUTextureFormat_BC7RGBAUnorm, &mask},
    }};
    for (const auto& [format, bytes] : blocks) {
        QV_TRY_ASSIGN(texture, fallback_texture(device, queue, format, 4, *bytes, 16));
        out.push_back(std::move(texture));
    }
    return out;
}

}  // namespace qv::terrain::renderer
