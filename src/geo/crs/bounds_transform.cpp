#include "geo/crs/bounds_transform.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "geo/crs/crs_codes.hpp"
#include "geo/crs/prepared_transform.hpp"
#include "geo/gis/affine.hpp"
#include "geo/projection/epsg_projections.hpp"
#include "geo/projection/projection_definition.hpp"
#include "geo/projection/web_mercator.hpp"

namespace qv::geo::crs {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr std::uint32_t kExtentEdgeSteps = 20;      // 21 samples an edge
constexpr std::uint32_t kExtentInteriorSteps = 20;  // a 21 x 21 grid inside

const CrsSpec& wgs84_lonlat() {
    static const CrsSpec spec = *CrsSpec::from_string("EPSG:4326");
    return spec;
}

bool is_geographic_earth(const CrsSpec& spec) {
    if (spec.projection) return false;
    const auto code = epsg_code(spec);
    return code == 4326u || code == kNad83Geographic;
}

bool is_web_mercator(const CrsSpec& spec) {
    if (spec.projection) return spec.projection->kind() == projection::ProjectionKind::WebMercator;
    return epsg_code(spec) == 3857u;
}

bool holds(const gis::Bounds& box, const Point2& p) {
    return p.x >= box.left && p.x <= box.right && p.y >= box.bottom && p.y <= box.top;
}

class Envelope {
public:
    // Comparisons leave the extremes unchanged for a NaN.
    void add(const Point2& p) {
        if (p.x < box_.left) box_.left = p.x;
        if (p.x > box_.right) box_.right = p.x;
        if (p.y < box_.bottom) box_.bottom = p.y;
        if (p.y > box_.top) box_.top = p.y;
    }
    gis::Bounds& box() { return box_; }

private:
    gis::Bounds box_{kInfinity, kInfinity, -kInfinity, -kInfinity};
};

// Source points to the target, through longitude and latitude clipped to
// Web Mercator's square when the target is Web Mercator and clipping is
// asked for (so that the part of the source beyond ±85.05112878° lands on
// the map's edge instead of refusing the whole box).
class Mover {
public:
    Mover(const CrsSpec& source, const CrsSpec& target, bool clip_web_mercator)
        : direct_(PreparedTransform::prepare(source, target)),
          from_lonlat_(PreparedTransform::prepare(wgs84_lonlat(), target)) {
        if (clip_web_mercator && is_web_mercator(target)) {
            to_lonlat_ = PreparedTransform::prepare(source, wgs84_lonlat());
        }
    }

    gis::GisResult<Point2> operator()(double x, double y) {
        if (!to_lonlat_) return direct_.apply(x, y);
        auto lonlat = to_lonlat_->apply(x, y);
        if (!lonlat) return lonlat;
        return lonlat_to_target(lonlat->x, lonlat->y);
    }

    // The image of a longitude and latitude, clipped as above.
    gis::GisResult<Point2> lonlat_to_target(double lon, double lat) {
        constexpr double kEdge = projection::WebMercator::kMaxLatitudeDeg;
        if (to_lonlat_ && std::abs(lat) > kEdge) {
            lat = std::copysign(kEdge, lat);
            clipped_ = true;
        }
        return from_lonlat_.apply(lon, lat);
    }

