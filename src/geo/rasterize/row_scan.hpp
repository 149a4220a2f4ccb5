#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "geo/gis/affine_transform.hpp"
#include "geo/rasterize/edge_index.hpp"
#include "geo/rasterize/engine_polygon.hpp"
#include "geo/rasterize/row_points.hpp"

namespace qv::geo::rasterize {

// Whole rows at once where the grid gives every test point of a row one
// world y (no rotation term from columns into y): there each edge's crossing
// term is x < ray_crossing_x for all points of the row, and the points' x run
// monotonically with the column (one fused multiply-add of a fixed step), so
// the points an edge's ray term counts for are a prefix or a suffix of the
// row, found by binary search. A cell that no candidate's tolerance reaches
// is then decided by these counts alone, exactly as candidate_cell_matches
// decides it; the other cells go through candidate_cell_matches itself.
//
// The work of a row is in proportion to its crossings and to the cells it
// burns, not to the grid's width: the crossings give the runs of test points
// inside (spans between them), the tolerances give the runs of columns to
// test cell by cell, and only the columns a scan touched are cleared for the
// next row. The points' x are computed where the binary search looks: x is
// one fused multiply-add of the column, so it is monotonic in it and finite
// between two finite ends.
class RowScan {
public:
    static constexpr std::uint32_t kChunk = 32;

    // A run of indices [from, to).
    struct Run {
        std::uint32_t from;
        std::uint32_t to;
    };

    // Before the scans of a row: clears the cells of `hits` (width cells,
    // zero at first) that the previous row's scans set, and starts a new span.
    void begin_row(std::vector<std::uint8_t>& hits);
    // The columns [first, end) the row's scans may have set; nothing outside.
    std::uint32_t touched_first() const noexcept { return touched_first_; }
    std::uint32_t touched_end() const noexcept { return touched_end_; }

    // Only grids whose columns add nothing to y.
    static bool applies(const gis::AffineTransform& transform) noexcept { return transform.d() == 0.0; }

    // Before the rows of each feature: what scan keeps from one row for the
    // next belongs to one feature.
    void begin_feature() noexcept { ++feature_; }

    // Which cells of `row` the polygon burns, or'ed into `hits` (width
    // cells); `edges` are the row's candidates. `part` is the polygon's
    // index in its feature: under all_touched the corners along the bottom
    // of a row are those along the top of the next, which a scan of the
    // same part in the next row reuses (they depend only on the edges that
    // straddle that line, candidates of both rows) once begin_feature has
    // been called.
    void scan(const EnginePolygon& polygon, const std::vector<PixelRing>& pixel_rings,
              const std::vector<CandidateEdge>& edges, const gis::AffineTransform& transform, std::uint32_t width,
              std::uint32_t row, bool all_touched, std::vector<std::uint8_t>& hits, std::size_t part = 0);

    // The same for any grid, cell by cell, each run of kChunk cells tested
    // against the candidates whose y-extent meets the run's test points' y
    // or whose tolerance reaches the run's columns: on a rotated grid a
    // row's points span a wide range of y, a short run's do not.
    void scan_in_chunks(const EnginePolygon& polygon, const std::vector<PixelRing>& pixel_rings,
                        const std::vector<CandidateEdge>& edges, const gis::AffineTransform& transform,
                        std::uint32_t width, std::uint32_t row, bool all_touched, std::vector<std::uint8_t>& hits);

    // For a polygon of one ring on a grid whose columns add nothing to y:
    // true when the crossing counts decide every cell of `row`, that is
    // when each column an edge's tolerance reaches lies in a run of cells
    // the counts burn (a centre inside, or under all_touched a corner
    // inside), where the tolerance can only add to them. Then the row burns
    // exactly row_runs(), and no `hits` is read or written, so a burn can
    // take the runs as they are. False otherwise: scan decides the row.
    // Like scan, under all_touched it keeps the row's bottom corners for
    // the next row of the feature (as part 0).
    bool scan_runs(const EnginePolygon& polygon, const std::vector<CandidateEdge>& edges,
                   const gis::AffineTransform& transform, std::uint32_t width, std::uint32_t row, bool all_touched);
    // The last scan_runs' runs, sorted, disjoint and not empty.
    const std::vector<Run>& row_runs() const noexcept { return *row_runs_; }

private:
    // The columns some candidate's tolerance tests reach, as sorted disjoint
    // runs.
    void near_columns(const std::vector<CandidateEdge>& edges, std::uint32_t width);
    // The runs of test points (j + offset, row_position), j < count, inside
    // by the crossing counts alone, on a grid whose columns add nothing to y
    // (the points' positions are `points`'). False when the row's points are
    // not all finite (then the caller tests cells one by one).
    bool inside_runs(const EnginePolygon& polygon, const std::vector<CandidateEdge>& edges, const RowPoints& points,
                     double row_position, double offset, std::uint32_t count, std::vector<Run>& runs);
    // Under all_touched the runs of the row's top corners (in top_) and of
    // its bottom ones (returned), those of a part's bottom kept where the
    // next row of the part takes them as its top; `known` as inside_runs'
    // results.
    const std::vector<Run>& corner_runs(const EnginePolygon& polygon, const std::vector<CandidateEdge>& edges,
                                        const RowPoints& points, std::uint32_t width, std::uint32_t row,
                                        std::size_t part, bool& known);
    // Appends to cells_ the cells of a corner inside, top_'s or `bottom`'s.
    void corner_cells(std::uint32_t width, const std::vector<Run>& bottom);
    void touch(std::uint32_t first, std::uint32_t end) noexcept;
    // Burns a run of cells the counts put inside: all of it when the
    // tolerances can only add to the counts, else outside the near columns.
    void burn_counted(const Run& run, bool counts_only_add, std::vector<std::uint8_t>& hits);

    std::vector<Run> near_, centre_, top_, cells_, merged_;
    const std::vector<Run>* row_runs_ = &centre_;
    std::vector<std::uint8_t> odd_;
    // Runs before they are sorted and merged, and parity events (position,
    // ring), each as one word.
    std::vector<std::uint64_t> keys_;
    std::vector<CandidateEdge> chunk_edges_;
    // A part's corner runs along the bottom of the last row it was scanned in.
    struct BottomCorners {
        std::uint64_t feature = 0;
        std::uint32_t row = 0;
        bool known = false;
        std::vector<Run> runs;
    };
    std::vector<BottomCorners> bottoms_;
    std::uint64_t feature_ = 0;  // 0 until begin_feature: nothing is reused
    std::optional<RowPoints> points_;  // those of the last scan's grid
    std::uint32_t touched_first_ = 0;
    std::uint32_t touched_end_ = 0;
};

}  // namespace qv::geo::rasterize
