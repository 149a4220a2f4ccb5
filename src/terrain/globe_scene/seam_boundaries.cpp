#include "terrain/globe_scene/seam_boundaries.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <deque>
#include <limits>
#include <map>
#include <set>
#include <utility>

#include "foundation/util/number_text.hpp"

namespace qv::terrain::globe_scene {

namespace {

constexpr const char* kNotOneLoop = "RIDEV selected boundary is not one closed manifold loop";
constexpr double kSharedIdentityDistance = 1e-7;
constexpr double kExtentTolerance = 2e-6;
constexpr float kEndpointDepthTolerance = 2e-5f;

std::int64_t total_order_key(double x) {
    auto bits = std::bit_cast<std::int64_t>(x);
    // Negative values order backwards in their magnitude bits.
    return bits ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(bits >> 63) >> 1);
}

bool uv_identity_less(const std::array<double, 2>& a, const std::array<double, 2>& b) {
    if (total_order_key(a[0]) != total_order_key(b[0])) return total_order_less(a[0], b[0]);
    return total_order_less(a[1], b[1]);
}

double uv_distance(const std::array<double, 2>& a, const std::array<double, 2>& b) {
    return std::hypot(a[0] - b[0], a[1] - b[1]);
}

// The larger of two differences, or the one that is a number.
bool extents_match(const std::array<double, 2>& a, const std::array<double, 2>& b) {
    return std::fmax(std::abs(a[0] - b[0]), std::abs(a[1] - b[1])) <= kExtentTolerance;
}

std::string seam_float_list(std::span<const float> values) {
    std::string text = "[";
    for (std::size_t i = 0; i < values.size(); ++i) text += (i ? ", " : "") + foundation::util::debug_number(values[i]);
    return text + "]";
}

using SeamVec3 = std::array<double, 3>;

SeamVec3 seam_world(const SeamCaptureView& capture, const SeamVec3& p) {
    const auto& m = capture.local_to_ecef;
    SeamVec3 w = capture.anchor_ecef;
    for (int r = 0; r < 3; ++r) w[r] += m[r] * p[0] + m[4 + r] * p[1] + m[8 + r] * p[2];
    return w;
}

bool seam_all_finite(const SeamVec3& v) {
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

double seam_distance(const SeamVec3& a, const SeamVec3& b) {
    return std::sqrt((b[0] - a[0]) * (b[0] - a[0]) + (b[1] - a[1]) * (b[1] - a[1]) + (b[2] - a[2]) * (b[2] - a[2]));
}

SeamVec3 seam_local(const terrain::clipmap::ClipmapVertex& v) { return {v.position[0], v.position[1], v.position[2]}; }

// The loop walked the other way from the same start.
std::vector<std::size_t> reversed_loop(const std::vector<std::size_t>& loop) {
    return {loop.rbegin(), loop.rend()};
}

Result<void, std::string> check_seam_pair_evidence(const ProjectedSeamPair& pair) {
    if (!(pair.inner_points.size() > 1 && pair.outer_points.size() > 1 &&
          pair.inner_depths.size() == pair.inner_points.size() && pair.outer_depths.size() == pair.outer_points.size()))
        return unexpected(std::string("RIDEV selected seam is missing one mating boundary"));
    const auto finite_points = [](const std::vector<std::array<float, 2>>& pts) {
        return std::all_of(pts.begin(), pts.end(), [](const auto& p) { return std::isfinite(p[0]) && std::isfinite(p[1]); });
    };
    const auto finite_depths = [](const std::vector<float>& ds) {
        return std::all_of(ds.begin(), ds.end(), [](float d) { return std::isfinite(d); });
    };
    if (!finite_points(pair.inner_points) || !finite_points(pair.outer_points) || !finite_depths(pair.inner_depths) ||
        !finite_depths(pair.outer_depths))
        return unexpected(std::string("RIDEV selected seam contains non-finite projected evidence"));
    return {};
}

}  // namespace

bool total_order_less(double a, double b) { return total_order_key(a) < total_order_key(b); }

std::string clipmap_vertex_debug_text(const terrain::clipmap::ClipmapVertex& vertex) {
    return "ClipmapVertex { position: " + seam_float_list(vertex.position) + ", uv: " + seam_float_list(vertex.uv) +
           ", morph_data: " + seam_float_list(vertex.morph_data) + ", normal_oct: " + seam_float_list(vertex.normal_oct) +
           " }";
}

Result<std::vector<std::size_t>, std::string> ordered_boundary_loop(
    std::span<const std::uint32_t> component, std::span<const std::array<std::uint32_t, 2>> boundary_edges,
    std::span<const std::array<double, 2>> uv_identities) {
    const std::set<std::uint32_t> members(component.begin(), component.end());
    std::map<std::uint32_t, std::vector<std::uint32_t>> neighbours;
    for (const auto& [a, b] : boundary_edges) {
        if (!members.contains(a) || !members.contains(b)) continue;
        neighbours[a].push_back(b);
        neighbours[b].push_back(a);
    }
    const std::size_t n = neighbours.size();
    if (n == 0) return unexpected(std::string(kNotOneLoop));
    for (const auto& [v, list] : neighbours)
        if (list.size() != 2) return unexpected(std::string(kNotOneLoop));
    for (const auto& [v, list] : neighbours)
        if (v >= uv_identities.size() || list[0] >= uv_identities.size() || list[1] >= uv_identities.size())
            return unexpected(std::string("RIDEV selected boundary vertex has no UV identity"));

    const auto identity_less = [&](std::uint32_t a, std::uint32_t b) {
        return uv_identity_less(uv_identities[a], uv_identities[b]);
    };
    std::uint32_t start = neighbours.begin()->first;
    // Ascending vertex order: on equal identities the smaller index stays.
    for (const auto& [v, list] : neighbours)
        if (identity_less(v, start)) start = v;
    for (auto& [v, list] : neighbours) std::stable_sort(list.begin(), list.end(), identity_less);

    std::vector<std::size_t> loop{start};
    std::set<std::uint32_t> in_loop{start};
    std::optional<std::uint32_t> previous;
    std::uint32_t current = start;
    for (;;) {
        const auto& list = neighbours.at(current);
        std::uint32_t next = list[0];
        if (previous && next == *previous && list[1] != *previous) next = list[1];
        if (next == start) {
            loop.push_back(start);
            if (in_loop.size() != n) return unexpected(std::string("RIDEV selected boundary traversal omitted vertices"));
            return loop;
        }
        if (in_loop.contains(next))
            return unexpected(std::string("RIDEV selected boundary loop is self-intersecting/ambiguous"));
        loop.push_back(next);
        in_loop.insert(next);
        if (loop.size() > n + 1) return unexpected(std::string("RIDEV selected boundary loop did not close"));
        previous = current;
        current = next;
    }
}

Result<std::vector<SelectedBoundaryComponent>, std::string> selected_boundary_components(
    const SeamCaptureView& capture, std::span<const SelectedDraw> draws) {
    const auto vertex_count = static_cast<std::int64_t>(capture.vertices.size());
    std::vector<SelectedBoundaryComponent> components;
    for (const auto& draw : draws) {
        if (std::uint64_t{draw.first_index} + draw.index_count > capture.indices.size())
            return unexpected(std::string("RIDEV selected template index span is out of range"));
        std::map<std::array<std::uint32_t, 2>, std::uint32_t> edge_counts;
        const auto add_edge = [&](std::uint32_t a, std::uint32_t b) { ++edge_counts[{std::min(a, b), std::max(a, b)}]; };
        for (std::uint32_t t = 0; t < draw.index_count / 3; ++t) {
            std::array<std::uint32_t, 3> tri{};
            for (int c = 0; c < 3; ++c) {
                const std::int64_t v =
                    std::int64_t{draw.base_vertex} + capture.indices[std::size_t{draw.first_index} + 3 * std::size_t{t} + c];
                if (v < 0 || v >= vertex_count)
                    return unexpected(std::string("RIDEV selected template references an invalid vertex"));
                tri[c] = static_cast<std::uint32_t>(v);
            }
            if (std::any_of(tri.begin(), tri.end(), [&](std::uint32_t v) { return capture.vertices[v].morph_data[0] < 0.0f; }))
                continue;
            add_edge(tri[0], tri[1]);
            add_edge(tri[1], tri[2]);
            add_edge(tri[0], tri[2]);
        }
        std::vector<std::array<std::uint32_t, 2>> boundary_edges;
        std::map<std::uint32_t, std::vector<std::uint32_t>> adjacency;
        for (const auto& [edge, count] : edge_counts) {
            if (count != 1) continue;
            boundary_edges.push_back(edge);
            adjacency[edge[0]].push_back(edge[1]);
            adjacency[edge[1]].push_back(edge[0]);
        }
        std::set<std::uint32_t> assigned;
        // Each component starts at the smallest unassigned vertex, so reports are reproducible.
        for (const auto& [seed, seed_list] : adjacency) {
            if (assigned.contains(seed)) continue;
            std::vector<std::uint32_t> found;
            std::deque<std::uint32_t> queue{seed};
            assigned.insert(seed);
            while (!queue.empty()) {
                const std::uint32_t v = queue.front();
                queue.pop_front();
                found.push_back(v);
                for (std::uint32_t w : adjacency.at(v))
                    if (assigned.insert(w).second) queue.push_back(w);
            }
            auto loop = ordered_boundary_loop(found, boundary_edges, capture.uv_identities);
            if (!loop) return unexpected(std::move(loop).error());
            float radius_sum = -0.0f;
            for (std::uint32_t v : found) {
                const auto& p = capture.vertices[v].position;
                radius_sum += std::sqrt(p[2] * p[2] + (p[0] * p[0] + p[1] * p[1]));
            }
            SelectedBoundaryComponent component;
            component.loop_vertices = std::move(loop).value();
            component.uv_min = {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
            component.uv_max = {-std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
            for (std::size_t v : component.loop_vertices)
                for (int lane = 0; lane < 2; ++lane) {
                    component.uv_min[lane] = std::fmin(component.uv_min[lane], capture.uv_identities[v][lane]);
                    component.uv_max[lane] = std::fmax(component.uv_max[lane], capture.uv_identities[v][lane]);
                }
            component.tile = draw.tile;
            component.mean_radius = radius_sum / static_cast<float>(found.size());
            components.push_back(std::move(component));
        }
    }
    if (components.size() < 3)
        return unexpected(std::string("RIDEV exact selected draws contain no mating ring boundaries"));
    return components;
}

Result<std::size_t, std::string> validate_boundary_identity(const SeamCaptureView& capture,
                                                            const SelectedBoundaryComponent& a,
                                                            const SelectedBoundaryComponent& b,
                                                            std::span<const ProjectionSample> samples) {
    std::size_t count = 0;
    if (a.loop_vertices.size() < 2 || b.loop_vertices.size() < 2) return count;
    const auto uv = [&](std::size_t v) { return capture.uv_identities[v]; };
    for (std::size_t ia = 0; ia + 1 < a.loop_vertices.size(); ++ia) {
        const std::size_t va = a.loop_vertices[ia];
        std::size_t vb = b.loop_vertices[0];
        double best = uv_distance(uv(va), uv(vb));
        for (std::size_t ib = 1; ib + 1 < b.loop_vertices.size(); ++ib) {
            const double d = uv_distance(uv(va), uv(b.loop_vertices[ib]));
            if (total_order_less(d, best)) best = d, vb = b.loop_vertices[ib];
        }
        // A NaN distance shares nothing.
        if (!(best <= kSharedIdentityDistance)) continue;
        if (va >= samples.size()) return unexpected(std::string("RIDEV first mating endpoint projection is missing"));
        if (vb >= samples.size()) return unexpected(std::string("RIDEV second mating endpoint projection is missing"));
        if (va >= capture.vertices.size()) return unexpected(std::string("RIDEV first mating CPU vertex is out of range"));
        if (vb >= capture.vertices.size()) return unexpected(std::string("RIDEV second mating CPU vertex is out of range"));
        const auto wrapped = [&](const std::string& message) {
            return unexpected("RIDEV paired boundary identity " + std::to_string(va) + "->" + std::to_string(vb) + ": " +
                              message + "; cpu_a=" + clipmap_vertex_debug_text(capture.vertices[va]) +
                              ", cpu_b=" + clipmap_vertex_debug_text(capture.vertices[vb]));
        };
        const SeamVec3 local_a = seam_local(capture.vertices[va]);
        const SeamVec3 local_b = seam_local(capture.vertices[vb]);
        const SeamVec3& resolved_a = samples[va].resolved_local;
        const SeamVec3& resolved_b = samples[vb].resolved_local;
        const SeamVec3 sa = seam_world(capture, resolved_a);
        const SeamVec3 sb = seam_world(capture, resolved_b);
        const SeamVec3 pa = seam_world(capture, local_a);
        const SeamVec3 pb = seam_world(capture, local_b);
        if (!(seam_all_finite(local_a) && seam_all_finite(local_b) && seam_all_finite(resolved_a) &&
              seam_all_finite(resolved_b) && seam_all_finite(sa) && seam_all_finite(sb) && seam_all_finite(pa) &&
              seam_all_finite(pb)))
            return wrapped("mating world identity is non-finite");
        const double cpu_drift = seam_distance(pa, pb);
        const double cpu_bound = paired_f32_quantum(local_a, local_b) + 1e-6;
        if (!(!std::isinf(cpu_drift) && cpu_drift <= cpu_bound))
            return wrapped("stored base ECEF drift " + foundation::util::fixed_number(cpu_drift, 9) + " m exceeds quantization bound " +
                           foundation::util::fixed_number(cpu_bound, 9) + " m");
        const double sample_drift = seam_distance(sa, sb);
        const double sample_bound = cpu_drift + paired_f32_quantum(resolved_a, resolved_b) + 1e-6;
        if (!(sample_drift <= sample_bound))
            return wrapped("mating ECEF identity drift " + foundation::util::fixed_number(sample_drift, 9) +
                           " m exceeds quantization bound " + foundation::util::fixed_number(sample_bound, 9) + " m");
        const float za = samples[va].production_depth;
        const float zb = samples[vb].production_depth;
        if (!std::isfinite(za) || !std::isfinite(zb) || std::abs(za - zb) > kEndpointDepthTolerance)
            return unexpected(std::string("RIDEV paired boundary endpoint depth disagrees"));
        ++count;
    }
    return count;
}

Result<std::vector<ProjectedSeamPair>, std::string> selected_mating_boundaries(
    const SeamCaptureView& capture, std::span<const SelectedDraw> draws, std::span<const ProjectionSample> samples,
    std::span<const PixelPosition> pixel_positions) {
    auto found = selected_boundary_components(capture, draws);
    if (!found) return unexpected(std::move(found).error());
    const auto& components = found.value();
    float max_radius = -std::numeric_limits<float>::infinity();
    for (const auto& c : components)
        if (c.mean_radius > max_radius) max_radius = c.mean_radius;
    const float radius_tolerance = std::max(std::abs(max_radius), 1.0f) * 1e-5f;

    std::vector<bool> used(components.size(), false);
    std::vector<ProjectedSeamPair> pairs;
    for (std::size_t l = 0; l < components.size(); ++l) {
        if (used[l]) continue;
        std::vector<std::size_t> candidates;
        for (std::size_t j = 0; j < components.size(); ++j)
            if (j != l && !used[j] && components[j].tile != components[l].tile &&
                extents_match(components[j].uv_min, components[l].uv_min) &&
                extents_match(components[j].uv_max, components[l].uv_max))
                candidates.push_back(j);
        if (candidates.empty() && std::abs(components[l].mean_radius - max_radius) <= radius_tolerance) {
            used[l] = true;  // the outer rim of the outermost level mates with nothing
            continue;
        }
        if (candidates.size() != 1)
            return unexpected("RIDEV selected boundary has " + std::to_string(candidates.size()) +
                              " mating candidates instead of exactly one");
        const std::size_t k = candidates[0];
        used[l] = used[k] = true;
        const auto& inner = components[l];
        const auto& outer = components[k];

        auto shared = validate_boundary_identity(capture, inner, outer, samples);
        if (!shared) return unexpected(std::move(shared).error());
        if (shared.value() < 4)
            return unexpected("RIDEV paired boundaries have only " + std::to_string(shared.value()) +
                              " stable shared UV/world identities");

        const auto& la = inner.loop_vertices;
        const auto& lb = outer.loop_vertices;
        if (la.size() == 2 || lb.size() == 2)
            return unexpected(std::string("RIDEV mating boundary has no stable traversal direction"));
        const auto uv = [&](std::size_t v) { return capture.uv_identities[v]; };
        const double start_gap = uv_distance(uv(la[0]), uv(lb[0]));
        if (!(start_gap <= kSharedIdentityDistance))
            return unexpected(std::string("RIDEV mating boundary traversal starts at different stable UV identities"));
        const auto delta = [&](std::size_t to, std::size_t from) {
            return std::array<double, 2>{uv(to)[0] - uv(from)[0], uv(to)[1] - uv(from)[1]};
        };
        const auto d_a = delta(la[1], la[0]);
        const auto d_f = delta(lb[1], lb[0]);
        const auto d_r = delta(lb[lb.size() - 2], lb[0]);
        for (const auto& d : {d_a, d_f, d_r})
            if (!(d[0] * d[0] + d[1] * d[1] > 0.0))
                return unexpected(std::string("RIDEV mating boundary traversal is degenerate"));
        const double forward = d_f[0] * d_a[0] + d_f[1] * d_a[1];
        const double backward = d_r[0] * d_a[0] + d_r[1] * d_a[1];
        const std::vector<std::size_t> aligned = forward >= backward ? lb : reversed_loop(lb);

        ProjectedSeamPair pair;
        const auto project = [&](const std::vector<std::size_t>& loop, std::vector<std::array<float, 2>>& points)
            -> Result<void, std::string> {
            for (std::size_t v : loop) {
                if (v >= pixel_positions.size() || !pixel_positions[v])
                    return unexpected(std::string("RIDEV mating boundary projection is missing"));
                points.push_back(*pixel_positions[v]);
            }
            return {};
        };
        const auto depths = [&](const std::vector<std::size_t>& loop, std::vector<float>& out,
                                const char* missing) -> Result<void, std::string> {
            for (std::size_t v : loop) {
                if (v >= samples.size()) return unexpected(std::string(missing));
                out.push_back(samples[v].production_depth);
            }
            return {};
        };
        if (auto r = project(la, pair.inner_points); !r) return unexpected(std::move(r).error());
        if (auto r = project(aligned, pair.outer_points); !r) return unexpected(std::move(r).error());
        if (auto r = depths(la, pair.inner_depths, "RIDEV inner mating depth is missing"); !r)
            return unexpected(std::move(r).error());
        if (auto r = depths(aligned, pair.outer_depths, "RIDEV outer mating depth is missing"); !r)
            return unexpected(std::move(r).error());
        auto evidence = check_seam_pair_evidence(pair);
        if (!evidence) return unexpected(std::move(evidence).error());
        pairs.push_back(std::move(pair));
    }
    if (pairs.empty()) return unexpected(std::string("RIDEV exact selection has no paired interior seam"));
    return pairs;
}

}  // namespace qv::terrain::globe_scene
