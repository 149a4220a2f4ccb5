// The planar offset of one geometry: the geometry model handed to GEOS
// (its C API) point for point, grown or shrunk there with round joins and
// round caps, and the polygons it returns brought back unchanged. A long
// polygon grown outward is grown through the stretches of its rings near
// the outline (buffer_reach.hpp) and united with itself there, which gives
// the same polygons without the library noding the overlaps of every
// vertex's disc; a polygon with holes grown outward has its shell and each
// hole grown apart, which gives the same rings for less of the library's
// time. Nothing of the library shows outside this file pair.
#pragma once

#include <cstdint>

#include "geo/gis/gis_error.hpp"
#include "vector/geometry/geometry.hpp"

namespace qv::geo::vector_geometry {

// The finest angular step the offset uses is a quarter circle in this many
// segments: a larger count is taken as this one, so a caller's number
// cannot make every point grow into millions of vertices.
inline constexpr std::int64_t kMaxBufferQuadSegs = 50;

// The geometry offset by `distance` in its own coordinate units, a quarter
// circle made of `quad_segs` segments (at least 1; at most
// kMaxBufferQuadSegs are used). No polygon gives an empty MultiPolygon, one
// a Polygon, more a MultiPolygon in the library's order. Empty geometries,
// also as collection members, are "empty_geometry: geometry is empty", a
// polygon without rings "empty_geometry: Polygon is empty"; what the
// library refuses is "invalid_geometry: buffer_geometry: " and its text.
gis::GisResult<vector::geometry::Geometry> buffer_topology(const vector::geometry::Geometry& geometry,
                                                           std::int64_t quad_segs, double distance);

}  // namespace qv::geo::vector_geometry
