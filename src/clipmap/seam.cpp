#include "clipmap/seam.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

#include "clipmap/saturating.hpp"

namespace qv::clipmap {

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

float SeamHeightGrid::morphed_seam_height(const ClipmapVertex& vertex) const {
    const float u = vertex.uv[0];
    const float v = vertex.uv[1];
    const float fine = sample_seam_height(u, v);

    // The coarser level resamples the grid on a lattice of 2^level texels,
    // as the vertex shader does; rings 15 and above share the 65536 cap.
    float ring = vertex.morph_data[1];
    if (ring < 0.0f) ring = -1.0f - ring;
    const std::uint64_t level = std::uint64_t{saturating_u32(ring)} + 1;
    const float cells = static_cast<float>(std::uint64_t{1} << std::min<std::uint64_t>(level, 16));
    const float step_u = cells / static_cast<float>(width - 1);
    const float step_v = cells / static_cast<float>(height - 1);
    const float gx = u / step_u;
    const float gy = v / step_v;
    const float ua = clamp_unit(std::floor(gx) * step_u);
    const float va = clamp_unit(std::floor(gy) * step_v);
    const float ub = clamp_unit(std::floor(gx) * step_u + step_u);
    const float vb = clamp_unit(std::floor(gy) * step_v + step_v);
    const float c00 = sample_seam_height(ua, va);
    const float c10 = sample_seam_height(ub, va);
    const float c01 = sample_seam_height(ua, vb);
    const float c11 = sample_seam_height(ub, vb);
    const float tx = gx - std::floor(gx);
    const float ty = gy - std::floor(gy);
    const float coarse = c00 * (1.0f - tx) * (1.0f - ty) + c10 * tx * (1.0f - ty) + c01 * (1.0f - tx) * ty + c11 * tx * ty;

    // A skirt vertex's -1 weight gives its plain fine height.
    const float w = std::isnan(vertex.morph_data[0]) ? 0.0f : clamp_unit(vertex.morph_data[0]);
    return (coarse * w + (1.0f - w) * fine) * height_scale;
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

}  // namespace qv::clipmap
