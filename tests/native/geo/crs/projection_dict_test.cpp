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
    for (const auto& [text, kind] : cases) EXPECT_EQ(projection_method(text).value().kind, kind) << text;
    EXPECT_TRUE(projection_method("web_mercator").value().keys.empty());
    const auto merc = projection_method("merc_a").value();
    EXPECT_EQ(std::vector<std::string_view>(merc.keys.begin(), merc.keys.end()),
              (std::vector<std::string_view>{"a", "inv_f", "lon0", "k0", "false_easting", "false_northing"}));
}

TEST(ProjectionMethod, MatchesExactly) {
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
    const std::vector<double> values = {6378137.0, 298.257222101, 46.5, 3.0, 49.0, 44.0, 700000.0, 6600000.0};
    const CrsSpec spec = projection_spec(method, values);
    ASSERT_TRUE(spec.projection.has_value());
    const auto* p = spec.projection->params<projection::LambertConformal2Sp>();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->ellipsoid.f, 1.0 / 298.257222101);
    EXPECT_EQ(p->lat_f_deg, 46.5);
    EXPECT_EQ(p->lon_f_deg, 3.0);
    EXPECT_EQ(p->lat1_deg, 49.0);
    EXPECT_EQ(p->lat2_deg, 44.0);
    EXPECT_EQ(p->easting_f, 700000.0);
    EXPECT_EQ(p->northing_f, 6600000.0);
    const auto sphere = projection_spec(projection_method("eqc").value(),
                                        std::vector<double>{1.0, std::numeric_limits<double>::infinity(), 0, 0, 0, 0, 0});
    EXPECT_EQ(sphere.projection->params<projection::Equirectangular>()->ellipsoid.f, 0.0);
}

}  // namespace
}  // namespace qv::geo::crs
