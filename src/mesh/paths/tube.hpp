// Tubes along a 3-D path: a ring of vertices around every point, oriented
// by a frame carried from point to point by parallel transport (so the
// rings do not twist about the path), joined by side triangles and
// optionally closed by a fan at either end.
#pragma once

#include <cstdint>
#include <span>

#include "foundation/core/error.hpp"
#include "mesh/paths/ribbon.hpp"
#include "mesh/triangle_mesh/triangle_mesh.hpp"

namespace qv::mesh::paths {

// The caller chooses the number of ring vertices; beyond this many vertices
// in all the tube is refused before anything is allocated.
inline constexpr std::uint64_t kMaxTubeVertices = std::uint64_t{1} << 24;

struct TubeStyle {
    float radius_start = 1.0f;
    float radius_end = 1.0f;
    std::uint32_t radial_segments = 8;
    bool cap_ends = false;
};

// N rings of radial_segments vertices (no seam vertex), radii linear in the
// point index; ring vertex 0 of the first ring lies along the first point's
// side (Z x the first step). Caps add a centre vertex per end with the
// axial normal; the fans share the rings' (radial) vertices. Fewer than two
// points or three segments: an empty mesh. Every triangle, side and cap,
// is counter-clockwise seen from outside the tube. Refused (InvalidArgument) when
// the tube would have more than kMaxTubeVertices vertices: "tube would have
// {count} vertices, more than 16777216".
Result<mesh::TriangleMesh> generate_tube(std::span<const PathPoint> path, const TubeStyle& style);

}  // namespace qv::mesh::paths
