#include "terrain/clipmap/seam.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

#include "terrain/clipmap/ring.hpp"
#include "terrain/clipmap/saturating.hpp"

namespace qv::terrain::clipmap {

namespace {

float clamp_unit(float value) { return std::clamp(value, 0.0f, 1.0f); }

struct LatestSeamAnalysis {
    std::mutex lock;
    SeamAnalysis analysis;
};

// Created on first use by either operation, alive to the end of the process.
LatestSeamAnalysis& latest_record() {
    static LatestSeamAnalysis record;
    return record;
}

}  // namespace

float SeamHeightGrid::sample_seam_height(float u, float v) const {
    // A grid that does not hold its samples has no height to give.
    if (width == 0 || height == 0 || heights.size() < std::uint64_t{width} * height)
        return std::numeric_limits<float>::quiet_NaN();
    const float x = static_cast<float>(width - 1) * clamp_unit(u);
    const float y = static_cast<float>(height - 1) * clamp_unit(v);
    const std::uint32_t x0 = saturating_u32(std::floor(x));
    const std::uint32_t y0 = saturating_u32(std::floor(y));
    const std::uint32_t x1 = std::min(x0 + 1, width - 1);
    const std::uint32_t y1 = std::min(y0 + 1, height - 1);
    const float fx = x - static_cast<float>(x0);
    const float fy = y - static_cast<float>(y0);
    const auto h = [&](std::uint32_t px, std::uint32_t py) { return heights[std::size_t{py} * width + px]; };
    return (1.0f - fy) * (h(x0, y0) * (1.0f - fx) + h(x1, y0) * fx) + fy * (h(x0, y1) * (1.0f - fx) + h(x1, y1) * fx);
}

bool on_or_past_rim(const ClipmapVertex& vertex) noexcept {
    const float u = vertex.uv[0], v = vertex.uv[1];
    return !(u > 0.0f && v > 0.0f && u < 1.0f && v < 1.0f);
}

float SeamHeightGrid::morphed_seam_height(const ClipmapVertex& vertex, const MorphTarget& target) const {
    const float fine = sample_seam_height(vertex.uv[0], vertex.uv[1]);
    // Globe targets name texture coordinates; flat ones planar corners.
    const bool planetary = vertex.morph_data[1] < 0.0f;
    // A flat vertex on or past the grid's rim is folded onto it and keeps
    // the rim's own height, as the vertex shader draws it.
    if (!planetary && on_or_past_rim(vertex)) return fine * height_scale;
    const auto corner = [&](float x, float y) {
        return planetary ? sample_seam_height(x, y)
                         : sample_seam_height(texture_coordinate(x, terrain_extent), texture_coordinate(y, terrain_extent));
    };
    const float coarse = morph_target_height(target, corner(target.low[0], target.low[1]),
                                             corner(target.high[0], target.low[1]),
                                             corner(target.low[0], target.high[1]),
                                             corner(target.high[0], target.high[1]));
    // A skirt vertex's negative weight gives its plain fine height.
    return morph_blend(fine, coarse, vertex.morph_data[0]) * height_scale;
}

void publish_seam_analysis(const SeamAnalysis& analysis) noexcept {
    LatestSeamAnalysis& record = latest_record();
    try {
        std::lock_guard guard(record.lock);
        record.analysis = analysis;
    } catch (...) {
        // A lock that cannot be taken keeps the old record; the analysis is
        // diagnostics only and must not fail the frame that made it.
    }
}

SeamAnalysis latest_seam_analysis() noexcept {
    LatestSeamAnalysis& record = latest_record();
    try {
        std::lock_guard guard(record.lock);
        return record.analysis;
    } catch (...) {
        return SeamAnalysis{};
    }
}

}  // namespace qv::terrain::clipmap
