#include "render/terrain_minmax/minmax_levels.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace qv::terrain_minmax {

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
    std::vector<MinMaxLevel> levels;
    levels.push_back(cell_level(heights, width, height));
    while (levels.back().width > 1 || levels.back().height > 1) levels.push_back(coarser(levels.back()));
    return levels;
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

}  // namespace qv::terrain_minmax
