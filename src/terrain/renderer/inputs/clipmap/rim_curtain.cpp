#include "terrain/renderer/inputs/clipmap/rim_curtain.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "foundation/util/parallel_chunks.hpp"

namespace qv::terrain::renderer {

namespace {

// A curtain's lower edge lies this fraction of half the span inside the
// rim: eight times the margin past which the vertex stage's division
// certainly places a coordinate on one side (rim_folding.hpp), so that it
// morphs instead of folding, and under a metre on a field kilometres wide.
constexpr float kCurtainInset = 1.0f / 2048.0f;
// Edges this close to the rim count as drawn on it: the curtain's lower
// edge and nothing the rings draw inside the field.
constexpr float kOnRim = 1.0f / 512.0f;
// More samples along a side than this are taken evenly, by the curtain and
// by the measure of the rim alike.
constexpr std::uint32_t kMaxSideSamples = 8192;

// Side 0: x = -half, 1: x = +half, 2: y = -half, 3: y = +half.
struct Side {
    int across;
    int along;
    float line;
    float inward;

    Side(int side, float half)
        : across(side < 2 ? 0 : 1), along(side < 2 ? 1 : 0), line((side & 1) != 0 ? half : -half),
          inward((side & 1) != 0 ? -1.0f : 1.0f) {}

    // Whether a triangle from a place's top to the next place's top and
    // down to the first place's bottom winds counter-clockwise seen from
    // outside the field. Its right-handed normal, up being +z, points along
    // cross(along, down): towards -x on the sides along y, towards +y on
    // the sides along x.
    bool top_first_faces_out() const noexcept { return along == 1 ? inward > 0.0f : inward < 0.0f; }
};

bool is_skirt(const terrain::clipmap::ClipmapVertex& v) noexcept { return v.morph_data[0] < 0.0f; }

// An edge drawn on a side: its ends ordered along it, as placed (s0 <= s1),
// their planar positions and the heights drawn there (measurement only).
struct Segment {
    float s0;
    float s1;
    std::array<float, 2> p0;
    std::array<float, 2> p1;
    float h0 = 0.0f;
    float h1 = 0.0f;
};

// The segments sorted by their start, and for each the furthest end of it
// and every segment before it: a search for the segments over a place
// walks back from it until no earlier one reaches the place.
struct SideSegments {
    std::vector<Segment> segments;
    std::vector<float> reach;

    void finish() {
        std::stable_sort(segments.begin(), segments.end(), [](const Segment& a, const Segment& b) { return a.s0 < b.s0; });
        reach.resize(segments.size());
        float furthest = -std::numeric_limits<float>::infinity();
        for (std::size_t i = 0; i < segments.size(); ++i) reach[i] = furthest = std::max(furthest, segments[i].s1);
    }

