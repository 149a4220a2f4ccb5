/*
 * Appends each vertex without storing its id, so ids must arrive as 0, 1, 2 and so on to match
 * positions in the vector.
 */
#include "mesh/polygon_fill/fill_vertices.hpp"

namespace qv::mesh::polygon_fill {

bool FillPositions::add(std::uint64_t id, Point position) {
    if (id >= kMostFillVertices) return false;
    positions.push_back(position);
    return true;
}

bool PolygonFillVertices::add(std::uint64_t id, Point position) {
    if (id >= kMostFillVertices) return false;
    vertices.push_back({{position.x, position.y}, {0.0f, 0.0f}, color_});
    return true;
}

}  // namespace qv::mesh::polygon_fill
