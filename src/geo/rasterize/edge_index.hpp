// Which edges of one polygon can take part in the cell tests of a row of
// cells, so the burn loop tests each cell against those alone and skips
// rows that none reaches. An edge is a candidate of a row when its crossing
// term can count for a test point of that row (the point's world y lies in
// the edge's world y-extent) or when its tolerance tests can hold for a cell
// of the row (the point-on-edge test, whose cross-product tolerance reaches
// tolerance / length from the edge, and the all_touched tests against the
// cell's sides). The reach is derived from those formulas with a margin for
// the rounding of every step, so leaving an edge out never changes a cell;
// an edge whose reach cannot be bounded is a candidate of every row.
#pragma once

#include <cstdint>
#include <vector>

#include "geo/gis/affine.hpp"
#include "geo/gis/affine_transform.hpp"
#include "geo/rasterize/engine_polygon.hpp"

namespace qv::geo::rasterize {

// A ring's vertices in pixel space, in the ring's order.
using PixelRing = std::vector<gis::affine::PixelPoint>;

struct CandidateEdge {
    std::uint32_t ring = 0;   // 0 is the exterior
    std::uint32_t index = 0;  // the edge from ring[index] to ring[index + 1]
    // The cell columns of the row its tolerance tests can reach; outside
    // them only its crossing term can matter.
    double first_col = 0;
    double last_col = 0;

    bool reaches_column(double col) const noexcept { return col >= first_col && col <= last_col; }
};

class EdgeIndex {
public:
    // `pixel_rings` are the polygon's vertices mapped to pixel space, all
    // finite, ring for ring. The grid is width × height cells of `transform`;
    // `side_tests` when the all_touched tests against cell sides run too.
    EdgeIndex(const EnginePolygon& polygon, const std::vector<PixelRing>& pixel_rings,
              const gis::AffineTransform& transform, std::uint32_t width, std::uint32_t height, bool side_tests);
    EdgeIndex() = default;
    // The index of another polygon, as constructing it would make it, in the
    // storage this one already holds (a burn makes one for every polygon).
    void build(const EnginePolygon& polygon, const std::vector<PixelRing>& pixel_rings,
               const gis::AffineTransform& transform, std::uint32_t width, std::uint32_t height, bool side_tests);

    // The candidates of cell row `row`, ordered by ring then index. Rows are
    // asked for in increasing order; the list stays valid until the next call.
    const std::vector<CandidateEdge>& advance_to(std::uint32_t row);

    // The rows [first, end) outside which advance_to has no candidates
    // (first == end when no edge has any): the rows worth asking for.
    std::uint32_t first_row() const noexcept { return first_row_; }
    std::uint32_t end_row() const noexcept { return end_row_; }

private:
    struct Entry {
        CandidateEdge edge;
        std::uint32_t first_row = 0;
        std::uint32_t last_row = 0;
        gis::affine::PixelPoint from, to;  // the edge in pixel space
        double row_reach = 0;         // how far, in rows and columns, its tolerance tests reach
        double col_reach = 0;
        bool columns_unbounded = false;
    };
    // The columns an entry's tolerance tests can reach in a cell row whose
    // test points lie in pixel rows [points_low, points_high]: those near
    // the part of the edge within reach of them.
    void reach_in_row(const Entry& entry, double points_low, double points_high, CandidateEdge& edge) const noexcept;
    // The entries in (ring, index) order; the others hold their positions,
    // the way into them by first row, and those of the active edges.
    std::vector<Entry> entries_;
    std::vector<std::uint32_t> by_first_row_;
    std::size_t next_ = 0;
    std::vector<std::uint32_t> active_;
    std::vector<std::uint64_t> keys_;
    std::vector<CandidateEdge> candidates_;
    std::uint32_t first_row_ = 0;
    std::uint32_t end_row_ = 0;
    // Without the side tests a row's only test points are its cells'
    // centres, on the row's middle line.
    bool centres_only_ = false;
    // Where a cell's test points lie across its columns, as offsets from
    // its left side: its whole width, or its centre alone.
    double points_left_ = 0.0;
    double points_right_ = 1.0;
};

}  // namespace qv::geo::rasterize
