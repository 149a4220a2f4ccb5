#include "geo/rasterize/edge_index.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "geo/rasterize/point_in_polygon.hpp"

namespace qv::geo::rasterize {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kEpsilon = std::numeric_limits<double>::epsilon();
// Each step of the cell tests and of the pixel mapping rounds by at most a
// few epsilons of the magnitudes it combines (the largest world coordinate,
// the largest pixel coordinate); summed over the steps that is below 64
// epsilons of them. This multiple covers that four times over while staying
// far below a cell for any grid small enough to allocate.
constexpr double kRoundingMargin = 256.0 * kEpsilon;

// What the grid and the polygon's magnitudes give every edge alike.
struct ReachScale {
    double world = 0;          // bound on |world coordinate| of vertices, test points and their partial sums
    double pixel = 0;          // bound on |pixel coordinate| of vertices and cells
    double rows_per_unit = 0;  // bound on the pixel-row change of a world displacement of length 1
    double cols_per_unit = 0;
    double side_reach = 0;     // world reach of a vertex lying on a cell side within the tolerance
    double row_slack = 0;      // rounding of a pixel row between world and pixel space
    double col_slack = 0;
    double grid_line_noise = 0;  // pixel distance from a grid line within which cross-product signs are unreliable
    bool north_up = false;
};

ReachScale reach_scale(const EnginePolygon& polygon, const std::vector<PixelRing>& pixel_rings,
                       const gis::AffineTransform& t, std::uint32_t width, std::uint32_t height) {
    const double a = t.a(), b = t.b(), c = t.c(), d = t.d(), e = t.e(), f = t.f();
    const double w = width, h = height;
    ReachScale s;
    s.north_up = b == 0.0 && d == 0.0;
    s.world = std::max(std::fabs(c) + std::fabs(a) * w + std::fabs(b) * h,
                       std::fabs(f) + std::fabs(d) * w + std::fabs(e) * h);
    for (const auto& ring : polygon) {
        for (const auto& p : ring) s.world = std::max({s.world, std::fabs(p.x), std::fabs(p.y)});
    }
    s.pixel = std::max(w, h);
    for (const auto& ring : pixel_rings) {
        for (const auto& p : ring) s.pixel = std::max({s.pixel, std::fabs(p.col), std::fabs(p.row)});
    }
    // row = (a·dy - d·dx) / det and col = (e·dx - b·dy) / det; the computed
    // determinant may be off by a few epsilons of its two products.
    const double det_low = std::fabs(a * e - b * d) - 4.0 * kEpsilon * (std::fabs(a * e) + std::fabs(b * d));
    if (det_low > 0.0) {
        s.rows_per_unit = (std::fabs(a) + std::fabs(d)) / det_low * (1.0 + kRoundingMargin);
        s.cols_per_unit = (std::fabs(b) + std::fabs(e)) / det_low * (1.0 + kRoundingMargin);
    } else {
        s.rows_per_unit = s.cols_per_unit = kInfinity;
    }
    // A cell side is the difference of two rounded corners: its computed
    // length is at least the true one less the corners' rounding.
    const double side = std::min(std::hypot(a, d), std::hypot(b, e)) * (1.0 - kRoundingMargin) -
                        kRoundingMargin * s.world;
    s.side_reach = side > 0.0 ? kTouchTolerance / side * (1.0 + kRoundingMargin) : kInfinity;
    s.row_slack = kRoundingMargin * (s.world * s.rows_per_unit + s.pixel);
    s.col_slack = kRoundingMargin * (s.world * s.cols_per_unit + s.pixel);
    // A cross product's sign is exact only beyond a few epsilons of |u|·|v|:
    // a point that close to a line, measured over the largest distance in
    // the grid, may fall on either side of it.
    const double per_unit = std::max(s.rows_per_unit, s.cols_per_unit);
    const double grid_scale = std::max(std::fabs(a) + std::fabs(b), std::fabs(d) + std::fabs(e));
    s.grid_line_noise = kRoundingMargin * (per_unit * grid_scale * (s.pixel + w + h) + per_unit * s.world) +
                        2.0 * std::max(s.row_slack, s.col_slack);
    return s;
}

// Both ends within `noise` of one integer line of the given pixel axis.
bool on_one_grid_line(double u, double v, double noise) noexcept {
    if (!(noise < 0.5)) return true;
    const double line = std::round(u);
    return std::fabs(u - line) <= noise && std::fabs(v - line) <= noise;
}

// The cell rows [first, last] whose cells [r, r + 1] meet the pixel rows
// [low, high], within the grid; false when none does. NaN bounds count as
// unbounded.
bool cell_rows(double low, double high, std::uint32_t height, std::uint32_t& first, std::uint32_t& last) {
    const double top = static_cast<double>(height) - 1.0;
    const double from = std::isnan(low) ? 0.0 : std::max(0.0, std::ceil(low - 1.0));
    const double to = std::isnan(high) ? top : std::min(top, std::floor(high));
    if (!(from <= to)) return false;
    first = static_cast<std::uint32_t>(from);
    last = static_cast<std::uint32_t>(to);
    return true;
}

// The pixel rows whose test points' world y can fall in [y_low, y_high]:
// a test point of cell row r is f + d·u + e·v with u in [0, width] and v in
// [r, r + 1], rounded by a few epsilons of the world magnitude.
void crossing_rows(const gis::AffineTransform& t, double width, double world, double y_low, double y_high, double& low,
                   double& high) {
    const double slack = kRoundingMargin * world;
    const double d = t.d(), e = t.e(), f = t.f();
    const double lowest = y_low - f - std::max(0.0, d * width) - slack;
    const double highest = y_high - f - std::min(0.0, d * width) + slack;
    const double r1 = lowest / e, r2 = highest / e;
    if (e == 0.0 || !std::isfinite(r1) || !std::isfinite(r2)) {
        low = -kInfinity;
        high = kInfinity;
        return;
    }
    const double margin = kRoundingMargin * (std::fabs(r1) + std::fabs(r2));
    low = std::min(r1, r2) - margin;
    high = std::max(r1, r2) + margin;
}

}  // namespace

