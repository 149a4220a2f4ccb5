// The outline types and the even-odd fill the text meshes are built from live
// with the meshes, where extruded outlines and imported surfaces share them;
// the text code names them as its own.
#pragma once

#include "mesh/polygon_fill/curve_pieces.hpp"
#include "mesh/polygon_fill/outline_path.hpp"
#include "mesh/polygon_fill/polygon_fill.hpp"

namespace qv::text::outline_mesh {

using mesh::outline::Contour;
using mesh::outline::Fill;
using mesh::outline::fill_even_odd;
using mesh::outline::OutlinePath;
using mesh::outline::Point;
using mesh::outline::Segment;
using mesh::outline::segment_piece_ends;
using mesh::outline::SegmentKind;

}  // namespace qv::text::outline_mesh
