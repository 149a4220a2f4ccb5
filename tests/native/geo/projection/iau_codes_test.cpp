#include "geo/projection/iau_codes.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace qv::geo::projection {
namespace {

constexpr double kMarsFlattening = 0.00588600755552545;

TEST(IauCodes, MarsCodesUseTheSphereOrTheEllipsoidAsListed) {
    const struct {
        std::uint32_t code;
        double flattening;
        bool geographic;
        int kind;  // -1: no projection
        double lat0_or_lon0;
    } rows[] = {
        {49900, 0.0, true, -1, 0.0},
        {49902, kMarsFlattening, true, -1, 0.0},
        {49910, 0.0, false, 1, 0.0},
        {49912, kMarsFlattening, false, 1, 0.0},
        {49915, 0.0, false, 1, 180.0},
        {49917, kMarsFlattening, false, 1, 180.0},
        {49930, 0.0, false, 6, 90.0},
        {49932, kMarsFlattening, false, 6, 90.0},
        {49935, 0.0, false, 6, -90.0},
        {49937, kMarsFlattening, false, 6, -90.0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.code);
        EXPECT_EQ(iau_ellipsoid(mars(), row.code), (Ellipsoid{3396190.0, row.flattening}));
        EXPECT_EQ(iau_geographic(mars(), row.code), row.geographic);
        const auto projection = iau_projection(mars(), row.code);
        if (row.kind < 0) {
            EXPECT_FALSE(projection);
            continue;
        }
        ASSERT_TRUE(projection);
        EXPECT_EQ(static_cast<int>(projection->kind()), row.kind);
        if (const auto* eq = projection->params<Equirectangular>()) {
            EXPECT_EQ(*eq, (Equirectangular{{3396190.0, row.flattening}, 0.0, row.lat0_or_lon0, 0.0, 0.0, 0.0}));
        } else {
            const auto* polar = projection->params<PolarStereographicA>();
            ASSERT_NE(polar, nullptr);
            EXPECT_EQ(*polar, (PolarStereographicA{{3396190.0, row.flattening}, row.lat0_or_lon0, 0.0, 1.0, 0.0, 0.0}));
        }
    }
}

TEST(IauCodes, MoonCodesAreSpherical) {
    EXPECT_TRUE(iau_geographic(moon(), 30100));
    EXPECT_FALSE(iau_projection(moon(), 30100));
    for (std::uint32_t code : {30100u, 30110u, 30115u, 30130u, 30135u}) {
        EXPECT_EQ(iau_ellipsoid(moon(), code), (Ellipsoid{1737400.0, 0.0})) << code;
    }
    const auto south = iau_projection(moon(), 30135);
    ASSERT_TRUE(south);
    EXPECT_EQ(south->params<PolarStereographicA>()->lat0_deg, -90.0);
    EXPECT_EQ(iau_projection(moon(), 30115)->params<Equirectangular>()->lon0_deg, 180.0);
}

TEST(IauCodes, CodesServeOnlyTheirOwnBody) {
    EXPECT_FALSE(iau_projection(moon(), 49912));
    EXPECT_FALSE(iau_ellipsoid(moon(), 49912));
    EXPECT_FALSE(iau_geographic(mars(), 30100));
    EXPECT_FALSE(iau_projection(earth(), 49910));
    // A look-alike of the Moon is not the Moon.
    Body not_moon = moon();
    not_moon.flattening = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(iau_ellipsoid(not_moon, 30110));
    EXPECT_FALSE(iau_geographic(not_moon, 30100));
    // Planetographic and unknown codes are not listed.
    for (std::uint32_t code : {49901u, 49911u, 49916u, 49931u, 49936u, 30101u, 49999u, 0u}) {
        EXPECT_FALSE(iau_ellipsoid(mars(), code)) << code;
        EXPECT_FALSE(iau_ellipsoid(moon(), code)) << code;
        EXPECT_FALSE(iau_projection(mars(), code)) << code;
    }
}

TEST(IauCodes, PlanetocentricLatitudesMapThroughThePlanetographicOnes) {
    // On the flattened Mars a planetocentric latitude is converted to the
    // (larger) planetographic one before the spherical formulas; the sphere
    // codes leave it as it is. PROJ's figures are checked in the oracle test.
    const auto ellipsoidal = iau_projection(mars(), 49912);
    const auto spherical = iau_projection(mars(), 49910);
    ASSERT_TRUE(ellipsoidal && spherical);
    const auto y_ellipsoidal = ellipsoidal->forward(0.0, 45.0);
    const auto y_spherical = spherical->forward(0.0, 45.0);
    ASSERT_TRUE(y_ellipsoidal && y_spherical);
    EXPECT_NEAR(y_spherical->y, 3396190.0 * 0.7853981633974483, 1e-6);
    EXPECT_GT(y_ellipsoidal->y, y_spherical->y + 20000.0);
    const auto back = ellipsoidal->inverse(y_ellipsoidal->x, y_ellipsoidal->y);
    ASSERT_TRUE(back);
    EXPECT_NEAR(back->lat, 45.0, 1e-12);

    // The poles stay poles, so the polar kinds accept them.
    const auto polar = iau_projection(mars(), 49932);
    ASSERT_TRUE(polar);
    const auto pole = polar->forward(0.0, 90.0);
    ASSERT_TRUE(pole) << pole.error().display();
    EXPECT_NEAR(pole->x, 0.0, 1e-9);
    EXPECT_NEAR(pole->y, 0.0, 1e-9);
}

}  // namespace
}  // namespace qv::geo::projection
