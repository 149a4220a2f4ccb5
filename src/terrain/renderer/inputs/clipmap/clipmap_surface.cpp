#include "terrain/renderer/inputs/clipmap/clipmap_surface.hpp"

#include <algorithm>

#include "terrain/surface_heights/surface_heights.hpp"

namespace qv::terrain::renderer {

ClipmapSurface::ClipmapSurface(const terrain::params::TerrainParams& settings, std::span<const float> heights,
                               std::uint32_t width, std::uint32_t height)
    : settings_(settings),
      heights_(heights),
      width_(width),
      height_(height),
      span_(std::max(settings.terrain_span, 0.001f)),
      z_scale_(settings.z_scale) {}

ClipmapSurface::Placed ClipmapSurface::place(std::array<float, 2> planar) const {
    const float u = planar[0] / span_ + 0.5f;
    const float v = planar[1] / span_ + 0.5f;
    const bool inside = u > 0.0f && v > 0.0f && u < 1.0f && v < 1.0f;
    const float cu = std::clamp(u, 0.0f, 1.0f), cv = std::clamp(v, 0.0f, 1.0f);
    return {{cu, cv}, (cu - 0.5f) * span_, (cv - 0.5f) * span_, inside};
}

float ClipmapSurface::sample(std::array<float, 2> uv) const {
    return surface_heights::sample_height_bilinear(heights_, width_, height_, uv);
}

float ClipmapSurface::own_raw_height(const terrain::clipmap::ClipmapVertex& vertex) const {
    if (vertex.morph_data[1] < 0.0f) return sample(vertex.uv);
    return sample(place({vertex.position[0], vertex.position[1]}).uv);
}

float ClipmapSurface::raw_height(const terrain::clipmap::ClipmapVertex& vertex, const terrain::clipmap::MorphTarget& target) const {
    const float own = own_raw_height(vertex);
    if (!(vertex.morph_data[0] > 0.0f || vertex.morph_data[0] < 0.0f)) return own;
    // Globe targets name texture coordinates, flat ones planar corners.
    const bool planetary = vertex.morph_data[1] < 0.0f;
    // On or past the field's rim nothing morphs (folded vertices keep the
    // rim's own heights).
    if (!planetary && !place({vertex.position[0], vertex.position[1]}).inside) return own;
    const auto corner = [&](float x, float y) { return planetary ? sample({x, y}) : sample(place({x, y}).uv); };
    const float coarse = terrain::clipmap::morph_target_height(target, corner(target.low[0], target.low[1]),
                                                      corner(target.high[0], target.low[1]),
                                                      corner(target.low[0], target.high[1]),
                                                      corner(target.high[0], target.high[1]));
    return terrain::clipmap::morph_blend(own, coarse, vertex.morph_data[0]);
}

float ClipmapSurface::world_z(float raw) const {
    const auto [lo, hi] = settings_.decoded.clamp.height_range;
    const float curved = surface_heights::apply_height_curve(settings_, raw, lo, hi);
    return (curved - (lo + hi) / 2.0f) * z_scale_;
}

}  // namespace qv::terrain::renderer
