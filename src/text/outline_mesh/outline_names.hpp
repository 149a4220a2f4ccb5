// The outline types and the even-odd fill the text meshes are built from live
// with the meshes, where extruded outlines and imported surfaces share them;
// the text code names them as its own.
#pragma once

#include "mesh/polygon_fill/curve_pieces.hpp"
#include "mesh/polygon_fill/outline_path.hpp"
#include "mesh/polygon_fill/polygon_fill.hpp"

namespace qv::text::outline_mesh {

using mesh::polygon_fill::Contour;
using mesh::polygon_fill::Fill;
using mesh::polygon_fill::fill_even_odd;
using mesh::polygon_fill::OutlinePath;
using mesh::polygon_fill::Point;
using mesh::polygon_fill::Segment;
using mesh::polygon_fill::segment_piece_ends;
using mesh::polygon_fill::SegmentKind;

}  // namespace qv::text::outline_mesh
