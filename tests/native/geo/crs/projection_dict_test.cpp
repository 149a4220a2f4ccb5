/*
 * Looks up projection methods by text, then turns a method and a plain list of numbers into a
 * CrsSpec or a refusal. The two steps depend on each other: the numbers carry no names, so their
 * meaning comes only from the order of the keys in the method that the lookup returned. Refusals
 * are compared by kind and by exact message text, so rewording a message means changing the
 * expectations here too.
 */
#include "geo/crs/projection_dict.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>


namespace qv::geo::crs {
namespace {

TEST(ProjectionMethod, NamesAndMethodCodesMeetTheSameKind) {
    const std::pair<const char*, projection::ProjectionKind> cases[] = {
        {"eqc", projection::ProjectionKind::Equirectangular},     {"1029", projection::ProjectionKind::Equirectangular},
        {"9807", projection::ProjectionKind::TransverseMercator}, {"9802", projection::ProjectionKind::LambertConformal2Sp},
        {"aea", projection::ProjectionKind::AlbersEqualArea},     {"9810", projection::ProjectionKind::PolarStereographicA},
        {"9804", projection::ProjectionKind::MercatorA},          {"1024", projection::ProjectionKind::WebMercator},
        {"planetocentric_stere_a", projection::ProjectionKind::PlanetocentricPolarStereographicA},
    };
    // A method answers to a short name or to a numeric code, and both are plain text: "eqc" and
    // "1029" give the same kind. The text is streamed so that a failure names its entry.
    for (const auto& [text, kind] : cases) EXPECT_EQ(projection_method(text).value().kind, kind) << text;
    EXPECT_TRUE(projection_method("web_mercator").value().keys.empty());
    const auto merc = projection_method("merc_a").value();
    // Copied into a vector so that the comparison covers order as well as content; projection_spec
    // reads its values in this order.
    EXPECT_EQ(std::vector<std::string_view>(merc.keys.begin(), merc.keys.end()),
              (std::vector<std::string_view>{"a", "inv_f", "lon0", "k0", "false_easting", "false_northing"}));
}

TEST(ProjectionMethod, MatchesExactly) {
    // Nothing is folded, trimmed or read as a number: "9807" is a known code, yet "09807" is
    // refused.
    for (const char* text : {"TMERC", " tmerc", "09807", ""}) {
        auto refused = projection_method(text);
        ASSERT_FALSE(refused.ok()) << text;
        EXPECT_EQ(refused.error().kind(), gis::GisError::Kind::InvalidCrs);
    }
    EXPECT_EQ(projection_method("TMERC").error().message(), "unsupported projection method \"TMERC\"");
    EXPECT_EQ(missing_projection_parameter("inv_f").message(), "projection CRS requires inv_f");
}

TEST(ProjectionSpec, TakesValuesInKeyOrderAndInvertsTheFlattening) {
    const auto method = projection_method("lcc_2sp").value();
    // All eight values differ, so two parameters swapped on the way into the struct would show up
    // below.
    const std::vector<double> values = {6378137.0, 298.257222101, 46.5, 3.0, 49.0, 44.0, 700000.0, 6600000.0};
    const CrsSpec spec = projection_spec(method, values).value();
    ASSERT_TRUE(spec.projection.has_value());
    const auto* p = spec.projection->params<projection::LambertConformal2Sp>();
    ASSERT_NE(p, nullptr);
    // Compared exactly: the key holds the inverse flattening, while the ellipsoid stores its
    // reciprocal.
    EXPECT_EQ(p->ellipsoid.f, 1.0 / 298.257222101);
    EXPECT_EQ(p->lat_f_deg, 46.5);
    EXPECT_EQ(p->lon_f_deg, 3.0);
    EXPECT_EQ(p->lat1_deg, 49.0);
    EXPECT_EQ(p->lat2_deg, 44.0);
    EXPECT_EQ(p->easting_f, 700000.0);
    EXPECT_EQ(p->northing_f, 6600000.0);
    // An infinite inverse flattening describes a sphere, because 1 / inf is exactly 0.
    const auto sphere = projection_spec(projection_method("eqc").value(),
                                        std::vector<double>{1.0, std::numeric_limits<double>::infinity(), 0, 0, 0, 0, 0});
    EXPECT_EQ(sphere.value().projection->params<projection::Equirectangular>()->ellipsoid.f, 0.0);
}

TEST(ProjectionSpec, RefusesAnEllipsoidNoFormulaCanUseNamingTheParameter) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double a;
        double inv_f;
        const char* message;
    };
    // Each row spoils one value and leaves the other usable, so the message must name the right
    // parameter. The limit on inv_f is exclusive: 1 would give f = 1, an ellipsoid with no polar
    // axis left.
    const Case cases[] = {
        {-1.0, 298.0, "invalid ellipsoid: a must be positive and finite, got -1"},
        {0.0, 298.0, "invalid ellipsoid: a must be positive and finite, got 0"},
        {inf, 298.0, "invalid ellipsoid: a must be positive and finite, got inf"},
        {nan, 298.0, "invalid ellipsoid: a must be positive and finite, got NaN"},
        {6378137.0, 1.0, "invalid ellipsoid: inv_f must be greater than 1, or infinite for a sphere, got 1"},
        {6378137.0, 0.0, "invalid ellipsoid: inv_f must be greater than 1, or infinite for a sphere, got 0"},
        {6378137.0, -5.0, "invalid ellipsoid: inv_f must be greater than 1, or infinite for a sphere, got -5"},
        {6378137.0, nan, "invalid ellipsoid: inv_f must be greater than 1, or infinite for a sphere, got NaN"},
    };
    const auto method = projection_method("tmerc").value();
    for (const Case& c : cases) {
        const auto refused = projection_spec(method, std::vector<double>{c.a, c.inv_f, 0, 0, 1, 0, 0});
        ASSERT_FALSE(refused.ok()) << c.message;
        EXPECT_EQ(refused.error().kind(), gis::GisError::Kind::InvalidCrs);
        EXPECT_EQ(refused.error().message(), c.message);
    }
    // A sphere either way round, and the least flattening that is one.
    for (const double inv_f : {inf, -inf, 1.0000001}) {
        // 1 / -inf is -0.0, which compares equal to zero, so the sign of the infinity makes no
        // difference. 1.0000001 lies just above the exclusive limit of 1.
        EXPECT_TRUE(projection_spec(method, std::vector<double>{6.4e6, inv_f, 0, 0, 1, 0, 0}).ok()) << inv_f;
    }
}

}  // namespace
}  // namespace qv::geo::crs
