/*
 * Sweeps a ring of vertices along the path. Sizes are checked first, then tangents, arc lengths
 * and frames are computed for the whole path, since each frame depends on the one before it. Rings
 * are written in path order, so vertex l of ring i has index i * segments + l, and the side and
 * cap triangles rely on that layout. Cap centres come after all rings and so leave those indices
 * unchanged.
 */
#include "mesh/paths/tube.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "mesh/paths/path_frame.hpp"

namespace qv::mesh::paths {

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kDegenerateSquared = 1e-6f;

Vec3 tube_point(const PathPoint& p) noexcept { return {p[0], p[1], p[2]}; }

struct RingFrame {
    Vec3 normal;
    Vec3 binormal;
};

// The first frame from the path's side, each next one the previous normal
// with its component along the new tangent removed.
std::vector<RingFrame> transported_frames(const std::vector<Vec3>& tangents) {
    std::vector<RingFrame> frames(tangents.size());
    // Needs at least one tangent; generate_tube has already returned for paths under two points.
    const auto [n0, b0] = safe_normal_from_tangent(tangents[0]);
    frames[0] = {n0, b0};
    for (std::size_t i = 1; i < tangents.size(); ++i) {
        const Vec3 t = tangents[i];
        const Vec3 previous = frames[i - 1].normal;
        // With previous = (1, 0, 0) and t = (0.6, 0.8, 0), the remainder is (0.64, -0.48, 0),
        // which becomes (0.8, -0.6, 0).
        const Vec3 q = unit_or_zero(previous - t * foundation::math::dot(previous, t));
        // q is either unit or zero, so this catches a previous normal parallel to t or itself
        // zero; the frame then starts afresh from t.
        if (foundation::math::dot(q, q) < kDegenerateSquared) {
            const auto [n, b] = safe_normal_from_tangent(t);
            frames[i] = {n, b};
            continue;
        }
        Vec3 b = unit_or_zero(foundation::math::cross(t, q));
        // After a zero-length step t is zero and q is the previous normal unchanged, so the
        // tangent before it supplies the binormal.
        if (foundation::math::dot(b, b) < kDegenerateSquared) b = unit_or_zero(foundation::math::cross(tangents[i - 1], q));
        frames[i] = {q, b};
    }
    return frames;
}

}  // namespace

Result<mesh::TriangleMesh> generate_tube(std::span<const PathPoint> path, const TubeStyle& style) {
    const std::size_t n = path.size();
    const std::uint32_t segments = style.radial_segments;
    if (n < 2 || segments < 3) return mesh::TriangleMesh{};
    // Computed in 64 bits. The separate test of n below matters because a huge n could wrap this
    // product to a small number; with n within the limit it cannot wrap.
    const std::uint64_t vertices = std::uint64_t{n} * segments + (style.cap_ends ? 2 : 0);
    if (n > kMaxTubeVertices || vertices > kMaxTubeVertices)
        return unexpected(Error::invalid_argument("tube would have " + std::to_string(vertices) +
                                                  " vertices, more than " + std::to_string(kMaxTubeVertices)));
    // Three points with 8 segments and caps make 26 vertices and 2 * 2 * 8 + 16 = 48 triangles, or
    // 144 indices.
    const std::uint64_t triangles = 2 * std::uint64_t{n - 1} * segments + (style.cap_ends ? 2 * segments : 0);
    mesh::TriangleMesh mesh = mesh::TriangleMesh::with_capacity(vertices, 3 * triangles);

    std::vector<Vec3> tangents(n);
    // Each point looks ahead to the next; the last has none and reuses the final step.
    for (std::size_t i = 0; i + 1 < n; ++i) tangents[i] = unit_or_zero(tube_point(path[i + 1]) - tube_point(path[i]));
    tangents[n - 1] = unit_or_zero(tube_point(path[n - 1]) - tube_point(path[n - 2]));
    std::vector<float> arc(n, 0.0f);
    for (std::size_t i = 1; i < n; ++i)
        arc[i] = arc[i - 1] + foundation::math::length(tube_point(path[i]) - tube_point(path[i - 1]));
    const float total = std::max(arc[n - 1], 1e-8f);
    const std::vector<RingFrame> frames = transported_frames(tangents);

    for (std::size_t i = 0; i < n; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(n - 1);
        const float radius = (1.0f - t) * style.radius_start + t * style.radius_end;
        const Vec3 centre = tube_point(path[i]);
        for (std::uint32_t l = 0; l < segments; ++l) {
            const float around = static_cast<float>(l) / static_cast<float>(segments);
            const float theta = around * kTwoPi;
            // The normal stays purely radial, even where the radius changes along the path.
            const Vec3 e = frames[i].normal * std::cos(theta) + frames[i].binormal * std::sin(theta);
            mesh.positions.push_back(foundation::math::to_array(centre + e * radius));
            mesh.normals.push_back(foundation::math::to_array(unit_or_zero(e)));
            // With 8 segments the last vertex of a ring has v = 0.875; there is no duplicate at 1.
            mesh.uvs.push_back({arc[i] / total, around});
        }
    }
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const auto a = static_cast<std::uint32_t>(i * segments);
        const auto b = a + segments;
        for (std::uint32_t l = 0; l < segments; ++l) {
            // Wraps the last side back to vertex 0, which closes the ring.
            const std::uint32_t next = (l + 1) % segments;
            // Counter-clockwise seen from outside, as the caps are: the ring
            // runs counter-clockwise about the path's direction.
            mesh.indices.insert(mesh.indices.end(), {a + l, b + next, b + l, a + l, a + next, b + next});
        }
    }
    if (style.cap_ends) {
        // Read before the push, so it is the index of the centre about to be added.
        const auto start = static_cast<std::uint32_t>(mesh.positions.size());
        mesh.positions.push_back(path[0]);
        mesh.normals.push_back(foundation::math::to_array(-tangents[0]));
        mesh.uvs.push_back({0.0f, 0.0f});
        // The first ring starts at index 0, so m is its vertex index. The order is the reverse of
        // the end fan's because this cap faces backwards.
        for (std::uint32_t m = 0; m < segments; ++m)
            mesh.indices.insert(mesh.indices.end(), {start, (m + 1) % segments, m});
        const auto end = static_cast<std::uint32_t>(mesh.positions.size());
        const auto last = static_cast<std::uint32_t>((n - 1) * segments);
        mesh.positions.push_back(path[n - 1]);
        mesh.normals.push_back(foundation::math::to_array(tangents[n - 1]));
        mesh.uvs.push_back({1.0f, 1.0f});
        for (std::uint32_t m = 0; m < segments; ++m)
            mesh.indices.insert(mesh.indices.end(), {end, last + m, last + (m + 1) % segments});
    }
    return mesh;
}

}  // namespace qv::mesh::paths
