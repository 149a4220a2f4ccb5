/*
 * Checks a caller's height grid, uploads it as a single-channel float texture and pairs a view of
 * it with a new sampler.
 */
#include "scene/raster/gpu/height_upload.hpp"

#include <limits>

#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/textures.hpp"
#include "gpu/resources/tracked.hpp"

namespace qv::scene {

Result<HeightBinding> upload_height_r32f(const gpu::Device& device, const gpu::Queue& queue,
                                         std::span<const float> heights, std::uint32_t rows, std::uint32_t cols) {
    if (rows == 0 || cols == 0) {
        return unexpected(Error::invalid_argument("height must have at least one row and one column"));
    }
    // A queue write takes any row pitch: the rows go up as the caller holds them.
    const std::uint64_t row_bytes = static_cast<std::uint64_t>(cols) * 4;
    // The upload layout holds the pitch in 32 bits: 1073741823 columns still fit at 4294967292
    // bytes, one more does not.
    if (row_bytes > std::numeric_limits<std::uint32_t>::max()) {
        return unexpected(Error::invalid_argument("height rows are too long to upload"));
    }
    // Without this match the write would read past the span or leave values out. The product is
    // taken in size_t, not in 32 bits.
    if (heights.size() != static_cast<std::size_t>(rows) * cols) {
        return unexpected(Error::invalid_argument("height must hold rows * cols values"));
    }
    auto texture = gpu::resources::tracked_create_texture(
        device, gpu::texture_2d("scene-height-r32f", cols, rows, WGPUTextureFormat_R32Float,
                                WGPUTextureUsage_CopyDst | WGPUTextureUsage_TextureBinding));
    if (!texture) return unexpected(texture.error());
    // Columns become the texture's width and rows its height, so value r * cols + c lands at texel
    // (c, r). A grid of 3 rows and 5 columns goes up with a pitch of 20 bytes.
    gpu::write_texture(queue, {texture->texture()}, gpu::bytes_of(heights),
                       {0, static_cast<std::uint32_t>(row_bytes), rows},
                       {cols, rows, 1});
    auto sampler = create_height_sampler(device);
    if (!sampler) return unexpected(sampler.error());
    return HeightBinding{texture->create_view(), *sampler};
}

}  // namespace qv::scene
