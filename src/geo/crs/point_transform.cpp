/*
 * Moves single points between CRSs. The 2D call hands its work to a PreparedTransform made for
 * that one point. The 3D call asks the gate, returns equivalent pairs unchanged, then tries the
 * planetary pairs with a body-fixed frame and last the WGS 84 geographic and geocentric codes. Its
 * planetary branches go through planetocentric longitude, latitude and height, and a pair that no
 * branch takes ends in an error built from both labels.
 */
#include "geo/crs/point_transform.hpp"

#include <cmath>
#include <optional>
#include <string>

#include "geo/crs/crs_codes.hpp"
#include "geo/crs/crs_label.hpp"
#include "geo/crs/prepared_transform.hpp"
#include "geo/crs/projection_step.hpp"
#include "geo/crs/transform_gate.hpp"
#include "geo/projection/geocentric.hpp"
#include "geo/projection/iau_codes.hpp"

namespace qv::geo::crs {

namespace {

// An IAU CRS's coordinates as planetocentric longitude and latitude, or
// nothing when the code is neither projected nor geographic.
std::optional<gis::GisResult<projection::LonLat>> iau_to_lonlat(const projection::Body& body, std::uint32_t code, double x, double y,
                                                        Dimensions dimensions) {
    // The two layers of the result mean different things: an empty optional says the code has no
    // meaning here, while a failed result inside it says that this point could not be converted.
    // Callers must test the outer layer before the inner one.
    if (const auto projection = projection::iau_projection(body, code)) return step(projection->inverse(x, y), dimensions);
    // Geographic coordinates already are longitude and latitude, so they pass through without a
    // range check.
    if (projection::iau_geographic(body, code)) return gis::GisResult<projection::LonLat>(projection::LonLat{x, y});
    return std::nullopt;
}

std::optional<gis::GisResult<Point2>> iau_from_lonlat(const projection::Body& body, std::uint32_t code,
                                                      const projection::LonLat& lonlat, Dimensions dimensions) {
    if (const auto projection = projection::iau_projection(body, code)) {
        auto xy = step(projection->forward(lonlat.lon, lonlat.lat), dimensions);
        if (!xy) return gis::GisResult<Point2>(gis::fail(std::move(xy).error()));
        return gis::GisResult<Point2>(Point2{xy->x, xy->y});
    }
    if (projection::iau_geographic(body, code)) return gis::GisResult<Point2>(Point2{lonlat.lon, lonlat.lat});
    return std::nullopt;
}

gis::GisError unsupported_iau_code(std::uint32_t code) {
    return gis::GisError::invalid_crs("unsupported IAU code " + std::to_string(code));
}

// Fails on every path: with the first label's error if a CRS cannot be labelled, else with
// BackendUnavailable. It has the result type of transform_point3 so that it can be returned
// directly.
gis::GisResult<foundation::math::DVec3> no_3d_path(const CrsSpec& source, const CrsSpec& target) {
    auto from = canonical_label(source);
    if (!from) return gis::fail(std::move(from).error());
    auto to = canonical_label(target);
    if (!to) return gis::fail(std::move(to).error());
    return gis::fail(gis::GisError::backend_unavailable("CRS transform " + *from + " to " + *to +
                                                        " has no built-in 3D path"));
}

foundation::math::DVec3 to_point3(const projection::BodyFixedXYZ& p) { return {p.x, p.y, p.z}; }

}  // namespace

gis::GisResult<Point2> transform_point(const CrsSpec& source, const CrsSpec& target, double x, double y) {
    // Tested before the pair is prepared, so a NaN is reported as bad input even when the pair
    // itself is unsupported.
    if (!std::isfinite(x) || !std::isfinite(y)) return not_finite_input();
    return PreparedTransform::prepare(source, target).apply(x, y);
}

gis::GisResult<foundation::math::DVec3> transform_point3(const CrsSpec& source, const CrsSpec& target, double x, double y, double z) {
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) return not_finite_input();
    if (auto supported = transform_pair_supported(source, target); !supported) {
        return gis::fail(std::move(supported).error());
    }
    // Comes after the gate, so being equivalent does not excuse a pair from it. No projection
    // runs, and x, y and z come back exactly as given.
    if (source.equivalent_to(target)) return foundation::math::DVec3{x, y, z};

    // Tells step to report a projection's refusal of a point as TransformFailed, where the 2D road
    // gives InvalidBounds.
    constexpr Dimensions kThree = Dimensions::Three;
    const auto source_iau = iau_code(source);
    const auto target_iau = iau_code(target);
    const auto source_frame = body_fixed_code(source);
    const auto target_frame = body_fixed_code(target);

