#include "geo/crs/bounds_transform.hpp"

#include <array>
#include <limits>
#include <string>

#include "geo/crs/prepared_transform.hpp"
#include "geo/gis/affine.hpp"

namespace qv::crs {

gis::GisResult<gis::Bounds> transform_bounds_densified(const gis::Bounds& bounds, const CrsSpec& source,
                                                       const CrsSpec& target, std::uint32_t densify) {
    if (source.equivalent_to(target)) return bounds;
    if (densify == 0) {
        return gis::fail(gis::GisError::invalid_argument("invalid_argument: transform_bounds densify must be at least 1"));
    }
    if (densify > kMaxBoundsDensify) {
        return gis::fail(gis::GisError::invalid_argument("invalid_argument: transform_bounds densify must be at most " +
                                                         std::to_string(kMaxBoundsDensify)));
    }
    const double width = bounds.right - bounds.left;
    const double height = bounds.top - bounds.bottom;
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    gis::Bounds envelope{kInfinity, kInfinity, -kInfinity, -kInfinity};
    const PreparedTransform transform = PreparedTransform::prepare(source, target);
    // 64-bit steps: a 32-bit counter could never pass the largest densify.
    const std::uint64_t steps = densify;
    for (std::uint64_t i = 0; i <= steps; ++i) {
        const double t = static_cast<double>(i) / static_cast<double>(steps);
        const double x = bounds.left + width * t;
        const double y = bounds.bottom + height * t;
        const std::array<Point2, 4> samples{{{x, bounds.bottom}, {x, bounds.top}, {bounds.left, y}, {bounds.right, y}}};
        for (const Point2& sample : samples) {
            const auto point = transform.apply(sample.x, sample.y);
            if (!point) return gis::fail(point.error());
            // Comparisons leave the extremes unchanged for a NaN.
            if (point->x < envelope.left) envelope.left = point->x;
            if (point->x > envelope.right) envelope.right = point->x;
            if (point->y < envelope.bottom) envelope.bottom = point->y;
            if (point->y > envelope.top) envelope.top = point->y;
        }
    }
    return gis::affine::validate_bounds_tuple(envelope, false);
}

}  // namespace qv::crs
