// A uniform grid over a set of segments, asked whether any segment comes
// within a distance of a point or of another segment. The offset of a long
// ring asks this hundreds of thousands of times about short reaches, so each
// question looks only at the few cells around it; a question answered "yes"
// stops at the first segment close enough.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "vector/geometry/geometry.hpp"

namespace qv::geo::vector_geometry {

struct GridSegment {
    vector::geometry::Coord a;
    vector::geometry::Coord b;
};

// The cells every grid over the same frame shares: its lower corner, the
// cell side and the counts along each axis.
struct GridFrame {
    double x0 = 0.0;
    double y0 = 0.0;
    double cell = 1.0;
    std::int64_t columns = 1;
    std::int64_t rows = 1;
};

// The frame over the box of the segments grown by `margin` on every side,
// with cells no smaller than `min_cell` and no more cells than about four
// per segment; none when the box or the cell is not finite.
std::optional<GridFrame> grid_frame(std::span<const GridSegment> segments, double margin, double min_cell);

// The distance between two closed segments, in floating point.
double segment_segment_distance(const GridSegment& s, const GridSegment& t);

class SegmentGrid {
public:
    // None when the segments would fill more than `cell_budget` cell slots
    // (segments long against the cells): the questions would then cost more
    // than they save.
    static std::optional<SegmentGrid> build(const GridFrame& frame, std::span<const GridSegment> segments,
                                            std::size_t cell_budget);

    // Whether some segment lies within `reach` of the segment s (a point
    // when its ends coincide). Every segment looked at counts one in
    // `work`, so that a caller can give up when its questions cost more
    // than a quadratic pass would.
    bool any_within(const GridSegment& s, double reach, std::size_t& work) const;

private:
    struct CellRange {
        std::int64_t column0, column1, row0, row1;
    };
    CellRange cells_of(const GridSegment& s, double margin) const;

    GridFrame frame_{};
    std::vector<GridSegment> segments_;
    std::vector<std::uint32_t> first_;    // per cell, into members_; one past the last cell at the end
    std::vector<std::uint32_t> members_;  // segment indices, cell by cell
};

}  // namespace qv::geo::vector_geometry
