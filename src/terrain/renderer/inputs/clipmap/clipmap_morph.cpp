#include "terrain/renderer/inputs/clipmap/clipmap_morph.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "foundation/util/parallel_chunks.hpp"
#include "terrain/clipmap/ring.hpp"

namespace qv::terrain::renderer {

namespace {

bool is_skirt(const terrain::clipmap::ClipmapVertex& v) noexcept { return v.morph_data[0] < 0.0f; }

std::uint64_t place_key(std::array<float, 2> p) noexcept {
    return (std::uint64_t{std::bit_cast<std::uint32_t>(p[0])} << 32) | std::bit_cast<std::uint32_t>(p[1]);
}

float configured_skirt_depth(const FlatClipmapShape& shape) noexcept {
    return std::max(static_cast<float>(shape.config().ring_resolution) * 0.001f, 0.0f);
}

// One level of detail of one tile as a seam sees it along one of its sides:
// (position along the side, height) in ascending order.
using Polyline = std::vector<std::pair<float, float>>;

float evaluate(const Polyline& line, float along) {
    if (along <= line.front().first) return line.front().second;
    if (along >= line.back().first) return line.back().second;
    const auto after = std::upper_bound(line.begin(), line.end(), along,
                                        [](float a, const std::pair<float, float>& p) { return a < p.first; });
    const auto& [a0, h0] = *(after - 1);
    const auto& [a1, h1] = *after;
    const float t = a1 > a0 ? (along - a0) / (a1 - a0) : 0.0f;
    return h0 + (h1 - h0) * t;
}

// Side `side` (0: x = cx - X, 1: x = cx + X, 2: y = cy - X, 3: y = cy + X)
// of the square of half-extent X around the centre.
struct Side {
    int across;
    int along;
    float line;
    float half;
    std::array<float, 2> center;
    float tolerance;

    Side(int side, std::array<float, 2> c, float x, float tol)
        : across(side < 2 ? 0 : 1), along(side < 2 ? 1 : 0), line(c[across] + ((side & 1) != 0 ? x : -x)),
          half(x), center(c), tolerance(tol) {}

