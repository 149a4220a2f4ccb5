/*
 * Turns a projection method's name and a flat list of numbers into a CRS. projection_method finds
 * the name and returns its kind with that kind's key list; the caller then collects one value per
 * key, in that order, and hands both to projection_spec, which reads the values by position. The
 * key arrays and the indices used in projection_spec are therefore one contract: moving or adding
 * a key means changing the matching case as well. The spans handed out point at constants that
 * live as long as the program, so a ProjectionMethod can be copied and kept.
 */
#include "geo/crs/projection_dict.hpp"

#include <array>
#include <cassert>
#include <cmath>
#include <string>

#include "foundation/util/debug_text.hpp"
#include "foundation/util/number_text.hpp"

namespace qv::geo::crs {

namespace {

using projection::ProjectionKind;

// Has the same length as kScaledKeys but holds lat_ts at index 4 where that list holds k0, so the
// size assert in projection_spec cannot tell the two apart.
constexpr std::array<std::string_view, 7> kEquirectangularKeys = {"a",      "inv_f",         "lat0",          "lon0",
                                                                  "lat_ts", "false_easting", "false_northing"};
constexpr std::array<std::string_view, 7> kScaledKeys = {"a",  "inv_f",         "lat0",          "lon0",
                                                         "k0", "false_easting", "false_northing"};
// The second standard parallel takes index 5, which moves the false offsets to 6 and 7.
constexpr std::array<std::string_view, 8> kConicKeys = {"a",    "inv_f", "lat0",          "lon0",
                                                        "lat1", "lat2",  "false_easting", "false_northing"};
// There is no lat0 here, so everything after inv_f sits one place earlier than in the scaled list:
// lon0 is index 2 and k0 index 3.
constexpr std::array<std::string_view, 6> kMercatorKeys = {"a",  "inv_f",         "lon0",
                                                           "k0", "false_easting", "false_northing"};

// Several texts may share one kind; the views refer to string literals, so they stay valid.
struct MethodName {
    std::string_view text;
    ProjectionKind kind;
};

// The numeric names are the EPSG coordinate-operation method codes.
constexpr std::array<MethodName, 17> kMethodNames = {{
    {"eqc", ProjectionKind::Equirectangular},
    {"1028", ProjectionKind::Equirectangular},
    {"1029", ProjectionKind::Equirectangular},
    {"planetocentric_eqc", ProjectionKind::PlanetocentricEquirectangular},
    {"tmerc", ProjectionKind::TransverseMercator},
    {"9807", ProjectionKind::TransverseMercator},
    {"lcc_2sp", ProjectionKind::LambertConformal2Sp},
    {"9802", ProjectionKind::LambertConformal2Sp},
    {"aea", ProjectionKind::AlbersEqualArea},
    {"9822", ProjectionKind::AlbersEqualArea},
    {"stere_a", ProjectionKind::PolarStereographicA},
    {"9810", ProjectionKind::PolarStereographicA},
    {"planetocentric_stere_a", ProjectionKind::PlanetocentricPolarStereographicA},
    {"merc_a", ProjectionKind::MercatorA},
    {"9804", ProjectionKind::MercatorA},
    {"web_mercator", ProjectionKind::WebMercator},
    {"1024", ProjectionKind::WebMercator},
}};

// Kinds that differ only in how latitude is understood share one list, because their dictionaries
// have the same keys.
std::span<const std::string_view> keys_of(ProjectionKind kind) {
    switch (kind) {
        case ProjectionKind::Equirectangular:
        case ProjectionKind::PlanetocentricEquirectangular: return kEquirectangularKeys;
        case ProjectionKind::TransverseMercator:
        case ProjectionKind::PolarStereographicA:
        case ProjectionKind::PlanetocentricPolarStereographicA: return kScaledKeys;
        case ProjectionKind::LambertConformal2Sp:
        case ProjectionKind::AlbersEqualArea: return kConicKeys;
        case ProjectionKind::MercatorA: return kMercatorKeys;
        case ProjectionKind::WebMercator: return {};
    }
    return {};
}

}  // namespace

// Compares whole texts in table order, without trimming or case folding. For example, "9807" gives
// TransverseMercator with the seven scaled keys, while " 9807" falls through to the error.
gis::GisResult<ProjectionMethod> projection_method(std::string_view text) {
    for (const MethodName& name : kMethodNames) {
        if (name.text == text) return ProjectionMethod{name.kind, keys_of(name.kind)};
    }
    return gis::fail(gis::GisError::invalid_crs("unsupported projection method " + foundation::util::debug_quote(text)));
}

gis::GisError missing_projection_parameter(std::string_view key) {
    return gis::GisError::invalid_crs("projection CRS requires " + std::string(key));
}

// The checks run in a fixed order, a before inv_f, so when both are wrong the error is about a.
gis::GisResult<CrsSpec> projection_spec(const ProjectionMethod& method, std::span<const double> values) {
    // A precondition for the caller: the reads below index by position without a range check, and
    // the assert disappears in builds that define NDEBUG.
    assert(values.size() == method.keys.size());
    // Must come before values[0] is read, since the key list of this kind is empty and so is the
    // span.
    if (method.kind == ProjectionKind::WebMercator) return CrsSpec::from_projection(projection::ProjectionDefinition::web_mercator());
    const double a = values[0];
    const double inv_f = values[1];
    // Written as a negated condition so that NaN, for which each comparison is false, is refused
    // too.
    if (!(std::isfinite(a) && a > 0.0)) {
        return gis::fail(gis::GisError::invalid_crs("invalid ellipsoid: a must be positive and finite, got " +
                                                    foundation::util::plain_number(a)));
    }
    // NaN fails both halves. An inv_f of exactly 1 is refused because the flattening would be 1
    // and the polar axis a * (1 - 1) = 0.
    if (!(inv_f > 1.0 || std::isinf(inv_f))) {
        return gis::fail(gis::GisError::invalid_crs(
            "invalid ellipsoid: inv_f must be greater than 1, or infinite for a sphere, got " +
            foundation::util::plain_number(inv_f)));
    }
    // The second member is the flattening: an inv_f of 200 gives 0.005, and an infinite one is
    // stored as exactly 0.
    const projection::Ellipsoid ellipsoid{a, std::isinf(inv_f) ? 0.0 : 1.0 / inv_f};
    const auto v = [&](std::size_t i) { return values[i]; };
    switch (method.kind) {
        case ProjectionKind::Equirectangular:
        case ProjectionKind::PlanetocentricEquirectangular: {
            // One parameter struct serves both kinds; only the factory chosen below tells them
            // apart.
            const projection::Equirectangular p{ellipsoid, v(2), v(3), v(4), v(5), v(6)};
            return CrsSpec::from_projection(method.kind == ProjectionKind::Equirectangular
                                                ? projection::ProjectionDefinition::equirectangular(p)
                                                : projection::ProjectionDefinition::planetocentric_equirectangular(p));
        }
        case ProjectionKind::TransverseMercator:
            // The arguments follow kScaledKeys: v(2) is lat0, v(3) lon0, v(4) k0, then the false
            // easting and northing.
            return CrsSpec::from_projection(
                projection::ProjectionDefinition::transverse_mercator({ellipsoid, v(2), v(3), v(4), v(5), v(6)}));
        case ProjectionKind::PolarStereographicA:
        case ProjectionKind::PlanetocentricPolarStereographicA: {
            const projection::PolarStereographicA p{ellipsoid, v(2), v(3), v(4), v(5), v(6)};
            return CrsSpec::from_projection(method.kind == ProjectionKind::PolarStereographicA
                                                ? projection::ProjectionDefinition::polar_stereographic_a(p)
                                                : projection::ProjectionDefinition::planetocentric_polar_stereographic_a(p));
        }
        case ProjectionKind::LambertConformal2Sp:
            return CrsSpec::from_projection(
                projection::ProjectionDefinition::lambert_conformal_2sp({ellipsoid, v(2), v(3), v(4), v(5), v(6), v(7)}));
        case ProjectionKind::AlbersEqualArea:
            return CrsSpec::from_projection(
                projection::ProjectionDefinition::albers_equal_area({ellipsoid, v(2), v(3), v(4), v(5), v(6), v(7)}));
        case ProjectionKind::MercatorA:
            // Follows kMercatorKeys, so v(3) is k0 here, not lon0 as in the other cases.
            return CrsSpec::from_projection(projection::ProjectionDefinition::mercator_a({ellipsoid, v(2), v(3), v(4), v(5)}));
        // Already answered at the top; the case keeps the switch complete and leads to the same
        // result.
        case ProjectionKind::WebMercator: break;
    }
    return CrsSpec::from_projection(projection::ProjectionDefinition::web_mercator());
}

}  // namespace qv::geo::crs
