/*
 * Widens host pixels to four bytes per texel, and uploads four-byte texels as a sampled texture
 * through a staging copy with padded rows. The two functions share no state; the first one's
 * result has the tight row layout the second one takes. Both check the byte count before they read
 * a pixel.
 */
#include "scene/raster/gpu/rgba_upload.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/textures.hpp"
#include "gpu/resources/tracked.hpp"
#include "gpu/webgpu/texture_readback.hpp"

namespace qv::scene {

std::vector<std::uint8_t> expand_to_rgba8(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                          std::uint32_t height, std::uint32_t channels) {
    const std::size_t count = static_cast<std::size_t>(width) * height;
    // Dividing the size cannot overflow as a product could, and the floor of 1 avoids a division
    // by zero. A 2 x 2 image of 3 channels given 11 bytes holds 11 / 3 = 3 whole texels, fewer
    // than 4, and is refused.
    if (pixels.size() / std::max<std::uint32_t>(channels, 1) < count) return {};
    if (channels == 4) return {pixels.begin(), pixels.begin() + static_cast<std::ptrdiff_t>(count * 4)};
    if (channels != 3 && channels != 1) return {};
    std::vector<std::uint8_t> rgba(count * 4);
    for (std::size_t i = 0; i < count; ++i) {
        // With 3 channels, texel 1 reads bytes 3 to 5 into bytes 4 to 6; with 1 channel, its byte
        // 1 fills all three.
        for (std::size_t c = 0; c < 3; ++c) rgba[4 * i + c] = pixels[channels * i + (channels == 3 ? c : 0)];
        rgba[4 * i + 3] = 255;
    }
    return rgba;
}

Result<Target> upload_rgba8_texture(const gpu::Device& device, const gpu::Queue& queue, std::string label,
                                    WGPUTextureFormat format, std::span<const std::uint8_t> rgba, std::uint32_t width,
                                    std::uint32_t height) {
    if (width == 0 || height == 0) {
        return unexpected(Error::invalid_argument("image must have at least one row and one column"));
    }
    const std::size_t unpadded = static_cast<std::size_t>(width) * 4;
    // Each row below is copied whole from the caller's bytes.
    if (rgba.size() / unpadded < height) {
        return unexpected(Error::invalid_argument("image holds fewer bytes than width x height x 4"));
    }
    // The same row rule as the frame's readback copy.
    const std::uint64_t row = gpu::padded_bytes_per_row(width, 4);
    if (row > std::numeric_limits<std::uint32_t>::max()) {
        return unexpected(Error::render("Padded texture row exceeds u32"));
    }
    const auto padded = static_cast<std::uint32_t>(row);
    // Rows start `padded` bytes apart here but `unpadded` apart in the source: a width of 300
    // gives 1200 bytes padded to 1280, and the last 80 stay zero.
    std::vector<std::uint8_t> staging(static_cast<std::size_t>(padded) * height, 0);
    for (std::uint32_t y = 0; y < height; ++y) {
        std::memcpy(staging.data() + static_cast<std::size_t>(y) * padded,
                    rgba.data() + static_cast<std::size_t>(y) * unpadded, unpadded);
    }
    auto texture = gpu::resources::tracked_create_texture(
        device, gpu::texture_2d(std::move(label), width, height, format,
                                WGPUTextureUsage_CopyDst | WGPUTextureUsage_TextureBinding));
    if (!texture) return unexpected(texture.error());
    gpu::write_texture(queue, {texture->texture()}, staging, {0, padded, height}, {width, height, 1});
    // The local texture is moved from here, so the view has to be made from the target's own.
    Target target{std::move(*texture), {}};
    target.view = target.texture.create_view();
    return target;
}

}  // namespace qv::scene