    template <typename Visit>
    void over(float s, float tolerance, Visit&& visit) const {
        auto after = std::upper_bound(segments.begin(), segments.end(), s + tolerance,
                                      [](float place, const Segment& seg) { return place < seg.s0; });
        for (auto i = static_cast<std::size_t>(after - segments.begin()); i-- > 0;) {
            if (reach[i] < s - tolerance) break;
            if (segments[i].s1 >= s - tolerance) visit(segments[i]);
        }
    }
};

std::array<float, 2> placed(const terrain::clipmap::ClipmapVertex& v, float half) noexcept {
    return {std::clamp(v.position[0], -half, half), std::clamp(v.position[1], -half, half)};
}

// The edges of `indices` (triangles of `vertices`) whose both ends are
// placed within `near` of a side's line, skirts aside, added to that
// side's segments. Which lines a vertex lies on is worked out once per
// vertex, and the triangles are walked once for all four sides: all but a
// few of their edges lie on none. Both walks are cut into chunks worked
// side by side, their segments joined in chunk order, so the result does
// not depend on the threads.
template <typename Height>
void collect_sides(std::array<SideSegments, 4>& out, std::span<const terrain::clipmap::ClipmapVertex> vertices,
                   std::span<const std::uint32_t> indices, float half, float near, const Height& height_of) {
    constexpr std::size_t kChunk = 1 << 16;
    const unsigned threads = foundation::util::usable_thread_count();
    std::vector<std::uint8_t> on_sides(vertices.size(), 0);
    foundation::util::parallel_chunks(vertices.size(), kChunk, threads, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            const terrain::clipmap::ClipmapVertex& v = vertices[i];
            if (is_skirt(v) || v.morph_data[1] < 0.0f) continue;
            const auto p = placed(v, half);
            std::uint8_t mask = 0;
            for (int s = 0; s < 4; ++s) {
                const Side side(s, half);
                if (std::fabs(p[side.across] - side.line) <= near) mask = static_cast<std::uint8_t>(mask | (1u << s));
            }
            on_sides[i] = mask;
        }
    });
    const std::size_t triangles = indices.size() / 3;
    std::vector<std::array<std::vector<Segment>, 4>> found((triangles + kChunk - 1) / kChunk);
    foundation::util::parallel_chunks(triangles, kChunk, threads, [&](std::size_t begin, std::size_t end) {
        auto& mine = found[begin / kChunk];
        for (std::size_t t = begin * 3; t < end * 3; t += 3) {
            for (int e = 0; e < 3; ++e) {
                const std::uint32_t ia = indices[t + e];
                const std::uint32_t ib = indices[t + (e + 1) % 3];
                if (ia >= vertices.size() || ib >= vertices.size()) continue;
                const std::uint8_t shared = on_sides[ia] & on_sides[ib];
                if (shared == 0) continue;
                const terrain::clipmap::ClipmapVertex& a = vertices[ia];
                const terrain::clipmap::ClipmapVertex& b = vertices[ib];
                const auto pa = placed(a, half);
                const auto pb = placed(b, half);
                for (int s = 0; s < 4; ++s) {
                    if ((shared & (1u << s)) == 0) continue;
                    const Side side(s, half);
                    Segment seg{pa[side.along], pb[side.along], {a.position[0], a.position[1]},
                                {b.position[0], b.position[1]}};
                    seg.h0 = height_of(ia);
                    seg.h1 = height_of(ib);
                    if (seg.s1 < seg.s0) {
                        std::swap(seg.s0, seg.s1);
                        std::swap(seg.p0, seg.p1);
                        std::swap(seg.h0, seg.h1);
                    }
                    mine[s].push_back(seg);
                }
            }
        }
    });
    for (const auto& chunk : found)
        for (int s = 0; s < 4; ++s) out[s].segments.insert(out[s].segments.end(), chunk[s].begin(), chunk[s].end());
}

// Where the field's rim bends along a side of `samples` grid samples:
// that many places (at most kMaxSideSamples), evenly spaced from -half to
// +half. The curtain follows the rim straight between them and the measure
// of the rim looks at them, so that both see the same rim.
std::uint32_t side_places(std::uint32_t samples) noexcept { return std::min(samples, kMaxSideSamples); }

float sample_place(std::uint32_t k, std::uint32_t n, float half) noexcept {
    if (k + 1 >= n) return half;
    return static_cast<float>(-static_cast<double>(half) + 2.0 * half * k / (n - 1));
}

}  // namespace

