#include "render/terrain_minmax/minmax_pyramid.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/util/log.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "render/terrain_minmax/minmax_levels.hpp"

namespace qv::render::terrain_minmax {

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

constexpr WGPUTextureUsage kUsage = WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst;
constexpr std::string_view kLogTarget = "quarvex::path_tracing::hybrid_compute::terrain_heightfield";

// One texel of a mip-chain level: max << 16 | min as halves, or the two floats.
std::vector<std::uint8_t> level_texels(const std::vector<std::pair<float, float>>& nodes, bool use_half) {
    std::vector<std::uint8_t> bytes;
    if (use_half) {
        std::vector<std::uint32_t> words(nodes.size());
        std::transform(nodes.begin(), nodes.end(), words.begin(), render::terrain_minmax::half_bounds_texel);
        const auto raw = gpu::bytes_of(std::span<const std::uint32_t>(words));
        bytes.assign(raw.begin(), raw.end());
    } else {
        std::vector<float> pairs;
        pairs.reserve(nodes.size() * 2);
        for (const auto& [low, high] : nodes) {
            pairs.push_back(low);
            pairs.push_back(high);
        }
        const auto raw = as_bytes(pairs);
        bytes.assign(raw.begin(), raw.end());
    }
    return bytes;
}

}  // namespace

Result<TerrainMinMaxPyramid> TerrainMinMaxPyramid::from_heightfield_with_precision(
    const gpu::Device& device, const gpu::Queue& queue, std::span<const float> heights, std::uint32_t width,
    std::uint32_t height, bool half_precision) {
    auto mips = render::terrain_minmax::build_minmax_mips(heights, width, height);
    QV_TRY(mips);
    // The coarsest level's one node bounds every sample, as each sample is a
    // corner of some cell.
    const auto [low, high] = mips->levels.back().front();
    auto height_texture = gpu::resources::tracked_create_texture(
        device, gpu::texture_2d("hybrid-pt-terrain-height", width, height, WGPUTextureFormat_R32Float, kUsage));
    QV_TRY(height_texture);
    write_level(queue, height_texture->texture(), 0, as_bytes(heights), width, height, 4);

    // The extremes bound every sample: halves hold the field when they hold both.
    const bool use_half = half_precision && std::abs(low) <= kLargestHalf && std::abs(high) <= kLargestHalf;
    const std::uint32_t texel_bytes = use_half ? 4 : 8;
    const auto [level0_width, level0_height] = mips->level_sizes.front();
    gpu::TextureSpec spec =
        gpu::texture_2d("hybrid-pt-terrain-minmax", level0_width, level0_height,
                        use_half ? WGPUTextureFormat_RG16Float : WGPUTextureFormat_RG32Float, kUsage);
    spec.mip_levels = static_cast<std::uint32_t>(mips->levels.size());
    auto min_max = gpu::resources::tracked_create_texture(device, spec);
    QV_TRY(min_max);
    std::uint64_t minmax_bytes = 0;
    for (std::size_t level = 0; level < mips->levels.size(); ++level) {
        const auto [level_width, level_height] = mips->level_sizes[level];
        write_level(queue, min_max->texture(), static_cast<std::uint32_t>(level),
                    level_texels(mips->levels[level], use_half), level_width, level_height, texel_bytes);
        minmax_bytes += std::uint64_t{level_width} * level_height * texel_bytes;
    }

    TerrainMinMaxPyramid pyramid(std::move(*height_texture), std::move(*min_max), spec.mip_levels);
    pyramid.mips_ = std::move(*mips);
    pyramid.minmax_bytes_ = minmax_bytes;
    pyramid.gpu_bytes_ = std::uint64_t{width} * height * 4 + minmax_bytes;
    pyramid.min_height_ = low;
    pyramid.max_height_ = high;
    pyramid.width_ = width;
    pyramid.height_ = height;
    pyramid.half_precision_ = use_half;
    foundation::util::log::record(foundation::util::log::Level::Info, kLogTarget, [&] {
        char mib[32];
        std::snprintf(mib, sizeof mib, "%.2f", static_cast<double>(pyramid.gpu_bytes_) / 1048576.0);
        return "hybrid-pt-terrain-minmax: " + std::to_string(width) + "x" + std::to_string(height) + " DEM -> " +
               std::to_string(pyramid.level_count_) + " mips, " + mib + " MiB total";
    });
    return pyramid;
}

Result<TerrainMinMaxPyramid> TerrainMinMaxPyramid::from_heightfield_packed(const gpu::Device& device,
                                                                           const gpu::Queue& queue,
                                                                           std::span<const float> heights,
                                                                           std::uint32_t width, std::uint32_t height) {
    auto levels = build_minmax_levels(heights, width, height);
    QV_TRY(levels);
    auto height_texture = gpu::resources::tracked_create_texture(
        device, gpu::texture_2d("terrain_minmax.heights", width, height, WGPUTextureFormat_R32Float, kUsage));
    QV_TRY(height_texture);
    write_level(queue, height_texture->texture(), 0, as_bytes(heights), width, height, 4);

    const MinMaxLevel packed = pack_levels(*levels);
    auto min_max = gpu::resources::tracked_create_texture(
        device, gpu::texture_2d("terrain_minmax.min_max", packed.width, packed.height, WGPUTextureFormat_RG32Float,
                                kUsage));
    QV_TRY(min_max);
    write_level(queue, min_max->texture(), 0, as_bytes(packed.min_max), packed.width, packed.height, 8);
    TerrainMinMaxPyramid pyramid(std::move(*height_texture), std::move(*min_max),
                                 static_cast<std::uint32_t>(levels->size()));
    // The coarsest level's one node bounds every sample, as each sample is a
    // corner of some cell.
    const float low = levels->back().min_max[0];
    const float high = levels->back().min_max[1];
    pyramid.minmax_bytes_ = std::uint64_t{packed.width} * packed.height * 8;
    pyramid.gpu_bytes_ = std::uint64_t{width} * height * 4 + pyramid.minmax_bytes_;
    pyramid.min_height_ = low;
    pyramid.max_height_ = high;
    pyramid.width_ = width;
    pyramid.height_ = height;
    return pyramid;
}

}  // namespace qv::render::terrain_minmax
