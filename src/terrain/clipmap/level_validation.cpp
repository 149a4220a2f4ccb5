// The checks a level passes before any geometry is built: finite inputs,
// resolutions, the LOD shift range, a vertex bound that keeps the mesh
// addressable with u32 indices, and ring extents that grow strictly.
#include <cmath>
#include <limits>
#include <string>

#include "terrain/clipmap/level.hpp"

namespace qv::terrain::clipmap {

namespace {

Unexpected<Error> refuse(const std::string& message) { return unexpected(Error::invalid_argument(message)); }

bool checked_mul(std::uint64_t a, std::uint64_t b, std::uint64_t& out) { return !__builtin_mul_overflow(a, b, &out); }
bool checked_add(std::uint64_t a, std::uint64_t b, std::uint64_t& out) { return !__builtin_add_overflow(a, b, &out); }

bool finite_and_positive(float value) { return std::isfinite(value) && value > 0.0f; }

// The widest row of a ring's grid plus its skirts, in vertices.
std::uint64_t ring_row(std::uint64_t center_resolution, std::uint64_t ring_resolution) {
    return center_resolution + 2 * ring_resolution + 8;
}

}  // namespace

Result<void> ClipmapLevel::validate_generation_inputs() const {
    if (const auto* planar = std::get_if<PlanarFrame>(&frame_)) {
        if (!std::isfinite(planar->cx) || !std::isfinite(planar->cy)) return refuse("clipmap center must be finite");
    }
    if (!std::isfinite(focus_[0]) || !std::isfinite(focus_[1]) || !std::isfinite(focus_[2]))
        return refuse("clipmap center must be finite");
    if (!finite_and_positive(terrain_extent_)) return refuse("clipmap terrain extent must be finite and positive");
    if (!finite_and_positive(base_cell_size_)) return refuse("clipmap base cell size must be finite and positive");
    const std::uint64_t c = config_.center_resolution;
    const std::uint64_t r = config_.ring_resolution;
    const std::uint64_t n = config_.ring_count;
    if (c == 0 || r == 0) return refuse("clipmap center and ring resolutions must be positive");
    if (n > 31) return refuse("clipmap ring count exceeds the checked LOD shift range");
    if (!std::isfinite(config_.skirt_depth) || !std::isfinite(config_.morph_range))
        return refuse("clipmap skirt depth and morph range must be finite");

    // Vertex bound: the centre grid plus, per ring, twice the square of its
    // widest row (ring grid plus skirts).
    std::uint64_t center = 0;
    if (!checked_mul(c + 1, c + 1, center)) return refuse("clipmap center vertex count is out of range");
    const std::uint64_t row = ring_row(c, r);
    std::uint64_t per_ring = 0;
    std::uint64_t rings = 0;
    if (!checked_mul(row, row, per_ring) || per_ring >= (std::uint64_t{1} << 63) ||
        !checked_mul(2 * per_ring, n, rings))
        return refuse("clipmap ring vertex count is out of range");
    std::uint64_t total = 0;
    if (!checked_add(center, rings, total)) return refuse("clipmap total vertex count is out of range");
    if (total >= (std::uint64_t{1} << 32)) return refuse("clipmap configuration exceeds the u32 mesh address space");

    // Every ring must widen the clipmap in f64: a ring that adds nothing
    // would give degenerate cells.
    const double cell = base_cell_size_;
    double h = static_cast<double>(c) * cell * 0.5;
    if (h == 0.0 || h == std::numeric_limits<double>::infinity())
        return refuse("clipmap center extent is out of range");
    for (std::uint64_t i = 0; i < n; ++i) {
        const double w = std::ldexp(1.0, static_cast<int>(i)) * cell * static_cast<double>(r);
        const double grown = h + w;
        if (!(std::isfinite(w) && w > 0.0) || !(std::isfinite(grown) && grown > h))
            return refuse("clipmap ring " + std::to_string(i) + " extent is out of range");
        h = grown;
    }
    return {};
}

Result<void> check_mesh_memory_bound(const ClipmapConfig& config) {
    // Runs after the vertex-bound checks, so none of this overflows.
    const std::uint64_t c = config.center_resolution;
    const std::uint64_t row = ring_row(c, config.ring_resolution);
    const std::uint64_t bound = (c + 1) * (c + 1) + 2 * row * row * config.ring_count;
    if (bound > kMaxClipmapVertexBound)
        return unexpected(Error::budget("clipmap configuration needs up to " + std::to_string(bound) +
                                        " vertices, over the limit of " + std::to_string(kMaxClipmapVertexBound)));
    return {};
}

Result<std::uint32_t> lod_variant_lattice_level(std::uint32_t base_level, std::uint32_t ring_in_variant) {
    std::uint32_t level = 0;
    if (__builtin_add_overflow(base_level, ring_in_variant, &level))
        return unexpected(Error::invalid_argument("clipmap LOD variant lattice level overflow"));
    if (level > 30) return unexpected(Error::invalid_argument("clipmap LOD variant lattice scale overflow"));
    return level;
}

}  // namespace qv::terrain::clipmap