RimCurtain rim_curtain(std::span<const DrawnPiece> pieces, const RimCurtainInputs& in) {
    RimCurtain curtain;
    const float half = in.placement_span * 0.5f;
    if (!(std::isfinite(half) && half > 0.0f) || in.samples[0] < 2 || in.samples[1] < 2) return curtain;
    const terrain::clipmap::SeamHeightGrid* grid = in.heights;
    if (grid != nullptr && (grid->width < 2 || grid->height < 2 ||
                            grid->heights.size() != std::uint64_t{grid->width} * grid->height))
        grid = nullptr;
    // A rim this little above its chord (rounding, a millionth of the
    // relief) shows nothing behind it; without heights every quad hangs.
    float shortfall_tolerance = -std::numeric_limits<float>::infinity();
    if (grid != nullptr) {
        const auto [lowest, highest] = std::minmax_element(grid->heights.begin(), grid->heights.end());
        shortfall_tolerance = (*highest - *lowest) * 1e-6f;
        if (!(shortfall_tolerance > 0.0f)) return curtain;  // flat (or not a number): the chords are the rim
    }
    const auto height_at = [&](const terrain::clipmap::ClipmapVertex& v) {
        return grid != nullptr ? grid->sample_seam_height(v.uv[0], v.uv[1]) : 0.0f;
    };
    const std::array<std::uint32_t, 2> grid_samples = in.samples;
    const float tolerance = half * 1e-6f;
    const float inset = half * kCurtainInset;
    auto& vertices = curtain.piece.vertices;
    auto& indices = curtain.piece.indices;
    const auto vertex_at = [&](float x, float y, float weight) {
        terrain::clipmap::ClipmapVertex v;
        v.position = {x, y, 0.0f};
        v.uv = {terrain::clipmap::texture_coordinate(x, in.terrain_extent), terrain::clipmap::texture_coordinate(y, in.terrain_extent)};
        v.morph_data = {weight, in.ring_index};
        return v;
    };

    std::array<SideSegments, 4> sides;
    for (const DrawnPiece& piece : pieces)
        collect_sides(sides, piece.vertices, piece.indices, half, 0.0f,
                      [&](std::uint32_t i) { return height_at(piece.vertices[i]); });
    for (int s = 0; s < 4; ++s) {
        const Side side(s, half);
        SideSegments& drawn = sides[s];
        drawn.segments.erase(std::remove_if(drawn.segments.begin(), drawn.segments.end(),
                                            [&](const Segment& seg) { return !(seg.s1 - seg.s0 > tolerance); }),
                             drawn.segments.end());
        if (drawn.segments.empty()) continue;
        drawn.finish();

        std::vector<float> places;
        const std::uint32_t n = side_places(grid_samples[side.along]);
        places.reserve(n + 2 * drawn.segments.size());
        for (std::uint32_t k = 0; k < n; ++k) places.push_back(sample_place(k, n, half));
        for (const Segment& seg : drawn.segments) {
            places.push_back(seg.s0);
            places.push_back(seg.s1);
        }
        std::sort(places.begin(), places.end());
        std::vector<float> unique;
        unique.reserve(places.size());
        for (const float p : places)
            if (unique.empty() || p - unique.back() > tolerance) unique.push_back(p);

        // Each place's pair of vertices is kept only for a quad that hangs.
        const std::size_t side_first = vertices.size();
        const std::size_t side_indices_first = indices.size();
        std::vector<bool> used;
        float shortfall_before = 0.0f;
        bool joined = false;  // the place before made a pair of vertices
        for (const float place : unique) {
            const Segment* under = nullptr;
            drawn.over(place, tolerance, [&](const Segment& seg) {
                if (under == nullptr) under = &seg;
            });
            if (under == nullptr) {
                joined = false;
                continue;
            }
            std::array<float, 2> top{}, bottom{};
            top[side.across] = side.line;
            top[side.along] = place;
            bottom[side.across] = side.line + side.inward * inset;
            bottom[side.along] = place;
            const auto t_index = static_cast<std::uint32_t>(vertices.size());
            vertices.push_back(vertex_at(top[0], top[1], 0.0f));
            curtain.targets.push_back(terrain::clipmap::fixed_morph_target(top));
            vertices.push_back(vertex_at(bottom[0], bottom[1], 1.0f));
            // The chord under the place: its two ends as the vertices that
            // draw it lie (the vertex stage folds them as it folds those),
            // interpolated along the side only.
            const float t = std::clamp((place - under->s0) / (under->s1 - under->s0), 0.0f, 1.0f);
            const float shortfall = height_at(vertices[t_index]) - (under->h0 + (under->h1 - under->h0) * t);
            terrain::clipmap::MorphTarget chord;
            chord.low = under->p0;
            chord.high = under->p1;
            chord.place = side.along == 1 ? std::array<float, 2>{0.0f, t} : std::array<float, 2>{t, 0.0f};
            curtain.targets.push_back(chord);
            used.resize(vertices.size() - side_first, false);
            // Both the rim and the chord are straight between two places,
            // so the rim rises above the chord there only if it does at an end.
            if (joined && std::max(shortfall, shortfall_before) > shortfall_tolerance) {
                // Counter-clockwise seen from outside, as the terrain's own
                // triangles are seen from above: the shadow casters cull the
                // faces turned from the light, and keep the curtain where the
                // light falls on it from outside the field.
                const std::uint32_t pt = t_index - 2, pb = t_index - 1, nt = t_index, nb = t_index + 1;
                if (side.top_first_faces_out())
                    indices.insert(indices.end(), {pt, nt, pb, nt, nb, pb});
                else
                    indices.insert(indices.end(), {pt, pb, nt, nt, pb, nb});
                for (const std::uint32_t i : {pt, pb, nt, nb}) used[i - side_first] = true;
            }
            shortfall_before = shortfall;
            joined = true;
        }
        // The pairs no quad uses leave the side's vertices.
        std::vector<std::uint32_t> moved(used.size());
        std::size_t kept = side_first;
        for (std::size_t k = 0; k < used.size(); ++k) {
            if (!used[k]) continue;
            moved[k] = static_cast<std::uint32_t>(kept);
            vertices[kept] = vertices[side_first + k];
            curtain.targets[kept] = curtain.targets[side_first + k];
            ++kept;
        }
        vertices.resize(kept);
        curtain.targets.resize(kept);
        for (std::size_t i = side_indices_first; i < indices.size(); ++i)
            indices[i] = moved[indices[i] - side_first];
    }
    if (indices.empty()) return {};
    return curtain;
}

