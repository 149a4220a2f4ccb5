/*
 * Rewrites a mesh in place by scaling, mirroring, exchanging axes or recentring. Arguments are
 * checked before the first write, so an error return leaves the mesh unchanged. Flipping an axis
 * is delegated to the pivot scale, while the axis swap moves coordinates directly; both paths
 * share one winding helper. Recentring relies on the bounds scan and touches positions alone,
 * since a shift alters neither normals nor winding.
 */
#include "mesh/transforms/mesh_transforms.hpp"

#include <cmath>
#include <utility>

namespace qv::mesh::transforms {

namespace {

constexpr const char* kAxisMessage = "axis index must be 0 (x), 1 (y), or 2 (z)";

// Rounding down to whole triangles keeps i + 2 inside the array: 5 indices give whole = 3, so one
// swap is made.
void reverse_winding(TriangleMesh& mesh) {
    const std::size_t whole = mesh.triangle_count() * 3;
    for (std::size_t i = 0; i < whole; i += 3) std::swap(mesh.indices[i + 1], mesh.indices[i + 2]);
}

}  // namespace

Result<bool> scale_about_pivot(TriangleMesh& mesh, Axis3 scale, Axis3 pivot) {
    // A NaN passes every magnitude test below and an infinity passes the
    // non-zero one: either would turn the mesh into NaN.
    for (float s : scale)
        if (!std::isfinite(s))
            return unexpected(Error::invalid_argument("scale components must be finite for mesh scaling"));
    for (float c : pivot)
        if (!std::isfinite(c)) return unexpected(Error::invalid_argument("pivot components must be finite"));
    for (float s : scale)
        if (std::fabs(s) < kMinScaleComponent)
            return unexpected(Error::invalid_argument("scale components must be non-zero for mesh scaling"));
    // Components that pass one by one can still fail together: 0.001 on each axis gives 1e-9,
    // below the limit.
    const float determinant = scale[0] * scale[1] * scale[2];
    if (std::fabs(determinant) < kMinScaleDeterminant)
        return unexpected(Error::invalid_argument("transform matrix must be non-singular for mesh operations"));
    const bool pivoted = pivot[0] != 0.0f || pivot[1] != 0.0f || pivot[2] != 0.0f;
    for (auto& p : mesh.positions) {
        for (int k = 0; k < 3; ++k) {
            // With pivot 1 and scale 2, coordinate 3 becomes local 2, scaled 4, result 5. A zero
            // pivot skips both steps, which also keeps a negative zero from turning positive.
            const float local = pivoted ? p[k] - pivot[k] : p[k];
            const float scaled = scale[k] * local;
            p[k] = pivoted ? scaled + pivot[k] : scaled;
        }
    }
    // Normals go by the inverse transpose of the scale: divided, then made
    // unit length again.
    for (auto& n : mesh.normals) {
        const float x = n[0] / scale[0], y = n[1] / scale[1], z = n[2] / scale[2];
        // Scale (2, 1, 1) takes normal (0.6, 0.8, 0) to (0.3, 0.8, 0), then to about (0.351,
        // 0.936, 0). A zero normal makes inv infinite, and an overflowing sum makes it 0; both end
        // as the zero normal.
        const float inv = 1.0f / std::sqrt(x * x + y * y + z * z);
        if (std::isfinite(inv) && inv > 0.0f)
            n = {x * inv, y * inv, z * inv};
        else
            n = {0.0f, 0.0f, 0.0f};
    }
    // Two negative components cancel: (-1, -1, 1) is a half turn, so the winding stays.
    const bool mirrored = determinant < 0.0f;
    if (mirrored) reverse_winding(mesh);
    return mirrored;
}

Result<void> flip_axis(TriangleMesh& mesh, std::uint64_t axis) {
    // Must precede the write to scale[axis], which has three entries.
    if (axis > 2) return unexpected(Error::invalid_argument(kAxisMessage));
    Axis3 scale{1.0f, 1.0f, 1.0f};
    scale[axis] = -1.0f;
    const Result<bool> flipped = scale_about_pivot(mesh, scale, {0.0f, 0.0f, 0.0f});
    if (!flipped.ok()) return unexpected(flipped.error());
    return {};
}

Result<bool> swap_axes(TriangleMesh& mesh, std::uint64_t axis_a, std::uint64_t axis_b) {
    if (axis_a > 2 || axis_b > 2) return unexpected(Error::invalid_argument(kAxisMessage));
    // Without this return, equal axes would leave the coordinates alone yet still turn every
    // triangle over.
    if (axis_a == axis_b) return false;
    for (auto& p : mesh.positions) std::swap(p[axis_a], p[axis_b]);
    for (auto& n : mesh.normals) std::swap(n[axis_a], n[axis_b]);
    reverse_winding(mesh);
    return true;
}

std::optional<MeshBounds> mesh_bounds(const TriangleMesh& mesh) {
    if (mesh.positions.empty()) return std::nullopt;
    MeshBounds bounds{mesh.positions.front(), mesh.positions.front()};
    for (const auto& p : mesh.positions) {
        for (int k = 0; k < 3; ++k) {
            // fmin and fmax return the other operand when one is NaN, so a NaN in the first
            // position gives way to the first number met.
            bounds.min[k] = std::fmin(bounds.min[k], p[k]);
            bounds.max[k] = std::fmax(bounds.max[k], p[k]);
        }
    }
    return bounds;
}

Result<Axis3> center_mesh(TriangleMesh& mesh, Axis3 target) {
    const std::optional<MeshBounds> bounds = mesh_bounds(mesh);
    if (!bounds) return unexpected(Error::invalid_argument("mesh has no positions to center"));
    Axis3 centre{}, offset{};
    for (int k = 0; k < 3; ++k) {
        // Bounds 2 to 6 give centre 4; with target 1 the offset is -3.
        centre[k] = (bounds->min[k] + bounds->max[k]) * 0.5f;
        offset[k] = target[k] - centre[k];
    }
    if (offset[0] != 0.0f || offset[1] != 0.0f || offset[2] != 0.0f)
        for (auto& p : mesh.positions)
            for (int k = 0; k < 3; ++k) p[k] += offset[k];
    return centre;
}

}  // namespace qv::mesh::transforms
