/*
 * Decides whether one grid cell burns for a polygon, by its centre alone or, under all_touched, by
 * corners, vertices and sides as well. cell_matches walks every ring in full;
 * candidate_cell_matches puts the same questions to a preselected edge list and leaves point
 * containment to candidates_hold. uncounted_cell_matches looks at one ring's nearby edges and
 * never counts crossings. The functions keep no state between calls, but the full and candidate
 * forms share their criteria, so a changed test in one needs the same change in the other.
 */
#include "geo/rasterize/cell_tests.hpp"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "geo/rasterize/point_in_polygon.hpp"

namespace qv::geo::rasterize {

bool finite_point(const gis::WorldPoint& p) noexcept { return std::isfinite(p.x) && std::isfinite(p.y); }

namespace {

// A transform can overflow to infinity or NaN; such a point counts as outside and never reaches
// the polygon test.
bool inside(const EnginePolygon& polygon, const gis::WorldPoint& p) noexcept {
    return finite_point(p) && point_in_polygon(polygon, p.x, p.y);
}

}  // namespace

bool cell_matches(const EnginePolygon& polygon, const std::vector<PixelRing>* pixel_rings,
                  const gis::AffineTransform& transform, double col, double row, bool all_touched) {
    if (inside(polygon, transform.apply(col + 0.5, row + 0.5))) return true;
    if (!all_touched) return false;
    const std::array<gis::WorldPoint, 4> corners = {transform.apply(col, row), transform.apply(col + 1.0, row),
                                                    transform.apply(col + 1.0, row + 1.0), transform.apply(col, row + 1.0)};
    for (const auto& corner : corners) {
        if (inside(polygon, corner)) return true;
    }
    // Catches a polygon that lies wholly within the cell but misses its centre: no corner is
    // inside it and no edge meets a side. A null pixel_rings skips this test.
    if (pixel_rings != nullptr) {
        for (const auto& ring : *pixel_rings) {
            for (const auto& v : ring) {
                // Both bounds are closed, so a vertex on a shared border matches both neighbours:
                // col 3.0, row 5.5 burns columns 2 and 3 of row 5.
                if (v.col >= col && v.col <= col + 1.0 && v.row >= row && v.row <= row + 1.0) return true;
            }
        }
    }
    for (const auto& ring : polygon) {
        // Writing i + 1 < size keeps an empty ring from wrapping around. No segment joins the last
        // point to the first, so a ring must repeat its first point to be tested as closed.
        for (std::size_t i = 0; i + 1 < ring.size(); ++i) {
            for (std::size_t k = 0; k < 4; ++k) {
                const gis::WorldPoint& a = corners[k];
                const gis::WorldPoint& b = corners[(k + 1) % 4];
                if (segments_touch(ring[i], ring[i + 1], {a.x, a.y}, {b.x, b.y})) return true;
            }
        }
    }
    return false;
}

// Expects each ring's edges to be contiguous in the list, since every run is judged as a whole
// ring; a split run would give two partial parities.
bool candidates_hold(const EnginePolygon& polygon, const std::vector<CandidateEdge>& edges, double col,
                     const gis::WorldPoint& p) noexcept {
    if (!finite_point(p) || polygon.empty() || polygon.front().size() < 2) return false;
    bool exterior_holds = false;
    for (std::size_t i = 0; i < edges.size();) {
        const std::uint32_t r = edges[i].ring;
        const EngineRing& ring = polygon[r];
        bool on = false, in = false;
        for (; i < edges.size() && edges[i].ring == r; ++i) {
            const CandidateEdge& edge = edges[i];
            const EnginePoint from = ring[edge.index], to = ring[edge.index + 1];
            // Crossings are counted for every candidate, whatever its column, because a distant
            // edge still flips parity: one crossing leaves the point in, two put it back out. Only
            // the on-edge test may be limited to this column.
            if (edge_crosses_ray(from, to, p.x, p.y)) in = !in;
            if (!on && edge.reaches_column(col)) on = edge_holds_point(from, to, p.x, p.y);
        }
        // A point on the exterior ring's edge counts as inside, while one on a hole's edge counts
        // as in the hole and is rejected.
        if (r == 0) {
            if (!on && !in) return false;
            exterior_holds = true;
        } else if (ring.size() >= 2 && (on || in)) {
            return false;
        }
    }
    // Still false when ring 0 had no candidates, as nothing then encloses the point.
    return exterior_holds;
}

bool candidate_cell_matches(const EnginePolygon& polygon, const std::vector<PixelRing>& pixel_rings,
                            const std::vector<CandidateEdge>& edges, const gis::AffineTransform& transform, double col,
                            double row, bool all_touched) {
    if (edges.empty()) return false;
    if (!all_touched) return candidates_hold(polygon, edges, col, transform.apply(col + 0.5, row + 0.5));
    // The cell burns when any of the tests holds; they are pure, so their
    // order changes no cell. The cells asked about are those an edge's
    // tolerance reaches, mostly cells an edge crosses: the vertex and side
    // tests, which look only at the edges reaching this column, come first,
    // and the point tests, which count crossings over every candidate, last.
    for (const auto& edge : edges) {
        if (!edge.reaches_column(col)) continue;
        for (const std::uint32_t k : {edge.index, edge.index + 1}) {
            // pixel_rings must match polygon ring for ring and vertex for vertex, because the same
            // indices address both.
            const gis::affine::PixelPoint& v = pixel_rings[edge.ring][k];
            if (v.col >= col && v.col <= col + 1.0 && v.row >= row && v.row <= row + 1.0) return true;
        }
    }
    const std::array<gis::WorldPoint, 4> corners = {transform.apply(col, row), transform.apply(col + 1.0, row),
                                                    transform.apply(col + 1.0, row + 1.0), transform.apply(col, row + 1.0)};
    for (const auto& edge : edges) {
        if (!edge.reaches_column(col)) continue;
        const EngineRing& ring = polygon[edge.ring];
        for (std::size_t k = 0; k < 4; ++k) {
            const gis::WorldPoint& a = corners[k];
            // The corners run in order around the cell, so the modulo pairs corner 3 with corner 0
            // for the last side.
            const gis::WorldPoint& b = corners[(k + 1) % 4];
            if (segments_touch(ring[edge.index], ring[edge.index + 1], {a.x, a.y}, {b.x, b.y})) return true;
        }
    }
    if (candidates_hold(polygon, edges, col, transform.apply(col + 0.5, row + 0.5))) return true;
    for (const auto& corner : corners) {
        if (candidates_hold(polygon, edges, col, corner)) return true;
    }
    return false;
}

// False means only that no nearby edge touches the cell, not that the cell is outside the ring.
// The edges must all belong to the given ring, as their ring field is not read here.
bool uncounted_cell_matches(const EngineRing& ring, const PixelRing& pixels, const std::vector<CandidateEdge>& edges,
                            const RowPoints& points, const CellRow& cell_row, double col, double row,
                            bool all_touched) noexcept {
    if (ring.size() < 2) return false;
    // The y values come from the row alone, so this form fits only transforms whose y stays
    // constant along a row.
    const EnginePoint centre = {points.x(col + 0.5, cell_row.centre_term), cell_row.centre_y};
    std::array<EnginePoint, 4> corners{};
    if (all_touched) {
        corners = {EnginePoint{points.x(col, cell_row.top_term), cell_row.top_y},
                   EnginePoint{points.x(col + 1.0, cell_row.top_term), cell_row.top_y},
                   EnginePoint{points.x(col + 1.0, cell_row.bottom_term), cell_row.bottom_y},
                   EnginePoint{points.x(col, cell_row.bottom_term), cell_row.bottom_y}};
    }
    for (const auto& edge : edges) {
        if (!edge.reaches_column(col)) continue;
        const EnginePoint from = ring[edge.index], to = ring[edge.index + 1];
        if (edge_holds_point(from, to, centre.x, centre.y)) return true;
        // Without all_touched the corners were never filled in, so the tests below must not be
        // reached.
        if (!all_touched) continue;
        for (const std::uint32_t k : {edge.index, edge.index + 1}) {
            const gis::affine::PixelPoint& v = pixels[k];
            if (v.col >= col && v.col <= col + 1.0 && v.row >= row && v.row <= row + 1.0) return true;
        }
        // A corner on the edge is the first thing segments_touch looks for
        // (the same cross product and projection as edge_holds_point's).
        for (std::size_t k = 0; k < 4; ++k) {
            if (segments_touch(from, to, corners[k], corners[(k + 1) % 4])) return true;
        }
    }
    return false;
}

}  // namespace qv::geo::rasterize
