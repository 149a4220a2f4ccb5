#include "render/terrain_minmax/minmax_levels.hpp"

#include "foundation/util/half_float.hpp"
#include "render/terrain_minmax/terrain_heightfield.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace qv::render::terrain_minmax {

std::uint32_t padded_extent(std::uint32_t n) noexcept {
    std::uint32_t p = 1;
    while (p < n) p <<= 1;
    return p;
}

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

MinMaxLevel cell_level(std::span<const float> heights, std::uint32_t width, std::uint32_t height) {
    MinMaxLevel level{padded_extent(width - 1), padded_extent(height - 1), {}};
    level.min_max.assign(std::size_t{level.width} * level.height * 2, 0.0f);
    for (std::uint32_t y = 0; y < level.height; ++y) {
        for (std::uint32_t x = 0; x < level.width; ++x) {
            float low = kInf;
            float high = -kInf;
            if (x + 1 < width && y + 1 < height) {
                const std::size_t i = std::size_t{y} * width + x;
                for (const float h : {heights[i], heights[i + 1], heights[i + width], heights[i + width + 1]}) {
                    low = std::min(low, h);
                    high = std::max(high, h);
                }
            }
            const std::size_t node = (std::size_t{y} * level.width + x) * 2;
            level.min_max[node] = low;
            level.min_max[node + 1] = high;
        }
    }
    return level;
}

MinMaxLevel coarser(const MinMaxLevel& fine) {
    MinMaxLevel level{std::max(1u, fine.width / 2), std::max(1u, fine.height / 2), {}};
    level.min_max.assign(std::size_t{level.width} * level.height * 2, 0.0f);
    for (std::uint32_t y = 0; y < level.height; ++y) {
        for (std::uint32_t x = 0; x < level.width; ++x) {
            float low = kInf;
            float high = -kInf;
            for (std::uint32_t cy = 2 * y; cy < std::min(2 * y + 2, fine.height); ++cy) {
                for (std::uint32_t cx = 2 * x; cx < std::min(2 * x + 2, fine.width); ++cx) {
                    const std::size_t child = (std::size_t{cy} * fine.width + cx) * 2;
                    low = std::min(low, fine.min_max[child]);
                    high = std::max(high, fine.min_max[child + 1]);
                }
            }
            const std::size_t node = (std::size_t{y} * level.width + x) * 2;
            level.min_max[node] = low;
            level.min_max[node + 1] = high;
        }
    }
    return level;
}

std::vector<MinMaxLevel> all_levels(std::span<const float> heights, std::uint32_t width, std::uint32_t height) {
    std::vector<MinMaxLevel> levels;
    levels.push_back(cell_level(heights, width, height));
    while (levels.back().width > 1 || levels.back().height > 1) levels.push_back(coarser(levels.back()));
    return levels;
}

}  // namespace

Result<std::vector<MinMaxLevel>> build_minmax_levels(std::span<const float> heights, std::uint32_t width,
                                                     std::uint32_t height) {
    if (width < 2 || height < 2)
        return unexpected(Error::render("min-max pyramid needs at least 2x2 samples, got " +
                                                  std::to_string(width) + "x" + std::to_string(height)));
    if (heights.size() != std::size_t{width} * height)
        return unexpected(Error::render("min-max pyramid heights do not match " + std::to_string(width) +
                                                  "x" + std::to_string(height)));
    if (!std::all_of(heights.begin(), heights.end(), [](float h) { return std::isfinite(h); }))
        return unexpected(Error::render("min-max pyramid heights must be finite"));
    return all_levels(heights, width, height);
}

