#include "vector/geometry/prepared_region.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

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

GeometryResult<Geometry> refused(std::string_view operation, const model::OverlayError& error) {
    return invalid_geometry("invalid_geometry: " + std::string(operation) + ": " + error.message);
}

}  // namespace

PreparedRegion::PreparedRegion(model::MultiPolygon region, double max_magnitude)
    : region_(std::move(region)), max_magnitude_(max_magnitude) {
    for (const model::Polygon& polygon : region_.polygons) part_boxes_.push_back(polygons_box({&polygon, 1}));
    plain_ = region_.polygons.size() == 1 && region_.polygons.front().holes.empty() &&
             region_.polygons.front().exterior.size() <= kFewPoints;
    if (!plain_) index_.emplace(region_.polygons);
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
    if (plain_ || !scan->any_point) {
        auto met = driver::overlay(a, region_.polygons, model::BooleanOp::Intersection, {false, true, rings_shaped, false});
        if (!met) return refused(operation, met.error());
        return polygonal_from_overlay(met->geometry);
    }
    scan->max_magnitude = std::fmax(scan->max_magnitude, max_magnitude_);
    auto step = driver::snap_step_for(*scan);
    if (!step) return refused(operation, step.error());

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
    // Near the boundary: only the region's polygons near the geometry.
    std::vector<model::Polygon> parts;
    for (std::size_t k = 0; k < region_.polygons.size(); ++k)
        if (part_boxes_[k].meets(near)) parts.push_back(region_.polygons[k]);
    auto met = driver::overlay_on_grid(a, parts, model::BooleanOp::Intersection, *step, {false, true, rings_shaped, false},
                                       false);
    if (!met) return refused(operation, met.error());
    return polygonal_from_overlay(met->geometry);
}

}  // namespace qv::vector::geometry
