#include "geo/rasterize/row_scan.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "geo/rasterize/cell_tests.hpp"
#include "geo/rasterize/point_in_polygon.hpp"

namespace qv::gis::rasterize {

void RowScan::scan(const EnginePolygon& polygon, const std::vector<PixelRing>& pixel_rings,
                   const std::vector<CandidateEdge>& edges, const AffineTransform& transform, std::uint32_t width,
                   std::uint32_t row, bool all_touched, std::vector<std::uint8_t>& hits) {
    if (edges.empty()) return;
    const double r = static_cast<double>(row);
    mark_near_columns(edges, width);
    const bool centres_known = point_insides(polygon, edges, transform, r + 0.5, 0.5, width, centre_);
    const bool corners_known = !all_touched ||
                               (point_insides(polygon, edges, transform, r, 0.0, width + 1, top_) &&
                                point_insides(polygon, edges, transform, r + 1.0, 0.0, width + 1, bottom_));
    for (std::uint32_t col = 0; col < width; ++col) {
        if (hits[col]) continue;
        bool hit = false;
        if (near_[col] || !centres_known || !corners_known) {
            hit = candidate_cell_matches(polygon, pixel_rings, edges, transform, static_cast<double>(col), r,
                                         all_touched);
        } else {
            hit = centre_[col] || (all_touched && (top_[col] || top_[col + 1] || bottom_[col] || bottom_[col + 1]));
        }
        if (hit) hits[col] = 1;
    }
}

void RowScan::scan_in_chunks(const EnginePolygon& polygon, const std::vector<PixelRing>& pixel_rings,
                             const std::vector<CandidateEdge>& edges, const AffineTransform& transform,
                             std::uint32_t width, std::uint32_t row, bool all_touched,
                             std::vector<std::uint8_t>& hits) {
    if (edges.empty()) return;
    const double r = static_cast<double>(row);
    for (std::uint32_t first = 0; first < width; first += kChunk) {
        const std::uint32_t end = std::min(width, first + kChunk);
        // The y range of every test point of the run, as the cell tests
        // compute them.
        double low = std::numeric_limits<double>::infinity(), high = -low;
        const auto take = [&](double col, double row_position) {
            const double y = transform.apply(col, row_position).y;
            low = std::min(low, y);
            high = std::max(high, y);
            return std::isfinite(y);
        };
        bool finite = true;
        for (std::uint32_t col = first; col < end; ++col) finite = take(col + 0.5, r + 0.5) && finite;
        if (all_touched) {
            for (std::uint32_t j = first; j <= end; ++j) finite = take(j, r) && take(j, r + 1.0) && finite;
        }
        const std::vector<CandidateEdge>* run_edges = &edges;
        if (finite) {
            chunk_edges_.clear();
            for (const auto& edge : edges) {
                const EngineRing& ring = polygon[edge.ring];
                const double y1 = ring[edge.index].y, y2 = ring[edge.index + 1].y;
                const bool meets_y = std::min(y1, y2) <= high && std::max(y1, y2) >= low;
                const bool reaches = edge.first_col <= static_cast<double>(end - 1) && edge.last_col >= first;
                if (meets_y || reaches) chunk_edges_.push_back(edge);
            }
            run_edges = &chunk_edges_;
        }
        for (std::uint32_t col = first; col < end; ++col) {
            if (hits[col]) continue;
            if (candidate_cell_matches(polygon, pixel_rings, *run_edges, transform, static_cast<double>(col), r,
                                       all_touched)) {
                hits[col] = 1;
            }
        }
    }
}

void RowScan::mark_near_columns(const std::vector<CandidateEdge>& edges, std::uint32_t width) {
    near_.assign(width + 1, 0);
    const double last = static_cast<double>(width) - 1.0;
    std::vector<std::int32_t>& change = change_;
    change.assign(width + 1, 0);
    for (const auto& edge : edges) {
        const double from = std::max(0.0, std::ceil(edge.first_col));
        const double to = std::min(last, std::floor(edge.last_col));
        if (std::isnan(from) || std::isnan(to)) {
            change[0] += 1;
            change[width] -= 1;
            continue;
        }
        if (!(from <= to)) continue;
        change[static_cast<std::size_t>(from)] += 1;
        change[static_cast<std::size_t>(to) + 1] -= 1;
    }
    std::int32_t open = 0;
    for (std::uint32_t c = 0; c < width; ++c) {
        open += change[c];
        near_[c] = open > 0 ? 1 : 0;
    }
}

bool RowScan::point_insides(const EnginePolygon& polygon, const std::vector<CandidateEdge>& edges,
                            const AffineTransform& transform, double row_position, double offset,
                            std::uint32_t count, std::vector<std::uint8_t>& inside) {
    inside.assign(count, 0);
    xs_.resize(count);
    double y = 0;
    for (std::uint32_t j = 0; j < count; ++j) {
        const WorldPoint p = transform.apply(static_cast<double>(j) + offset, row_position);
        if (!finite_point(p) || (j > 0 && p.y != y)) return false;
        y = p.y;
        xs_[j] = p.x;
    }
    const bool increasing = std::is_sorted(xs_.begin(), xs_.end());
    if (!increasing && !std::is_sorted(xs_.rbegin(), xs_.rend())) return false;
    if (polygon.empty() || polygon.front().size() < 2) return true;

    // Each crossing toggles its ring's parity over a run [from, to).
    events_.clear();
    for (const auto& edge : edges) {
        const EngineRing& ring = polygon[edge.ring];
        if (edge.ring > 0 && ring.size() < 2) continue;
        const EnginePoint a = ring[edge.index], b = ring[edge.index + 1];
        if (!edge_straddles(a, b, y)) continue;
        const double crossing = ray_crossing_x(a, b, y);
        std::size_t from = 0, to = 0;
        if (increasing) {
            to = static_cast<std::size_t>(
                std::partition_point(xs_.begin(), xs_.end(), [crossing](double x) { return x < crossing; }) -
                xs_.begin());
        } else {
            from = static_cast<std::size_t>(
                std::partition_point(xs_.begin(), xs_.end(), [crossing](double x) { return !(x < crossing); }) -
                xs_.begin());
            to = count;
        }
        if (from >= to) continue;
        events_.push_back({from, edge.ring});
        events_.push_back({to, edge.ring});
    }
    std::sort(events_.begin(), events_.end(),
              [](const ParityEvent& u, const ParityEvent& v) { return u.at < v.at; });
    odd_.assign(polygon.size(), 0);
    std::size_t odd_holes = 0, next = 0;
    for (std::uint32_t j = 0; j < count; ++j) {
        for (; next < events_.size() && events_[next].at == j; ++next) {
            const std::uint32_t ring = events_[next].ring;
            odd_[ring] ^= 1;
            if (ring > 0) odd_[ring] ? ++odd_holes : --odd_holes;
        }
        inside[j] = odd_[0] && odd_holes == 0 ? 1 : 0;
    }
    return true;
}

}  // namespace qv::gis::rasterize
