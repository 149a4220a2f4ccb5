#include "terrain/probes/probe_placement.hpp"

#include <algorithm>
#include <cmath>

#include "terrain/probes/probe_math.hpp"

namespace qv::terrain::probes {

std::optional<float> finite_bilinear(const HeightGrid& heights, float tx, float ty, float scale) {
    const std::uint32_t w = heights.width, h = heights.height;
    const std::uint32_t x0 = probe_math::floor_index(tx, w - 1), y0 = probe_math::floor_index(ty, h - 1);
    const std::uint32_t x1 = std::min(x0 + 1, w - 1), y1 = std::min(y0 + 1, h - 1);
    const float fx = tx - static_cast<float>(x0), fy = ty - static_cast<float>(y0);
    const std::array<std::pair<std::size_t, float>, 4> taps{{
        {std::size_t{y0} * w + x0, (1.0f - fx) * (1.0f - fy)},
        {std::size_t{y0} * w + x1, fx * (1.0f - fy)},
        {std::size_t{y1} * w + x0, (1.0f - fx) * fy},
        {std::size_t{y1} * w + x1, fx * fy},
    }};
    float sum = 0.0f, weight = 0.0f;
    for (const auto& [index, wgt] : taps) {
        const float value = heights.samples[index] * scale;
        if (!std::isfinite(value)) continue;
        sum += value * wgt;
        weight += wgt;
    }
    if (!(weight > 0.0f)) return std::nullopt;
    return sum / weight;
}

float placement_height(const HeightGrid& heights, float x, float y, float span) {
    if (!heights.present()) return 0.0f;
    if (heights.width == 1 || heights.height == 1) {
        const float first = heights.samples[0];
        return std::isfinite(first) ? first : 0.0f;
    }
    // NaN positions clamp to the low edge instead of reaching the index.
    const auto clamp01 = [](float v) { return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f); };
    const float u = clamp01(x / span + 0.5f), v = clamp01(y / span + 0.5f);
    return finite_bilinear(heights, u * static_cast<float>(heights.width - 1),
                           v * static_cast<float>(heights.height - 1))
        .value_or(0.0f);
}

ProbePlacement resolve_placement_from_grid(std::array<std::uint32_t, 2> dims,
                                           const std::optional<std::array<float, 2>>& origin,
                                           const std::optional<std::array<float, 2>>& spacing,
                                           const HeightGrid& heights, float height_offset, float span,
                                           float height_scale) {
    ProbePlacement placement;
    ProbeGridDesc& grid = placement.grid;
    for (int axis = 0; axis < 2; ++axis) {
        const std::uint32_t given = dims[axis];
        grid.dims[axis] = std::max(given, 1u);
        grid.origin[axis] = origin ? (*origin)[axis] : (given >= 2 ? -span / 2.0f : 0.0f);
        grid.spacing[axis] = spacing ? (*spacing)[axis] : (given >= 2 ? span / static_cast<float>(given - 1) : span);
    }
    grid.height_offset = height_offset;
    placement.positions_ws.reserve(grid.probe_count());
    for (std::uint32_t y = 0; y < grid.dims[1]; ++y) {
        for (std::uint32_t x = 0; x < grid.dims[0]; ++x) {
            const float px = grid.origin[0] + static_cast<float>(x) * grid.spacing[0];
            const float py = grid.origin[1] + static_cast<float>(y) * grid.spacing[1];
            const float h = placement_height(heights, px, py, span);
            placement.positions_ws.push_back({px, py, h * height_scale + height_offset});
        }
    }
    return placement;
}

}  // namespace qv::terrain::probes
