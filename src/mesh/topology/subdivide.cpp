/*
 * Checks that the refined mesh fits 32-bit indices, then runs the requested levels one after
 * another on a copy of the input. Each level numbers the distinct edges and gathers every vertex's
 * neighbours, computes edge points, child triangles and moved old vertices from the unmodified
 * positions, and only then swaps the new arrays in. An edge's number fixes the index of its new
 * vertex, so the edge table, the new index list and the crease set all depend on the same
 * numbering. The crease set travels from level to level as sorted edge keys, rewritten each time
 * to name the half edges.
 */
#include "mesh/topology/subdivide.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "mesh/triangle_mesh/index_range.hpp"

namespace qv::mesh::topology {

namespace {

using Vec3f = std::array<float, 3>;
using Vec2f = std::array<float, 2>;

constexpr std::uint64_t kSubdivideIndexLimit = std::numeric_limits<std::uint32_t>::max();

// Packs an undirected edge into one integer with the smaller index in the high half: (7, 3) and
// (3, 7) both give 3 * 2^32 + 7. Sorting the keys as numbers therefore orders edges by smaller
// index, then by larger.
std::uint64_t subdivide_edge_key(std::uint32_t a, std::uint32_t b) {
    const std::uint32_t lo = std::min(a, b), hi = std::max(a, b);
    return (std::uint64_t{lo} << 32) | hi;
}

std::uint32_t subdivide_key_low(std::uint64_t key) { return static_cast<std::uint32_t>(key >> 32); }
std::uint32_t subdivide_key_high(std::uint64_t key) { return static_cast<std::uint32_t>(key & 0xFFFFFFFFu); }

// The triangle count `levels` levels give, as text: exact while it fits 64
// bits, else in scientific form (the request is absurd either way).
std::string subdivided_triangle_count_text(std::uint64_t triangles, std::uint32_t levels) {
    // 2 triangles at 3 levels end the loop at 128. The bound stops it before a multiplication
    // could overflow; a count of 0 never reaches that bound, so the logarithm below is not taken
    // of zero.
    std::uint64_t count = triangles;
    std::uint32_t done = 0;
    while (done < levels && count <= std::numeric_limits<std::uint64_t>::max() / 4) {
        count *= 4;
        ++done;
    }
    if (done == levels) return std::to_string(count);
    // 1 triangle at 40 levels gives an exponent of about 24.082, which splits into 24 and a
    // mantissa of 10^0.082, printed as 1.209e+24.
    const double exponent = std::log10(static_cast<double>(triangles)) + levels * std::log10(4.0);
    const double whole = std::floor(exponent);
    char text[64];
    std::snprintf(text, sizeof text, "%.3fe+%.0f", std::pow(10.0, exponent - whole), whole);
    return text;
}

// Whether the result's index count and vertex count stay within 32 bits.
// Every level at most adds one vertex per triangle side, so V + T_final - T
// bounds the final vertex count.
bool subdivision_fits(std::uint64_t vertices, std::uint64_t triangles, std::uint32_t levels) {
    std::uint64_t count = triangles;
    for (std::uint32_t l = 0; l < levels; ++l) {
        count *= 4;
        // Returning as soon as the limit is passed keeps count small enough that the next
        // multiplication cannot wrap, however many levels are asked for.
        if (count * 3 > kSubdivideIndexLimit) return false;
    }
    // Two triangles forming a quad have 4 vertices; one level gives count 8 and a bound of 4 + 6 =
    // 10, while the real result has 4 + 5 edges = 9. Shared sides are counted twice, so the bound
    // errs on the high side.
    return vertices + (count - triangles) <= kSubdivideIndexLimit;
}

// One side of a triangle: its edge, the triangle's third vertex and where
// the side sits (triangle * 3 + side), which orders equal edges by triangle.
struct SubdivideSide {
    std::uint64_t key;
    std::uint32_t slot;
    std::uint32_t opposite;
};

// The distinct edges of one level in ascending key order, with the first
// two opposite vertices and the number of triangles on each.
struct SubdivideEdges {
    std::vector<std::uint64_t> keys;
    // An edge on a single triangle holds that triangle's third vertex in both entries.
    std::vector<std::array<std::uint32_t, 2>> opposite;
    std::vector<std::uint32_t> face_count;
    std::vector<std::uint32_t> edge_of_slot;  // per triangle side