    bool clipped() const noexcept { return clipped_; }

private:
    PreparedTransform direct_;
    PreparedTransform from_lonlat_;
    std::optional<PreparedTransform> to_lonlat_;  // only when clipping
    bool clipped_ = false;
};

// Whether the source box holds the pole of latitude `pole` (±90): a
// geographic box that reaches it, or a projected box around the pole's image.
// A CRS that cannot meet Earth's longitude and latitude holds no Earth pole.
bool holds_pole(const gis::Bounds& box, const CrsSpec& source, double pole) {
    if (is_geographic_earth(source)) return pole > 0.0 ? box.top >= 90.0 : box.bottom <= -90.0;
    const auto at = PreparedTransform::prepare(wgs84_lonlat(), source).apply(0.0, pole);
    return at && holds(box, *at);
}

// The longitudes at which the image of a parallel in the target reaches
// its extremes in x or y: in a polar stereographic projection a parallel is
// a circle around the pole's image, whose envelope is touched at lon0 and
// every quarter turn from it. An edge sampled at a few points (densify 1
// gives its corners alone) would miss all four and collapse a polar cap
// onto a sliver. Other targets have none here.
std::vector<double> parallel_extreme_longitudes(const CrsSpec& source, const CrsSpec& target) {
    if (!is_geographic_earth(source)) return {};
    std::optional<projection::ProjectionDefinition> definition = target.projection;
    if (!definition) {
        if (const auto code = epsg_code(target)) definition = projection::epsg_projection_definition(*code);
    }
    if (!definition || definition->kind() != projection::ProjectionKind::PolarStereographicA) return {};
    const double lon0 = definition->params<projection::PolarStereographicA>()->lon0_deg;
    std::vector<double> out;
    // Every quarter turn from lon0 that a box in [-180, 180] (or a little
    // past it) can hold.
    for (int k = -6; k <= 6; ++k) out.push_back(lon0 + 90.0 * k);
    return out;
}

struct Sampling {
    // 64-bit steps: a 32-bit counter could never pass the largest densify.
    std::uint64_t edge_steps;
    std::uint64_t interior_steps;  // 0: the edges alone
    bool clip_web_mercator;
    // Leave refused samples out of the envelope, as gdalwarp does: a
    // raster reaching past the target's domain (a wide grid into one UTM
    // zone) keeps the part inside it. Without any sample left, the first
    // refusal is the answer.
    bool skip_failures;
};

gis::GisResult<BoundsImage> sample_box(const gis::Bounds& bounds, const CrsSpec& source, const CrsSpec& target,
                                       const Sampling& sampling) {
    const double width = bounds.right - bounds.left;
    const double height = bounds.top - bounds.bottom;
    Envelope envelope;
    Mover move(source, target, sampling.clip_web_mercator);
    std::optional<gis::GisError> first_failure;
    bool any_sample = false;
    // Whether the sampling goes on after one sample.
    const auto take = [&](const gis::GisResult<Point2>& point) {
        if (point) {
            envelope.add(*point);
            any_sample = true;
            return true;
        }
        if (!first_failure) first_failure = point.error();
        return sampling.skip_failures;
    };
    const std::uint64_t steps = sampling.edge_steps;
    for (std::uint64_t i = 0; i <= steps; ++i) {
        const double t = static_cast<double>(i) / static_cast<double>(steps);
        const double x = bounds.left + width * t;
        const double y = bounds.bottom + height * t;
        const std::array<Point2, 4> samples{{{x, bounds.bottom}, {x, bounds.top}, {bounds.left, y}, {bounds.right, y}}};
        for (const Point2& sample : samples) {
            if (!take(move(sample.x, sample.y))) return gis::fail(*first_failure);
        }
    }
    for (const double lon : parallel_extreme_longitudes(source, target)) {
        if (!(lon > bounds.left && lon < bounds.right)) continue;
        for (const double lat : {bounds.bottom, bounds.top}) {
            if (!take(move(lon, lat))) return gis::fail(*first_failure);
        }
    }
    // Inside the box: where the image of an edge is not the outside of the
    // image (a box around a pole in a conic projection, say).
    const std::uint64_t inner = sampling.interior_steps;
    for (std::uint64_t j = 1; j < inner; ++j) {
        for (std::uint64_t i = 1; i < inner; ++i) {
            const double x = bounds.left + width * (static_cast<double>(i) / static_cast<double>(inner));
            const double y = bounds.bottom + height * (static_cast<double>(j) / static_cast<double>(inner));
            if (!take(move(x, y))) return gis::fail(*first_failure);
        }
    }
    if (!any_sample && first_failure) return gis::fail(*first_failure);
    gis::Bounds& box = envelope.box();
    const bool geographic_target = is_geographic_earth(target);
    // Edge images more than half a turn wide have crossed the antimeridian
    // (a box that holds a piece of it has an edge crossing it): the box's
    // longitudes are the whole turn, and the envelope must not be the short
    // way round.
    if (geographic_target && box.right - box.left > 180.0) {
        box.left = -180.0;
        box.right = 180.0;
    }
    // A pole inside the box is a point of its image that no edge reaches.
    for (const double pole : {90.0, -90.0}) {
        if (!holds_pole(bounds, source, pole)) continue;
        if (geographic_target) {
            box.left = -180.0;
            box.right = 180.0;
            if (pole > 0.0) {
                box.top = 90.0;
            } else {
                box.bottom = -90.0;
            }
            continue;
        }
        // A pole a target cannot show (a Mercator's) leaves the envelope to
        // the samples; a clipped Web Mercator shows it on its edge.
        if (const auto image = move.lonlat_to_target(0.0, pole)) envelope.add(*image);
    }
    auto valid = gis::affine::validate_bounds_tuple(box, false);
    if (!valid) return gis::fail(std::move(valid).error());
    return BoundsImage{*valid, move.clipped()};
}

}  // namespace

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
    auto image = sample_box(bounds, source, target, {densify, 0, false, false});
    if (!image) return gis::fail(std::move(image).error());
    return image->bounds;
}

gis::GisResult<BoundsImage> raster_extent_image(const gis::Bounds& bounds, const CrsSpec& source,
                                                const CrsSpec& target) {
    if (source.equivalent_to(target)) return BoundsImage{bounds, false};
    return sample_box(bounds, source, target, {kExtentEdgeSteps, kExtentInteriorSteps, true, true});
}

}  // namespace qv::geo::crs
