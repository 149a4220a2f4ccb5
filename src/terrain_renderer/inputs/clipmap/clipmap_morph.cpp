/*
 * Decides where clipmap vertices move as they morph towards a coarser level, and how deep the
 * skirts must hang to cover the gaps left between neighbouring tiles. The targets come first,
 * because the seam depths are measured from the heights the morphed vertices are drawn at; those
 * depths are then written back into the skirt vertices. All steps share one convention:
 * morph_data[0] holds a morph weight on a surface vertex and a negated depth on a skirt vertex.
 * Tile 0 is the centre and tile k + 1 is ring k.
 */
#include "terrain_renderer/inputs/clipmap/clipmap_morph.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <unordered_map>

#include "clipmap/ring.hpp"

namespace qv::terrain_renderer {

namespace {

// The sign alone marks a skirt. A depth of zero would be stored as -0, which is not below zero, so
// a skirt needs a depth above zero to go on being recognised as one.
bool is_skirt(const clipmap::ClipmapVertex& v) noexcept { return v.morph_data[0] < 0.0f; }

// Packs the bit patterns of x and y into one key, so two places match when their floats are bit
// for bit equal: (1, 2) gives 0x3F80000040000000. No tolerance is applied, and 0 and -0 count as
// different places.
std::uint64_t place_key(std::array<float, 2> p) noexcept {
    return (std::uint64_t{std::bit_cast<std::uint32_t>(p[0])} << 32) | std::bit_cast<std::uint32_t>(p[1]);
}

// The least depth a seam gets, a thousandth of the ring resolution: 64 gives 0.064.
float configured_skirt_depth(const FlatClipmapShape& shape) noexcept {
    return std::max(static_cast<float>(shape.config().ring_resolution) * 0.001f, 0.0f);
}

// One level of detail of one tile as a seam sees it along one of its sides:
// (position along the side, height) in ascending order.
using Polyline = std::vector<std::pair<float, float>>;

// Needs a non-empty line sorted by position. Positions beyond an end take that end's height;
// between points the height is linear, so (0, 10) and (4, 18) give 12 at 1.
float evaluate(const Polyline& line, float along) {
    if (along <= line.front().first) return line.front().second;
    if (along >= line.back().first) return line.back().second;
    // The two returns above leave `along` strictly inside the line, so there is a point on either
    // side of it and `after - 1` is valid.
    const auto after = std::upper_bound(line.begin(), line.end(), along,
                                        [](float a, const std::pair<float, float>& p) { return a < p.first; });
    const auto& [a0, h0] = *(after - 1);
    const auto& [a1, h1] = *after;
    // Two points at the same position would divide by zero, hence the check.
    const float t = a1 > a0 ? (along - a0) / (a1 - a0) : 0.0f;
    return h0 + (h1 - h0) * t;
}

// The side `side` (0: x = cx - X, 1: x = cx + X, 2: y = cy - X, 3: y = cy + X)
// of the square of half-extent X as the vertices of `run` draw it: their
// drawn heights and their unmorphed heights (where skirts start), for the
// vertices on that side.
void side_polylines(const ClipmapLodGeometry& geometry, std::span<const clipmap::MorphTarget> targets,
                    const clipmap::RingRange& run, const ClipmapSurface& surface, std::array<float, 2> center,
                    float half, int side, float tolerance, std::vector<Polyline>& out) {
    // Sides 0 and 1 lie across x and run along y, sides 2 and 3 the other way round; an odd side
    // is the one at plus `half`.
    const int across = side < 2 ? 0 : 1;
    const int along = 1 - across;
    const float line = center[across] + ((side & 1) != 0 ? half : -half);
    Polyline drawn, own;
    // Added as size_t so that the sum can't wrap in 32 bits, then cut to the vertices that exist.
    const std::size_t end = std::min<std::size_t>(std::size_t{run.first_vertex} + run.vertex_count,
                                                  geometry.mesh.vertices.size());
    for (std::size_t i = run.first_vertex; i < end; ++i) {
        const clipmap::ClipmapVertex& v = geometry.mesh.vertices[i];
        if (is_skirt(v)) continue;
        // Written as a negated `<=` so that a NaN position is skipped too; the sorts below need
        // keys that can be ordered.
        if (!(std::fabs(v.position[across] - line) <= tolerance)) continue;
        if (!(std::fabs(v.position[along] - center[along]) <= half + tolerance)) continue;
        // `targets` is indexed by mesh vertex, not by position in the run, so it has to cover the
        // whole mesh.
        drawn.emplace_back(v.position[along], surface.world_z(surface.raw_height(v, targets[i])));
        own.emplace_back(v.position[along], surface.world_z(surface.own_raw_height(v)));
    }
    // A run that doesn't touch this side adds no line, which keeps empty lines away from evaluate.
    if (drawn.empty()) return;
    const auto by_place = [](const auto& a, const auto& b) { return a.first < b.first; };
    std::stable_sort(drawn.begin(), drawn.end(), by_place);
    std::stable_sort(own.begin(), own.end(), by_place);
    out.push_back(std::move(drawn));
    out.push_back(std::move(own));
}

}  // namespace

// The centre is weighted as a band from 0 to its half-extent. With no rings around it there is
// nothing to blend into, and the weights are left as they are.
void set_center_morph_weights(std::span<clipmap::ClipmapVertex> center, const FlatClipmapShape& shape) {
    if (shape.config().ring_count == 0) return;
    const auto [cx, cy] = shape.center();
    const float h0 = shape.center_half_extent();
    for (clipmap::ClipmapVertex& v : center)
        v.morph_data[0] =
            clipmap::morph_weight(v.position[0], v.position[1], cx, cy, 0.0f, h0, shape.config().morph_range);
}

// Appends one target per vertex of `piece`, in order. The weights in morph_data[0] have to be set
// beforehand, since the skirts' choice depends on them.
void append_flat_morph_targets(std::span<const clipmap::ClipmapVertex> piece, const FlatClipmapShape& shape,
                               std::uint32_t tile, std::uint32_t variant, std::vector<clipmap::MorphTarget>& out) {
    const RingLines coarser = shape.ring_lines(tile, variant);
    // `out` may already hold other targets, so indices into `piece` are shifted by this much.
    const std::size_t first = out.size();
    out.reserve(first + piece.size());
    // Skirt vertices come after the ring vertices they hang from, at the
    // same place: each takes the place its ring vertex is drawn at when that
    // one is (mostly) morphed, else its own.
    std::unordered_map<std::uint64_t, std::size_t> ring_vertex_at;
    for (std::size_t i = 0; i < piece.size(); ++i) {
        const clipmap::ClipmapVertex& v = piece[i];
        const std::array<float, 2> p{v.position[0], v.position[1]};
        const std::uint64_t key = place_key(p);
        if (!is_skirt(v)) {
            // No coarser lines means nothing to morph to, so the vertex keeps its place.
            out.push_back(coarser.xs.empty() ? clipmap::fixed_morph_target(p)
                                             : clipmap::planar_morph_target(p, coarser.xs, coarser.ys, coarser.tolerance));
            // emplace keeps the first vertex found at a place; later duplicates don't replace it.
            ring_vertex_at.emplace(key, i);
            continue;
        }
        const auto parent = ring_vertex_at.find(key);
        // A ring vertex of weight 0.7 takes its skirt along to its target, one of 0.3 leaves the
        // skirt where it is, and so does a skirt with no ring vertex at its place.
        const bool morphed = parent != ring_vertex_at.end() && piece[parent->second].morph_data[0] >= 0.5f;
        out.push_back(morphed ? out[first + parent->second] : clipmap::fixed_morph_target(p));
    }
}

std::vector<clipmap::MorphTarget> flat_morph_targets(const ClipmapLodGeometry& geometry,
                                                     const FlatClipmapShape& shape) {
    const auto& vertices = geometry.mesh.vertices;
    // Vertices outside every run (none today) keep their place.
    std::vector<clipmap::MorphTarget> targets(vertices.size());
    for (std::size_t i = 0; i < vertices.size(); ++i)
        targets[i] = clipmap::fixed_morph_target({vertices[i].position[0], vertices[i].position[1]});
    std::vector<clipmap::MorphTarget> piece;
    for (std::size_t tile = 0; tile < geometry.variants.size(); ++tile) {
        for (std::size_t v = 0; v < geometry.variants[tile].size(); ++v) {
            const clipmap::RingRange& run = geometry.variants[tile][v];
            // Both values are cut to the mesh: with 100 vertices, a run of 20 starting at 90
            // covers 10.
            const std::size_t first = std::min<std::size_t>(run.first_vertex, vertices.size());
            const std::size_t count = std::min<std::size_t>(run.vertex_count, vertices.size() - first);
            piece.clear();
            append_flat_morph_targets(std::span(vertices).subspan(first, count), shape,
                                      static_cast<std::uint32_t>(tile), static_cast<std::uint32_t>(v), piece);
            std::copy(piece.begin(), piece.end(), targets.begin() + static_cast<std::ptrdiff_t>(first));
        }
    }
    return targets;
}

// Returns one depth per seam, entry s lying between tiles s and s + 1, or nothing when there are
// fewer than two tiles.
std::vector<float> flat_seam_skirt_depths(const ClipmapLodGeometry& geometry,
                                          std::span<const clipmap::MorphTarget> targets,
                                          const FlatClipmapShape& shape, const ClipmapSurface& surface) {
    const float floor_depth = configured_skirt_depth(shape);
    const float z = std::fabs(surface.z_scale());
    std::vector<float> depths;
    if (geometry.variants.size() < 2) return depths;
    for (std::size_t s = 0; s + 1 < geometry.variants.size(); ++s) {
        const float half = shape.level_outer(static_cast<std::uint32_t>(s));
        const std::uint32_t coarsest = static_cast<std::uint32_t>(geometry.variants[s + 1].size() - 1);
        // Allows for rounding in the positions, scaled to the extent and the cell size: a
        // half-extent of 1000 and a cell of 50 give 0.0015.
        const float tolerance = half * 1e-6f + shape.ring_cell(static_cast<std::uint32_t>(s), coarsest) * 1e-5f;
        float spread = 0.0f;
        for (int side = 0; side < 4; ++side) {
            std::vector<Polyline> lines;
            // Takes every variant of both tiles, so the depth covers whichever pair of levels
            // meets at the seam.
            for (const std::size_t tile : {s, s + 1})
                for (const clipmap::RingRange& run : geometry.variants[tile])
                    side_polylines(geometry, targets, run, surface, shape.center(), half, side, tolerance, lines);
            // Both polylines are piecewise linear, so their largest gap lies
            // at a corner of one of them.
            for (const Polyline& at : lines) {
                for (const auto& [along, unused] : at) {
                    // std::min and std::max keep their first argument when the second is NaN, so a
                    // NaN height leaves the range alone. If no height counts, high - low is minus
                    // infinity and the spread stays.
                    float low = INFINITY, high = -INFINITY;
                    for (const Polyline& line : lines) {
                        const float h = evaluate(line, along);
                        low = std::min(low, h);
                        high = std::max(high, h);
                    }
                    if (high - low > spread) spread = high - low;  // NaN heights never win
                }
            }
        }
        // The spread is a difference of scaled heights, so it is divided by the scale and given
        // one percent to spare: a floor of 0.064, a spread of 5 and a scale of 2 give 2.589. A
        // zero or non-finite scale leaves the floor depth.
        const float depth = z > 0.0f && std::isfinite(z) ? floor_depth + spread * 1.01f / z : floor_depth;
        depths.push_back(std::isfinite(depth) ? depth : floor_depth);
    }
    return depths;
}

// Gives each ring skirt the depth of the seam it hangs at. A seam without an entry gets the floor
// depth, so an empty `seam_depths` is allowed.
void set_flat_skirt_depths(ClipmapLodGeometry& geometry, const FlatClipmapShape& shape,
                           std::span<const float> seam_depths) {
    const float floor_depth = configured_skirt_depth(shape);
    const auto [cx, cy] = shape.center();
    auto& vertices = geometry.mesh.vertices;
    for (std::size_t tile = 1; tile < geometry.variants.size(); ++tile) {
        const std::size_t ring = tile - 1;
        const RingBand band = shape.ring_band(static_cast<std::uint32_t>(ring));
        // Seam `ring` is this tile's inner edge and seam `tile` its outer one: tile 2 uses entries
        // 1 and 2. The outermost tile has no seam outside it and falls back to the floor depth
        // there.
        const float inner_depth = ring < seam_depths.size() ? seam_depths[ring] : floor_depth;
        const float outer_depth = tile < seam_depths.size() ? seam_depths[tile] : floor_depth;
        for (const clipmap::RingRange& run : geometry.variants[tile]) {
            const std::size_t end =
                std::min<std::size_t>(std::size_t{run.first_vertex} + run.vertex_count, vertices.size());
            for (std::size_t i = run.first_vertex; i < end; ++i) {
                clipmap::ClipmapVertex& v = vertices[i];
                if (!is_skirt(v)) continue;
                // The larger of the two axis distances is constant along a square's edge, which
                // matches the square bands. With a band from 100 to 200, an offset of (-100, 40)
                // gives 100 and so the inner edge; ties go to the inner edge as well.
                const float d = std::fmax(std::fabs(v.position[0] - cx), std::fabs(v.position[1] - cy));
                const bool inner_side = std::fabs(d - band.inner) <= std::fabs(d - band.outer);
                // Stored negated, so the vertex still reads as a skirt and the depths can be set
                // again later.
                v.morph_data[0] = -(inner_side ? inner_depth : outer_depth);
            }
        }
    }
}

}  // namespace qv::terrain_renderer
