/*
 * Guards the coefficient tables of the solar position algorithm against transcription slips,
 * without running the algorithm. It checks the number of rows in each series, then the first rows
 * of selected series, then both latitude series in full. The accessors return views on the tables,
 * so everything is compared in place.
 */
#include <gtest/gtest.h>

#include <numbers>
#include <vector>

#include "geo/solar/spa_periodic_terms.hpp"

namespace qv::geo::solar {
namespace {

// Reduces a group of series to their lengths, in order, so one vector comparison shows both a
// missing series and a missing term.
std::vector<std::size_t> counts(std::span<const std::span<const PeriodicTerm>> series) {
    std::vector<std::size_t> out;
    for (const auto terms : series) out.push_back(terms.size());
    return out;
}

// A dropped or doubled row would shift results only slightly, so the lengths are fixed here.
TEST(SpaPeriodicTerms, SeriesHaveThePublishedTermCounts) {
    EXPECT_EQ(counts(longitude_series()), (std::vector<std::size_t>{64, 34, 20, 7, 3, 1}));
    EXPECT_EQ(counts(latitude_series()), (std::vector<std::size_t>{5, 2}));
    EXPECT_EQ(counts(radius_series()), (std::vector<std::size_t>{40, 10, 6, 2, 1}));
    EXPECT_EQ(nutation_rows().size(), 63u);
}

// Values are compared exactly: both sides are the same decimal literal, or the same constant pi,
// with no arithmetic in between.
TEST(SpaPeriodicTerms, FirstRowsAreThePublishedOnes) {
    const PeriodicTerm l0 = longitude_series()[0][0];
    EXPECT_EQ(l0.a, 175347046.0);
    EXPECT_EQ(l0.b, 0.0);
    EXPECT_EQ(l0.c, 0.0);
    const PeriodicTerm l5 = longitude_series()[5][0];
    EXPECT_EQ(l5.a, 1.0);
    EXPECT_EQ(l5.b, std::numbers::pi);
    EXPECT_EQ(l5.c, 0.0);
    const PeriodicTerm r0 = radius_series()[0][0];
    EXPECT_EQ(r0.a, 100013989.0);

    const NutationRow first = nutation_rows()[0];
    EXPECT_EQ(first.multipliers, (std::array<std::int8_t, 5>{0, 0, 0, 0, 1}));
    EXPECT_EQ(first.a, -171996.0);
    EXPECT_EQ(first.b, -174.2);
    EXPECT_EQ(first.c, 92025.0);
    EXPECT_EQ(first.d, 8.9);
}

TEST(SpaPeriodicTerms, LatitudeSeriesAreTheWrittenOutTerms) {
    const std::vector<std::vector<double>> b0 = {
        {280, 3.199, 84334.662}, {102, 5.422, 5507.553}, {80, 3.88, 5223.69}, {44, 3.7, 2352.87}, {32, 4, 1577.34}};
    const std::vector<std::vector<double>> b1 = {{9, 3.9, 5507.55}, {6, 1.73, 5223.69}};
    // The ASSERT on the size leaves only this lambda, but it does so before the loop could index
    // past a shorter series.
    const auto same = [](std::span<const PeriodicTerm> terms, const std::vector<std::vector<double>>& want) {
        ASSERT_EQ(terms.size(), want.size());
        for (std::size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(terms[i].a, want[i][0]) << i;
            EXPECT_EQ(terms[i].b, want[i][1]) << i;
            EXPECT_EQ(terms[i].c, want[i][2]) << i;
        }
    };
    same(latitude_series()[0], b0);
    same(latitude_series()[1], b1);
}

}  // namespace
}  // namespace qv::geo::solar
