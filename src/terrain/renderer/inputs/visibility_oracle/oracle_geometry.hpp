// From world-space triangles to the oracle's screen-space triangles, as the
// rasteriser sees them: projected, clipped against the WebGPU clip volume,
// fanned, snapped to the 1/256-pixel grid, zero-area triangles dropped, and
// a hierarchy built over what is left.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "render/camera/mat4.hpp"
#include "foundation/core/error.hpp"
#include "foundation/core/result.hpp"
#include "terrain/renderer/state/cpu_visibility_oracle.hpp"

namespace qv::terrain::renderer {

using ClipVertex = std::array<float, 4>;  // x, y, z, w

// Sutherland-Hodgman against the planes w + x, w - x, w + y, w - y, z, w - z
// in that order (inside where the value is at least 0; NaN is outside).
// Empty once every vertex is outside one plane.
std::vector<ClipVertex> clip_webgpu_polygon(std::vector<ClipVertex> polygon);

// A triangle of the frame, with the identity its pixels get.
struct OracleSourceTriangle {
    std::array<std::uint32_t, 3> corners{};
    render::picking::VisibilityIdentity identity;
};

// Fails with "visibility oracle index N is out of bounds" for the first
// corner past the vertex list, so a frame can refuse broken geometry before
// the oracle is rasterised.
Result<void> check_visibility_oracle_corners(std::size_t vertex_count,
                                             std::span<const OracleSourceTriangle> triangles);
Error visibility_oracle_index_error(std::uint32_t index);

// Fails with "visibility oracle index N is out of bounds" for a corner past
// the vertex list and with "visibility oracle has no triangles inside the
// WebGPU clip volume" when nothing is left to see.
Result<CpuVisibilityOracle> rasterise_visibility_oracle(std::span<const foundation::math::Vec3> world_vertices,
                                                        std::span<const OracleSourceTriangle> triangles,
                                                        const render::camera::Mat4& view, const render::camera::Mat4& projection,
                                                        std::uint32_t output_width, std::uint32_t output_height,
                                                        std::string lod_comparison);

// The hierarchy over the oracle's screen-space triangles (its vertices and
// triangles as a triangle mesh); fails as build_bvh_cpu does.
Result<mesh::bvh::BvhCPU> build_visibility_oracle_hierarchy(const CpuVisibilityOracle& oracle);

inline constexpr const char* kOracleNothingVisible =
    "visibility oracle has no triangles inside the WebGPU clip volume";

}  // namespace qv::terrain::renderer
