// Level-of-detail selection of the clipmap tiles on the host: the frustum
// planes of a view-projection, the screen-space error rule that picks a
// variant, the check that every tile has a draw template for every
// variant, and a whole selection for flat terrain. The GPU selection
// follows the same rules, so this selection is what it is checked against.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "render/camera/mat4.hpp"
#include "foundation/core/error.hpp"
#include "foundation/core/result.hpp"
#include "terrain/clipmap/lod_records.hpp"

namespace qv::terrain::renderer {

// Tiles closer than this are judged as if they were this far, so a camera
// standing on a tile does not divide by zero.
inline constexpr float kLodMinDistance = 0.1f;

// Planes (a, b, c, d) in the order left, right, bottom, top, near, far, for
// a depth range of [0, 1]; each normalised by the length of (a, b, c) when
// that length is not zero. Inside is a·x + b·y + c·z + d >= 0.
using FrustumPlanes = std::array<std::array<float, 4>, 6>;
FrustumPlanes frustum_planes(const render::camera::Mat4& view_proj) noexcept;

// False when the box lies wholly outside one of the planes.
bool box_in_frustum(const FrustumPlanes& planes, std::array<float, 2> bounds_min, std::array<float, 2> bounds_max,
                    float height_min, float height_max) noexcept;

// The coarsest variant whose projected error fits the budget; variant 0
// when none does.
std::uint32_t select_lod(float distance, const terrain::clipmap::LodSelectionConfig& settings) noexcept;

// Templates are stored tile-major, one per tile and variant.
Result<void> check_lod_templates(std::size_t tile_count, std::size_t template_count, std::uint32_t max_lod);

struct LodSelectionResult {
    // The visible tiles in input order, with distance and variant filled in.
    std::vector<terrain::clipmap::TileInfo> tiles;
    // 32768 triangles at variant 0, a quarter of that per variant step.
    std::uint32_t total_triangles = 0;
    std::uint32_t culled = 0;
};

// Flat terrain: a tile carries its own height range when height_min <=
// height_max, otherwise min_height and max_height bound it.
LodSelectionResult cpu_lod_select(std::span<const terrain::clipmap::TileInfo> tiles, const render::camera::Mat4& view_proj,
                                  const terrain::clipmap::LodSelectionConfig& settings, float camera_x, float camera_y,
                                  float min_height, float max_height);

}  // namespace qv::terrain::renderer
