#include "vector/geometry/prepared_region.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "vector/exact/predicates/predicates.hpp"
#include "vector/geometry/polygonal_overlay.hpp"
#include "vector/overlay/driver/overlay.hpp"
#include "vector/overlay/driver/snapping.hpp"
#include "vector/overlay/validity/validity.hpp"

namespace qv::vector::geometry {

namespace {

namespace model = overlay::model;
namespace driver = overlay::driver;

// A ring of this many points or fewer might snap to a rectangle.
constexpr std::size_t kFewPoints = 64;

// Grid steps of margin around a geometry's box: beyond them no point of the
// region is a hot pixel a snapped edge of the geometry passes through, nor
// the other way round.
constexpr double kMarginSteps = 4.0;

EdgeBox widened(const EdgeBox& box, double margin) noexcept {
    return {box.low_x - margin, box.low_y - margin, box.high_x + margin, box.high_y + margin};
}

const model::Point& first_point(std::span<const model::Polygon> polygons) {
    for (const model::Polygon& polygon : polygons)
        if (!polygon.exterior.empty()) return polygon.exterior.front();
    for (const model::Polygon& polygon : polygons)
        for (const model::Ring& hole : polygon.holes)
            if (!hole.empty()) return hole.front();
    return polygons.front().exterior.front();  // never reached: the scan saw a point
}

// Whether p lies inside the closed path: the far stretch of `ring` from
// vertex `first` on for `edges` edges, closed by the chord back to its start.
// p lies on none of its edges (they all keep clear of a box holding p).
bool stretch_encloses(const model::Ring& ring, std::size_t first, std::size_t edges, const model::Point& p) {
    const std::size_t m = ring.size() - 1;
    bool inside = false;
    const auto cross = [&](const model::Point& u, const model::Point& w) {
        if (crosses_ray_to_the_right(u, w, p)) inside = !inside;
    };
    for (std::size_t e = 0; e < edges; ++e) cross(ring[(first + e) % m], ring[(first + e) % m + 1]);
    cross(ring[(first + edges) % m], ring[first]);
    return inside;
}

EdgeBox segment_box(const model::Point& u, const model::Point& w) noexcept {
    return {std::min(u.x, w.x), std::min(u.y, w.y), std::max(u.x, w.x), std::max(u.y, w.y)};
}

// Whether the segment u-w keeps clear of the closed box: their boxes are
// disjoint, or every corner of the box lies strictly on one side of its
// line (decided exactly).
bool clear_of(const model::Point& u, const model::Point& w, const EdgeBox& box) {
    if (!segment_box(u, w).meets(box)) return true;
    const auto side = [&](double x, double y) {
        const double v = exact::predicates::orient2d_with_stage(u.x, u.y, w.x, w.y, x, y).value;
        return (v > 0.0) - (v < 0.0);
    };
    const int first = side(box.low_x, box.low_y);
    return first != 0 && side(box.high_x, box.low_y) == first && side(box.high_x, box.high_y) == first &&
           side(box.low_x, box.high_y) == first;
}

int area_sign(const model::Ring& ring) {
    const double area = exact::predicates::signed_area2(ring);
    return (area > 0.0) - (area < 0.0);
}

// The ring with its stretches that keep clear of `near` cut short by
// chords that keep clear of it too, each chord with its stretch enclosing no
// point of `near` (p stands for them all: neither meets `near`): a stretch
// whose chord would not do is halved and its halves tried in turn. Inside
// `near` the ring is unchanged; a result that is still a simple ring turning
// the same way (which the caller's check and the area's sign make sure of)
// has the same winding number there, so a geometry in `near` meets it as it
// meets the whole ring. The ring itself when nothing is cut or the turn
// changes.
model::Ring shortcut_ring(const model::Ring& ring, const EdgeBox& near, const model::Point& p) {
    if (ring.size() < 5) return ring;
    const std::size_t m = ring.size() - 1;
    std::vector<char> close(m);
    std::size_t start = m;
    for (std::size_t k = 0; k < m; ++k) {
        close[k] = segment_box(ring[k], ring[k + 1]).meets(near) ? 1 : 0;
        if (close[k] && start == m) start = k;
    }
    if (start == m || std::all_of(close.begin(), close.end(), [](char c) { return c != 0; })) return ring;
    model::Ring out;
    out.push_back(ring[start]);
    std::size_t k = start;
    std::size_t walked = 0;
    // Stretches still to place, (first vertex, edges), the next on top.
    std::vector<std::pair<std::size_t, std::size_t>> pending;
    while (walked < m) {
        if (close[k]) {
            out.push_back(ring[k + 1]);
            k = (k + 1) % m;
            ++walked;
            continue;
        }
        std::size_t edges = 0;
        std::size_t j = k;
        while (!close[j]) {
            j = (j + 1) % m;
            ++edges;
        }
        pending.emplace_back(k, edges);
        while (!pending.empty()) {
            const auto [first, count] = pending.back();
            pending.pop_back();
            const model::Point& from = ring[first];
            const model::Point& to = ring[(first + count) % m];
            if (count == 1 || (!(from == to) && clear_of(from, to, near) && !stretch_encloses(ring, first, count, p))) {
                out.push_back(to);
                continue;
            }
            const std::size_t half = count / 2;
            pending.emplace_back((first + half) % m, count - half);
            pending.emplace_back(first, half);
        }
        k = j;
        walked += edges;
    }
    if (out.size() == ring.size() || area_sign(out) != area_sign(ring)) return ring;
    return out;
}

GeometryResult<Geometry> refused(std::string_view operation, const model::OverlayError& error) {
    return invalid_geometry("invalid_geometry: " + std::string(operation) + ": " + error.message);
}

}  // namespace

PreparedRegion::PreparedRegion(model::MultiPolygon region, double max_magnitude)
    : region_(std::move(region)), max_magnitude_(max_magnitude) {
    for (const model::Polygon& polygon : region_.polygons) part_boxes_.push_back(polygons_box({&polygon, 1}));
    small_ = region_.polygons.size() == 1 && region_.polygons.front().holes.empty() &&
             region_.polygons.front().exterior.size() <= kFewPoints;
    index_.emplace(region_.polygons);
}

std::optional<PreparedRegion> PreparedRegion::prepare(const Geometry& region) {
    auto converted = polygonal_to_overlay(region, "clip_vector");
    if (!converted.ok()) return std::nullopt;
    model::MultiPolygon polygons = std::move(converted).value();
    const auto scan = driver::scan_coordinates(polygons.polygons, {});
    if (!scan || !scan->any_point || !driver::snap_step_for(*scan)) return std::nullopt;
    if (!overlay::validity::is_valid_polygonal(polygons.polygons).valid) return std::nullopt;
    return PreparedRegion(std::move(polygons), scan->max_magnitude);
}

GeometryResult<Geometry> PreparedRegion::intersection(const Geometry& geometry, std::string_view operation,
                                                      bool rings_shaped) const {
    auto left = polygonal_to_overlay(geometry, operation);
    if (!left.ok()) return unexpected(std::move(left).error());
    const std::vector<model::Polygon>& a = left.value().polygons;
    // The grid of the two together, refused as the overlay refuses it.
    auto scan = driver::scan_coordinates(a, {});
    if (!scan) return refused(operation, scan.error());
    if (!scan->any_point) {
        auto met = driver::overlay(a, region_.polygons, model::BooleanOp::Intersection, {false, true, rings_shaped, false});
        if (!met) return refused(operation, met.error());
        return polygonal_from_overlay(met->geometry);
    }
    scan->max_magnitude = std::fmax(scan->max_magnitude, max_magnitude_);
    auto step = driver::snap_step_for(*scan);
    if (!step) return refused(operation, step.error());
    // Two rectangles: the overlay's own road, which is quick.
    if (small_ && driver::takes_the_rectangle_road(a, region_.polygons, *step)) {
        auto met = driver::overlay_on_grid(a, region_.polygons, model::BooleanOp::Intersection, *step,
                                           {false, true, rings_shaped, false});
        if (!met) return refused(operation, met.error());
        return polygonal_from_overlay(met->geometry);
    }

    const EdgeBox near = widened(polygons_box(a), kMarginSteps * *step);
    if (!near.meets(index_->bounds()) || !index_->edge_meets(near)) {
        // No edge of the region comes near: the geometry lies wholly on one
        // side of the region's boundary, where its first point lies.
        if (!near.meets(index_->bounds()) || !index_->contains(first_point(a))) {
            if (auto checked = driver::check_left_operand(a, rings_shaped); !checked)
                return refused(operation, checked.error());
            return Geometry(EmptyGeometry{});
        }
        // Inside: the overlay's answer is the geometry's own pieces, which
        // its union with nothing gives on the same grid.
        auto alone = driver::overlay_on_grid(a, {}, model::BooleanOp::Union, *step, {false, false, rings_shaped, false}, false);
        if (!alone) return refused(operation, alone.error());
        return polygonal_from_overlay(alone->geometry);
    }
    // Near the boundary: only the region's polygons near the geometry, each
    // ring's stretches away from it cut short by chords, so that the overlay
    // works on the part of the region nearby. Should the chords make the
    // parts invalid (one crossing another ring), the parts are taken whole.
    std::vector<model::Polygon> parts;
    std::vector<model::Polygon> shortened;
    const model::Point& inside_near = first_point(a);
    for (std::size_t k = 0; k < region_.polygons.size(); ++k) {
        if (!part_boxes_[k].meets(near)) continue;
        const model::Polygon& part = region_.polygons[k];
        parts.push_back(part);
        model::Polygon cut{shortcut_ring(part.exterior, near, inside_near), {}};
        cut.holes.reserve(part.holes.size());
        for (const model::Ring& hole : part.holes) cut.holes.push_back(shortcut_ring(hole, near, inside_near));
        shortened.push_back(std::move(cut));
    }
    if (overlay::validity::is_valid_polygonal(shortened).valid) parts = std::move(shortened);
    auto met = driver::overlay_on_grid(a, parts, model::BooleanOp::Intersection, *step, {false, true, rings_shaped, false},
                                       false);
    if (!met) return refused(operation, met.error());
    return polygonal_from_overlay(met->geometry);
}

}  // namespace qv::vector::geometry
