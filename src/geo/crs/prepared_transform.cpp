#include "geo/crs/prepared_transform.hpp"

#include <cmath>

#include "geo/crs/crs_codes.hpp"
#include "geo/crs/projection_step.hpp"
#include "geo/crs/transform_gate.hpp"
#include "geo/projection/epsg_projections.hpp"
#include "geo/projection/iau_codes.hpp"

namespace qv::geo::crs {

namespace {

// The definition that maps an Earth CRS to longitude and latitude: its
// custom projection, else the built-in one of its EPSG code.
std::optional<projection::ProjectionDefinition> earth_definition(const CrsSpec& spec) {
    if (spec.projection) return spec.projection;
    if (const auto code = epsg_code(spec)) return projection::epsg_projection_definition(*code);
    return std::nullopt;
}

// Longitude and latitude in degrees, on WGS 84 or on NAD83 (whose datum step
// to WGS 84 is the null one, so the coordinates pass unchanged).
bool is_geographic(const CrsSpec& spec) {
    const auto code = epsg_code(spec);
    return code == 4326u || code == kNad83Geographic;
}

bool projection_is_web_mercator(const std::optional<projection::PreparedProjection>& projection) {
    return projection && projection->definition().kind() == projection::ProjectionKind::WebMercator;
}

std::optional<projection::PreparedProjection> prepared(std::optional<projection::ProjectionDefinition> definition) {
    if (!definition) return std::nullopt;
    return projection::PreparedProjection(std::move(*definition));
}

}  // namespace

PreparedTransform PreparedTransform::prepare(const CrsSpec& source, const CrsSpec& target) {
    PreparedTransform t = road(source, target);
    const auto passes_apart = [](const Stage& stage) {
        return !stage.refusal && (!stage.projection || projection_is_web_mercator(stage.projection));
    };
    t.separable_ = !t.refusal_ && (t.identity_ || (passes_apart(t.to_lonlat_) && passes_apart(t.from_lonlat_)));
    return t;
}

PreparedTransform PreparedTransform::road(const CrsSpec& source, const CrsSpec& target) {
    PreparedTransform t;
    if (auto supported = transform_pair_supported(source, target); !supported) {
        t.refusal_ = std::move(supported).error();
        return t;
    }
    if (source.equivalent_to(target)) {
        t.identity_ = true;
        return t;
    }
    // An IAU CRS's coordinates are planetocentric longitude and latitude
    // through its projection, or themselves for a geographic code; a code
    // that is neither has no road.
    const auto iau_stage = [&](const projection::Body& body, std::uint32_t code) {
        Stage stage;
        if (auto projection = projection::iau_projection(body, code)) {
            stage.projection = prepared(std::move(projection));
        } else if (!projection::iau_geographic(body, code)) {
            stage.refusal = unavailable_transform_error(source, target);
        }
        return stage;
    };
    const auto source_iau = iau_code(source);
    const auto target_iau = iau_code(target);
    if (source_iau && target_iau) {
        const projection::Body& body = iau_body(*source_iau)->get();  // one body: the gate agreed
        t.to_lonlat_ = iau_stage(body, *source_iau);
        t.from_lonlat_ = iau_stage(body, *target_iau);
        return t;
    }
    if (has_planetocentric_projection(source) && target_iau) {
        const auto body = validate_planetocentric_projection(*target_iau, *source.projection);
        if (!body) {
            t.refusal_ = body.error();
            return t;
        }
        t.to_lonlat_.projection = prepared(source.projection);
        t.from_lonlat_ = iau_stage(body->get(), *target_iau);
        return t;
    }
    if (has_planetocentric_projection(target) && source_iau) {
        const auto body = validate_planetocentric_projection(*source_iau, *target.projection);
        if (!body) {
            t.refusal_ = body.error();
            return t;
        }
        t.to_lonlat_ = iau_stage(body->get(), *source_iau);
        t.from_lonlat_.projection = prepared(target.projection);
        return t;
    }
    if ((source_iau && body_fixed_code(target)) || (body_fixed_code(source) && target_iau)) {
        t.refusal_ =
            gis::GisError::backend_unavailable("planetary geographic/body-fixed conversion requires transform_point3");
        return t;
    }

    // The Earth road, also taken by two planetocentric projections of one
    // body (through their common longitude and latitude).
    if (auto definition = earth_definition(source)) {
        t.to_lonlat_.projection = prepared(std::move(definition));
    } else if (!is_geographic(source)) {
        t.to_lonlat_.refusal = unavailable_transform_error(source, target);
    }
    if (auto definition = earth_definition(target)) {
        t.from_lonlat_.projection = prepared(std::move(definition));
    } else if (!is_geographic(target)) {
        t.from_lonlat_.refusal = unavailable_transform_error(source, target);
    }
    return t;
}

gis::GisResult<Point2> PreparedTransform::apply(double x, double y) const {
    if (!std::isfinite(x) || !std::isfinite(y)) return not_finite_input();
    if (refusal_) return gis::fail(*refusal_);
    if (identity_) return Point2{x, y};
    projection::LonLat lonlat{x, y};
    if (to_lonlat_.refusal) return gis::fail(*to_lonlat_.refusal);
    if (to_lonlat_.projection) {
        auto inverse = step(to_lonlat_.projection->inverse(x, y), Dimensions::Two);
        if (!inverse) return gis::fail(std::move(inverse).error());
        lonlat = *inverse;
    }
    if (from_lonlat_.refusal) return gis::fail(*from_lonlat_.refusal);
    if (from_lonlat_.projection) {
        const auto xy = step(from_lonlat_.projection->forward(lonlat.lon, lonlat.lat), Dimensions::Two);
        if (!xy) return gis::fail(xy.error());
        return Point2{xy->x, xy->y};
    }
    return Point2{lonlat.lon, lonlat.lat};
}

std::optional<double> PreparedTransform::apply_x(double x) const noexcept { return apply_axis(x, Axis::X); }

std::optional<double> PreparedTransform::apply_y(double y) const noexcept { return apply_axis(y, Axis::Y); }

// apply's steps on one axis: the input and every result checked finite as
// apply checks them, and the forward projection's latitude limit on y.
std::optional<double> PreparedTransform::apply_axis(double value, Axis axis) const noexcept {
    if (!std::isfinite(value)) return std::nullopt;
    if (identity_) return value;
    if (to_lonlat_.projection) {
        value = axis == Axis::X ? projection::WebMercator::inverse_lon(value) : projection::WebMercator::inverse_lat(value);
        if (!std::isfinite(value)) return std::nullopt;
    }
    if (from_lonlat_.projection) {
        if (axis == Axis::Y && !(std::abs(value) <= projection::WebMercator::kMaxLatitudeDeg)) return std::nullopt;
        value = axis == Axis::X ? projection::WebMercator::forward_x(value) : projection::WebMercator::forward_y(value);
        if (!std::isfinite(value)) return std::nullopt;
    }
    return value;
}

}  // namespace qv::geo::crs
