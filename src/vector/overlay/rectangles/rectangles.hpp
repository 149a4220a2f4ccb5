// The rectangle road of the overlay: two operands that are each one
// axis-aligned rectangle are answered from their bounds, without the sweep,
// exact arithmetic or face classification. Disjoint, containing and
// intersecting rectangles give their polygons directly; the other cases
// select the cells of the grid the four x and four y bounds make, and hand
// the boundary of the selected cells on to be stitched into rings.
#pragma once

#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "vector/overlay/model/model.hpp"

namespace qv::vector::overlay::rectangles {

struct RectBounds {
    double min_x = 0.0;
    double min_y = 0.0;
    double max_x = 0.0;
    double max_y = 0.0;
};

// The bounds of the polygons when they are exactly one polygon without holes
// whose closed five-point exterior has only horizontal and vertical edges of
// positive length and has all four corners of its bounds among its first
// four points; nothing otherwise.
std::optional<RectBounds> bounds(std::span<const model::Polygon> polygons);

// The counter-clockwise rectangle starting at its lower-left corner.
model::Polygon rectangle(const RectBounds& r);

// The boundary of the selected cells, each edge directed with its cell
// counter-clockwise, in ascending order of the edge keys; edges shared by two
// selected cells are gone.
struct CellEdges {
    std::vector<model::Segment> edges;
};

// The answer for two rectangle operands: the result polygons, or the cell
// edges whose stitched rings make them.
using RectangleAnswer = std::variant<std::vector<model::Polygon>, CellEdges>;

RectangleAnswer overlay_rectangles(const RectBounds& a, const RectBounds& b, model::BooleanOp op);

// The cell decomposition alone, for the operations the direct answers leave.
CellEdges cell_edges(const RectBounds& a, const RectBounds& b, model::BooleanOp op);

}  // namespace qv::vector::overlay::rectangles