    if (has_planetocentric_projection(source) && target_frame) {
        const auto ellipsoid = planetocentric_projection_ellipsoid(*source.projection);
        if (!ellipsoid) return gis::fail(ellipsoid.error());
        const auto lonlat = step(source.projection->inverse(x, y), kThree);
        if (!lonlat) return gis::fail(lonlat.error());
        // The inverse projection used only x and y; z joins here as the height above the ellipsoid
        // taken from the projection's own definition.
        const auto xyz = step(projection::planetocentric_to_ecef(ellipsoid->a, ellipsoid->f, lonlat->lon, lonlat->lat, z), kThree);
        if (!xyz) return gis::fail(xyz.error());
        return to_point3(*xyz);
    }
    if (has_planetocentric_projection(target) && source_frame) {
        const auto ellipsoid = planetocentric_projection_ellipsoid(*target.projection);
        if (!ellipsoid) return gis::fail(ellipsoid.error());
        const auto llh = step(projection::ecef_to_planetocentric(ellipsoid->a, ellipsoid->f, x, y, z), kThree);
        if (!llh) return gis::fail(llh.error());
        // Only longitude and latitude are projected; the height skips the projection and becomes z
        // of the result.
        const auto xy = step(target.projection->forward(llh->lon, llh->lat), kThree);
        if (!xy) return gis::fail(xy.error());
        return foundation::math::DVec3{xy->x, xy->y, llh->height};
    }
    if (source_iau && target_frame) {
        // The body is dereferenced without a test, so this branch and its mirror below rely on the
        // gate having run first.
        const projection::Body& body = iau_body(*source_iau)->get();
        auto lonlat = iau_to_lonlat(body, *source_iau, x, y, kThree);
        if (!lonlat) return gis::fail(unsupported_iau_code(*source_iau));
        if (!*lonlat) return gis::fail(std::move(*lonlat).error());
        // Looked up by body and code together, so that a and f belong to this CRS and not just to
        // its body.
        const auto ellipsoid = projection::iau_ellipsoid(body, *source_iau);
        if (!ellipsoid) return gis::fail(unsupported_iau_code(*source_iau));
        const auto xyz =
            step(projection::planetocentric_to_ecef(ellipsoid->a, ellipsoid->f, (*lonlat)->lon, (*lonlat)->lat, z), kThree);
        if (!xyz) return gis::fail(xyz.error());
        return to_point3(*xyz);
    }
    if (source_frame && target_iau) {
        const projection::Body& body = iau_body(*target_iau)->get();
        const auto ellipsoid = projection::iau_ellipsoid(body, *target_iau);
        if (!ellipsoid) return gis::fail(unsupported_iau_code(*target_iau));
        // The latitude is planetocentric, unlike the geodetic one of the WGS 84 branches below.
        // The two differ on a flattened body, so the conversions cannot be swapped.
        const auto llh = step(projection::ecef_to_planetocentric(ellipsoid->a, ellipsoid->f, x, y, z), kThree);
        if (!llh) return gis::fail(llh.error());
        auto xy = iau_from_lonlat(body, *target_iau, {llh->lon, llh->lat}, kThree);
        if (!xy) return gis::fail(unsupported_iau_code(*target_iau));
        if (!*xy) return gis::fail(std::move(*xy).error());
        return foundation::math::DVec3{(*xy)->x, (*xy)->y, llh->height};
    }
    const auto from = epsg_code(source);
    const auto to = epsg_code(target);
    if (from && to) {
        // EPSG:4326 is treated like EPSG:4979, with z read as the ellipsoidal height. Longitude 0,
        // latitude 0, height 0 gives x = 6378137 m, the WGS 84 semi-major axis, with y and z at 0.
        if (*to == 4978 && (*from == 4326 || *from == 4979)) {
            const auto xyz = step(projection::wgs84_geodetic_to_ecef(x, y, z), kThree);
            if (!xyz) return gis::fail(xyz.error());
            return to_point3(*xyz);
        }
        if (*from == 4978 && (*to == 4326 || *to == 4979)) {
            const auto llh = step(projection::wgs84_ecef_to_geodetic(x, y, z), kThree);
            if (!llh) return gis::fail(llh.error());
            return foundation::math::DVec3{llh->lon, llh->lat, llh->height};
        }
    }
    // Pairs that do have a 2D road can end here too, such as two different IAU codes of one body:
    // no branch above takes them, and z is not silently carried over.
    return no_3d_path(source, target);
}

}  // namespace qv::geo::crs
