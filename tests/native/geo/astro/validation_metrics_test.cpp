#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "geo/astro/precession_ablation.hpp"
#include "geo/astro/validation_metrics.hpp"

namespace qv::geo::astro::validation_tests {
namespace {

TEST(ValidationMetrics, TheSelfChecks) {
    const auto metrics = validation_metrics();
    ASSERT_TRUE(metrics) << metrics.error().message;
    const ValidationMetrics& m = *metrics;
    // Every 11 days of 2000–2050.
    EXPECT_EQ(m.gmst_samples, 1694u);
    // The IAU 2006 and IAU 1982 sidereal times part by a few milliseconds
    // of time over the half century (the 1982 model's precession rate).
    EXPECT_GT(m.gmst_max_seconds, 0.0);
    EXPECT_LT(m.gmst_max_seconds, 0.01);
    EXPECT_EQ(m.refraction_bennett_arcminutes, 9.883144234182);
    EXPECT_NEAR(m.refraction_radazo_arcminutes, 9.9205, 1e-4);
    EXPECT_NEAR(m.refraction_error_arcminutes, 0.0373, 1e-4);
    EXPECT_EQ(m.refraction_error_arcminutes,
              std::abs(m.refraction_radazo_arcminutes - m.refraction_bennett_arcminutes));
    // The catalogue at Amsterdam on 2026-07-26 22:00 UTC: 26.6 years of
    // precession, 50.3″ a year, move stars near the ecliptic by about 22′.
    EXPECT_EQ(m.precession_star_count, 9096u);
    const auto ablation = catalog::precession_ablation_arcminutes(
        UtcDateTime::create(2026, 7, 26, 22, 0, 0.0).value(), {52.3676, 4.9041, 0.0});
    EXPECT_EQ(m.precession_min_arcminutes, ablation->minimum_arcmin);
    EXPECT_EQ(m.precession_median_arcminutes, ablation->median_arcmin);
    EXPECT_EQ(m.precession_arcminutes, ablation->maximum_arcmin);
    EXPECT_NEAR(m.precession_arcminutes, 26.57 * 50.29 / 60.0, 0.3);
    // The Moon's parallax is below its horizontal parallax (54′–61′).
    EXPECT_GT(m.lunar_parallax_arcminutes, 0.0);
    EXPECT_LT(m.lunar_parallax_arcminutes, 61.5);
}

TEST(ValidationMetrics, BennettsFitGivesTheReferenceRefraction) {
    // R = 1/tan(h + 7.31/(h + 4.4)) arcminutes at h = 5° apparent.
    const double h = 5.0;
    const double bennett = 1.0 / std::tan((h + 7.31 / (h + 4.4)) * std::numbers::pi / 180.0);
    EXPECT_NEAR(bennett, kBennettRefractionAt5DegArcminutes, 1e-11);
}

TEST(ValidationMetrics, HorizontalSeparation) {
    const struct {
        double az1, alt1, az2, alt2, arcsec;
    } cases[] = {
        {10.0, 20.0, 10.0, 20.0, 0.0},
        {0.0, 0.0, 90.0, 0.0, 90.0 * 3600.0},
        {123.0, 90.0, 303.0, 90.0, 0.0},       // the zenith has no azimuth
        {0.0, 45.0, 180.0, 45.0, 90.0 * 3600.0},
        {0.0, -30.0, 0.0, 30.0, 60.0 * 3600.0},
        {359.5, 0.0, 0.5, 0.0, 3600.0},        // across north
    };
    for (const auto& c : cases)
        EXPECT_NEAR(horizontal_separation_arcsec(c.az1, c.alt1, c.az2, c.alt2), c.arcsec, 1e-3) << c.az1 << " " << c.alt1;
}

}  // namespace
}  // namespace qv::geo::astro::validation_tests