EdgeIndex::EdgeIndex(const EnginePolygon& polygon, const std::vector<PixelRing>& pixel_rings,
                     const gis::AffineTransform& transform, std::uint32_t width, std::uint32_t height, bool side_tests) {
    build(polygon, pixel_rings, transform, width, height, side_tests);
}

void EdgeIndex::build(const EnginePolygon& polygon, const std::vector<PixelRing>& pixel_rings,
                      const gis::AffineTransform& transform, std::uint32_t width, std::uint32_t height,
                      bool side_tests) {
    entries_.clear();
    by_first_row_.clear();
    active_.clear();
    candidates_.clear();
    next_ = 0;
    first_row_ = end_row_ = 0;
    centres_only_ = !side_tests;
    // A cell column c spans pixel columns [c, c + 1]; without the side
    // tests its one test point is its centre, c + 0.5. An edge whose
    // reach ends left of a cell's leftmost test point, or starts right of
    // its rightmost, holds none of them.
    points_left_ = centres_only_ ? 0.5 : 0.0;
    points_right_ = centres_only_ ? 0.5 : 1.0;
    if (width == 0 || height == 0) return;
    const ReachScale s = reach_scale(polygon, pixel_rings, transform, width, height);
    for (std::size_t r = 0; r < polygon.size(); ++r) {
        const EngineRing& ring = polygon[r];
        const PixelRing& pixels = pixel_rings[r];
        for (std::size_t i = 0; i + 1 < ring.size(); ++i) {
            const EnginePoint p = ring[i], q = ring[i + 1];
            const gis::affine::PixelPoint pp = pixels[i], pq = pixels[i + 1];
            // The point-on-edge test holds within tolerance / length of the
            // edge (nothing for a zero-length one), the vertex-on-side test
            // within side_reach of a cell side; both are widened by the
            // rounding of the cross products and projections.
            const double length2 = (q.x - p.x) * (q.x - p.x) + (q.y - p.y) * (q.y - p.y);
            const double edge_reach =
                length2 > 0.0 ? kTouchTolerance / std::sqrt(length2) * (1.0 + kRoundingMargin) : 0.0;
            const double world_reach = edge_reach + s.side_reach + kRoundingMargin * s.world;
            const double row_reach = world_reach * s.rows_per_unit + s.row_slack;
            const double col_reach = world_reach * s.cols_per_unit + s.col_slack;
            double row_low = std::min(pp.row, pq.row) - row_reach;
            double row_high = std::max(pp.row, pq.row) + row_reach;
            double col_low = std::min(pp.col, pq.col) - col_reach - points_right_;
            double col_high = std::max(pp.col, pq.col) + col_reach - points_left_;

            // Against a cell side on (nearly) the same grid line, the signs
            // of the crossing test are rounding noise however far along the
            // line the cell is. In a north-up grid the sides' cross products
            // have one zero term, so the side's own signs are exact (those
            // of the edge's ends' offsets from the side's line), and the
            // edge's signs for the side's ends are its line's side of them:
            // wrong only within a few epsilons of the world's magnitude of
            // where the edge's line meets the side's, which lies within the
            // edge's extent when the side's signs differ at all. The edge's
            // reach covers that margin.
            const bool exact_signs = (p.x == q.x && p.y == q.y) || s.north_up;
            bool rows_unbounded = false;
            if (side_tests && !exact_signs) {
                rows_unbounded = on_one_grid_line(pp.col, pq.col, s.grid_line_noise);
                if (rows_unbounded) row_low = -kInfinity, row_high = kInfinity;
                if (on_one_grid_line(pp.row, pq.row, s.grid_line_noise)) col_low = -kInfinity, col_high = kInfinity;
            }

            // The crossing term counts only where the test point's world y
            // lies in the edge's y-extent.
            if (p.y != q.y) {
                double low = 0, high = 0;
                crossing_rows(transform, width, s.world, std::min(p.y, q.y), std::max(p.y, q.y), low, high);
                row_low = std::min(row_low, low);
                row_high = std::max(row_high, high);
            }

            std::uint32_t first_row = 0, last_row = 0;
            if (!cell_rows(row_low, row_high, height, first_row, last_row)) continue;
            // Made in place: an entry made aside and copied in would be
            // loaded in words just after its flag's byte was stored, which
            // stalls the load.
            Entry& entry = entries_.emplace_back();
            entry.first_row = first_row;
            entry.last_row = last_row;
            entry.edge.ring = static_cast<std::uint32_t>(r);
            entry.edge.index = static_cast<std::uint32_t>(i);
            entry.edge.first_col = std::isnan(col_low) ? -kInfinity : col_low;
            entry.edge.last_col = std::isnan(col_high) ? kInfinity : col_high;
            entry.from = pp;
            entry.to = pq;
            entry.row_reach = rows_unbounded || std::isnan(row_reach) ? kInfinity : row_reach;
            entry.col_reach = std::isnan(col_reach) ? kInfinity : col_reach;
            entry.columns_unbounded = !std::isfinite(col_low) || !std::isfinite(col_high);
        }
    }
    // The entries were made in (ring, index) order, so their positions
    // break the ties: the words (first row, position) sort as a stable sort
    // of the entries by first row would, and the entries stay where they
    // are. A polygon's edges are far fewer than 2^32: each takes a position
    // of 16 bytes in memory.
    keys_.clear();
    for (std::size_t k = 0; k < entries_.size(); ++k) {
        keys_.push_back((std::uint64_t{entries_[k].first_row} << 32) | static_cast<std::uint32_t>(k));
    }
    std::sort(keys_.begin(), keys_.end());
    for (const std::uint64_t key : keys_) by_first_row_.push_back(static_cast<std::uint32_t>(key));
    if (!by_first_row_.empty()) {
        first_row_ = entries_[by_first_row_.front()].first_row;
        for (const Entry& entry : entries_) end_row_ = std::max(end_row_, entry.last_row + 1);
    }
}