    bool holds(const terrain::clipmap::ClipmapVertex& v) const {
        return std::fabs(v.position[across] - line) <= tolerance &&
               std::fabs(v.position[along] - center[along]) <= half + tolerance;
    }
};

// What one level of detail of one tile draws along a side: its surface
// (morphed) and where its skirts start, both in world heights, and where
// its skirt vertices on the side lie in the vertex list.
struct SidePiece {
    Polyline drawn;
    Polyline skirt_tops;
    std::vector<std::pair<float, std::size_t>> skirts;  // (along, vertex index)
};

SidePiece side_piece(const ClipmapLodGeometry& geometry, std::span<const terrain::clipmap::MorphTarget> targets,
                     const terrain::clipmap::RingRange& run, const ClipmapSurface& surface, const Side& side) {
    SidePiece piece;
    const std::size_t end = std::min<std::size_t>(std::size_t{run.first_vertex} + run.vertex_count,
                                                  geometry.mesh.vertices.size());
    for (std::size_t i = run.first_vertex; i < end; ++i) {
        const terrain::clipmap::ClipmapVertex& v = geometry.mesh.vertices[i];
        if (!side.holds(v)) continue;
        const float along = v.position[side.along];
        const float z = surface.world_z(surface.raw_height(v, targets[i]));
        if (is_skirt(v)) {
            piece.skirt_tops.emplace_back(along, z);
            piece.skirts.emplace_back(along, i);
        } else {
            piece.drawn.emplace_back(along, z);
        }
    }
    const auto by_place = [](const auto& a, const auto& b) { return a.first < b.first; };
    std::stable_sort(piece.drawn.begin(), piece.drawn.end(), by_place);
    std::stable_sort(piece.skirt_tops.begin(), piece.skirt_tops.end(), by_place);
    return piece;
}

}  // namespace

void set_center_morph_weights(std::span<terrain::clipmap::ClipmapVertex> center, const FlatClipmapShape& shape) {
    if (shape.config().ring_count == 0) return;
    const auto [cx, cy] = shape.center();
    const float h0 = shape.center_half_extent();
    for (terrain::clipmap::ClipmapVertex& v : center)
        v.morph_data[0] =
            terrain::clipmap::morph_weight(v.position[0], v.position[1], cx, cy, 0.0f, h0, shape.config().morph_range);
}

void append_flat_morph_targets(std::span<const terrain::clipmap::ClipmapVertex> piece, const FlatClipmapShape& shape,
                               std::uint32_t tile, std::uint32_t variant, std::vector<terrain::clipmap::MorphTarget>& out) {
    const RingLines coarser = shape.ring_lines(tile, variant);
    const std::size_t first = out.size();
    out.reserve(first + piece.size());
    // Skirt vertices come after the ring vertices they hang from, at the
    // same place: each takes the place its ring vertex is drawn at when that
    // one is (mostly) morphed, else its own. Only the places skirts hang at
    // are looked up, so only those are kept: the first ring vertex at each.
    std::vector<std::uint64_t> skirt_places;
    for (const terrain::clipmap::ClipmapVertex& v : piece)
        if (is_skirt(v)) skirt_places.push_back(place_key({v.position[0], v.position[1]}));
    std::sort(skirt_places.begin(), skirt_places.end());
    skirt_places.erase(std::unique(skirt_places.begin(), skirt_places.end()), skirt_places.end());
    constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
    std::vector<std::size_t> first_ring_vertex(skirt_places.size(), kNone);
    const auto slot_of = [&](std::uint64_t key) -> std::size_t {
        const auto at = std::lower_bound(skirt_places.begin(), skirt_places.end(), key);
        return at != skirt_places.end() && *at == key ? static_cast<std::size_t>(at - skirt_places.begin()) : kNone;
    };
    for (std::size_t i = 0; i < piece.size(); ++i) {
        const terrain::clipmap::ClipmapVertex& v = piece[i];
        const std::array<float, 2> p{v.position[0], v.position[1]};
        if (!is_skirt(v)) {
            out.push_back(coarser.xs.empty() ? terrain::clipmap::fixed_morph_target(p)
                                             : terrain::clipmap::planar_morph_target(p, coarser.xs, coarser.ys, coarser.tolerance));
            if (skirt_places.empty()) continue;
            const std::size_t slot = slot_of(place_key(p));
            if (slot != kNone && first_ring_vertex[slot] == kNone) first_ring_vertex[slot] = i;
            continue;
        }
        // A ring vertex at the place seen before this skirt, if any.
        const std::size_t parent = first_ring_vertex[slot_of(place_key(p))];
        const bool morphed = parent != kNone && piece[parent].morph_data[0] >= 0.5f;
        out.push_back(morphed ? out[first + parent] : terrain::clipmap::fixed_morph_target(p));
    }
}

std::vector<terrain::clipmap::MorphTarget> flat_morph_targets(const ClipmapLodGeometry& geometry,
                                                              const FlatClipmapShape& shape,
                                                              std::span<const terrain::clipmap::MorphTarget> known) {
    const auto& vertices = geometry.mesh.vertices;
    // Vertices outside every run (none today) keep their place.
    std::vector<terrain::clipmap::MorphTarget> targets(vertices.size());
    for (std::size_t i = 0; i < vertices.size(); ++i)
        targets[i] = terrain::clipmap::fixed_morph_target({vertices[i].position[0], vertices[i].position[1]});
    struct Run {
        std::uint32_t tile;
        std::uint32_t variant;
        std::size_t first;
        std::size_t count;
    };
    std::vector<Run> runs;
    for (std::size_t tile = 0; tile < geometry.variants.size(); ++tile) {
        for (std::size_t v = 0; v < geometry.variants[tile].size(); ++v) {
            const terrain::clipmap::RingRange& run = geometry.variants[tile][v];
            const std::size_t first = std::min<std::size_t>(run.first_vertex, vertices.size());
            const std::size_t count = std::min<std::size_t>(run.vertex_count, vertices.size() - first);
            runs.push_back({static_cast<std::uint32_t>(tile), static_cast<std::uint32_t>(v), first, count});
        }
    }
    // Each run's targets depend on its own vertices alone, so the runs are
    // worked out side by side; a later run overwrites an earlier one where
    // they share vertices, as the runs are listed.
    // A run's targets are known when `known` covers it, or covers it up to
    // a rim curtain that takes the rest (the curtain's targets are written
    // last, over whatever the run gave its vertices).
    const auto covered_by_curtain = [&](std::size_t from, std::size_t to) {
        if (from >= to) return true;
        for (const RimCurtainRun& curtain : geometry.rim_curtains)
            if (curtain.first_vertex <= from && to <= std::size_t{curtain.first_vertex} + curtain.targets.size())
                return true;
        return false;
    };
    std::vector<bool> taken(runs.size(), false);
    for (std::size_t r = 0; r < runs.size(); ++r) {
        const std::size_t end = runs[r].first + runs[r].count;
        taken[r] = runs[r].variant == 0 && runs[r].first < known.size() &&
                   covered_by_curtain(std::min(end, known.size()), end);
    }
    std::vector<std::vector<terrain::clipmap::MorphTarget>> pieces(runs.size());
    foundation::util::parallel_chunks(runs.size(), 1, foundation::util::usable_thread_count(), [&](std::size_t begin, std::size_t end) {
        for (std::size_t r = begin; r < end; ++r)
            if (!taken[r])
                append_flat_morph_targets(std::span(vertices).subspan(runs[r].first, runs[r].count), shape,
                                          runs[r].tile, runs[r].variant, pieces[r]);
    });
    for (std::size_t r = 0; r < runs.size(); ++r) {
        if (taken[r]) {
            const std::size_t count = std::min(runs[r].count, known.size() - runs[r].first);
            std::copy_n(known.begin() + static_cast<std::ptrdiff_t>(runs[r].first), count,
                        targets.begin() + static_cast<std::ptrdiff_t>(runs[r].first));
            continue;
        }
        std::copy(pieces[r].begin(), pieces[r].end(), targets.begin() + static_cast<std::ptrdiff_t>(runs[r].first));
    }
    // A rim curtain's lower edge morphs onto the chords it hangs to.
    for (const RimCurtainRun& curtain : geometry.rim_curtains) {
        const std::size_t first = std::min<std::size_t>(curtain.first_vertex, targets.size());
        const std::size_t count = std::min(curtain.targets.size(), targets.size() - first);
        std::copy_n(curtain.targets.begin(), count, targets.begin() + static_cast<std::ptrdiff_t>(first));
    }
    return targets;
}

void set_flat_skirt_depths(ClipmapLodGeometry& geometry, std::span<const terrain::clipmap::MorphTarget> targets,
                           const FlatClipmapShape& shape, const ClipmapSurface& surface) {
    const float floor_depth = configured_skirt_depth(shape);
    const float z = std::fabs(surface.z_scale());
    const bool scaled = z > 0.0f && std::isfinite(z);
    auto& vertices = geometry.mesh.vertices;
    std::vector<float> depth(vertices.size(), floor_depth);
    // One job per seam and variant: each lists the depths its skirts need,
    // worked out side by side; the lists are then applied in job order.
    struct SeamJob {
        std::size_t seam;
        std::size_t variant;
    };
    std::vector<SeamJob> jobs;
    for (std::size_t s = 0; s + 1 < geometry.variants.size(); ++s) {
        // A frame draws every tile at one level of detail (they all lie
        // around one centre), so a seam joins the two tiles' same variant.
        const std::size_t variants = std::min(geometry.variants[s].size(), geometry.variants[s + 1].size());
        for (std::size_t v = 0; v < variants; ++v) jobs.push_back({s, v});
    }
    std::vector<std::vector<std::pair<std::size_t, float>>> needs(jobs.size());
    foundation::util::parallel_chunks(jobs.size(), 1, foundation::util::usable_thread_count(), [&](std::size_t begin, std::size_t end) {
        for (std::size_t j = begin; j < end; ++j) {
            const std::size_t s = jobs[j].seam;
            const std::size_t v = jobs[j].variant;
            const float half = shape.level_outer(static_cast<std::uint32_t>(s));
            const auto coarsest = static_cast<std::uint32_t>(geometry.variants[s + 1].size() - 1);
            const float tolerance = half * 1e-6f + shape.ring_cell(static_cast<std::uint32_t>(s), coarsest) * 1e-5f;
            for (int side_index = 0; side_index < 4; ++side_index) {
                const Side side(side_index, shape.center(), half, tolerance);
                std::vector<SidePiece> pieces;
                for (const std::size_t tile : {s, s + 1})
                    pieces.push_back(side_piece(geometry, targets, geometry.variants[tile][v], surface, side));
                std::vector<const Polyline*> lines;
                for (const SidePiece& piece : pieces)
                    for (const Polyline* line : {&piece.drawn, &piece.skirt_tops})
                        if (!line->empty()) lines.push_back(line);
                // How far apart everything drawn along the side lies at each
                // corner of any polyline (the polylines are piecewise linear, so
                // their largest gaps lie at corners).
                std::vector<std::pair<float, float>> spread;
                for (const Polyline* at : lines)
                    for (const auto& [along, unused] : *at) {
                        float low = INFINITY, high = -INFINITY;
                        for (const Polyline* line : lines) {
                            const float h = evaluate(*line, along);
                            low = std::min(low, h);
                            high = std::max(high, h);
                        }
                        spread.emplace_back(along, high - low > 0.0f ? high - low : 0.0f);  // NaN gives 0
                    }
                std::sort(spread.begin(), spread.end());
                // A skirt vertex hangs as deep as the largest spread between its
                // neighbours along the side: the skirt's bottom edge runs
                // straight to theirs.
                for (const SidePiece& piece : pieces) {
                    for (std::size_t k = 0; k < piece.skirts.size(); ++k) {
                        const float from = piece.skirts[k > 0 ? k - 1 : k].first;
                        const float to = piece.skirts[k + 1 < piece.skirts.size() ? k + 1 : k].first;
                        float widest = 0.0f;
                        for (auto it = std::lower_bound(spread.begin(), spread.end(), std::pair{std::min(from, to), -INFINITY});
                             it != spread.end() && it->first <= std::max(from, to); ++it)
                            widest = std::max(widest, it->second);
                        const float needed = scaled ? floor_depth + widest * 1.01f / z : floor_depth;
                        if (std::isfinite(needed)) needs[j].emplace_back(piece.skirts[k].second, needed);
                    }
                }
            }
        }
    });
    for (const auto& list : needs)
        for (const auto& [vertex, needed] : list)
            if (needed > depth[vertex]) depth[vertex] = needed;
    for (std::size_t i = 0; i < vertices.size(); ++i)
        if (is_skirt(vertices[i])) vertices[i].morph_data[0] = -depth[i];
}

}  // namespace qv::terrain::renderer
