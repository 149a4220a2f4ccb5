// Polygonal geometries through the exact overlay: Polygon and MultiPolygon
// (and Empty, the empty polygon set) convert into the overlay's polygon
// sets and back, one boolean operation runs on two operands, and a list
// folds into its union. Coordinates are copied as they are: no closing,
// reordering or reorienting happens here; the overlay snaps and checks.
#pragma once

#include <span>
#include <string_view>

#include "vector/geometry/geometry.hpp"
#include "vector/geometry/geometry_error.hpp"
#include "vector/overlay/model/model.hpp"

namespace qv::vector::geometry {

// Ring 0 becomes the exterior, the other rings the holes; no rings is
// "empty_geometry: Polygon is empty".
GeometryResult<overlay::model::Polygon> polygon_to_overlay(const PolygonRings& rings);
// Empty, and a Polygon without rings, give no polygon; a Point, line or
// collection is refused naming the operation.
GeometryResult<overlay::model::MultiPolygon> polygonal_to_overlay(const Geometry& geometry, std::string_view operation);
// No polygon gives Empty, one a Polygon, more a MultiPolygon, in order.
Geometry polygonal_from_overlay(const overlay::model::MultiPolygon& polygons);

// a op b; a refusal of the overlay is "invalid_geometry: {operation}: " and
// its text. `rings_shaped`: every ring of both passed the structural check
// (validate_input_or_error) or came out of an overlay, so the overlay's own
// check of the operands skips the rings' self-intersection tests.
GeometryResult<Geometry> exact_overlay(const Geometry& a, const Geometry& b, std::string_view operation,
                                       overlay::model::BooleanOp op, bool rings_shaped = false);
GeometryResult<Geometry> intersection_polygonal(const Geometry& a, const Geometry& b, std::string_view operation);
GeometryResult<Geometry> difference_polygonal(const Geometry& a, const Geometry& b, std::string_view operation);
GeometryResult<Geometry> symmetric_difference_polygonal(const Geometry& a, const Geometry& b,
                                                        std::string_view operation);

// The union of every polygon of every geometry (the members of a
// MultiPolygon too, which may overlap): the polygons in an order that hangs
// on their shapes alone, united pairwise in a balanced cascade, so that the
// result's bytes do not depend on the order of the geometries or of their
// rings. No geometry is Empty; a single Polygon comes back as given (checked
// to be polygonal, not passed through the overlay).
// `rings_shaped` as for exact_overlay.
GeometryResult<Geometry> union_polygonal(std::span<const Geometry> geometries, bool rings_shaped = false);

}  // namespace qv::vector::geometry
