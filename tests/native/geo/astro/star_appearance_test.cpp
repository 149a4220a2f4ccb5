#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "geo/astro/star_appearance.hpp"

namespace qv::geo::astro::star_appearance_tests {
namespace {

struct ColourCase {
    float b_minus_v;
    float red, green, blue;  // linear light, to four decimals
};

TEST(StarAppearance, ColourFromTheColourIndex) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const ColourCase cases[] = {
        {nan, 1.0f, 0.8913f, 0.7957f},          // unknown: drawn as B − V = 0.65
        {0.65f, 1.0f, 0.8913f, 0.7957f},
        {0.0f, 0.5833f, 0.6979f, 1.0f},         // a white A0 star is bluish
        {2.0f, 1.0f, 0.4716f, 0.1918f},         // the reddest the fit covers
    };
    for (const ColourCase& c : cases) {
        const auto rgb = star_color_linear(c.b_minus_v);
        EXPECT_NEAR(rgb[0], c.red, 5e-5) << c.b_minus_v;
        EXPECT_NEAR(rgb[1], c.green, 5e-5) << c.b_minus_v;
        EXPECT_NEAR(rgb[2], c.blue, 5e-5) << c.b_minus_v;
    }
    // An infinite index is no colour either; beyond the fits' range the
    // index is held at its ends.
    EXPECT_EQ(star_color_linear(std::numeric_limits<float>::infinity()), star_color_linear(0.65f));
    EXPECT_EQ(star_color_linear(5.0f), star_color_linear(2.0f));
    EXPECT_EQ(star_color_linear(-3.0f), star_color_linear(-0.4f));
    EXPECT_NE(star_color_linear(-0.3f), star_color_linear(-0.4f));
}

TEST(StarAppearance, ColourChannelsStayWithinZeroAndOne) {
    for (float bv = -0.5f; bv <= 2.2f; bv += 0.01f) {
        for (float channel : star_color_linear(bv)) {
            EXPECT_GE(channel, 0.0f) << bv;
            EXPECT_LE(channel, 1.0f) << bv;
        }
    }
}

TEST(StarAppearance, FluxFromTheMagnitude) {
    EXPECT_DOUBLE_EQ(star_flux(0.0f), 3.19e-9);
    EXPECT_NEAR(star_flux(6.0f), 1.27e-11, 0.005e-11);
    // Five magnitudes are a factor of 100.
    EXPECT_NEAR(star_flux(-1.46f) / star_flux(3.54f), 100.0, 1e-9);
}

TEST(StarAppearance, SkyDarknessThroughTwilight) {
    const struct {
        double sun_altitude, darkness;
    } cases[] = {{30.0, 0.0}, {-4.0, 0.0}, {-11.0, 0.5}, {-18.0, 1.0}, {-60.0, 1.0}};
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(sky_darkness(c.sun_altitude), c.darkness) << c.sun_altitude;
    // A smooth step: rising throughout, flat at both ends.
    double last = 0.0;
    for (double h = -4.0; h >= -18.0; h -= 0.5) {
        EXPECT_GE(sky_darkness(h), last) << h;
        last = sky_darkness(h);
    }
    EXPECT_LT(sky_darkness(-4.1), 1e-3);
    EXPECT_GT(sky_darkness(-17.9), 1.0 - 1e-3);
}

}  // namespace
}  // namespace qv::geo::astro::star_appearance_tests
