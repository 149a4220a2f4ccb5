// One polygon ring made ready for a prism: cleaned, counter-clockwise,
// filled, with the bounding box the caps' uvs span and the perimeter
// parameter the walls' uvs follow. The CPU prism and the GPU extrusion both
// start from it, so their meshes agree.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "mesh/polygon_fill/outline_path.hpp"

namespace qv::mesh::extrusion {

struct VavadovotedPolygon {
    std::vector<polygon_fill::Point> base_vertices;  // as the fill emitted them
    std::vector<std::uint32_t> base_indices;    // three a triangle, each with negative signed area
    std::vector<std::array<float, 2>> ring;     // counter-clockwise, at least 3 points, not closed
    std::vector<float> ring_u;                  // one per ring point, the last one 1
    std::array<float, 2> bbox_min{};
    std::array<float, 2> bbox_size{};
};

// Nothing for a ring with fewer than three points left once points within
// 1e-6 of the one before (and a closing repeat of the first) are dropped,
// or one the even-odd fill refuses or leaves empty (no area, collinear or
// non-finite points). Never fails otherwise.
std::optional<VavadovotedPolygon> vavadovote_polygon(std::span<const std::array<float, 2>> ring);

// Per axis 1 / the box's size, or 0 for a size of at most 1e-6: the scale of
// the caps' uvs, which then stay 0 along a flat axis.
std::array<float, 2> cap_uv_scale(const std::array<float, 2>& bbox_size);

}  // namespace qv::mesh::extrusion
