#include "vector/overlay/driver/snapping.hpp"

#include <bit>
#include <cmath>
#include <cstdint>

#include "vector/exact/predicates/predicates.hpp"

namespace qv::vector::overlay::driver {

namespace {

// Point-wise loop that can stop early: returns false when the visitor does.
template <class Visit>
bool all_points(std::span<const model::Polygon> polygons, Visit&& visit) {
    for (const model::Polygon& polygon : polygons) {
        for (const model::Point& p : polygon.exterior)
            if (!visit(p)) return false;
        for (const model::Ring& hole : polygon.holes)
            for (const model::Point& p : hole)
                if (!visit(p)) return false;
    }
    return true;
}

constexpr double kSmallestMagnitude = 0x1p-300;
constexpr double kLargestMagnitude = 0x1p300;

}  // namespace

model::OverlayOutcome<CoordinateScan> scan_coordinates(std::span<const model::Polygon> a, std::span<const model::Polygon> b) {
    CoordinateScan scan;
    const auto visit = [&scan](const model::Point& p) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
        scan.any_point = true;
        scan.max_magnitude = std::fmax(scan.max_magnitude, std::fmax(std::fabs(p.x), std::fabs(p.y)));
        return true;
    };
    if (!all_points(a, visit) || !all_points(b, visit))
        return model::overlay_error("NaN or infinity coordinate rejected before polygon sweep");
    return scan;
}

model::OverlayOutcome<double> snap_step_for(const CoordinateScan& scan) {
    if (!scan.any_point) return 0x1p-50;
    const double m = scan.max_magnitude;
    if (m == 0.0) return 0x1p-47;
    if (m < kSmallestMagnitude || m > kLargestMagnitude)
        return model::overlay_error("coordinate magnitude outside the exact overlay range");
    // The biased exponent field: floor(log2 m) + 1023 for a normal m, which
    // the range check guarantees (so the cap of the field at 2039 never binds).
    const int biased = static_cast<int>((std::bit_cast<std::uint64_t>(m) >> 52) & 0x7ff);
    return std::ldexp(1.0, std::min(biased, 2039) - 1069);
}

double snap_coordinate(double v, double step) noexcept {
    const double snapped = model::snap(v, step);
    return snapped == 0.0 ? 0.0 : snapped;
}

std::optional<model::Ring> snap_ring(std::span<const model::Point> ring, double step) {
    if (ring.empty()) return std::nullopt;
    model::Ring out;
    out.reserve(ring.size() + 1);
    for (const model::Point& p : ring) {
        const model::Point q{snap_coordinate(p.x, step), snap_coordinate(p.y, step)};
        if (out.empty() || q != out.back()) out.push_back(q);
    }
    if (out.back() != out.front()) out.push_back(out.front());
    if (out.size() < 4 || exact::predicates::signed_area2(out) == 0.0) return std::nullopt;
    return out;
}

std::vector<model::Polygon> snap_polygonal(std::span<const model::Polygon> polygons, double step) {
    std::vector<model::Polygon> out;
    out.reserve(polygons.size());
    for (const model::Polygon& polygon : polygons) {
        std::optional<model::Ring> exterior = snap_ring(polygon.exterior, step);
        if (!exterior) continue;
        model::Polygon snapped{std::move(*exterior), {}};
        for (const model::Ring& hole : polygon.holes)
            if (std::optional<model::Ring> h = snap_ring(hole, step)) snapped.holes.push_back(std::move(*h));
        out.push_back(std::move(snapped));
    }
    return out;
}

double max_snap_motion(std::span<const model::Polygon> a, std::span<const model::Polygon> b, double step) {
    double motion = 0.0;
    const auto visit = [&](const model::Point& p) {
        const double dx = model::snap(p.x, step) - p.x;
        const double dy = model::snap(p.y, step) - p.y;
        // hypot is the costly part and the largest motion comes early, so a
        // point whose motion cannot reach it (hypot is at most sqrt(2) times
        // the larger leg; the factor here is sqrt(2) with room for hypot's
        // rounding) is passed over: the maximum is the same to the bit.
        const double leg = std::fmax(std::fabs(dx), std::fabs(dy));
        if (leg >= 0x1p-1000 && leg * 1.41421356237310 < motion) return true;
        motion = std::fmax(motion, std::hypot(dx, dy));
        return true;
    };
    all_points(a, visit);
    all_points(b, visit);
    return motion;
}

}  // namespace qv::vector::overlay::driver
