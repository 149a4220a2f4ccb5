/*
 * Reads the numeric code out of a CRS record and finds the Moon or Mars record that belongs to a
 * code or an ellipsoid. The code readers answer with an empty optional, while the body lookups
 * fail with InvalidCrs. A custom projection takes another way in: its ellipsoid is pulled out
 * first, then compared with the registered bodies or with the ellipsoid of a given IAU code.
 * Bodies are handed out as references to the records behind projection::moon() and
 * projection::mars(), so callers own nothing.
 */
#include "geo/crs/crs_codes.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "geo/crs/ascii_text.hpp"
#include "geo/crs/planetary_codes.hpp"
#include "geo/crs/wkt_literal.hpp"
#include "geo/projection/iau_codes.hpp"

namespace qv::geo::crs {

namespace {

// Relative for the semi-major axis but absolute for the flattening, which is zero on a sphere and
// cannot scale a tolerance. An axis of 2,000,000 m may differ by about 0.000002 m: room for
// rounding, not for another radius.
constexpr double kBodyMatchTolerance = 1e-12;

// Empty in three cases: no authority, an authority of another name, and a code that code_number
// cannot read.
std::optional<std::uint32_t> code_of_authority(const CrsSpec& spec, std::string_view name) {
    if (!spec.authority || !equals_ignore_ascii_case(spec.authority->name, name)) return std::nullopt;
    return code_number(spec.authority->code);
}

bool close_relative(double a, double b) {
    return std::abs(a - b) <= std::max(std::abs(a), std::abs(b)) * kBodyMatchTolerance;
}

gis::GisError not_planetocentric() { return gis::GisError::invalid_crs("custom projection is not planetocentric"); }

}  // namespace

std::optional<std::uint32_t> epsg_code(const CrsSpec& spec) {
    if (spec.authority && equals_ignore_ascii_case(spec.authority->name, "EPSG")) {
        return code_number(spec.authority->code);
    }
    // Also reached by an IAU or QUARVEX authority, so a WKT kept beside one is still looked at.
    if (spec.wkt && wkt_is_geographic_wgs84(*spec.wkt)) return 4326u;
    return std::nullopt;
}

std::optional<std::uint32_t> iau_code(const CrsSpec& spec) { return code_of_authority(spec, "IAU"); }

std::optional<std::uint32_t> body_fixed_code(const CrsSpec& spec) { return code_of_authority(spec, "QUARVEX"); }

gis::GisResult<BodyRef> iau_body(std::uint32_t code) {
    switch (classify_iau_code(code)) {
        case IauCodeClass::SupportedMars: return std::cref(projection::mars());
        case IauCodeClass::SupportedMoon: return std::cref(projection::moon());
        case IauCodeClass::WestPositiveMars:
            return gis::fail(gis::GisError::invalid_crs(west_positive_iau_message(std::to_string(code))));
        case IauCodeClass::Unknown: break;
    }
    return gis::fail(gis::GisError::invalid_crs("unsupported IAU code " + std::to_string(code)));
}

gis::GisResult<BodyRef> body_fixed_body(std::uint32_t code) {
    if (code == kMoonBodyFixedCode) return std::cref(projection::moon());
    if (code == kMarsBodyFixedCode) return std::cref(projection::mars());
    return gis::fail(gis::GisError::invalid_crs("unsupported QUARVEX body-fixed code " + std::to_string(code)));
}

gis::GisResult<projection::Ellipsoid> planetocentric_projection_ellipsoid(const projection::ProjectionDefinition& definition) {
    // Having these parameters is not enough: the definition must also report itself
    // planetocentric, otherwise it falls through to the refusal.
    if (const auto* p = definition.params<projection::Equirectangular>(); p && definition.is_planetocentric()) {
        return p->ellipsoid;
    }
    if (const auto* p = definition.params<projection::PolarStereographicA>(); p && definition.is_planetocentric()) {
        return p->ellipsoid;
    }
    return gis::fail(not_planetocentric());
}

gis::GisResult<BodyRef> planetocentric_projection_body(const projection::ProjectionDefinition& definition) {
    const auto ellipsoid = planetocentric_projection_ellipsoid(definition);
    if (!ellipsoid) return gis::fail(ellipsoid.error());
    const auto [a, f] = *ellipsoid;
    const projection::Body& moon = projection::moon();
    const projection::Body& mars = projection::mars();
    // The Moon is accepted as a sphere alone, so its radius with a flattening of 0.01 matches
    // nothing.
    if (std::abs(f) <= kBodyMatchTolerance && close_relative(a, moon.semi_major_m)) return std::cref(moon);
    // Mars on its ellipsoid or on the sphere of its equatorial radius.
    if (close_relative(a, mars.semi_major_m) &&
        (std::abs(f) <= kBodyMatchTolerance || std::abs(f - mars.flattening) <= kBodyMatchTolerance)) {
        return std::cref(mars);
    }
    return gis::fail(
        gis::GisError::invalid_crs("explicit planetocentric projection ellipsoid does not match a registered body"));
}

gis::GisResult<BodyRef> validate_planetocentric_projection(std::uint32_t iau_code,
                                                            const projection::ProjectionDefinition& definition) {
    // The code is judged before the definition, so an unsupported code is reported as such
    // whatever the projection is. The ellipsoid then compared is the one of this code: a sphere of
    // Mars's radius fails against a code on the flattened ellipsoid, although
    // planetocentric_projection_body takes both.
    const auto body = iau_body(iau_code);
    if (!body) return body;
    const auto expected = projection::iau_ellipsoid(*body, iau_code);
    if (!expected) return gis::fail(gis::GisError::invalid_crs("unsupported IAU code " + std::to_string(iau_code)));
    const auto actual = planetocentric_projection_ellipsoid(definition);
    if (!actual) return gis::fail(actual.error());
    // Written so that a NaN parameter never passes.
    const bool matches = std::abs(actual->a - expected->a) <= std::max(std::abs(actual->a), std::abs(expected->a)) *
                                                                  kBodyMatchTolerance &&
                         std::abs(actual->f - expected->f) <= kBodyMatchTolerance;
    if (!matches) {
        return gis::fail(gis::GisError::invalid_crs("body mismatch: explicit projection ellipsoid does not match " +
                                                    body->get().name + " IAU:" + std::to_string(iau_code)));
    }
    return body;
}

}  // namespace qv::geo::crs
