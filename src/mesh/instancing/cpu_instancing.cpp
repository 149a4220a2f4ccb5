/*
 * Builds the merged mesh one transform at a time, appending a full block of the base's vertices
 * and then its indices moved to that block. Because every block has the same vertex count, a
 * copy's offset follows from its number alone. Which attributes are kept is decided once from the
 * base, so the output arrays stay parallel to the positions.
 */
#include "mesh/instancing/cpu_instancing.hpp"

#include <cmath>

#include "foundation/math/normal_matrix.hpp"
#include "foundation/math/vector.hpp"

namespace qv::mesh::instancing {
namespace {

using foundation::math::Mat3;
using foundation::math::Vec3;

// The direction of v, or zero when it has none (zero length, non-finite).
std::array<float, 3> unit_or_zero(Vec3 v) noexcept {
    const float inverse = 1.0f / std::sqrt(dot(v, v));
    // Catches every case without a direction: a zero length gives an infinite inverse, a NaN stays
    // NaN, and an infinite length gives an inverse of 0, which fails the second test.
    if (!(std::isfinite(inverse) && inverse > 0.0f)) return {0.0f, 0.0f, 0.0f};
    return foundation::math::to_array(v * inverse);
}

}  // namespace

TriangleMesh instance_mesh(const TriangleMesh& base, std::span<const foundation::math::Mat4> transforms) {
    const std::size_t v_count = base.positions.size();
    const bool has_normals = base.normals.size() == v_count;
    const bool has_uvs = base.uvs.size() == v_count;
    const bool has_tangents = base.tangents.size() == v_count;
    TriangleMesh out =
        TriangleMesh::with_capacity(transforms.size() * v_count, transforms.size() * base.indices.size());

    for (std::size_t copy = 0; copy < transforms.size(); ++copy) {
        const foundation::math::Mat4& t = transforms[copy];
        const Mat3 linear = foundation::math::upper_left(t);
        const Mat3 normal_matrix = foundation::math::normal_matrix(t);
        for (std::size_t j = 0; j < v_count; ++j) {
            const Vec3 p = linear * foundation::math::from_array(base.positions[j]);
            // The translation is the fourth column and is added to positions only; normals and
            // tangents are directions and must not move with it.
            out.positions.push_back({p.x + t.at(0, 3), p.y + t.at(1, 3), p.z + t.at(2, 3)});
            if (has_normals) out.normals.push_back(unit_or_zero(normal_matrix * foundation::math::from_array(base.normals[j])));
            if (has_uvs) out.uvs.push_back(base.uvs[j]);
            if (has_tangents) {
                // Tangents lie in the surface, so they follow A itself.
                const auto& tangent = base.tangents[j];
                const std::array<float, 3> rotated = unit_or_zero(linear * Vec3{tangent[0], tangent[1], tangent[2]});
                out.tangents.push_back({rotated[0], rotated[1], rotated[2], tangent[3]});
            }
        }
        // With 4 vertices in the base, copy 2 starts at vertex 8, so its index 3 becomes 11.
        const auto shift = static_cast<std::uint32_t>(copy * v_count);
        for (const std::uint32_t index : base.indices) out.indices.push_back(index + shift);
    }
    return out;
}

}  // namespace qv::mesh::instancing
