/*
 * Assigns each input vertex to a welded vertex in a single pass, using a map from grid cell to the
 * welded vertices already in it, and records the choice in the remap table. Triangles are then
 * rewritten through that table, which must be complete by then, and normals are computed from the
 * surviving triangles. Per-vertex sums and member counts gathered in the first pass supply the
 * mean texture coordinates.
 */
#include "mesh/topology/weld.hpp"

#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <string>

#include "mesh/triangle_mesh/index_range.hpp"

namespace qv::mesh::topology {

namespace {

using WeldCell = std::array<std::int64_t, 3>;

// With epsilon 1e-5, 0.00012 divides to about 12 and lands in cell 12. Out-of-range values are
// clamped to the 64-bit ends, since converting them directly is undefined; all such values on one
// side share a cell.
std::int64_t weld_cell_coordinate(float value, float epsilon) {
    const float q = std::round(value / epsilon);
    if (std::isnan(q)) return 0;
    if (q >= 9.2233720368547758e18f) return std::numeric_limits<std::int64_t>::max();
    if (q <= -9.2233720368547758e18f) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(q);
}

// NaN fails both comparisons, so a vertex with a NaN coordinate matches nothing and stays
// separate.
bool weld_uv_matches(const std::array<float, 2>& a, const std::array<float, 2>& b, float epsilon) {
    return std::fabs(a[0] - b[0]) <= epsilon && std::fabs(a[1] - b[1]) <= epsilon;
}

// The normalised sum of the unit normals of every triangle on a vertex;
// (0, 1, 0) where there is none.
std::vector<std::array<float, 3>> weld_normals(const std::vector<std::array<float, 3>>& p,
                                               const std::vector<std::uint32_t>& indices) {
    std::vector<std::array<float, 3>> normals(p.size(), {0.0f, 0.0f, 0.0f});
    for (std::size_t t = 0; t + 2 < indices.size(); t += 3) {
        const std::uint32_t a = indices[t], b = indices[t + 1], c = indices[t + 2];
        const float e1[3] = {p[b][0] - p[a][0], p[b][1] - p[a][1], p[b][2] - p[a][2]};
        const float e2[3] = {p[c][0] - p[a][0], p[c][1] - p[a][1], p[c][2] - p[a][2]};
        const float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                            e1[0] * e2[1] - e1[1] * e2[0]};
        const float sq = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
        // Triangles with almost no area have no reliable direction and are left out; the negated
        // form rejects NaN too.
        if (!(sq > 1e-12f)) continue;
        const float len = std::sqrt(sq);
        // Dividing by the length gives every triangle the same weight regardless of its area.
        for (std::uint32_t v : {a, b, c})
            for (int k = 0; k < 3; ++k) normals[v][k] += n[k] / len;
    }
    for (auto& n : normals) {
        const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        // Opposite normals can cancel to nearly zero, which cannot be normalised.
        if (len > 1e-6f) {
            n = {n[0] / len, n[1] / len, n[2] / len};
        } else {
            n = {0.0f, 1.0f, 0.0f};
        }
    }
    return normals;
}

}  // namespace

Result<WeldResult> weld_mesh(std::span<const std::array<float, 3>> positions, std::span<const std::uint32_t> indices,
                             std::span<const std::array<float, 2>> uvs, const WeldOptions& options) {
    if (!(std::isfinite(options.position_epsilon) && options.position_epsilon > 0.0f))
        return unexpected(Error::invalid_argument("position_epsilon must be finite and positive"));
    if (!(std::isfinite(options.uv_epsilon) && options.uv_epsilon >= 0.0f))
        return unexpected(Error::invalid_argument("uv_epsilon must be finite and non-negative"));
    const std::size_t n = positions.size();
    WeldResult result;
    // Returns before the index check, so indices without positions are ignored, not refused.
    if (n == 0) return result;
    const std::size_t corner_count = indices.size() - indices.size() % 3;
    QV_TRY(check_indices_in_range(std::span<const std::uint32_t>(indices).first(corner_count), n));

    const bool with_uvs = uvs.size() == n;
    std::map<WeldCell, std::vector<std::uint32_t>> cells;
    std::vector<std::array<float, 3>> welded_positions;
    // These vectors, members and welded_positions run in parallel, one entry per welded vertex.
    std::vector<std::array<float, 2>> first_uvs, uv_sums;
    std::vector<float> members;
    result.remap.resize(n);
    const float eps = options.position_epsilon;
    for (std::size_t i = 0; i < n; ++i) {
        const auto& p = positions[i];
        const std::array<float, 2> uv = with_uvs ? uvs[i] : std::array<float, 2>{0.0f, 0.0f};
        std::vector<std::uint32_t>& cell = cells[WeldCell{weld_cell_coordinate(p[0], eps),
                                                          weld_cell_coordinate(p[1], eps),
                                                          weld_cell_coordinate(p[2], eps)}];
        std::optional<std::uint32_t> target;
        for (std::uint32_t c : cell) {
            // Compares with the first member, not the running mean, so a group cannot drift. At
            // uv_epsilon 1e-4, u values 0, 0.8e-4 and 1.6e-4 give two vertices: the second joins
            // the first, the third is too far from it.
            if (!with_uvs || weld_uv_matches(first_uvs[c], uv, options.uv_epsilon)) {
                target = c;
                break;
            }
        }
        if (target) {
            uv_sums[*target][0] += uv[0];
            uv_sums[*target][1] += uv[1];
            members[*target] += 1.0f;
            result.remap[i] = *target;
            continue;
        }
        // The size before the push is the new vertex's index; all the pushes below must happen
        // together to keep it valid.
        const auto k = static_cast<std::uint32_t>(welded_positions.size());
        welded_positions.push_back(p);
        first_uvs.push_back(uv);
        uv_sums.push_back(uv);
        // Every welded vertex starts with one member, so the mean below never divides by zero.
        members.push_back(1.0f);
        cell.push_back(k);
        result.remap[i] = k;
    }

    TriangleMesh& mesh = result.mesh;
    mesh.uvs.resize(welded_positions.size());
    for (std::size_t k = 0; k < welded_positions.size(); ++k)
        mesh.uvs[k] = {uv_sums[k][0] / members[k], uv_sums[k][1] / members[k]};
    for (std::size_t t = 0; t < corner_count; t += 3) {
        const std::uint32_t a = result.remap[indices[t]], b = result.remap[indices[t + 1]],
                            c = result.remap[indices[t + 2]];
        // Corners that welded together leave no area, so the triangle is dropped. Vertices it used
        // remain in the mesh.
        if (a == b || b == c || a == c) continue;
        mesh.indices.insert(mesh.indices.end(), {a, b, c});
    }
    // Must run before the positions are moved into the mesh, because it still reads them here.
    mesh.normals = weld_normals(welded_positions, mesh.indices);
    mesh.positions = std::move(welded_positions);
    result.collapsed = n - mesh.positions.size();
    return result;
}

}  // namespace qv::mesh::topology