MinMaxLevel pack_levels(const std::vector<MinMaxLevel>& levels) {
    const MinMaxLevel& finest = levels.front();
    std::uint32_t column_width = 0;
    std::uint32_t column_height = 0;
    for (std::size_t l = 1; l < levels.size(); ++l) {
        column_width = std::max(column_width, levels[l].width);
        column_height += levels[l].height;
    }
    MinMaxLevel packed{finest.width + column_width, std::max(finest.height, column_height), {}};
    packed.min_max.resize(std::size_t{packed.width} * packed.height * 2);
    for (std::size_t i = 0; i < packed.min_max.size(); i += 2) {
        packed.min_max[i] = kInf;
        packed.min_max[i + 1] = -kInf;
    }
    const auto place = [&](const MinMaxLevel& level, std::uint32_t x0, std::uint32_t y0) {
        for (std::uint32_t y = 0; y < level.height; ++y) {
            const auto row = level.min_max.begin() + static_cast<std::ptrdiff_t>(std::size_t{y} * level.width * 2);
            std::copy(row, row + level.width * 2,
                      packed.min_max.begin() +
                          static_cast<std::ptrdiff_t>((std::size_t{y0 + y} * packed.width + x0) * 2));
        }
    };
    place(finest, 0, 0);
    std::uint32_t y0 = 0;
    for (std::size_t l = 1; l < levels.size(); ++l) {
        place(levels[l], finest.width, y0);
        y0 += levels[l].height;
    }
    return packed;
}

}  // namespace qv::render::terrain_minmax

namespace qv::render::terrain_minmax {

Result<MinMaxMips> build_minmax_mips(std::span<const float> heights, std::uint32_t width, std::uint32_t height) {
    const auto size_text = [&] { return std::to_string(width) + "x" + std::to_string(height); };
    if (width < 2 || height < 2)
        return unexpected(Error::upload("terrain heightfield must be at least 2x2 texels, got " + size_text()));
    if (heights.size() != std::size_t{width} * height)
        return unexpected(Error::upload("heightfield length " + std::to_string(heights.size()) +
                                        " does not match " + size_text()));
    if (width - 1 > kMaxCellsPerSide || height - 1 > kMaxCellsPerSide)
        return unexpected(Error::upload("terrain heightfield supports at most " + std::to_string(kMaxCellsPerSide) +
                                        " cells per side, got " + std::to_string(width - 1) + "x" +
                                        std::to_string(height - 1)));
    if (!std::all_of(heights.begin(), heights.end(), [](float h) { return std::isfinite(h); }))
        return unexpected(Error::upload("terrain heightfield contains non-finite samples"));
    MinMaxMips mips;
    mips.cells = {width - 1, height - 1};
    for (const render::terrain_minmax::MinMaxLevel& level : render::terrain_minmax::all_levels(heights, width, height)) {
        std::vector<std::pair<float, float>> nodes(level.min_max.size() / 2);
        for (std::size_t i = 0; i < nodes.size(); ++i) nodes[i] = {level.min_max[2 * i], level.min_max[2 * i + 1]};
        mips.levels.push_back(std::move(nodes));
        mips.level_sizes.emplace_back(level.width, level.height);
    }
    return mips;
}

namespace {

// The neighbouring half toward -inf (down) or +inf (up) of a finite half.
std::uint16_t half_step(std::uint16_t bits, bool down) noexcept {
    const bool negative = (bits & 0x8000u) != 0;
    const std::uint16_t magnitude = bits & 0x7fffu;
    if (magnitude == 0) return down ? 0x8001u : 0x0001u;
    // Away from zero on the side the step goes, toward zero on the other.
    const bool grow = negative == down;
    return static_cast<std::uint16_t>(grow ? bits + 1 : bits - 1);
}

bool half_is_infinite(std::uint16_t bits) noexcept { return (bits & 0x7fffu) == 0x7c00u; }

}  // namespace

std::uint16_t half_lower_bound(float value) noexcept {
    const std::uint16_t bits = foundation::util::float_to_half(value);
    if (half_is_infinite(bits) || !(foundation::util::half_to_float(bits) > value)) return bits;
    return half_step(bits, true);
}

std::uint16_t half_upper_bound(float value) noexcept {
    const std::uint16_t bits = foundation::util::float_to_half(value);
    if (half_is_infinite(bits) || !(foundation::util::half_to_float(bits) < value)) return bits;
    return half_step(bits, false);
}

std::uint32_t half_bounds_texel(std::pair<float, float> min_max) noexcept {
    return std::uint32_t{half_upper_bound(min_max.second)} << 16 | half_lower_bound(min_max.first);
}

}  // namespace qv::render::terrain_minmax
