// Flat ribbons along a 3-D path: two vertices per point, offset to either
// side by half the width, which grows linearly with the point index. The
// stored normals are the sideways direction (in the ribbon's plane); uvs
// run u along the arc length (0 to 1) and v across (0 on the first side).
// Corners are widened by the join style so that the ribbon keeps its width
// through a turn, up to the miter limit.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "foundation/core/error.hpp"
#include "mesh/triangle_mesh/triangle_mesh.hpp"

namespace qv::mesh::paths {

using PathPoint = std::array<float, 3>;

// Longest path the callers copy in (a path's points cost memory before any
// mesh is built: a broadcast array can name billions of rows).
inline constexpr std::size_t kMaxPathPoints = std::size_t{1} << 22;

// Per-point join codes: 1 bevel, 2 round, anything else the call's style.
inline constexpr std::uint8_t kJoinCodeBevel = 1;
inline constexpr std::uint8_t kJoinCodeRound = 2;

struct RibbonStyle {
    float width_start = 1.0f;
    float width_end = 1.0f;
    // "miter", "round" or "bevel"; any other name joins like "bevel".
    std::string_view join_style = "miter";
    // Largest widening of a corner; below 1 (or NaN) it is 1.
    float miter_limit = 4.0f;
    // Codes for the first points; the points past them use join_style.
    std::span<const std::uint8_t> join_codes;
};

// The ribbon of the path: 2N vertices and 6(N-1) indices, an empty mesh
// for fewer than two points. A "miter" corner widens by 2 - |cos| of the
// turn (2 at a right angle), a "round" one by 1 / cos of half the turn;
// the two ends of the path, and points next to a zero-length step, keep the
// width asked for. Widths are not checked: a negative one mirrors the sides.
mesh::TriangleMesh generate_ribbon(std::span<const PathPoint> path, const RibbonStyle& style);

// A ribbon of constant width whose positions are then raised by
// depth_offset along z. Refused (InvalidArgument) unless the width is
// finite and positive: "width_world must be positive finite".
Result<mesh::TriangleMesh> generate_thick_polyline(std::span<const PathPoint> path, float width_world,
                                                   float depth_offset, std::string_view join_style,
                                                   float miter_limit);

}  // namespace qv::mesh::paths
