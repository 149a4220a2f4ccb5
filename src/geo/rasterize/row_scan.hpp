#pragma once

#include <cstdint>
#include <vector>

#include "geo/gis/affine_transform.hpp"
#include "geo/rasterize/edge_index.hpp"
#include "geo/rasterize/engine_polygon.hpp"

namespace qv::gis::rasterize {

// Whole rows at once where the grid gives every test point of a row one
// world y (no rotation term from columns into y): there each edge's crossing
// term is x < ray_crossing_x for all points of the row, and the points' x run
// monotonically with the column (one fused multiply-add of a fixed step), so
// the points an edge's ray term counts for are a prefix or a suffix of the
// row, found by binary search. A cell that no candidate's tolerance reaches
// is then decided by these counts alone, exactly as candidate_cell_matches
// decides it; the other cells go through candidate_cell_matches itself.
class RowScan {
public:
    static constexpr std::uint32_t kChunk = 32;

    // Only grids whose columns add nothing to y.
    static bool applies(const AffineTransform& transform) noexcept { return transform.d() == 0.0; }

    // Which cells of `row` the polygon burns, or'ed into `hits` (width
    // cells); `edges` are the row's candidates.
    void scan(const EnginePolygon& polygon, const std::vector<PixelRing>& pixel_rings,
              const std::vector<CandidateEdge>& edges, const AffineTransform& transform, std::uint32_t width,
              std::uint32_t row, bool all_touched, std::vector<std::uint8_t>& hits);

    // The same for any grid, cell by cell, each run of kChunk cells tested
    // against the candidates whose y-extent meets the run's test points' y
    // or whose tolerance reaches the run's columns: on a rotated grid a
    // row's points span a wide range of y, a short run's do not.
    void scan_in_chunks(const EnginePolygon& polygon, const std::vector<PixelRing>& pixel_rings,
                        const std::vector<CandidateEdge>& edges, const AffineTransform& transform,
                        std::uint32_t width, std::uint32_t row, bool all_touched, std::vector<std::uint8_t>& hits);

private:
    // near_[c] when some candidate's tolerance tests reach column c.
    void mark_near_columns(const std::vector<CandidateEdge>& edges, std::uint32_t width);
    // inside[j] for the test points (j + offset, row_position), j < count, by
    // the crossing counts alone. False when the row's points are not all
    // finite or do not share one y or do not run monotonically (then the
    // caller tests cells one by one).
    bool point_insides(const EnginePolygon& polygon, const std::vector<CandidateEdge>& edges,
                       const AffineTransform& transform, double row_position, double offset, std::uint32_t count,
                       std::vector<std::uint8_t>& inside);

    struct ParityEvent {
        std::size_t at;
        std::uint32_t ring;
    };
    std::vector<std::uint8_t> near_, centre_, top_, bottom_, odd_;
    std::vector<std::int32_t> change_;
    std::vector<double> xs_;
    std::vector<ParityEvent> events_;
    std::vector<CandidateEdge> chunk_edges_;
};

}  // namespace qv::gis::rasterize
