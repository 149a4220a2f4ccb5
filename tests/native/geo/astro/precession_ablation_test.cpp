/*
 * Pins down how angles are reduced to a minimum, median and maximum, then how far precession
 * shifts the star catalogue for one time and observer. The first test feeds the summary hand-made
 * lists. The others go through the whole calculation and bound its result by the known rate of
 * precession.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "geo/astro/precession_ablation.hpp"

namespace qv::geo::astro::catalog {
namespace {

TEST(PrecessionAblation, MedianOfAnEvenCountIsTheUpperMiddle) {
    // Sorted, the list is 1, 2, 3, 4 and index 4 / 2 = 2 holds 3. The two middle values are not
    // averaged, which would give 2.5.
    const AblationSummary even = min_median_max({4.0, 1.0, 3.0, 2.0});
    EXPECT_EQ(even.minimum_arcmin, 1.0);
    EXPECT_EQ(even.median_arcmin, 3.0);
    EXPECT_EQ(even.maximum_arcmin, 4.0);
    const AblationSummary odd = min_median_max({5.0, 1.0, 3.0});
    EXPECT_EQ(odd.median_arcmin, 3.0);
    const AblationSummary one = min_median_max({7.0});
    EXPECT_EQ(one.minimum_arcmin, 7.0);
    EXPECT_EQ(one.median_arcmin, 7.0);
    // Total order: a NaN sorts after every number.
    const AblationSummary nan_last = min_median_max({std::numeric_limits<double>::quiet_NaN(), 2.0, 1.0});
    EXPECT_EQ(nan_last.minimum_arcmin, 1.0);
    EXPECT_EQ(nan_last.median_arcmin, 2.0);
    EXPECT_TRUE(std::isnan(nan_last.maximum_arcmin));
}

TEST(PrecessionAblation, LeavingPrecessionOutMovesEveryStar) {
    const UtcDateTime utc = UtcDateTime::create(2025, 3, 20, 21, 0, 0.0).value();
    const auto summary = precession_ablation_arcminutes(utc, {52.3676, 4.9041, 0.0});
    ASSERT_TRUE(summary);
    // 25 years of precession: 50.3″ a year in longitude, so about 21′ for
    // stars near the ecliptic, less towards its poles, never more.
    EXPECT_GT(summary->minimum_arcmin, 0.1);
    EXPECT_LE(summary->minimum_arcmin, summary->median_arcmin);
    EXPECT_LE(summary->median_arcmin, summary->maximum_arcmin);
    EXPECT_GT(summary->median_arcmin, 10.0);
    EXPECT_LT(summary->maximum_arcmin, 21.5);
    EXPECT_GT(summary->maximum_arcmin, 20.5);
}

TEST(PrecessionAblation, GrowsWithTheYearsFromJ2000) {
    const Observer observer{-33.9, 18.4, 10.0};
    const double early =
        precession_ablation_arcminutes(UtcDateTime::create(2002, 1, 1, 0, 0, 0.0).value(), observer)->median_arcmin;
    const double late =
        precession_ablation_arcminutes(UtcDateTime::create(2048, 1, 1, 0, 0, 0.0).value(), observer)->median_arcmin;
    // The dates lie 2 and 48 years after J2000, so a shift that grows evenly with time gives a
    // ratio near 24; ten leaves room for the curvature.
    EXPECT_GT(late, early * 10.0);
}

}  // namespace
}  // namespace qv::geo::astro::catalog