RimGaps measure_rim_gaps(std::span<const terrain::clipmap::ClipmapVertex> vertices,
                         std::span<const terrain::clipmap::MorphTarget> targets, std::span<const std::uint32_t> indices,
                         const terrain::clipmap::SeamHeightGrid& grid, float placement_span, float tolerance) {
    RimGaps gaps;
    const float half = placement_span * 0.5f;
    if (!(std::isfinite(half) && half > 0.0f) || grid.width < 2 || grid.height < 2 ||
        grid.heights.size() != std::uint64_t{grid.width} * grid.height)
        return gaps;
    const float along_tolerance = half * 1e-6f;
    const auto height_of = [&](std::uint32_t i) {
        const terrain::clipmap::MorphTarget target =
            i < targets.size() ? targets[i] : terrain::clipmap::unmoved_morph_target(vertices[i]);
        return grid.morphed_seam_height(vertices[i], target);
    };
    std::array<SideSegments, 4> sides;
    collect_sides(sides, vertices, indices, half, half * kOnRim, height_of);
    for (int s = 0; s < 4; ++s) {
        const Side side(s, half);
        SideSegments& drawn = sides[s];
        if (drawn.segments.empty()) continue;
        drawn.finish();
        const std::uint32_t n = side_places(side.along == 0 ? grid.width : grid.height);
        const float rim_uv = (s & 1) != 0 ? 1.0f : 0.0f;
        for (std::uint32_t k = 0; k < n; ++k) {
            const float place = sample_place(k, n, half);
            float highest = -std::numeric_limits<float>::infinity();
            drawn.over(place, along_tolerance, [&](const Segment& seg) {
                // An edge across the rim (a curtain's side) draws its whole
                // height range at its place.
                const float span = seg.s1 - seg.s0;
                const float h = span > along_tolerance
                                    ? seg.h0 + (seg.h1 - seg.h0) * std::clamp((place - seg.s0) / span, 0.0f, 1.0f)
                                    : std::max(seg.h0, seg.h1);
                highest = std::max(highest, h);
            });
            if (!std::isfinite(highest)) continue;
            // The rim's own height where the curtain's top vertex takes it:
            // at the texture coordinate of the place as the curtain places it,
            // not at k / (n - 1). The two differ by a rounding step of the
            // coordinate, a fifth of a millimetre on a field 3 km wide,
            // which a flank of 25 m a metre turns into a shortfall of
            // millimetres that nothing draws and the measure would count.
            const float along_uv = terrain::clipmap::texture_coordinate(place, grid.terrain_extent);
            const float own = (side.along == 0 ? grid.sample_seam_height(along_uv, rim_uv)
                                               : grid.sample_seam_height(rim_uv, along_uv)) *
                              grid.height_scale;
            ++gaps.samples;
            const float gap = own - highest;
            if (!(gap > 0.0f)) continue;
            gaps.max_gap = std::max(gaps.max_gap, gap);
            if (gap > tolerance) ++gaps.gaps;
        }
    }
    return gaps;
}

}  // namespace qv::terrain::renderer
