/*
 * Builds an orthonormal frame per vertex in two passes. The first adds each triangle's
 * area-weighted tangent and bitangent to its corners and counts how often each vertex is used. The
 * second makes the normal unit, squares the tangent against it and derives the bitangent by cross
 * product, so the summed bitangent decides nothing but the handedness sign.
 */
#include "mesh/tangents/tbn_frames.hpp"

#include <cmath>

#include "foundation/math/vector.hpp"
#include "mesh/triangle_mesh/index_range.hpp"

namespace qv::mesh::tangents {

namespace {

using TbnVec3 = foundation::math::Vector3<float>;

constexpr float kDegenerateUvDet = 1e-6f;
// Compared with the squared length of a vector whose length is the sine of an angle between unit
// vectors, so it stands for about 0.001 radians.
constexpr float kParallelSquared = 1e-6f;

// v / |v|, or `fallback` where that is not a finite unit vector.
TbnVec3 unit_or(TbnVec3 v, TbnVec3 fallback) noexcept {
    const TbnVec3 u = foundation::math::normalize_by_division(v);
    // A zero vector divided by its length gives NaN, which this test turns into the fallback.
    return foundation::math::all_finite(u) ? u : fallback;
}

}  // namespace

Result<std::vector<TbnData>> generate_tbn(std::span<const TbnVertex> vertices, std::span<const std::uint32_t> indices) {
    if (indices.size() % 3 != 0) return unexpected(Error::invalid_argument("Indices must form triangles"));
    QV_TRY(check_indices_in_range(indices, vertices.size()));
    const std::size_t n = vertices.size();
    const TbnVec3 x_axis{1, 0, 0}, y_axis{0, 1, 0};
    std::vector<TbnVec3> sum_t(n, TbnVec3{0, 0, 0});
    std::vector<TbnVec3> sum_b(n, TbnVec3{0, 0, 0});
    // Tells an unused vertex from one whose contributions cancel to zero; the two take different
    // branches below.
    std::vector<std::uint32_t> uses(n, 0);
    for (std::size_t k = 0; k < indices.size(); k += 3) {
        const std::uint32_t i0 = indices[k], i1 = indices[k + 1], i2 = indices[k + 2];
        const TbnVec3 p0 = foundation::math::from_array(vertices[i0].position);
        const TbnVec3 e1 = foundation::math::from_array(vertices[i1].position) - p0;
        const TbnVec3 e2 = foundation::math::from_array(vertices[i2].position) - p0;
        const auto& uv0 = vertices[i0].uv;
        const float du1 = vertices[i1].uv[0] - uv0[0], dv1 = vertices[i1].uv[1] - uv0[1];
        const float du2 = vertices[i2].uv[0] - uv0[0], dv2 = vertices[i2].uv[1] - uv0[1];
        const float det = du1 * dv2 - dv1 * du2;
        const TbnVec3 c = foundation::math::cross(e1, e2);
        const float area = 0.5f * foundation::math::length(c);
        TbnVec3 t, b;
        if (std::fabs(det) < kDegenerateUvDet) {
            t = x_axis;
            // A triangle of no area has no face normal and adds nothing.
            b = foundation::math::cross(unit_or(c, TbnVec3{0, 0, 0}), x_axis);
        } else {
            const float r = 1.0f / det;
            // The gradient depends on the uv scale and not on the triangle's size, hence the
            // separate multiplication by area when it is summed.
            t = (e1 * dv2 - e2 * dv1) * r;
            b = (e2 * du1 - e1 * du2) * r;
        }
        for (const std::uint32_t v : {i0, i1, i2}) {
            sum_t[v] = sum_t[v] + t * area;
            sum_b[v] = sum_b[v] + b * area;
            ++uses[v];
        }
    }

    std::vector<TbnData> frames(n);
    for (std::size_t v = 0; v < n; ++v) {
        const TbnVec3 normal = unit_or(foundation::math::from_array(vertices[v].normal), y_axis);
        TbnVec3 tangent, bitangent;
        float handedness = 1.0f;
        if (uses[v] > 0) {
            // Made unit before the projection, so that the parallel test below measures an angle
            // and not the size of the sum.
            const TbnVec3 t = unit_or(sum_t[v], x_axis);
            TbnVec3 ortho = t - normal * foundation::math::dot(normal, t);
            // The tangent has no usable part across the normal, so any perpendicular direction
            // serves. Crossing with y would vanish for a normal near y, so x takes over there:
            // normal (0, 1, 0) gives (0, 0, 1).
            if (foundation::math::dot(ortho, ortho) < kParallelSquared)
                ortho = foundation::math::cross(std::fabs(normal.y) > 0.9f ? x_axis : y_axis, normal);
            tangent = foundation::math::normalize_by_division(ortho);
            // Already unit, being the cross of two orthogonal unit vectors. It is not flipped for
            // mirrored uvs; the sign goes to handedness alone.
            bitangent = foundation::math::cross(normal, tangent);
            if (foundation::math::dot(bitangent, sum_b[v]) < 0.0f) handedness = -1.0f;
        } else {
            // For normal (0, 1, 0) this gives bitangent (0, 0, -1) and tangent (1, 0, 0), which
            // again satisfies bitangent = normal x tangent, so handedness stays 1.
            TbnVec3 across = foundation::math::cross(normal, x_axis);
            if (foundation::math::dot(across, across) < kParallelSquared) across = foundation::math::cross(normal, y_axis);
            bitangent = foundation::math::normalize_by_division(across);
            tangent = foundation::math::normalize_by_division(foundation::math::cross(bitangent, normal));
        }
        frames[v] = {foundation::math::to_array(tangent), foundation::math::to_array(bitangent), foundation::math::to_array(normal), handedness};
    }
    return frames;
}

}  // namespace qv::mesh::tangents