void EdgeIndex::reach_in_row(const Entry& entry, double points_low, double points_high, CandidateEdge& edge) const noexcept {
    // The whole edge's columns, narrowed where its part within reach of the
    // row can be found: the row's test points lie in pixel rows [points_low,
    // points_high], so a test can hold only if some point of the edge lies
    // within row_reach of that.
    edge = entry.edge;
    if (entry.columns_unbounded || !std::isfinite(entry.row_reach)) return;
    const double low = points_low - entry.row_reach, high = points_high + entry.row_reach;
    const double r0 = entry.from.row, r1 = entry.to.row, c0 = entry.from.col, c1 = entry.to.col;
    if (std::max(r0, r1) < low || std::min(r0, r1) > high) {
        edge.first_col = kInfinity;
        edge.last_col = -kInfinity;
        return;
    }
    const double rise = r1 - r0, run = c1 - c0;
    if (!(std::fabs(rise) > 0.0)) return;
    const double t_low = std::clamp((low - r0) / rise, 0.0, 1.0), t_high = std::clamp((high - r0) / rise, 0.0, 1.0);
    const double ca = c0 + t_low * run, cb = c0 + t_high * run;
    // The rounding of the clip: a few epsilons of the rows it subtracts,
    // scaled by the slope, and of the columns it adds.
    const double margin = kRoundingMargin * ((std::fabs(low) + std::fabs(high) + std::fabs(r0) + std::fabs(r1)) *
                                                 std::fabs(run / rise) +
                                             std::fabs(c0) + std::fabs(c1));
    const double first = std::min(ca, cb) - margin - entry.col_reach - points_right_;
    const double last = std::max(ca, cb) + margin + entry.col_reach - points_left_;
    if (std::isnan(first) || std::isnan(last)) return;
    edge.first_col = std::max(edge.first_col, first);
    edge.last_col = std::min(edge.last_col, last);
}

