// The earth and refraction models by name and the effective radius they
// give a sight line.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "geo/spheroid/effective_radius.hpp"

namespace qv::geo::spheroid {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Unwraps the result at once, so it is meant for names that are accepted; the tests of refused
// names call from_name directly. A radius or latitude out of range still gets through here, which
// the refusal test below depends on.
EarthModel earth(const char* name, double lat = 0.0, double radius = 6371000.0) {
    return EarthModel::from_name(name, lat, radius).value();
}
// The default air, 1013.25 and 15, is the state at which the coefficients come out as the round
// values 0.13 and 1/7 below.
RefractionModel refraction(const char* name, double pressure = 1013.25, double temperature = 15.0, double k = 0.0) {
    return RefractionModel::from_name(name, pressure, temperature, k).value();
}

// Also shows which arguments each name keeps: the sphere drops the latitude, and the ellipsoid
// drops the radius. Two names, wgs84 and ellipsoid, give the same model.
TEST(EarthModel, NamesMatchExactly) {
    EXPECT_EQ(earth("flat"), EarthModel{EarthModel::Flat{}});
    EXPECT_EQ(earth("sphere", 10.0, 1000.0), EarthModel{EarthModel::Sphere{1000.0}});
    EXPECT_EQ(earth("wgs84", 45.0), EarthModel{EarthModel::Wgs84Ellipsoid{45.0}});
    EXPECT_EQ(earth("ellipsoid", -45.0), EarthModel{EarthModel::Wgs84Ellipsoid{-45.0}});
    // Another case, a leading blank and the empty string are all refused: names are neither
    // trimmed nor folded.
    for (const char* name : {"Flat", " flat", "WGS84", ""}) {
        const auto model = EarthModel::from_name(name, 0.0, 1.0);
        ASSERT_FALSE(model.ok()) << name;
        EXPECT_EQ(model.error(), std::string("unsupported earth_model \"") + name + "\"");
    }
    // A quote inside the name is escaped in the message, so the quoted name stays readable as one
    // string.
    EXPECT_EQ(EarthModel::from_name("a\"b", 0.0, 1.0).error(), "unsupported earth_model \"a\\\"b\"");
}

// Only effective_radius keeps k, and it ignores pressure and temperature, which is why zeros are
// harmless there.
TEST(RefractionModel, NamesMatchExactly) {
    EXPECT_EQ(refraction("none"), RefractionModel{RefractionModel::NoRefraction{}});
    EXPECT_EQ(refraction("bennett", 900.0, 5.0), (RefractionModel{RefractionModel::Bennett{900.0, 5.0}}));
    EXPECT_EQ(refraction("saemundsson", 900.0, 5.0), (RefractionModel{RefractionModel::Saemundsson{900.0, 5.0}}));
    EXPECT_EQ(refraction("effective_radius", 0.0, 0.0, 0.25), RefractionModel{RefractionModel::EffectiveRadius{0.25}});
    const auto other = RefractionModel::from_name("Bennett", 1013.25, 15.0, 0.0);
    ASSERT_FALSE(other.ok());
    EXPECT_EQ(other.error(), "unsupported refraction_model \"Bennett\"");
}

// The coefficient k is proportional to pressure, and falls to zero as the temperature grows
// without limit.
TEST(RefractionModel, CoefficientFromPressureAndTemperature) {
    EXPECT_NEAR(refraction("bennett").k().value(), 0.13, 1e-15);
    EXPECT_NEAR(refraction("saemundsson").k().value(), 1.0 / 7.0, 1e-15);
    // Denser air bends more: twice the pressure, twice k.
    EXPECT_NEAR(refraction("bennett", 2026.5).k().value(), 0.26, 1e-15);
    EXPECT_EQ(refraction("none").k().value(), 0.0);
    // An infinitely hot atmosphere does not bend at all.
    EXPECT_EQ(refraction("bennett", 1013.25, kInf).k().value(), 0.0);
}

// Models with impossible values can be built; the refusal comes only when k() is asked for. Air is
// checked first, then the resulting coefficient.
TEST(RefractionModel, RefusesWhatIsNoAtmosphereOrNoCoefficient) {
    const std::string bad_air = "pressure must be positive and temperature above absolute zero";
    const std::string bad_k = "refraction k must be finite and less than 1";
    struct Case {
        RefractionModel model;
        std::string message;
    };
    // The row with pressure 1e6 is valid air but gives k = 0.13 * 1e6 / 1013.25, about 128, and so
    // fails the second check. A k of exactly 1 is refused because the effective radius divides by
    // 1 - k, and -infinity is refused although it is less than 1.
    const Case cases[] = {
        {refraction("bennett", 0.0), bad_air},
        {refraction("bennett", -1.0), bad_air},
        {refraction("bennett", kInf), bad_air},
        {refraction("bennett", kNaN), bad_air},
        {refraction("saemundsson", 1013.25, -273.15), bad_air},
        // A NaN temperature passes the air check and makes k NaN.
        {refraction("saemundsson", 1013.25, kNaN), bad_k},
        {refraction("bennett", 1e6, 15.0), bad_k},
        {refraction("effective_radius", 0.0, 0.0, 1.0), bad_k},
        {refraction("effective_radius", 0.0, 0.0, kNaN), bad_k},
        {refraction("effective_radius", 0.0, 0.0, -kInf), bad_k},
    };
    for (const Case& c : cases) {
        const auto k = c.model.k();
        ASSERT_FALSE(k.ok());
        EXPECT_EQ(k.error(), c.message);
    }
}

// Light that bends along with the ground makes the earth look flatter, so a positive k enlarges
// the radius: 6371000 / 0.87 is about 7322989. A negative k shrinks it: with -0.5 the divisor is
// 1.5.
TEST(EffectiveRadius, RadiusOverOneMinusK) {
    // A flat earth is expressed as an infinite radius, so callers need no separate case for it.
    EXPECT_EQ(effective_radius_m(earth("flat"), refraction("none"), 0.0).value(), kInf);
    EXPECT_EQ(effective_radius_m(earth("sphere", 0.0, 6371000.0), refraction("none"), 0.0).value(), 6371000.0);
    EXPECT_DOUBLE_EQ(
        effective_radius_m(earth("sphere", 0.0, 6371000.0), refraction("effective_radius", 0, 0, -0.5), 30.0).value(),
        6371000.0 / 1.5);
    EXPECT_NEAR(effective_radius_m(earth("sphere", 0.0, 6371000.0), refraction("bennett"), 0.0).value(),
                6371000.0 / 0.87, 1e-6);
}

// Without refraction the result is the ellipsoid's own radius of curvature in the given azimuth.
// At the equator it runs from about 6335 km looking north to 6378 km looking east.
TEST(EffectiveRadius, EllipsoidRadiusInTheAzimuth) {
    const EarthModel equator = earth("wgs84", 0.0);
    const RefractionModel none = refraction("none");
    // Meridian radius a(1 - e²) north-south, prime-vertical radius a east-west.
    EXPECT_NEAR(effective_radius_m(equator, none, 0.0).value(), 6335439.3272928195, 1e-8);
    EXPECT_NEAR(effective_radius_m(equator, none, 90.0).value(), 6378137.0, 1e-8);
    // Azimuths are not limited to one turn: 370 must act as 10.
    EXPECT_NEAR(effective_radius_m(equator, none, 370.0).value(), effective_radius_m(equator, none, 10.0).value(),
                1e-8);
    // At the pole every direction has the same radius a²/b.
    const EarthModel pole = earth("ellipsoid", 90.0);
    // About 6399594 m, larger than the equatorial radius, because the ellipsoid is flattest at its
    // poles.
    EXPECT_NEAR(effective_radius_m(pole, none, 0.0).value(), 6378137.0 * 6378137.0 / 6356752.314245179, 1e-6);
    EXPECT_NEAR(effective_radius_m(pole, none, 77.0).value(), effective_radius_m(pole, none, 0.0).value(), 1e-6);
}

// Fixes which error is reported when several inputs are wrong, so reordering the checks in the
// library breaks this test.
TEST(EffectiveRadius, RefusalsInTheirOrder) {
    struct Case {
        EarthModel earth;
        RefractionModel refraction;
        double azimuth;
        std::string message;
    };
    // In the second row k is 0, so nothing would bend, yet it is refused: on a flat earth the kind
    // of model counts, not its coefficient. The sphere with a NaN radius also has a pressure of
    // -1, which shows that the radius is checked before the refraction.
    const Case cases[] = {
        // Flat with refraction is refused before the azimuth is looked at.
        {earth("flat"), refraction("bennett"), kNaN, "flat earth only supports refraction_model='none'"},
        {earth("flat"), refraction("effective_radius", 0, 0, 0.0), 0.0,
         "flat earth only supports refraction_model='none'"},
        {earth("flat"), refraction("none"), kInf, "azimuth must be finite"},
        {earth("sphere", 0.0, 0.0), refraction("none"), 0.0, "sphere radius must be finite and positive"},
        {earth("sphere", 0.0, kInf), refraction("none"), 0.0, "sphere radius must be finite and positive"},
        {earth("sphere", 0.0, kNaN), refraction("bennett", -1.0), 0.0, "sphere radius must be finite and positive"},
        {earth("wgs84", 90.5), refraction("none"), 0.0, "latitude must be finite and in [-90, 90]"},
        {earth("wgs84", kNaN), refraction("none"), 0.0, "latitude must be finite and in [-90, 90]"},
        {earth("wgs84", 10.0), refraction("effective_radius", 0, 0, 1.0), 0.0,
         "refraction k must be finite and less than 1"},
    };
    for (const Case& c : cases) {
        const auto r = effective_radius_m(c.earth, c.refraction, c.azimuth);
        ASSERT_FALSE(r.ok()) << c.message;
        EXPECT_EQ(r.error(), c.message);
    }
}

}  // namespace
}  // namespace qv::geo::spheroid
