// Whole-mesh transforms that change positions, normals and the order of the
// indices within triangles in place, never uvs or tangents. A transform
// that mirrors reverses the winding of every whole triangle (a, b, c
// becomes a, c, b; one or two trailing indices stay), so that triangles
// keep facing the side their normals point to. Refusals are InvalidArgument
// with fixed messages, and a refused call leaves the mesh as it was.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "foundation/core/error.hpp"
#include "mesh/triangle_mesh/triangle_mesh.hpp"

namespace qv::mesh::transforms {

using Axis3 = std::array<float, 3>;

// Below these a scale component, and the product of the three, count as
// zero.
inline constexpr float kMinScaleComponent = 1e-8f;
inline constexpr float kMinScaleDeterminant = 1e-8f;

// Each position p becomes pivot + s * (p - pivot) per axis; each normal
// (every entry of the normals) n / s per axis made unit length, or
// (0, 0, 0) where that length has no finite positive reciprocal. Returns
// whether the winding was reversed (an odd number of negative components).
// Refused, before anything changes: a scale component that is not finite,
// "scale components must be finite for mesh scaling"; a pivot component
// that is not finite, "pivot components must be finite"; a component below
// 1e-8 in magnitude, "scale components must be
// non-zero for mesh scaling"; a product below 1e-8, "transform matrix must
// be non-singular for mesh operations".
Result<bool> scale_about_pivot(TriangleMesh& mesh, Axis3 scale, Axis3 pivot);

// Mirrors the mesh in the plane through the origin across `axis` (0 x,
// 1 y, 2 z): scale_about_pivot with -1 on that axis, so the winding is
// always reversed. Another axis: "axis index must be 0 (x), 1 (y), or 2
// (z)".
Result<void> flip_axis(TriangleMesh& mesh, std::uint64_t axis);

// Exchanges two coordinates of every position and normal (no
// renormalisation) and reverses the winding; returns false and changes
// nothing when the axes are equal. Refused like flip_axis.
Result<bool> swap_axes(TriangleMesh& mesh, std::uint64_t axis_a, std::uint64_t axis_b);

struct MeshBounds {
    Axis3 min;
    Axis3 max;
};

// The per-axis least and greatest coordinates of the positions, a NaN
// coordinate skipped where any position has a number there; nothing for a
// mesh without positions.
std::optional<MeshBounds> mesh_bounds(const TriangleMesh& mesh);

// Moves every position by target - centre, with centre the middle of the
// bounds, and returns that centre (as it was before the move). Refused for
// a mesh without positions: "mesh has no positions to center".
Result<Axis3> center_mesh(TriangleMesh& mesh, Axis3 target);

}  // namespace qv::mesh::transforms
