/*
 * Turns a window pixel into a ray and tests that ray on the CPU against indexed meshes and point
 * instances. pixel_ndc feeds screen_ray, whose unit direction makes every t returned here a
 * distance from the near plane, so hits from different tests can be compared. assemble_scene_picks
 * then orders the collected results. The functions share no state, and bad indices or short
 * buffers are skipped or clamped.
 */
#include "render/picking/screen_pick.hpp"

#include <algorithm>
#include <cmath>

#include "mesh/bvh/key_sort.hpp"

namespace qv::render::picking {

namespace {

using foundation::math::Vec3;
using foundation::math::Vec4;

// A homogeneous point, divided by w unless w is too small to divide by.
Vec3 dehomogenise(Vec4 p) noexcept {
    // Dividing by a w of zero would give infinities or NaN, which would spread into the ray and
    // every test made with it.
    if (std::fabs(p.w) < 1e-10f) return {p.x, p.y, p.z};
    return {p.x / p.w, p.y / p.w, p.z / p.w};
}

// Moeller-Trumbore with the bounds of mesh picking: a determinant at or
// below 1e-8 in magnitude is parallel, and a hit at t = 0 counts.
std::optional<float> mesh_triangle_hit(const Ray& ray, Vec3 a, Vec3 b, Vec3 c) noexcept {
    const Vec3 e1 = b - a;
    const Vec3 e2 = c - a;
    const Vec3 p = foundation::math::cross(ray.direction, e2);
    const float det = foundation::math::dot(e1, p);
    // Written as a negated comparison so that a NaN determinant is rejected too; the test on t
    // below does the same.
    if (!(std::fabs(det) > 1e-8f)) return std::nullopt;
    const Vec3 s = ray.origin - a;
    const float u = foundation::math::dot(s, p) / det;
    if (u < 0.0f || u > 1.0f) return std::nullopt;
    const Vec3 q = foundation::math::cross(s, e1);
    const float v = foundation::math::dot(ray.direction, q) / det;
    if (v < 0.0f || u + v > 1.0f) return std::nullopt;
    const float t = foundation::math::dot(e2, q) / det;
    if (!(t >= 0.0f)) return std::nullopt;
    return t;
}

Vec3 transformed(const MeshTransform& m, std::span<const std::array<float, 3>> positions,
                 std::uint32_t index) noexcept {
    const std::array<float, 3>& p = positions[index];
    const Vec3 scaled{p[0] * m.scale.x, p[1] * m.scale.y, p[2] * m.scale.z};
    return foundation::math::rotate(m.rotation, scaled) + m.translation;
}

}  // namespace

// The half pixel aims at the centre and y is flipped, as rows count downwards. In an 800 x 600
// window pixel (0, 0) gives about (-0.99875, 0.99833). Width and height must not be zero.
foundation::math::Vec2 pixel_ndc(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height) noexcept {
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    return {(static_cast<float>(x) + 0.5f) * 2.0f / w - 1.0f, 1.0f - (static_cast<float>(y) + 0.5f) * 2.0f / h};
}

Ray screen_ray(const foundation::math::Mat4& inverse_view_projection, foundation::math::Vec2 ndc) noexcept {
    const Vec3 near_point = dehomogenise(inverse_view_projection * Vec4{ndc.x, ndc.y, 0.0f, 1.0f});
    const Vec3 far_point = dehomogenise(inverse_view_projection * Vec4{ndc.x, ndc.y, 1.0f, 1.0f});
    const Vec3 span = far_point - near_point;
    const float length = foundation::math::length(span);
    Ray ray;
    ray.origin = near_point;
    ray.direction = length < 1e-10f ? Vec3{0.0f, 0.0f, 1.0f} : Vec3{span.x / length, span.y / length, span.z / length};
    return ray;
}

std::optional<float> nearest_mesh_hit(const Ray& ray, std::span<const std::array<float, 3>> positions,
                                      std::span<const std::uint32_t> indices, const MeshTransform& transform) noexcept {
    const std::size_t vertex_count = positions.size();
    std::optional<float> best;
    // Testing i + 2 keeps the whole triple in range without underflow on an empty list: with 7
    // indices the triples at 0 and 3 are read and the last index is left.
    for (std::size_t i = 0; i + 2 < indices.size(); i += 3) {
        const std::uint32_t a = indices[i];
        const std::uint32_t b = indices[i + 1];
        const std::uint32_t c = indices[i + 2];
        if (a >= vertex_count || b >= vertex_count || c >= vertex_count) continue;
        // Vertices are moved into the ray's space rather than the ray into the mesh's, so t needs
        // no rescaling under a non-uniform scale.
        const auto t = mesh_triangle_hit(ray, transformed(transform, positions, a), transformed(transform, positions, b),
                                         transformed(transform, positions, c));
        if (t && (!best || *t < *best)) best = t;
    }
    return best;
}

std::optional<InstanceHit> nearest_instance_hit(const Ray& ray, std::span<const float> instances, std::size_t stride,
                                                std::size_t count, float radius) noexcept {
    if (stride < 3) return std::nullopt;
    // Limits the count to whole instances present: 10 floats with a stride of 4 allow 2. The
    // stride check above also rules out a division by zero.
    count = std::min(count, instances.size() / stride);
    std::optional<InstanceHit> best;
    for (std::size_t i = 0; i < count; ++i) {
        const Vec3 p{instances[i * stride], instances[i * stride + 1], instances[i * stride + 2]};
        const Vec3 w = p - ray.origin;
        // Projects the instance onto the ray, which gives a distance only for a unit direction.
        // With origin (0, 0, 0), direction (0, 0, 1) and position (3, 4, 10), t is 10 and the
        // remainder tested below has length 5, a hit for a radius of 5 or more.
        const float t = foundation::math::dot(w, ray.direction);
        if (t < 0.0f) continue;
        if (!(foundation::math::length(w - ray.direction * t) <= radius)) continue;
        if (!best || mesh::bvh::key_less(t, best->t)) best = InstanceHit{i, t};
    }
    return best;
}

void assemble_scene_picks(std::vector<RichPickResult>& hits) {
    // A plain less-than is not a valid sort order once a distance is NaN, hence key_less.
    std::stable_sort(hits.begin(), hits.end(), [](const RichPickResult& a, const RichPickResult& b) {
        return mesh::bvh::key_less(a.hit_distance, b.hit_distance);
    });
}

}  // namespace qv::render::picking
