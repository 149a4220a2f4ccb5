// Cutting curves into straight pieces: Wang's formula bounds how far a
// polynomial curve strays from its chords, so it gives the piece count for
// a tolerance without sampling the curve.
#pragma once

#include <cstdint>
#include <vector>

#include "mesh/polygon_fill/outline_path.hpp"

namespace qv::mesh::polygon_fill {

// The piece count of the integer part of Wang's bound, never below 1.
std::uint32_t quadratic_piece_count(Point p0, Point p1, Point p2, float tolerance);
std::uint32_t cubic_piece_count(Point p0, Point p1, Point p2, Point p3, float tolerance);

// The end points of the pieces of the segment that starts at `from`: the
// curve at t = i / k for i = 1 … k, the last being the segment's end.
std::vector<Point> segment_piece_ends(Point from, const Segment& segment, float tolerance);

}  // namespace qv::mesh::polygon_fill
