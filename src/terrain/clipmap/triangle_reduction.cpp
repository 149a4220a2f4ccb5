#include "terrain/clipmap/triangle_reduction.hpp"

#include <algorithm>
#include <limits>

namespace qv::terrain::clipmap {

namespace {

constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();

std::uint32_t sat_add(std::uint32_t a, std::uint32_t b) {
    std::uint32_t out = 0;
    return __builtin_add_overflow(a, b, &out) ? kMax : out;
}

std::uint32_t sat_mul(std::uint32_t a, std::uint32_t b) {
    std::uint32_t out = 0;
    return __builtin_mul_overflow(a, b, &out) ? kMax : out;
}

}  // namespace

std::uint32_t full_resolution_triangle_count(const ClipmapConfig& config) noexcept {
    // The clipmap spans W = C + 2 R (2^N - 1) base cells across.
    std::uint32_t rings = 0;
    for (std::uint32_t i = 0; i < config.ring_count; ++i) {
        const std::uint32_t scale = i < 32 ? (std::uint32_t{1} << i) : kMax;
        rings = sat_add(rings, sat_mul(config.ring_resolution, scale));
        if (rings == kMax) break;
    }
    const std::uint32_t width = sat_add(sat_mul(rings, 2), config.center_resolution);
    return sat_mul(sat_mul(width, width), 2);
}

float triangle_reduction_percent(std::uint32_t full, std::uint32_t clipmap) noexcept {
    if (full == 0) return 0.0f;
    const float f = static_cast<float>(full);
    return std::max((f - static_cast<float>(clipmap)) / f, 0.0f) * 100.0f;
}

float mesh_triangle_reduction_percent(std::uint32_t full, std::uint32_t triangles) noexcept {
    if (full == 0) return 0.0f;
    const float f = static_cast<float>(full);
    return std::max((f - static_cast<float>(triangles)) / f * 100.0f, 0.0f);
}

}  // namespace qv::terrain::clipmap
