/*
 * Answers whether some segment of a set lies within a reach of a query segment, through a uniform
 * grid instead of a scan over the whole set. The frame fixes the origin, the cell size and the
 * counts from the bounding box. Building files each segment's index under the cells its box
 * touches, in one flat array with an offset per cell. A query then visits the cells of its own
 * widened box and measures the segments filed there, stopping at the first hit.
 */
#include "geo/vector_geometry/segment_grid.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qv::geo::vector_geometry {

namespace {

using vector::geometry::Coord;

// Projects p on the line through a and b and clamps the parameter to the ends. For p (3, 4), a (0,
// 0) and b (2, 0), 6 / 4 is clamped to 1 and the result is 1 + 16 = 17. When the squared length is
// zero, t stays 0 and the distance is taken to a.
double squared_point_segment(const Coord& p, const Coord& a, const Coord& b) {
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double length = dx * dx + dy * dy;
    double t = length > 0.0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / length : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    const double ex = a.x + t * dx - p.x;
    const double ey = a.y + t * dy - p.y;
    return ex * ex + ey * ey;
}

// Positive when b lies to the left of the direction from o to a, negative to the right, zero when
// the three are collinear.
double cross(const Coord& o, const Coord& a, const Coord& b) {
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// Strictly crossing interiors; touching and collinear cases are measured
// through the ends instead, which gives them distance zero as well.
bool cross_properly(const GridSegment& s, const GridSegment& t) {
    const double d1 = cross(s.a, s.b, t.a);
    const double d2 = cross(s.a, s.b, t.b);
    const double d3 = cross(t.a, t.b, s.a);
    const double d4 = cross(t.a, t.b, s.b);
    return ((d1 > 0.0 && d2 < 0.0) || (d1 < 0.0 && d2 > 0.0)) && ((d3 > 0.0 && d4 < 0.0) || (d3 < 0.0 && d4 > 0.0));
}

}  // namespace

double segment_segment_distance(const GridSegment& s, const GridSegment& t) {
    // Needs its own test because the ends of crossing segments can all be far apart: the diagonals
    // of a square of side 2 would measure 1.41 instead of 0. Without a crossing, the shortest
    // distance is reached at an end of one segment, so four measurements are enough.
    if (cross_properly(s, t)) return 0.0;
    const double squared = std::min({squared_point_segment(s.a, t.a, t.b), squared_point_segment(s.b, t.a, t.b),
                                     squared_point_segment(t.a, s.a, s.b), squared_point_segment(t.b, s.a, s.b)});
    return std::sqrt(squared);
}

std::optional<GridFrame> grid_frame(std::span<const GridSegment> segments, double margin, double min_cell) {
    // The negated comparisons refuse a NaN as well, which a plain "<= 0.0" or "< 0.0" would let
    // through.
    if (segments.empty() || !(min_cell > 0.0) || !std::isfinite(min_cell) || !(margin >= 0.0)) return std::nullopt;
    double x0 = std::numeric_limits<double>::infinity(), y0 = x0, x1 = -x0, y1 = -x0;
    for (const GridSegment& s : segments) {
        x0 = std::min({x0, s.a.x, s.b.x});
        y0 = std::min({y0, s.a.y, s.b.y});
        x1 = std::max({x1, s.a.x, s.b.x});
        y1 = std::max({y1, s.a.y, s.b.y});
    }
    x0 -= margin;
    y0 -= margin;
    x1 += margin;
    y1 += margin;
    const double width = x1 - x0;
    const double height = y1 - y0;
    if (!std::isfinite(width) || !std::isfinite(height)) return std::nullopt;
    // About four cells a segment at most: a sparse set gets larger cells
    // rather than a grid mostly empty.
    const double target = 4.0 * static_cast<double>(segments.size()) + 16.0;
    // A flat box has no area, so min_cell rules and the loop does the limiting: one segment gives
    // a target of 20, and a width of 100 with height 0 and min_cell 1 grows the cell from 1 to
    // 5.0625, which makes 20 columns.
    double cell = std::max(min_cell, std::sqrt(width * height / target));
    while ((std::floor(width / cell) + 1.0) * (std::floor(height / cell) + 1.0) > target) cell *= 1.5;
    if (!std::isfinite(cell) || cell <= 0.0) return std::nullopt;
    // The extra one gives the far edge a cell: a width of 10 with cells of 5 needs 3 columns,
    // since x1 falls in column 2.
    return GridFrame{x0, y0, cell, static_cast<std::int64_t>(width / cell) + 1,
                     static_cast<std::int64_t>(height / cell) + 1};
}

// Clamping keeps the order of positions, so boxes that overlap still share a cell when they reach
// beyond the frame.
SegmentGrid::CellRange SegmentGrid::cells_of(const GridSegment& s, double margin) const {
    const auto column = [&](double x) {
        return std::clamp<std::int64_t>(static_cast<std::int64_t>(std::floor((x - frame_.x0) / frame_.cell)), 0,
                                        frame_.columns - 1);
    };
    const auto row = [&](double y) {
        return std::clamp<std::int64_t>(static_cast<std::int64_t>(std::floor((y - frame_.y0) / frame_.cell)), 0,
                                        frame_.rows - 1);
    };
    return {column(std::min(s.a.x, s.b.x) - margin), column(std::max(s.a.x, s.b.x) + margin),
            row(std::min(s.a.y, s.b.y) - margin), row(std::max(s.a.y, s.b.y) + margin)};
}

std::optional<SegmentGrid> SegmentGrid::build(const GridFrame& frame, std::span<const GridSegment> segments,
                                              std::size_t cell_budget) {
    // Members are stored as 32-bit indices.
    if (segments.size() >= std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    SegmentGrid grid;
    grid.frame_ = frame;
    const auto cells = static_cast<std::size_t>(frame.columns * frame.rows);
    // The slots are counted before anything is allocated for them.
    std::size_t slots = 0;
    for (const GridSegment& s : segments) {
        const CellRange r = grid.cells_of(s, 0.0);
        // A segment whose box spans 3 columns and 2 rows takes 6 slots, so the budget limits filed
        // entries, not grid cells.
        slots += static_cast<std::size_t>((r.column1 - r.column0 + 1) * (r.row1 - r.row0 + 1));
        if (slots > cell_budget) return std::nullopt;
    }
    grid.segments_.assign(segments.begin(), segments.end());
    // Counts go one place ahead of their cell, so that the running sum below leaves each cell's
    // start at its own index. Counts of 2, 0 and 3 become 0, 2, 2, 5, and the third cell owns
    // members 2 to 4.
    grid.first_.assign(cells + 1, 0);
    for (const GridSegment& s : segments) {
        const CellRange r = grid.cells_of(s, 0.0);
        for (std::int64_t row = r.row0; row <= r.row1; ++row)
            for (std::int64_t column = r.column0; column <= r.column1; ++column)
                ++grid.first_[static_cast<std::size_t>(row * frame.columns + column) + 1];
    }
    for (std::size_t c = 0; c < cells; ++c) grid.first_[c + 1] += grid.first_[c];
    grid.members_.resize(slots);
    // A moving copy of the starts; first_ itself must stay intact, because queries read the cell
    // bounds from it.
    std::vector<std::uint32_t> fill(grid.first_.begin(), grid.first_.end() - 1);
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const CellRange r = grid.cells_of(segments[i], 0.0);
        for (std::int64_t row = r.row0; row <= r.row1; ++row)
            for (std::int64_t column = r.column0; column <= r.column1; ++column)
                grid.members_[fill[static_cast<std::size_t>(row * frame.columns + column)]++] =
                    static_cast<std::uint32_t>(i);
    }
    return grid;
}

// The reach is inclusive. work is added to, not reset, and counts each entry looked at, even one
// the box test rejects or one met again in another cell.
bool SegmentGrid::any_within(const GridSegment& s, double reach, std::size_t& work) const {
    const CellRange r = cells_of(s, reach);
    const double low_x = std::min(s.a.x, s.b.x) - reach, high_x = std::max(s.a.x, s.b.x) + reach;
    const double low_y = std::min(s.a.y, s.b.y) - reach, high_y = std::max(s.a.y, s.b.y) + reach;
    // A query of zero length needs a single distance, compared as squares without a root.
    const bool point = s.a.x == s.b.x && s.a.y == s.b.y;
    const double squared_reach = reach * reach;
    const auto near_in = [&](std::size_t cell) {
        for (std::uint32_t k = first_[cell]; k < first_[cell + 1]; ++k) {
            ++work;
            const GridSegment& t = segments_[members_[k]];
            // Most segments of a cell are farther than the reach along an
            // axis; the box says so before any distance is taken.
            if (std::max(t.a.x, t.b.x) < low_x || std::min(t.a.x, t.b.x) > high_x || std::max(t.a.y, t.b.y) < low_y ||
                std::min(t.a.y, t.b.y) > high_y)
                continue;
            if (point ? squared_point_segment(s.a, t.a, t.b) <= squared_reach : segment_segment_distance(s, t) <= reach)
                return true;
        }
        return false;
    };
    // The cell of the segment's middle first: a question answered "yes"
    // is most often answered there.
    const CellRange middle = cells_of({{(s.a.x + s.b.x) / 2.0, (s.a.y + s.b.y) / 2.0},
                                       {(s.a.x + s.b.x) / 2.0, (s.a.y + s.b.y) / 2.0}}, 0.0);
    const auto first = static_cast<std::size_t>(middle.row0 * frame_.columns + middle.column0);
    if (near_in(first)) return true;
    for (std::int64_t row = r.row0; row <= r.row1; ++row) {
        for (std::int64_t column = r.column0; column <= r.column1; ++column) {
            const auto cell = static_cast<std::size_t>(row * frame_.columns + column);
            // The middle's cell has been searched already, and skipping it keeps its entries from
            // being counted twice in work.
            if (cell != first && near_in(cell)) return true;
        }
    }
    return false;
}

}  // namespace qv::geo::vector_geometry
