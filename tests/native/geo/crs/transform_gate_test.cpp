/*
 * Decides for pairs of source and target CRSs whether a transform between them is supported, and
 * checks the exact reason when it is not. Each result is flattened to one string, either "ok" or
 * the error kind followed by its message, so that a single table can hold successes and refusals.
 * Many pairs break more than one rule, and the expected text then fixes which check must answer
 * first. Reordering the checks in transform_pair_supported can therefore fail rows even when the
 * set of accepted pairs stays the same.
 */
#include "geo/crs/transform_gate.hpp"

#include <gtest/gtest.h>

#include <string>

#include "crs_test_values.hpp"
#include "geo/projection/epsg_projections.hpp"

namespace qv::geo::crs {
namespace {

using testing::kWgs84GeographicWkt;
using testing::kWgs84UtmWkt;
using testing::outcome;
using testing::parsed;
using testing::with_authority;

// Everything but the ellipsoid is zero, so two specs built here differ only in a and f, the values
// that tie a projection to a body. The second argument is the flattening itself, not its inverse
// as in projection_spec: 0 means a sphere.
CrsSpec planetocentric(double a, double f) {
    return CrsSpec::from_projection(projection::ProjectionDefinition::planetocentric_equirectangular(
        {.ellipsoid = {a, f}, .lat0_deg = 0, .lon0_deg = 0, .lat_ts_deg = 0, .false_easting = 0, .false_northing = 0}));
}

// Expected text for a pair that is refused for lack of a backend. The labels go in
// source-to-target order; for a projected WKT the label is the entire WKT text.
std::string unavailable(const std::string& from, const std::string& to) {
    return "BackendUnavailable: CRS transform " + from + " to " + to +
           " requires an unavailable PROJ backend";
}

TEST(TransformGate, DecidesWhichPairsTheEngineCanTransform) {
    // The three planetocentric specs cover two bodies. Both Mars specs share the semi-major axis
    // 3396190 and differ in flattening, and both count as Mars when paired with each other.
    // Against an authority code the exact ellipsoid matters: the sphere is accepted with IAU:49900
    // but refused with IAU:49912.
    const CrsSpec moon_projection = planetocentric(1737400.0, 0.0);
    const CrsSpec mars_sphere_projection = planetocentric(3396190.0, 0.0);
    const CrsSpec mars_projection = planetocentric(3396190.0, 0.00588600755552545);
    // Stands for a custom projection without any authority code, which must still be recognised as
    // belonging to the Earth.
    const CrsSpec earth_projection = CrsSpec::from_projection(projection::ProjectionDefinition::web_mercator());
    // The same text is expected whichever side the planetocentric projection is on, and whether
    // the Earth side is an EPSG code or a custom projection.
    const std::string mixed = "InvalidCrs: planetocentric custom projections cannot be mixed with Earth or untyped custom CRSs";
    struct Case {
        const char* label;
        CrsSpec source, target;
        // Holds "ok" or the kind and message joined by a colon, in the form that the outcome
        // function produces.
        std::string outcome;
    };
    // BackendUnavailable is expected where both definitions are acceptable but the engine has no
    // route between them; InvalidCrs is expected where a code is unknown or the bodies conflict.
    // Direction matters for some messages only. A Moon code and the Mars frame give one text both
    // ways, with the planetary CRS named first, and the Earth-to-Mars refusal names Mars first
    // although it is the target. IAU:30100 to IAU:49900, by contrast, is reported as source, then
    // target. Identical projected WKT texts pass, although the same text paired with EPSG:4326
    // does not.
    const Case cases[] = {
        // Earth codes.
        {"geographic to Web Mercator", parsed("EPSG:4326"), parsed("EPSG:3857"), "ok"},
        {"UTM zone to zone", parsed("EPSG:32633"), parsed("EPSG:32634"), "ok"},
        {"Lambert to Albers", parsed("EPSG:2154"), parsed("EPSG:5070"), "ok"},
        {"leading zeros", parsed("EPSG:04326"), parsed("EPSG:3395"), "ok"},
        {"NAD83 geographic", parsed("EPSG:4326"), parsed("EPSG:4269"), "ok"},
        {"NAD83 geographic to a projection", parsed("EPSG:4269"), parsed("EPSG:32615"), "ok"},
        {"NAD27 geographic has no definition", parsed("EPSG:4326"), parsed("EPSG:4267"),
         unavailable("EPSG:4326", "EPSG:4267")},
        {"accepted by the parser, not by the engine", parsed("EPSG:4326"), parsed("EPSG:4999"),
         unavailable("EPSG:4326", "EPSG:4999")},
        {"geographic to geocentric", parsed("EPSG:4326"), parsed("EPSG:4978"), "ok"},
        {"geocentric to geographic 3D", parsed("EPSG:4978"), parsed("EPSG:4979"), "ok"},
        {"geographic 3D pairs only with geocentric", parsed("EPSG:4326"), parsed("EPSG:4979"),
         unavailable("EPSG:4326", "EPSG:4979")},
        {"geocentric to a projection", parsed("EPSG:4978"), parsed("EPSG:3857"), unavailable("EPSG:4978", "EPSG:3857")},
        {"a geographic WGS 84 WKT counts as EPSG:4326", parsed(kWgs84GeographicWkt), parsed("EPSG:32633"), "ok"},
        {"a projected WGS 84 WKT has no code", parsed(kWgs84UtmWkt), parsed("EPSG:4326"),
         unavailable(std::string(kWgs84UtmWkt), "EPSG:4326")},
        {"the same projected WKT", parsed(kWgs84UtmWkt), parsed(kWgs84UtmWkt), "ok"},
        {"nothing to label", CrsSpec{}, parsed("EPSG:4326"), "MissingCrs: missing_crs: CRS definition is empty"},
        // Custom Earth projections.
        {"custom Earth projection", earth_projection, parsed("EPSG:4326"), "ok"},
        {"custom Earth projection and any Earth code", earth_projection, parsed("EPSG:4269"), "ok"},
        {"custom Earth projection and a planetary code", earth_projection, parsed("IAU:30100"),
         "InvalidCrs: planetary IAU/body-fixed CRSs cannot be mixed with custom Earth projections"},
        {"body-fixed and a custom Earth projection", parsed("QUARVEX:301"), earth_projection,
         "InvalidCrs: planetary IAU/body-fixed CRSs cannot be mixed with custom Earth projections"},
        // Planetary codes are checked first, whatever else.
        {"west-positive Mars from metadata", with_authority("IAU", "49901"), with_authority("IAU", "49901"),
         "InvalidCrs: unsupported IAU:49901 Mars planetographic/ographic west-positive CRS; RURIZI supports "
         "planetocentric +East only"},
        {"unknown IAU target", parsed("EPSG:4326"), with_authority("IAU", "30101"),
         "InvalidCrs: unsupported IAU code 30101"},
        {"unknown body-fixed frame", with_authority("QUARVEX", "302"), parsed("QUARVEX:301"),
         "InvalidCrs: unsupported QUARVEX body-fixed code 302"},
        // Planetocentric projections.
        {"Moon projection to a Moon code", moon_projection, parsed("IAU:30110"), "ok"},
        {"Mars code to a Mars sphere projection", parsed("IAU:49900"), mars_sphere_projection, "ok"},
        {"sphere projection to an ellipsoid code", mars_sphere_projection, parsed("IAU:49912"),
         "InvalidCrs: body mismatch: explicit projection ellipsoid does not match Mars IAU:49912"},
        {"Moon projection to a Mars code", moon_projection, parsed("IAU:49900"),
         "InvalidCrs: body mismatch: explicit projection ellipsoid does not match Mars IAU:49900"},
        {"Moon projection to its frame", moon_projection, parsed("QUARVEX:301"), "ok"},
        {"Mars frame to a Moon projection", parsed("QUARVEX:499"), moon_projection,
         "InvalidCrs: body mismatch: Moon projection cannot transform to Mars body-fixed CRS"},
        {"Moon projection to the Mars frame", moon_projection, parsed("QUARVEX:499"),
         "InvalidCrs: body mismatch: Moon projection cannot transform to Mars body-fixed CRS"},
        {"Moon projection to the Earth", moon_projection, parsed("EPSG:4326"), mixed},
        {"Earth to a Mars projection", parsed("EPSG:3857"), mars_projection, mixed},
        {"custom Earth to a Mars projection", earth_projection, mars_projection, mixed},
        {"Mars projections of one body", mars_projection, mars_sphere_projection, "ok"},
        {"projections of two bodies", moon_projection, mars_projection,
         "InvalidCrs: body mismatch: Moon projection cannot transform to Mars projection"},
        {"a projection on no body", planetocentric(1000.0, 0.0), mars_projection,
         "InvalidCrs: explicit planetocentric projection ellipsoid does not match a registered body"},
        // Planetary authority codes.
        {"Moon geographic to its frame", parsed("IAU:30100"), parsed("QUARVEX:301"), "ok"},
        {"Moon geographic to the Mars frame", parsed("IAU:30100"), parsed("QUARVEX:499"),
         "InvalidCrs: body mismatch: Moon planetary CRS cannot transform to Mars body-fixed CRS"},
        {"Mars frame to Moon geographic", parsed("QUARVEX:499"), parsed("IAU:30100"),
         "InvalidCrs: body mismatch: Moon planetary CRS cannot transform to Mars body-fixed CRS"},
        {"Mars codes of one body", parsed("IAU:49900"), parsed("IAU:49937"), "ok"},
        {"Moon to Mars", parsed("IAU:30100"), parsed("IAU:49900"),
         "InvalidCrs: body mismatch: Moon CRS IAU:30100 cannot transform to Mars CRS IAU:49900"},
        {"Moon to the Earth", parsed("IAU:30100"), parsed("EPSG:4326"),
         "InvalidCrs: body mismatch: Moon planetary CRS cannot transform to an Earth EPSG CRS"},
        {"the Earth to Mars", parsed("EPSG:4326"), parsed("IAU:49900"),
         "InvalidCrs: body mismatch: Mars planetary CRS cannot transform to an Earth EPSG CRS"},
        {"two frames", parsed("QUARVEX:301"), parsed("QUARVEX:499"),
         "InvalidCrs: body mismatch: Moon body-fixed CRS cannot transform to Mars body-fixed CRS"},
        {"one frame", parsed("QUARVEX:499"), parsed("QUARVEX:499"), "ok"},
        // Not a body message: a frame against the Earth ends among the
        // Earth codes.
        {"frame to the Earth", parsed("QUARVEX:301"), parsed("EPSG:4326"), unavailable("QUARVEX:301", "EPSG:4326")},
    };
    for (const Case& c : cases) {
        // The rows share one assertion, so the label is what tells them apart in a failure report.
        // The check below is an EXPECT, which lets the remaining rows run after a mismatch.
        SCOPED_TRACE(c.label);
        EXPECT_EQ(outcome(transform_pair_supported(c.source, c.target)), c.outcome);
    }
}

}  // namespace
}  // namespace qv::geo::crs