    // The edge's number, or npos when the mesh has no such edge.
    std::size_t find(std::uint64_t key) const {
        // The binary search needs strictly ascending keys, which subdivide_level_edges produces.
        // The position found is the edge number that indexes the parallel arrays.
        const auto it = std::lower_bound(keys.begin(), keys.end(), key);
        return it != keys.end() && *it == key ? static_cast<std::size_t>(it - keys.begin()) : npos;
    }
    bool is_boundary(std::uint64_t key) const {
        const std::size_t e = find(key);
        return e != npos && face_count[e] == 1;
    }
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);
};

// Lists the three sides of every triangle, sorts equal edges next to each other and turns each run
// into one numbered edge. Numbers follow the keys, so the order of the triangles does not affect
// them.
SubdivideEdges subdivide_level_edges(const std::vector<std::uint32_t>& indices, std::size_t triangles) {
    std::vector<SubdivideSide> sides;
    sides.reserve(triangles * 3);
    for (std::size_t t = 0; t < triangles; ++t) {
        const std::uint32_t a = indices[3 * t], b = indices[3 * t + 1], c = indices[3 * t + 2];
        const auto slot = static_cast<std::uint32_t>(3 * t);
        sides.push_back({subdivide_edge_key(a, b), slot, c});
        sides.push_back({subdivide_edge_key(b, c), slot + 1, a});
        sides.push_back({subdivide_edge_key(c, a), slot + 2, b});
    }
    // The slot breaks ties: on an edge with three or more triangles, the two opposite vertices
    // kept are those of the sides with the lowest slots.
    std::sort(sides.begin(), sides.end(), [](const SubdivideSide& x, const SubdivideSide& y) {
        return x.key != y.key ? x.key < y.key : x.slot < y.slot;
    });
    SubdivideEdges edges;
    edges.edge_of_slot.resize(sides.size());
    for (std::size_t i = 0; i < sides.size();) {
        std::size_t j = i;
        while (j < sides.size() && sides[j].key == sides[i].key) ++j;
        const auto number = static_cast<std::uint32_t>(edges.keys.size());
        edges.keys.push_back(sides[i].key);
        // The guard keeps the read of sides[i + 1] inside the run; without it a boundary edge
        // would take the opposite vertex of an unrelated edge or read past the end.
        edges.opposite.push_back({sides[i].opposite, j - i > 1 ? sides[i + 1].opposite : sides[i].opposite});
        edges.face_count.push_back(static_cast<std::uint32_t>(j - i));
        // Sorting has scattered the sides, so the number is stored under the original slot, where
        // the triangle loop later looks it up as 3 * t + side.
        for (std::size_t k = i; k < j; ++k) edges.edge_of_slot[sides[k].slot] = number;
        i = j;
    }
    return edges;
}

// Every vertex's neighbours (the vertices it shares a triangle with, each
// once, ascending) as offsets into one list.
struct SubdivideNeighbours {
    std::vector<std::size_t> offsets;  // vertex count + 1
    std::vector<std::uint32_t> items;
};

// Builds the lists from sorted (vertex, neighbour) pairs. With the vertex in the high half, one
// sort both groups the pairs by vertex and puts each group in ascending order.
SubdivideNeighbours subdivide_level_neighbours(const std::vector<std::uint32_t>& indices, std::size_t triangles,
                                               std::size_t vertices) {
    std::vector<std::uint64_t> pairs;
    pairs.reserve(triangles * 6);
    for (std::size_t t = 0; t < triangles; ++t) {
        const std::uint32_t a = indices[3 * t], b = indices[3 * t + 1], c = indices[3 * t + 2];
        for (const auto& [v, u] : {std::pair{a, b}, {a, c}, {b, a}, {b, c}, {c, a}, {c, b}})
            pairs.push_back((std::uint64_t{v} << 32) | u);
    }
    std::sort(pairs.begin(), pairs.end());
    // Two triangles sharing an edge each report its ends as neighbours; without this step such a
    // neighbour would count twice in the valence and in the sums.
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    SubdivideNeighbours neighbours;
    neighbours.offsets.assign(vertices + 1, 0);
    neighbours.items.reserve(pairs.size());
    for (std::uint64_t pair : pairs) {
        // Counts go one place past their vertex so that the running sum below turns them into
        // start offsets: counts of 2 and 3 are stored as 0, 2, 3 and become 0, 2, 5.
        ++neighbours.offsets[subdivide_key_low(pair) + 1];
        neighbours.items.push_back(subdivide_key_high(pair));
    }
    for (std::size_t v = 0; v < vertices; ++v) neighbours.offsets[v + 1] += neighbours.offsets[v];
    return neighbours;
}

template <std::size_t N>
std::array<float, N> subdivide_blend(float wa, const std::array<float, N>& a, float wb, const std::array<float, N>& b) {
    std::array<float, N> out{};
    for (std::size_t k = 0; k < N; ++k) out[k] = wa * a[k] + wb * b[k];
    return out;
}

template <std::size_t N>
std::array<float, N> subdivide_add(const std::array<float, N>& a, const std::array<float, N>& b) {
    std::array<float, N> out{};
    for (std::size_t k = 0; k < N; ++k) out[k] = a[k] + b[k];
    return out;
}

// Area-weighted vertex normals; (0, 0, 1) where the triangles cancel or no
// triangle uses the vertex.
void subdivide_recompute_normals(TriangleMesh& mesh) {
    const std::size_t n = mesh.positions.size();
    std::vector<Vec3f> sum(n, Vec3f{0.0f, 0.0f, 0.0f});
    std::vector<float> count(n, 0.0f);
    const auto& p = mesh.positions;
    for (std::size_t t = 0; t < mesh.triangle_count(); ++t) {
        const std::uint32_t a = mesh.indices[3 * t], b = mesh.indices[3 * t + 1], c = mesh.indices[3 * t + 2];
        const Vec3f e1{p[b][0] - p[a][0], p[b][1] - p[a][1], p[b][2] - p[a][2]};
        const Vec3f e2{p[c][0] - p[a][0], p[c][1] - p[a][1], p[c][2] - p[a][2]};
        // The cross product's length is twice the triangle's area, so adding it unnormalised gives
        // the area weighting.
        const Vec3f face{e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
        for (std::uint32_t v : {a, b, c}) {
            sum[v] = subdivide_add(sum[v], face);
            count[v] += 1.0f;
        }
    }
    mesh.normals.resize(n);
    for (std::size_t v = 0; v < n; ++v) {
        // Dividing by the triangle count changes only the length of the sum, not its direction;
        // the 1 avoids dividing by zero for an unused vertex.
        const float divisor = count[v] > 0.0f ? count[v] : 1.0f;
        Vec3f m{sum[v][0] / divisor, sum[v][1] / divisor, sum[v][2] / divisor};
        const float sq = m[0] * m[0] + m[1] * m[1] + m[2] * m[2];
        // The comparison is also false for NaN, so a vertex with non-finite input gets the
        // fallback normal as well.
        if (sq > 0.0f) {
            const float len = std::sqrt(sq);
            m = {m[0] / len, m[1] / len, m[2] / len};
        } else {
            m = {0.0f, 0.0f, 1.0f};
        }
        mesh.normals[v] = m;
    }
}

// Loop's smooth weight for a vertex with n neighbours (n > 2).
float loop_vertex_beta(std::size_t n) {
    // The general formula gives the same 0.1875 for 3. For 6 neighbours the cosine is 0.5, inner
    // is 0.5 and the weight is 0.375 / 6 = 0.0625, which leaves 0.625 for the vertex itself.
    if (n == 3) return 0.1875f;
    const float nf = static_cast<float>(n);
    const float inner = 0.375f + 0.25f * std::cos(6.2831855f / nf);
    return (0.625f - inner * inner) / nf;
}

// One level in place; `creases` becomes the crease set of the next level.
void subdivide_one_level(TriangleMesh& mesh, std::vector<std::uint64_t>& creases, bool preserve_boundary,
                         bool with_uvs) {
    const std::size_t vertex_count = mesh.positions.size();
    const std::size_t triangles = mesh.triangle_count();
    const SubdivideEdges edges = subdivide_level_edges(mesh.indices, triangles);
    const SubdivideNeighbours neighbours = subdivide_level_neighbours(mesh.indices, triangles, vertex_count);
    // The binary search relies on creases being sorted, which the caller ensures for the first
    // level and the end of this function for later ones.
    const auto is_crease = [&](std::uint64_t key) { return std::binary_search(creases.begin(), creases.end(), key); };

    // These refer to the old arrays, which stay untouched until the moves at the end. Writing into
    // them directly would let moved vertices leak into the averages of their neighbours.
    const std::vector<Vec3f>& p = mesh.positions;
    const std::vector<Vec2f>& uv = mesh.uvs;
    // Starting from a copy keeps the old indices valid and leaves a vertex in place when no rule
    // below moves it.
    std::vector<Vec3f> new_positions = p;
    std::vector<Vec2f> new_uvs;
    new_positions.reserve(vertex_count + edges.keys.size());
    if (with_uvs) {
        new_uvs = uv;
        new_uvs.reserve(vertex_count + edges.keys.size());
    }
    for (std::size_t e = 0; e < edges.keys.size(); ++e) {
        const std::uint64_t key = edges.keys[e];
        const std::uint32_t a = subdivide_key_low(key), b = subdivide_key_high(key);
        // The smooth rule needs a triangle on both sides, so an edge with one triangle takes the
        // midpoint too.
        const bool sharp =
            is_crease(key) || (preserve_boundary && edges.face_count[e] == 1) || edges.face_count[e] < 2;
        const std::uint32_t o0 = edges.opposite[e][0], o1 = edges.opposite[e][1];
        if (sharp) {
            new_positions.push_back(subdivide_blend(0.5f, p[a], 0.5f, p[b]));
            if (with_uvs) new_uvs.push_back(subdivide_blend(0.5f, uv[a], 0.5f, uv[b]));
        } else {
            // The weights sum to one: 2 * 0.375 for the ends plus 2 * 0.125 for the opposite
            // vertices.
            new_positions.push_back(
                subdivide_blend(0.375f, subdivide_add(p[a], p[b]), 0.125f, subdivide_add(p[o0], p[o1])));
            if (with_uvs)
                new_uvs.push_back(
                    subdivide_blend(0.375f, subdivide_add(uv[a], uv[b]), 0.125f, subdivide_add(uv[o0], uv[o1])));
        }
    }

    std::vector<std::uint32_t> new_indices;
    new_indices.reserve(mesh.indices.size() * 4);
    // Edge points were appended in edge order right after the old vertices, so edge e has index
    // vertex_count + e.
    const auto edge_point = [&](std::size_t slot) {
        return static_cast<std::uint32_t>(vertex_count + edges.edge_of_slot[slot]);
    };
    for (std::size_t t = 0; t < triangles; ++t) {
        const std::uint32_t a = mesh.indices[3 * t], b = mesh.indices[3 * t + 1], c = mesh.indices[3 * t + 2];
        const std::uint32_t ab = edge_point(3 * t), bc = edge_point(3 * t + 1), ca = edge_point(3 * t + 2);
        // Three corner triangles and the middle one, each wound like the parent. Triangle t
        // becomes triangles 4t to 4t + 3.
        new_indices.insert(new_indices.end(), {a, ab, ca, b, bc, ab, c, ca, bc, ab, bc, ca});
    }

    // Counts feature edge ends per vertex; two or more select the crease rule below.
    std::vector<std::uint32_t> features(vertex_count, 0);
    for (std::uint64_t key : creases) {
        const std::uint32_t i = subdivide_key_low(key), j = subdivide_key_high(key);
        // Crease pairs come from the caller without a range check, and an index past the vertices
        // would write outside features.
        if (i >= vertex_count || j >= vertex_count) continue;
        ++features[i];
        ++features[j];
    }
    if (preserve_boundary) {
        for (std::size_t e = 0; e < edges.keys.size(); ++e) {
            if (edges.face_count[e] != 1) continue;
            ++features[subdivide_key_low(edges.keys[e])];
            ++features[subdivide_key_high(edges.keys[e])];
        }
    }

    for (std::size_t v = 0; v < vertex_count; ++v) {
        const std::uint32_t* first = neighbours.items.data() + neighbours.offsets[v];
        const std::size_t n = neighbours.offsets[v + 1] - neighbours.offsets[v];
        const auto vi = static_cast<std::uint32_t>(v);
        if (preserve_boundary && features[v] >= 2) {
            // Starting with the vertex itself makes a missing neighbour harmless: 0.75 p + 0.125
            // (p + p) is p again.
            std::uint32_t chosen[2] = {vi, vi};
            std::size_t found = 0;
            for (std::size_t k = 0; k < n && found < 2; ++k) {
                const std::uint64_t key = subdivide_edge_key(vi, first[k]);
                if (is_crease(key) || edges.is_boundary(key)) chosen[found++] = first[k];
            }
            // A crease pair that names no edge raises the feature count without supplying a
            // neighbour, so the remaining places are filled with the lowest-numbered neighbours.
            for (std::size_t k = 0; k < n && found < 2; ++k) chosen[found++] = first[k];
            new_positions[v] = subdivide_blend(0.75f, p[v], 0.125f, subdivide_add(p[chosen[0]], p[chosen[1]]));
            if (with_uvs)
                new_uvs[v] = subdivide_blend(0.75f, uv[v], 0.125f, subdivide_add(uv[chosen[0]], uv[chosen[1]]));
            continue;
        }
        // A vertex with at most two neighbours, such as the corner of a lone triangle, stays where
        // it is; the smooth weight is defined from three upwards.
        if (n <= 2) continue;
        const float beta = loop_vertex_beta(n);
        const float keep = 1.0f - static_cast<float>(n) * beta;
        Vec3f sum{0.0f, 0.0f, 0.0f};
        Vec2f uv_sum{0.0f, 0.0f};
        for (std::size_t k = 0; k < n; ++k) {
            sum = subdivide_add(sum, p[first[k]]);
            if (with_uvs) uv_sum = subdivide_add(uv_sum, uv[first[k]]);
        }
        new_positions[v] = subdivide_blend(keep, p[v], beta, sum);
        if (with_uvs) new_uvs[v] = subdivide_blend(keep, uv[v], beta, uv_sum);
    }

    // The halves of each crease edge carry the crease on; a pair that names
    // no edge keeps naming its two vertices.
    std::vector<std::uint64_t> next_creases;
    next_creases.reserve(creases.size() * 2);
    for (std::uint64_t key : creases) {
        const std::size_t e = edges.find(key);
        if (e == SubdivideEdges::npos) {
            next_creases.push_back(key);
            continue;
        }
        // With 10 old vertices, crease (2, 5) as edge 3 gets middle vertex 13 and continues as (2,
        // 13) and (5, 13).
        const auto middle = static_cast<std::uint32_t>(vertex_count + e);
        next_creases.push_back(subdivide_edge_key(subdivide_key_low(key), middle));
        next_creases.push_back(subdivide_edge_key(subdivide_key_high(key), middle));
    }
    // The halves are not produced in key order, and the next level's binary search needs them
    // sorted.
    std::sort(next_creases.begin(), next_creases.end());
    next_creases.erase(std::unique(next_creases.begin(), next_creases.end()), next_creases.end());
    creases = std::move(next_creases);

    mesh.positions = std::move(new_positions);
    if (with_uvs) mesh.uvs = std::move(new_uvs);
    mesh.indices = std::move(new_indices);
    // Has to follow the moves above, since it reads the new positions and indices.
    subdivide_recompute_normals(mesh);
}

}  // namespace

Result<TriangleMesh> subdivide_triangles_with_options(const TriangleMesh& mesh, std::uint32_t levels,
                                                      std::span<const CreasePair> creases, bool preserve_boundary) {
    if (levels == 0) return mesh;
    const std::size_t vertex_count = mesh.positions.size();
    const std::size_t triangles = mesh.triangle_count();
    // Comes before any copying, so an oversized request fails without allocating the result. It
    // also guarantees that the 32-bit slots and edge numbers cannot overflow at any level.
    if (!subdivision_fits(vertex_count, triangles, levels)) {
        return unexpected(Error::invalid_argument("subdivision result too large: " +
                                                  subdivided_triangle_count_text(triangles, levels) + " triangles"));
    }
    // The levels index positions without further checks, and the indices they generate are in
    // range by construction, so checking the input once is enough.
    QV_TRY(check_indices_in_range(std::span<const std::uint32_t>(mesh.indices).first(triangles * 3),
                                  vertex_count));
    // Without triangles a level only resets the normals: one is all of them.
    if (triangles == 0) levels = 1;

    TriangleMesh out = mesh;
    // Decided once for all levels; texture coordinates of any other count are carried through
    // unchanged.
    const bool with_uvs = out.uvs.size() == vertex_count;
    std::vector<std::uint64_t> crease_set;
    crease_set.reserve(creases.size());
    // Keys ignore direction, so (a, b) and (b, a) merge below and count once per end vertex.
    for (const CreasePair& pair : creases) crease_set.push_back(subdivide_edge_key(pair[0], pair[1]));
    std::sort(crease_set.begin(), crease_set.end());
    crease_set.erase(std::unique(crease_set.begin(), crease_set.end()), crease_set.end());
    for (std::uint32_t l = 0; l < levels; ++l) subdivide_one_level(out, crease_set, preserve_boundary, with_uvs);
    return out;
}

}  // namespace qv::mesh::topology
