/*
 * Reduces a triangle mesh by repeatedly merging the two ends of the edge whose collapse costs
 * least, until the target count is reached or no candidate is left. Each vertex accumulates a
 * quadric that measures squared distance to the planes of its triangles, and a heap orders edges
 * by that error at their midpoint. A merge moves one vertex to the midpoint, records the other as
 * absorbed in `parent`, rewrites the triangles around them and queues the new edges. The survivors
 * are then renumbered and their normals rebuilt. Ties and orderings are fixed throughout, so equal
 * input gives equal output.
 */
#include "mesh/simplify/simplify_mesh.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <string>
#include <utility>

#include "foundation/util/number_text.hpp"

namespace qv::mesh::simplify {

namespace {

// Marks a removed triangle in its first corner, and in the compaction a vertex without a new
// index.
constexpr std::uint32_t kRemovedTriangle = 0xFFFFFFFFu;
// Moving a boundary vertex opens or shrinks the outline, which a plane
// quadric of the triangles alone does not see.
constexpr double kBoundaryCostFactor = 10.0;

using Vec3d = std::array<double, 3>;

struct CollapseCandidate {
    double cost;
    std::uint32_t a;
    std::uint32_t b;
    // The merged vertex's version at the time of the push; 0 for the edges queued before the first
    // collapse.
    std::uint32_t version;
};

// A binary min-heap on cost alone; equal costs keep the order the pushes
// and pops leave them in, which is fixed for a fixed push order.
class CollapseQueue {
public:
    // Appends at the end and swaps upwards while the parent, at (i - 1) / 2, costs strictly more.
    // Stopping on equality leaves an earlier entry of equal cost above the new one.
    void push(const CollapseCandidate& candidate) {
        heap_.push_back(candidate);
        std::size_t i = heap_.size() - 1;
        while (i > 0) {
            const std::size_t parent = (i - 1) / 2;
            if (!(heap_[parent].cost > heap_[i].cost)) break;
            std::swap(heap_[parent], heap_[i]);
            i = parent;
        }
    }
    bool empty() const { return heap_.empty(); }
    // The queue must not be empty. The last entry replaces the root and sinks below any cheaper
    // child: from costs 1, 4, 2 the call returns 1 and leaves 2, 4.
    CollapseCandidate pop() {
        const CollapseCandidate top = heap_.front();
        heap_.front() = heap_.back();
        heap_.pop_back();
        std::size_t i = 0;
        for (;;) {
            const std::size_t l = 2 * i + 1, r = l + 1;
            std::size_t smallest = i;
            // The right child is compared with the winner so far, so the left one is taken when
            // both children cost the same.
            if (l < heap_.size() && heap_[l].cost < heap_[smallest].cost) smallest = l;
            if (r < heap_.size() && heap_[r].cost < heap_[smallest].cost) smallest = r;
            if (smallest == i) break;
            std::swap(heap_[i], heap_[smallest]);
            i = smallest;
        }
        return top;
    }

private:
    std::vector<CollapseCandidate> heap_;
};

// Follows the chain of merges to the vertex that still stands for v. On the way each visited entry
// is pointed at its grandparent, which shortens later walks: with 5 -> 3 -> 1, a lookup of 5
// returns 1 and leaves 5 -> 1.
std::uint32_t collapse_root(std::vector<std::uint32_t>& parent, std::uint32_t v) {
    while (parent[v] != v) {
        parent[v] = parent[parent[v]];
        v = parent[v];
    }
    return v;
}

// The same key for both directions of an edge: (5, 2) and (2, 5) both give 2 in the high half and
// 5 in the low half. Sorted keys therefore run by smaller vertex, then by larger.
std::uint64_t collapse_edge_key(std::uint32_t a, std::uint32_t b) {
    return (std::uint64_t{std::min(a, b)} << 32) | std::max(a, b);
}

Result<void> check_simplify_input(const TriangleMesh& mesh, float target_ratio) {
    // Written as a negated range test so that a NaN is refused too.
    if (!(target_ratio > 0.0f && target_ratio <= 1.0f))
        return unexpected(
            Error::invalid_argument("target_ratio must be in (0.0, 1.0], got " + foundation::util::plain_number(target_ratio)));
    const std::size_t n = mesh.positions.size();
    if (n == 0 || mesh.indices.empty()) return unexpected(Error::invalid_argument("Cannot simplify an empty mesh"));
    if (mesh.indices.size() < 3) return unexpected(Error::invalid_argument("Mesh has no triangles to simplify"));
    // The rest of the algorithm indexes by these values without a further test. Trailing indices
    // that form no full triangle are checked here as well, although they are dropped later.
    for (std::size_t k = 0; k < mesh.indices.size(); ++k) {
        if (mesh.indices[k] >= n) {
            return unexpected(Error::invalid_argument("index " + std::to_string(mesh.indices[k]) + " at position " +
                                                      std::to_string(k) + " is out of bounds for " +
                                                      std::to_string(n) + " vertices"));
        }
    }
    return {};
}

// Rounds up, so a ratio of 0.5 on 5 triangles asks for 3, and never asks for fewer than 1.
std::size_t simplify_target_triangles(float target_ratio, std::size_t triangles) {
    const double wanted = std::ceil(static_cast<double>(target_ratio) * static_cast<double>(triangles));
    std::size_t target = 0;
    // Converting a double beyond the integer's range is undefined, so the value saturates first.
    if (wanted >= static_cast<double>(std::numeric_limits<std::size_t>::max())) {
        target = std::numeric_limits<std::size_t>::max();
    } else if (wanted > 0.0) {
        target = static_cast<std::size_t>(wanted);
    }
    return std::max<std::size_t>(target, 1);
}

void add_plane_quadric(const Vec3d& p0, const Vec3d& p1, const Vec3d& p2, std::vector<Quadric>& quadrics,
                       std::uint32_t i0, std::uint32_t i1, std::uint32_t i2) {
    const Vec3d e1{p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
    const Vec3d e2{p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
    const Vec3d n{e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // A sliver or a triangle with a repeated corner has no usable normal and adds nothing; the
    // negated test also turns away a NaN length.
    if (!(len >= 1e-14)) return;
    const double a = n[0] / len, b = n[1] / len, c = n[2] / len;
    const double d = -(a * p0[0] + b * p0[1] + c * p0[2]);
    // The ten distinct products of (a, b, c, d), in the order compute_collapse_cost reads them.
    // The plane z = 2 has normal (0, 0, 1) and d = -2, leaving 1, -2 and 4 in the last three
    // entries. At z = 5 that evaluates to 25 - 20 + 4 = 9, the square of the distance 3.
    const Quadric q{a * a, a * b, a * c, a * d, b * b, b * c, b * d, c * c, c * d, d * d};
    // The normal was scaled to unit length, so each triangle weighs the same here whatever its
    // area.
    for (std::uint32_t v : {i0, i1, i2})
        for (std::size_t k = 0; k < q.size(); ++k) quadrics[v][k] += q[k];
}

// Area-weighted normals from the result's own positions.
void simplify_recompute_normals(TriangleMesh& mesh) {
    const auto& p = mesh.positions;
    mesh.normals.assign(p.size(), {0.0f, 0.0f, 0.0f});
    for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
        const std::uint32_t a = mesh.indices[t], b = mesh.indices[t + 1], c = mesh.indices[t + 2];
        const float e1[3] = {p[b][0] - p[a][0], p[b][1] - p[a][1], p[b][2] - p[a][2]};
        const float e2[3] = {p[c][0] - p[a][0], p[c][1] - p[a][1], p[c][2] - p[a][2]};
        // Left unnormalised: the length is twice the triangle's area, and that is what weights the
        // sum.
        const float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                            e1[0] * e2[1] - e1[1] * e2[0]};
        for (std::uint32_t v : {a, b, c})
            for (int k = 0; k < 3; ++k) mesh.normals[v][k] += n[k];
    }
    for (auto& n : mesh.normals) {
        const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        // Contributions can cancel out or be tiny; such a vertex gets +z instead of a division by
        // almost zero.
        if (len > 1e-10f) {
            n = {n[0] / len, n[1] / len, n[2] / len};
        } else {
            n = {0.0f, 0.0f, 1.0f};
        }
    }
}

}  // namespace

// Measures the error at the midpoint, the same place simplify_mesh moves the merged vertex to; the
// two have to change together. Adding the quadrics sums the squared distances to the planes of
// both ends.
double compute_collapse_cost(const std::vector<std::array<double, 3>>& positions,
                             const std::vector<Quadric>& quadrics, std::uint32_t a, std::uint32_t b, bool boundary) {
    const double x = (positions[a][0] + positions[b][0]) * 0.5;
    const double y = (positions[a][1] + positions[b][1]) * 0.5;
    const double z = (positions[a][2] + positions[b][2]) * 0.5;
    Quadric q{};
    for (std::size_t k = 0; k < q.size(); ++k) q[k] = quadrics[a][k] + quadrics[b][k];
    double cost = q[0] * x * x + 2.0 * q[1] * x * y + 2.0 * q[2] * x * z + 2.0 * q[3] * x + q[4] * y * y +
                  2.0 * q[5] * y * z + 2.0 * q[6] * y + q[7] * z * z + 2.0 * q[8] * z + q[9];
    // Rounding can push a tiny error below zero, and a NaN would break the heap's comparisons;
    // both become 0.
    if (!(cost >= 0.0)) cost = 0.0;
    return boundary ? cost * kBoundaryCostFactor : cost;
}

Result<TriangleMesh> simplify_mesh(const TriangleMesh& mesh, float target_ratio) {
    QV_TRY(check_simplify_input(mesh, target_ratio));
    // A ratio of practically 1 returns the input as it is, with its own normals and any unused
    // vertices.
    if (std::fabs(target_ratio - 1.0f) < 1e-7f) return mesh;

    const std::size_t n = mesh.positions.size();
    const std::size_t triangle_total = mesh.indices.size() / 3;
    const std::size_t target = simplify_target_triangles(target_ratio, triangle_total);

    // Positions are kept in double, so repeated averaging and the squared terms lose less
    // precision; they return to float on output.
    std::vector<Vec3d> positions(n);
    for (std::size_t v = 0; v < n; ++v)
        positions[v] = {mesh.positions[v][0], mesh.positions[v][1], mesh.positions[v][2]};
    // An attribute is carried only when it has exactly one entry per vertex; otherwise the result
    // goes without it.
    const bool with_uvs = mesh.uvs.size() == n;
    const bool with_tangents = mesh.tangents.size() == n;
    std::vector<std::array<float, 2>> uvs = with_uvs ? mesh.uvs : std::vector<std::array<float, 2>>{};
    std::vector<std::array<std::uint32_t, 3>> triangles(triangle_total);
    std::vector<std::vector<std::uint32_t>> vertex_triangles(n);
    for (std::size_t t = 0; t < triangle_total; ++t) {
        triangles[t] = {mesh.indices[3 * t], mesh.indices[3 * t + 1], mesh.indices[3 * t + 2]};
        for (std::uint32_t v : triangles[t]) vertex_triangles[v].push_back(static_cast<std::uint32_t>(t));
    }
    // Each vertex starts as its own root, and version 0 matches the version given to the first
    // queued edges.
    std::vector<std::uint32_t> parent(n), version(n, 0);
    for (std::size_t v = 0; v < n; ++v) parent[v] = static_cast<std::uint32_t>(v);

    std::vector<Quadric> quadrics(n, Quadric{});
    for (const auto& [i0, i1, i2] : triangles)
        add_plane_quadric(positions[i0], positions[i1], positions[i2], quadrics, i0, i1, i2);

    // Edge use over the input's sides, as sorted (key, count) runs.
    std::vector<std::uint64_t> side_keys;
    // The keys stay in input order here; the sorted copy below is for counting, and the queue is
    // seeded from this one.
    side_keys.reserve(triangle_total * 3);
    for (const auto& c : triangles)
        for (int s = 0; s < 3; ++s) side_keys.push_back(collapse_edge_key(c[s], c[(s + 1) % 3]));
    std::vector<std::uint64_t> sorted_keys = side_keys;
    std::sort(sorted_keys.begin(), sorted_keys.end());
    std::vector<std::uint64_t> boundary_keys;
    for (std::size_t i = 0; i < sorted_keys.size();) {
        std::size_t j = i;
        while (j < sorted_keys.size() && sorted_keys[j] == sorted_keys[i]) ++j;
        // A side used by a single triangle lies on the outline. For triangles 0 1 2 and 2 1 3, the
        // key (1, 2) occurs twice and the other four sides once, so those four are boundary.
        if (j - i == 1) boundary_keys.push_back(sorted_keys[i]);
        i = j;
    }
    const auto is_boundary = [&](std::uint32_t a, std::uint32_t b) {
        return std::binary_search(boundary_keys.begin(), boundary_keys.end(), collapse_edge_key(a, b));
    };

    CollapseQueue queue;
    {
        // Pushes each distinct edge once, in the order the input first mentions it. That order
        // matters because it decides between edges of equal cost. The sorted list only provides a
        // slot for the `met` flags.
        std::vector<std::uint64_t> queued = sorted_keys;
        queued.erase(std::unique(queued.begin(), queued.end()), queued.end());
        std::vector<bool> met(queued.size(), false);
        for (std::uint64_t key : side_keys) {
            // Every side key is also in `queued`, so the search always finds its exact slot.
            const auto slot = static_cast<std::size_t>(std::lower_bound(queued.begin(), queued.end(), key) -
                                                       queued.begin());
            if (met[slot]) continue;
            met[slot] = true;
            const auto a = static_cast<std::uint32_t>(key >> 32), b = static_cast<std::uint32_t>(key & 0xFFFFFFFFu);
            queue.push({compute_collapse_cost(positions, quadrics, a, b, is_boundary(a, b)), a, b, 0});
        }
    }

    std::size_t current = triangle_total;
    std::vector<std::uint32_t> gathered;
    std::vector<std::uint32_t> kept;
    std::vector<std::uint32_t> neighbours;
    // One collapse can remove several triangles, so the count may end below the target: from 4
    // with a target of 3, merging an edge shared by two triangles leaves 2. If the queue empties
    // first, it ends above.
    while (current > target && !queue.empty()) {
        const CollapseCandidate candidate = queue.pop();
        // Either end may have been absorbed since the push, so both are resolved now. Equal roots
        // mean the edge has already vanished; this also discards the edge a repeated corner forms
        // with itself.
        const std::uint32_t ra = collapse_root(parent, candidate.a), rb = collapse_root(parent, candidate.b);
        if (ra == rb || (candidate.version != version[ra] && candidate.version != version[rb])) continue;

        for (int k = 0; k < 3; ++k) positions[ra][k] = (positions[ra][k] + positions[rb][k]) * 0.5;
        if (with_uvs)
            for (int k = 0; k < 2; ++k) uvs[ra][k] = (uvs[ra][k] + uvs[rb][k]) * 0.5f;
        // The merged vertex keeps measuring against the planes of everything it has absorbed.
        for (std::size_t k = 0; k < Quadric{}.size(); ++k) quadrics[ra][k] += quadrics[rb][k];
        // Has to precede the corner rewrite below, which relies on it to turn rb into ra.
        parent[rb] = ra;

        // Ascending triangle and neighbour order keeps the result fixed.
        gathered = vertex_triangles[ra];
        gathered.insert(gathered.end(), vertex_triangles[rb].begin(), vertex_triangles[rb].end());
        std::sort(gathered.begin(), gathered.end());
        // A triangle that contains both ends appears in both lists and must be handled once, or it
        // would enter `kept` twice.
        gathered.erase(std::unique(gathered.begin(), gathered.end()), gathered.end());
        kept.clear();
        neighbours.clear();
        for (std::uint32_t t : gathered) {
            auto& c = triangles[t];
            // Lists of other vertices are not cleaned when a triangle goes, so removed ones can
            // still turn up here.
            if (c[0] == kRemovedTriangle) continue;
            for (auto& corner : c) corner = collapse_root(parent, corner);
            // A triangle that held both ends now names ra twice and has no area left.
            if (c[0] == c[1] || c[1] == c[2] || c[0] == c[2]) {
                c[0] = kRemovedTriangle;
                --current;
                continue;
            }
            kept.push_back(t);
            for (std::uint32_t corner : c)
                if (corner != ra) neighbours.push_back(corner);
        }
        vertex_triangles[ra] = kept;
        // Swapping with an empty vector releases the memory, which clear() would not have to do.
        std::vector<std::uint32_t>().swap(vertex_triangles[rb]);
        // Raised before the pushes below, so the new edges carry the new number.
        ++version[ra];
        std::sort(neighbours.begin(), neighbours.end());
        neighbours.erase(std::unique(neighbours.begin(), neighbours.end()), neighbours.end());
        // Only edges around the merged vertex are priced again, each once since the neighbours are
        // unique.
        for (std::uint32_t w : neighbours) {
            queue.push({compute_collapse_cost(positions, quadrics, ra, w, is_boundary(ra, w)), std::min(ra, w),
                        std::max(ra, w), version[ra]});
        }
    }

    // Compaction: the surviving triangles over the vertices they use, in
    // input order.
    std::vector<std::array<std::uint32_t, 3>> survivors;
    std::vector<bool> used(n, false);
    for (auto& c : triangles) {
        if (c[0] == kRemovedTriangle) continue;
        std::array<std::uint32_t, 3> r{collapse_root(parent, c[0]), collapse_root(parent, c[1]),
                                       collapse_root(parent, c[2])};
        // Catches input triangles with a repeated corner that no collapse came near.
        if (r[0] == r[1] || r[1] == r[2] || r[0] == r[2]) continue;
        survivors.push_back(r);
        for (std::uint32_t v : r) used[v] = true;
    }
    std::vector<std::uint32_t> new_index(n, kRemovedTriangle);
    std::size_t used_count = 0;
    // Ascending numbering: if vertices 0, 2 and 3 are used, they become 0, 1 and 2.
    for (std::size_t v = 0; v < n; ++v)
        if (used[v]) new_index[v] = static_cast<std::uint32_t>(used_count++);

    TriangleMesh out = TriangleMesh::with_capacity(used_count, survivors.size() * 3);
    // Visits vertices in the same ascending order as the numbering, so each one lands at its
    // new_index.
    for (std::size_t v = 0; v < n; ++v) {
        if (!used[v]) continue;
        out.positions.push_back({static_cast<float>(positions[v][0]), static_cast<float>(positions[v][1]),
                                 static_cast<float>(positions[v][2])});
        if (with_uvs) out.uvs.push_back(uvs[v]);
        // Tangents come unchanged from the surviving vertex, whereas texture coordinates were
        // averaged at each merge.
        if (with_tangents) out.tangents.push_back(mesh.tangents[v]);
    }
    for (const auto& r : survivors)
        for (std::uint32_t v : r) out.indices.push_back(new_index[v]);
    // Runs last because it reads the finished positions and indices.
    simplify_recompute_normals(out);
    return out;
}

}  // namespace qv::mesh::simplify
