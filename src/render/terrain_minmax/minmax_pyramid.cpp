#include "render/terrain_minmax/minmax_pyramid.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "foundation/util/half_float.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "render/terrain_minmax/minmax_levels.hpp"

namespace qv::terrain_minmax {

namespace {

constexpr float kLargestHalf = 65504.0f;

std::span<const std::uint8_t> as_bytes(std::span<const float> values) { return gpu::bytes_of(values); }

void write_level(const gpu::Queue& queue, const gpu::Texture& texture, std::uint32_t mip,
                 std::span<const std::uint8_t> bytes, std::uint32_t width, std::uint32_t height,
                 std::uint32_t texel_bytes) {
    gpu::write_texture(queue, {.texture = texture, .mip_level = mip}, bytes,
                       {.offset = 0, .bytes_per_row = width * texel_bytes, .rows_per_image = height},
                       {width, height, 1});
}

}  // namespace

Result<TerrainMinMaxPyramid> TerrainMinMaxPyramid::from_heightfield_with_precision(
    const gpu::Device& device, const gpu::Queue& queue, std::span<const float> heights, std::uint32_t width,
    std::uint32_t height, bool half_precision) {
    auto levels = build_minmax_levels(heights, width, height);
    QV_TRY(levels);
    const bool use_half = half_precision && std::all_of(heights.begin(), heights.end(), [](float h) {
        return std::abs(h) <= kLargestHalf;
    });
    constexpr WGPUTextureUsage kUsage = WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst;

    auto height_texture = resources::tracked_create_texture(
        device, gpu::texture_2d("terrain_minmax.heights", width, height, WGPUTextureFormat_R32Float, kUsage));
    QV_TRY(height_texture);
    write_level(queue, height_texture->texture(), 0, as_bytes(heights), width, height, 4);

    gpu::TextureSpec spec =
        gpu::texture_2d("terrain_minmax.min_max", levels->front().width, levels->front().height,
                        use_half ? WGPUTextureFormat_RG16Float : WGPUTextureFormat_RG32Float, kUsage);
    spec.mip_levels = static_cast<std::uint32_t>(levels->size());
    auto min_max = resources::tracked_create_texture(device, spec);
    QV_TRY(min_max);
    for (std::uint32_t mip = 0; mip < levels->size(); ++mip) {
        const MinMaxLevel& level = (*levels)[mip];
        if (use_half) {
            std::vector<std::uint16_t> halves(level.min_max.size());
            std::transform(level.min_max.begin(), level.min_max.end(), halves.begin(), util::float_to_half);
            write_level(queue, min_max->texture(), mip, gpu::bytes_of(std::span<const std::uint16_t>(halves)),
                        level.width, level.height, 4);
        } else {
            write_level(queue, min_max->texture(), mip, as_bytes(level.min_max), level.width, level.height, 8);
        }
    }
    return TerrainMinMaxPyramid(std::move(*height_texture), std::move(*min_max));
}

}  // namespace qv::terrain_minmax
