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

    const MinMaxLevel packed = pack_levels(*levels);
    auto min_max = resources::tracked_create_texture(
        device, gpu::texture_2d("terrain_minmax.min_max", packed.width, packed.height,
                                use_half ? WGPUTextureFormat_RG16Float : WGPUTextureFormat_RG32Float, kUsage));
    QV_TRY(min_max);
    if (use_half) {
        std::vector<std::uint16_t> halves(packed.min_max.size());
        std::transform(packed.min_max.begin(), packed.min_max.end(), halves.begin(), util::float_to_half);
        write_level(queue, min_max->texture(), 0, gpu::bytes_of(std::span<const std::uint16_t>(halves)),
                    packed.width, packed.height, 4);
    } else {
        write_level(queue, min_max->texture(), 0, as_bytes(packed.min_max), packed.width, packed.height, 8);
    }
    return TerrainMinMaxPyramid(std::move(*height_texture), std::move(*min_max),
                                static_cast<std::uint32_t>(levels->size()));
}

}  // namespace qv::terrain_minmax
