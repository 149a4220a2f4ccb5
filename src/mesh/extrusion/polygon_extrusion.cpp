/*
 * Checks the input, has extrude_polygon build the prism, then moves its arrays into a mesh and
 * scales the uvs. The builder reports failure only through empty arrays, which are turned into an
 * error here.
 */
#include "mesh/extrusion/polygon_extrusion.hpp"

#include <cmath>
#include <limits>
#include <vector>

#include "mesh/extrusion/prism_extrusion.hpp"

namespace qv::mesh::extrusion {

Result<TriangleMesh> extrude_polygon_with_options(std::span<const std::array<float, 2>> points, float height,
                                                  float cap_uv_scale) {
    if (points.size() < 3) return unexpected(Error::invalid_argument("Polygon extrusion requires at least three vertices"));
    // Tested before the size check below, because a NaN height compares false there and would
    // pass.
    if (!std::isfinite(height)) return unexpected(Error::invalid_argument("Extrusion height must be finite"));
    // Uses the magnitude, so -2 is accepted while 1e-7, under the epsilon of about 1.19e-7, is
    // refused.
    if (std::fabs(height) <= std::numeric_limits<float>::epsilon())
        return unexpected(Error::invalid_argument("Extrusion height must be non-zero to generate volume"));

    PrismArrays prism = extrude_polygon(points, height);
    if (prism.positions.empty() || prism.indices.empty())
        return unexpected(Error::invalid_argument("Extrusion produced no geometry, check input winding and height"));
    if (prism.normals.size() != prism.positions.size())
        return unexpected(Error::invalid_argument("Extrusion produced mismatched normal count"));
    if (prism.uvs.size() != prism.positions.size())
        return unexpected(Error::invalid_argument("Extrusion produced mismatched UV count"));

    TriangleMesh mesh;
    mesh.positions = std::move(prism.positions);
    mesh.normals = std::move(prism.normals);
    mesh.uvs = std::move(prism.uvs);
    // Walls are scaled along with the caps: a wall v of 1 becomes 2 at a scale of 2.
    for (auto& uv : mesh.uvs) {
        uv[0] *= cap_uv_scale;
        uv[1] *= cap_uv_scale;
    }
    mesh.indices = std::move(prism.indices);
    return mesh;
}

}  // namespace qv::mesh::extrusion
