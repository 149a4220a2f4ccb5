/*
 * Merges one transformed copy of a mesh per transform into a single set of buffers. For each
 * transform, instance_mesh takes the linear block for positions and tangents and asks
 * normal_matrix_row_major for the matrix that normals need. Vertices are appended copy by copy in
 * their input order, which is why one offset per copy is enough to correct the indices.
 */
#include "render/mesh_instancing/cpu_instancing.hpp"

#include <cmath>

#include "foundation/math/vector.hpp"

namespace qv::mesh {
namespace {

using math::Vec3;

// The mesh's plain three-float vertex attributes are read and written as
// they are stored; the arithmetic is the math library's.
Vec3 apply_row_major_3x3(const std::array<float, 9>& m, const std::array<float, 3>& v) noexcept {
    return {m[0] * v[0] + m[1] * v[1] + m[2] * v[2], m[3] * v[0] + m[4] * v[1] + m[5] * v[2],
            m[6] * v[0] + m[7] * v[1] + m[8] * v[2]};
}

// The direction of v, or zero when it has none (zero length, non-finite).
std::array<float, 3> unit_or_zero(Vec3 v) noexcept {
    // (3, 0, 4) has squared length 25, so the factor is 0.2 and the result (0.6, 0, 0.8). A zero
    // vector gives infinity, and a squared length that overflows gives 0; the test below turns
    // both, and NaN, into the zero vector.
    const float inverse = 1.0f / std::sqrt(dot(v, v));
    if (!(std::isfinite(inverse) && inverse > 0.0f)) return {0.0f, 0.0f, 0.0f};
    return math::to_array(v * inverse);
}

}  // namespace

std::array<float, 9> normal_matrix_row_major(const RowMajorTransform& t) noexcept {
    const float a = t[0], b = t[1], c = t[2];
    const float d = t[4], e = t[5], f = t[6];
    const float g = t[8], h = t[9], i = t[10];
    // Cofactors of A; (A^-1)^T = cofactor matrix / det.
    const float c00 = e * i - f * h, c01 = f * g - d * i, c02 = d * h - e * g;
    // The alternating signs are folded into the operand order: c10 is -(b * i - c * h).
    const float c10 = c * h - b * i, c11 = a * i - c * g, c12 = b * g - a * h;
    const float c20 = b * f - c * e, c21 = c * d - a * f, c22 = a * e - b * d;
    const float det = a * c00 + b * c01 + c * c02;
    const float inverse = 1.0f / det;
    // A zero determinant gives infinity here and a NaN one stays NaN; the zero matrix returned
    // then makes unit_or_zero yield zero normals. For a scale of (2, 1, 1), det is 2 and the
    // result is the diagonal (0.5, 1, 1).
    if (!std::isfinite(inverse)) return {};
    return {c00 * inverse, c01 * inverse, c02 * inverse, c10 * inverse, c11 * inverse,
            c12 * inverse, c20 * inverse, c21 * inverse, c22 * inverse};
}

MeshBuffers instance_mesh(const MeshBuffers& base, std::span<const RowMajorTransform> transforms) {
    const std::size_t v_count = base.positions.size();
    // An attribute whose count differs from the positions' is dropped whole, so the indexing by j
    // below stays in range.
    const bool has_normals = base.normals.size() == v_count;
    const bool has_uvs = base.uvs.size() == v_count;
    const bool has_tangents = base.tangents.size() == v_count;
    MeshBuffers out = MeshBuffers::with_capacity(transforms.size() * v_count, transforms.size() * base.indices.size());

    for (std::size_t copy = 0; copy < transforms.size(); ++copy) {
        const RowMajorTransform& t = transforms[copy];
        const std::array<float, 9> linear = {t[0], t[1], t[2], t[4], t[5], t[6], t[8], t[9], t[10]};
        const std::array<float, 9> normal_matrix = normal_matrix_row_major(t);
        for (std::size_t j = 0; j < v_count; ++j) {
            const Vec3 p = apply_row_major_3x3(linear, base.positions[j]);
            // Only positions take the translation; normals and tangents are directions.
            out.positions.push_back({p[0] + t[3], p[1] + t[7], p[2] + t[11]});
            if (has_normals) out.normals.push_back(unit_or_zero(apply_row_major_3x3(normal_matrix, base.normals[j])));
            if (has_uvs) out.uvs.push_back(base.uvs[j]);
            if (has_tangents) {
                // Tangents lie in the surface, so they follow A itself.
                const auto& tangent = base.tangents[j];
                const std::array<float, 3> rotated =
                    unit_or_zero(apply_row_major_3x3(linear, {tangent[0], tangent[1], tangent[2]}));
                out.tangents.push_back({rotated[0], rotated[1], rotated[2], tangent[3]});
            }
        }
        // With 4 vertices per copy, copy 2 shifts by 8, so its index 3 becomes 11.
        const auto shift = static_cast<std::uint32_t>(copy * v_count);
        for (const std::uint32_t index : base.indices) out.indices.push_back(index + shift);
    }
    return out;
}

}  // namespace qv::mesh