const std::vector<CandidateEdge>& EdgeIndex::advance_to(std::uint32_t row) {
    // The active edges stay in (ring, index) order, the order of their
    // entries' positions: removing keeps it, and the entries that start are
    // sorted among themselves and merged in, which orders them as sorting
    // all would.
    const auto ended = std::remove_if(active_.begin(), active_.end(),
                                      [&](std::uint32_t k) { return entries_[k].last_row < row; });
    active_.erase(ended, active_.end());
    const std::size_t kept = active_.size();
    for (; next_ < by_first_row_.size() && entries_[by_first_row_[next_]].first_row <= row; ++next_) {
        const std::uint32_t k = by_first_row_[next_];
        if (entries_[k].last_row < row) continue;
        active_.push_back(k);
    }
    if (active_.size() > kept) {
        // A row starts a handful of edges: each is shifted into place, where
        // a sort and a merge would each ask for a buffer.
        for (std::size_t i = std::max<std::size_t>(kept, 1); i < active_.size(); ++i) {
            const std::uint32_t k = active_[i];
            std::size_t j = i;
            for (; j > 0 && k < active_[j - 1]; --j) active_[j] = active_[j - 1];
            active_[j] = k;
        }
    }
    // A cell of the row spans pixel rows [row, row + 1]: its corners lie on
    // both lines, its centre on the middle one. A shallow edge crosses many
    // columns between the lines and few near the middle one.
    const double r = static_cast<double>(row);
    const double points_low = centres_only_ ? r + 0.5 : r, points_high = centres_only_ ? r + 0.5 : r + 1.0;
    candidates_.resize(active_.size());
    for (std::size_t k = 0; k < active_.size(); ++k) {
        reach_in_row(entries_[active_[k]], points_low, points_high, candidates_[k]);
    }
    return candidates_;
}

}  // namespace qv::geo::rasterize
