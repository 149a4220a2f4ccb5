/*
 * Measures the mesh, converts the measures to a level count and passes the capped count to the
 * uniform subdivider. The length measure takes the longest triangle side; the fold measure sorts
 * all triangle sides by edge so that neighbours become adjacent, then compares their normals.
 * Indices are checked once, before either measure runs, because the helpers read positions without
 * checking.
 */
#include "mesh/topology/adaptive_subdivide.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <string>
#include <vector>

#include "mesh/triangle_mesh/index_range.hpp"

namespace qv::mesh::topology {

namespace {

using Vec3f = std::array<float, 3>;

// Whole numbers to a level count: negative or NaN gives 0, 2^32 and more
// the largest count.
std::uint32_t saturating_level_count(float value) {
    // Written as a negation so that NaN, which fails every comparison, also returns 0.
    if (!(value > 0.0f)) return 0;
    // Converting a float of 2^32 or more to a 32-bit integer is undefined, so those values must
    // not reach the cast.
    if (value >= 4294967296.0f) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(value);
}

Vec3f adaptive_difference(const Vec3f& a, const Vec3f& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }

float adaptive_length(const Vec3f& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// Returns 0 for a mesh without triangles. A NaN length never compares greater, so it is passed
// over.
float longest_edge_length(const TriangleMesh& mesh) {
    float longest = 0.0f;
    const auto& p = mesh.positions;
    for (std::size_t t = 0; t < mesh.triangle_count(); ++t) {
        const std::uint32_t i0 = mesh.indices[3 * t], i1 = mesh.indices[3 * t + 1], i2 = mesh.indices[3 * t + 2];
        for (const float length : {adaptive_length(adaptive_difference(p[i1], p[i0])),
                                   adaptive_length(adaptive_difference(p[i2], p[i1])),
                                   adaptive_length(adaptive_difference(p[i0], p[i2]))}) {
            if (length > longest) longest = length;
        }
    }
    return longest;
}

Vec3f adaptive_unit_normal(const Vec3f& p0, const Vec3f& p1, const Vec3f& p2) {
    const Vec3f e1 = adaptive_difference(p1, p0), e2 = adaptive_difference(p2, p0);
    const Vec3f n{e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    const float sq = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
    // A triangle without area has no direction to divide out; it gets +z, and the fold measure
    // then treats that as its normal.
    if (!(sq > 0.0f)) return {0.0f, 0.0f, 1.0f};
    const float len = std::sqrt(sq);
    return {n[0] / len, n[1] / len, n[2] / len};
}

// The largest angle between the normals of the first two triangles (in
// triangle order) on any edge.
float largest_fold_angle(const TriangleMesh& mesh) {
    // One side of one triangle. Sides lying on the same edge have equal keys whichever way they
    // run.
    struct FoldSide {
        std::uint64_t key;
        std::uint32_t triangle;
    };
    const auto& p = mesh.positions;
    const std::size_t triangles = mesh.triangle_count();
    std::vector<Vec3f> normals(triangles);
    std::vector<FoldSide> sides;
    sides.reserve(triangles * 3);
    for (std::size_t t = 0; t < triangles; ++t) {
        const std::uint32_t c[3] = {mesh.indices[3 * t], mesh.indices[3 * t + 1], mesh.indices[3 * t + 2]};
        normals[t] = adaptive_unit_normal(p[c[0]], p[c[1]], p[c[2]]);
        for (int s = 0; s < 3; ++s) {
            const std::uint32_t a = c[s], b = c[(s + 1) % 3];
            // The smaller index goes in the upper half, so sides 5 to 2 and 2 to 5 both give (2 <<
            // 32) | 5.
            const std::uint64_t key = (std::uint64_t{std::min(a, b)} << 32) | std::max(a, b);
            sides.push_back({key, static_cast<std::uint32_t>(t)});
        }
    }
    // Breaking ties by triangle number fixes which two triangles come first on an edge shared by
    // three or more.
    std::sort(sides.begin(), sides.end(), [](const FoldSide& x, const FoldSide& y) {
        return x.key != y.key ? x.key < y.key : x.triangle < y.triangle;
    });
    float largest = 0.0f;
    for (std::size_t i = 0; i + 1 < sides.size(); ++i) {
        // Takes a pair just at the start of a run of equal keys. An edge with one triangle has no
        // pair, and with three the second and third are not compared.
        if (sides[i].key != sides[i + 1].key || (i > 0 && sides[i - 1].key == sides[i].key)) continue;
        const Vec3f& n0 = normals[sides[i].triangle];
        const Vec3f& n1 = normals[sides[i + 1].triangle];
        // Rounding can push the dot of two unit vectors slightly past 1, where acos would return
        // NaN.
        const float d = std::clamp(n0[0] * n1[0] + n0[1] * n1[1] + n0[2] * n1[2], -1.0f, 1.0f);
        const float angle = std::acos(d);
        if (angle > largest) largest = angle;
    }
    return largest;
}

}  // namespace

Result<std::uint32_t> choose_subdivision_levels(const TriangleMesh& mesh, const AdaptiveSubdivision& options) {
    std::uint32_t levels = 0;
    const bool by_length = options.edge_length_limit && *options.edge_length_limit > 0.0f;
    const bool by_fold = options.curvature_threshold && *options.curvature_threshold > 0.0f;
    if (by_length || by_fold) {
        // Covers the whole triangles alone, since leftover indices at the end are not read by the
        // measures.
        QV_TRY(check_indices_in_range(std::span<const std::uint32_t>(mesh.indices).first(mesh.triangle_count() * 3),
                                      mesh.positions.size()));
    }
    if (by_length) {
        const float limit = *options.edge_length_limit;
        const float longest = longest_edge_length(mesh);
        // Each level is taken to halve the edges. A longest edge of 5 with limit 1 gives log2 of
        // about 2.32, so 3 levels, leaving 0.625; 2 levels would leave 1.25.
        if (longest > limit) levels = saturating_level_count(std::ceil(std::log2(longest / limit)));
    }
    if (by_fold) {
        const float threshold = *options.curvature_threshold;
        const float fold = largest_fold_angle(mesh);
        if (fold > threshold) {
            const float steps = std::ceil(fold / threshold);
            // A fold of 1.0 over a threshold of 0.4 gives 2.5, rounded up to 3 steps, so 2 levels.
            // The maximum keeps a higher count already asked for by length.
            if (steps > 1.0f) levels = std::max(levels, saturating_level_count(steps) - 1);
        }
    }
    return levels;
}

Result<TriangleMesh> subdivide_adaptive(const TriangleMesh& mesh, const AdaptiveSubdivision& options,
                                        std::span<const CreasePair> creases) {
    auto chosen = choose_subdivision_levels(mesh, options);
    if (!chosen.ok()) return unexpected(chosen.error());
    const std::uint32_t levels = chosen.value();
    // Comes after the measuring, so a bad index is reported even when max_levels is 0.
    if (levels == 0 || options.max_levels == 0) return mesh;
    return subdivide_triangles_with_options(mesh, std::min(levels, options.max_levels), creases,
                                            options.preserve_boundary);
}

}  // namespace qv::mesh::topology
