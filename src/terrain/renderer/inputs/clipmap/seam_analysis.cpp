#include "terrain/renderer/inputs/clipmap/seam_analysis.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "foundation/util/parallel_chunks.hpp"

namespace qv::terrain::renderer {

namespace {

constexpr float kEpsilon = 1.1920929e-07f;

struct Box {
    float min_x = std::numeric_limits<float>::infinity();
    float min_y = std::numeric_limits<float>::infinity();
    float max_x = -std::numeric_limits<float>::infinity();
    float max_y = -std::numeric_limits<float>::infinity();
};

// Edge e of a box: 0 left (x = min), 1 right (x = max), 2 bottom (y = min),
// 3 top (y = max). `across` is the distance from the edge's line, `along`
// the position along it; `within` whether the point lies in the edge's span.
struct EdgePoint {
    float across;
    float along;
    bool within;
};

EdgePoint on_edge(const Box& box, int edge, float x, float y, float tolerance) {
    const bool vertical = edge < 2;
    const float line = edge == 0 ? box.min_x : edge == 1 ? box.max_x : edge == 2 ? box.min_y : box.max_y;
    const float across = std::abs((vertical ? x : y) - line);
    const float along = vertical ? y : x;
    const float lo = vertical ? box.min_y : box.min_x;
    const float hi = vertical ? box.max_y : box.max_x;
    return {across, along, along >= lo - tolerance && along <= hi + tolerance};
}

struct Sampled {
    float along;
    float height;
};

}  // namespace

terrain::clipmap::SeamAnalysis analyze_depth_discontinuities(std::span<const terrain::clipmap::ClipmapVertex> vertices,
                                                    std::span<const terrain::clipmap::MorphTarget> targets,
                                                    std::span<const terrain::clipmap::RingRange> levels,
                                                    std::span<const float> heights, std::uint32_t width,
                                                    std::uint32_t height, float z_scale, float terrain_extent,
                                                    float tolerance) {
    terrain::clipmap::SeamAnalysis result{};
    result.crack_count = 0;
    result.seams_valid = true;
    if (levels.size() < 2) return result;

    const bool sampled = width >= 2 && height >= 2 && std::uint64_t{width} * height == heights.size();
    const terrain::clipmap::SeamHeightGrid grid{width, height, heights, z_scale, terrain_extent};
    auto height_of = [&](const terrain::clipmap::ClipmapVertex& v) {
        if (!sampled) return 0.0f;
        const auto i = static_cast<std::size_t>(&v - vertices.data());
        const terrain::clipmap::MorphTarget target =
            i < targets.size() ? targets[i] : terrain::clipmap::unmoved_morph_target(v);
        return grid.morphed_seam_height(v, target);
    };
    auto level_vertices = [&](const terrain::clipmap::RingRange& level) {
        const std::size_t first = std::min<std::size_t>(level.first_vertex, vertices.size());
        const std::size_t count = std::min<std::size_t>(level.vertex_count, vertices.size() - first);
        return vertices.subspan(first, count);
    };

    // What one pair of neighbouring levels shows. The pairs are measured
    // side by side and summed in level order, so the result does not depend
    // on the threads.
    struct PairSeams {
        std::uint32_t boundary = 0;
        std::uint32_t samples = 0;
        std::uint32_t cracks = 0;
        float max_gap = 0.0f;
        double edge_sum = 0.0;
        bool valid = true;
    };
    const auto measure_pair = [&](std::size_t pair) {
        PairSeams out;
        const auto inner = level_vertices(levels[pair]);
        const auto outer = level_vertices(levels[pair + 1]);
        Box box;
        for (const auto& v : inner) {
            box.min_x = std::min(box.min_x, v.position[0]);
            box.max_x = std::max(box.max_x, v.position[0]);
            box.min_y = std::min(box.min_y, v.position[1]);
            box.max_y = std::max(box.max_y, v.position[1]);
        }

        std::uint32_t& boundary = out.boundary;
        for (const auto& v : inner) {
            bool on_boundary = false;
            for (int e = 0; e < 4; ++e)
                on_boundary = on_boundary || on_edge(box, e, v.position[0], v.position[1], tolerance).across <= tolerance;
            boundary += on_boundary ? 1 : 0;
        }

        std::uint32_t& samples = out.samples;
        std::uint32_t seam_points = 0;
        double& edge_sum = out.edge_sum;
        for (int e = 0; e < 4; ++e) {
            // The nearest outer vertex along the edge, and the outer vertices on it.
            float nearest = std::numeric_limits<float>::infinity();
            std::vector<Sampled> line;
            for (const auto& v : outer) {
                const EdgePoint p = on_edge(box, e, v.position[0], v.position[1], tolerance);
                if (!p.within) continue;
                nearest = std::min(nearest, p.across);
                if (p.across <= tolerance) line.push_back({p.along, height_of(v)});
            }
            std::stable_sort(line.begin(), line.end(), [](const Sampled& a, const Sampled& b) { return a.along < b.along; });
            std::vector<Sampled> unique;
            for (const Sampled& s : line)
                if (unique.empty() || s.along - unique.back().along > kEpsilon) unique.push_back(s);

            if (std::isfinite(nearest)) {
                edge_sum += nearest;
                out.max_gap = std::max(out.max_gap, nearest);
                if (nearest > tolerance) ++out.cracks;
            } else {
                out.valid = false;  // no outer vertex faces this edge
            }
            if (unique.size() < 2) continue;
            for (const auto& v : inner) {
                const EdgePoint p = on_edge(box, e, v.position[0], v.position[1], tolerance);
                if (p.across > tolerance) continue;
                // Past the field's rim both levels fold onto the rim, where
                // they collapse: no seam is drawn there to measure.
                if (sampled && v.morph_data[1] >= 0.0f && terrain::clipmap::on_or_past_rim(v)) continue;
                ++seam_points;
                const auto after = std::upper_bound(unique.begin(), unique.end(), p.along,
                                                    [](float along, const Sampled& s) { return along < s.along; });
                if (after == unique.begin() || after == unique.end()) continue;
                const Sampled& a = *(after - 1);
                const Sampled& b = *after;
                const float t = (p.along - a.along) / std::max(b.along - a.along, kEpsilon);
                const float difference = std::abs(height_of(v) - (a.height + (b.height - a.height) * t));
                ++samples;
                out.max_gap = std::max(out.max_gap, difference);
                if (difference > tolerance) ++out.cracks;
            }
        }
        // A seam lying wholly past the rim has nothing drawn to measure.
        if (samples == 0 && (seam_points > 0 || !sampled)) out.valid = false;
        return out;
    };
    std::vector<PairSeams> pairs(levels.size() - 1);
    foundation::util::parallel_chunks(pairs.size(), 1, foundation::util::usable_thread_count(), [&](std::size_t begin, std::size_t end) {
        for (std::size_t pair = begin; pair < end; ++pair) pairs[pair] = measure_pair(pair);
    });

    double weighted_gaps = 0.0;
    for (const PairSeams& pair : pairs) {
        result.boundary_vertex_count += pair.boundary;
        result.depth_sample_count += pair.samples;
        result.crack_count += pair.cracks;
        result.max_gap = std::max(result.max_gap, pair.max_gap);
        weighted_gaps += double(pair.boundary) * (pair.edge_sum / 4.0);
        if (!pair.valid) result.seams_valid = false;
    }
    result.avg_gap = result.boundary_vertex_count == 0
                         ? 0.0f
                         : static_cast<float>(weighted_gaps / double(result.boundary_vertex_count));
    if (result.crack_count > 0) result.seams_valid = false;
    return result;
}

void add_rim_gaps(terrain::clipmap::SeamAnalysis& analysis, const RimGaps& gaps) noexcept {
    analysis.depth_sample_count += gaps.samples;
    analysis.crack_count += gaps.gaps;
    analysis.max_gap = std::max(analysis.max_gap, gaps.max_gap);
    if (gaps.gaps > 0) analysis.seams_valid = false;
}

}  // namespace qv::terrain::renderer
