#include "terrain/renderer/inputs/clipmap/flat_clipmap_shape.hpp"

#include <algorithm>
#include <cmath>

#include "terrain/clipmap/ring.hpp"
#include "terrain/renderer/inputs/clipmap/lod_variants.hpp"

namespace qv::terrain::renderer {

namespace {

float pow2(std::uint32_t exponent) noexcept { return std::ldexp(1.0f, static_cast<int>(std::min(exponent, 126u))); }

}  // namespace

FlatClipmapShape::FlatClipmapShape(const terrain::clipmap::ClipmapConfig& config, float terrain_extent,
                                   std::array<float, 2> center)
    : config_(config), extent_(terrain_extent), center_(center) {
    const std::uint32_t c = config.center_resolution;
    base_cell_ = terrain_extent / (static_cast<float>(std::max(c, 1u)) * 8.0f);
    h0_ = static_cast<float>(c) * base_cell_ * 0.5f;
}

RingBand FlatClipmapShape::ring_band(std::uint32_t k) const {
    // Summed ring by ring in this order, as the generators do.
    const float band = static_cast<float>(config_.ring_resolution) * base_cell_;
    float inner = h0_;
    for (std::uint32_t j = 0; j < k; ++j) inner += band * pow2(j);
    return {inner, inner + band * pow2(k)};
}

float FlatClipmapShape::level_outer(std::uint32_t level) const {
    return level == 0 ? h0_ : ring_band(level - 1).outer;
}

float FlatClipmapShape::ring_cell(std::uint32_t k, std::uint32_t v) const {
    const RingBand b = ring_band(k);
    return (b.outer - b.inner) * 2.0f / static_cast<float>(lod_variant_resolution(config_.ring_resolution, v));
}

RingLines FlatClipmapShape::ring_lines(std::uint32_t k, std::uint32_t v) const {
    const RingBand b = ring_band(k);
    const float cell = ring_cell(k, v);
    RingLines lines;
    lines.tolerance = std::fabs(cell) * 1e-5f;
    if (!(std::isfinite(cell) && cell > 0.0f && b.outer > b.inner)) return lines;
    // A coarser ring far past the terrain would list lines by the billion;
    // only its inner edge matters to the ring inside it.
    if (!(static_cast<double>(b.outer) * 2.0 / cell < 1.0e6)) return lines;
    const auto [cx, cy] = center_;
    lines.xs = terrain::clipmap::anchored_coordinates(false, cx - b.outer, cx + b.outer, cx - b.inner, cx + b.inner, cell);
    lines.ys = terrain::clipmap::anchored_coordinates(false, cy - b.outer, cy + b.outer, cy - b.inner, cy + b.inner, cell);
    return lines;
}

}  // namespace qv::terrain::renderer
