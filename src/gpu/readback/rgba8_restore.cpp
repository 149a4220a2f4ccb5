/*
 * Sends pixels through a temporary texture and back, in the order size check, creation, upload,
 * readback; a failed check, creation or readback ends the run with its error.
 */
#include "gpu/readback/rgba8_restore.hpp"

#include "gpu/webgpu/textures.hpp"
#include "gpu/readback/texture_readback.hpp"
#include "gpu/resources/tracked.hpp"

namespace qv::gpu::readback {

Result<void> check_rgba8_restore_size(std::size_t bytes, std::uint32_t width, std::uint32_t height) {
    // The product can come close to 2^66, so 64 bits could wrap: 2^31 x 2^31 x 4 is 2^64, which
    // would become 0 and match an empty span.
    const unsigned __int128 expected = static_cast<unsigned __int128>(width) * height * 4;
    if (width == 0 || height == 0 || expected != bytes)
        return unexpected(Error::invalid_argument(kRgba8RestoreSizeMessage));
    return {};
}

Result<std::vector<std::uint8_t>> restore_rgba8(const gpu::Device& device, const gpu::Queue& queue,
                                                std::span<const std::uint8_t> pixels, std::uint32_t width,
                                                std::uint32_t height) {
    QV_TRY(check_rgba8_restore_size(pixels.size(), width, height));

    // The upload needs CopyDst, and the readback plan refuses a texture without CopySrc.
    auto texture = gpu::resources::tracked_create_texture(
        device, gpu::texture_2d("dizuvizuz.portable.restore.rgba8", width, height, WGPUTextureFormat_RGBA8Unorm,
                                WGPUTextureUsage_CopySrc | WGPUTextureUsage_CopyDst));
    QV_TRY(texture);
    gpu::write_texture(queue, {.texture = texture->texture()}, pixels, {0, width * 4, height}, {width, height, 1});
    return read_texture_tight(device, queue, *texture, width, height, WGPUTextureFormat_RGBA8Unorm);
}

}  // namespace qv::gpu::readback
