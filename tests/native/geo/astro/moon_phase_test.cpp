#include <gtest/gtest.h>

#include <algorithm>

#include "geo/astro/moon_phase.hpp"

namespace qv::geo::astro {
namespace {

TEST(MoonPhase, SemidiameterStaysWithinTheMoonsDistances) {
    // Every fifth day of the covered span: perigee and apogee pass through
    // all their extremes (the apsides turn in 8.85 years).
    double smallest = 1e9, largest = 0.0;
    for (int year = 2000; year <= 2050; ++year) {
        for (int month = 1; month <= 12; ++month) {
            for (int day = 1; day <= 28; day += 5) {
                const auto utc = UtcDateTime::create(year, static_cast<std::uint8_t>(month),
                                                     static_cast<std::uint8_t>(day), 7, 30, 0.0);
                const auto phase = moon_phase(utc.value());
                ASSERT_TRUE(phase);
                smallest = std::min(smallest, phase->semidiameter_arcsec);
                largest = std::max(largest, phase->semidiameter_arcsec);
                ASSERT_GE(phase->illuminated_fraction, 0.0);
                ASSERT_LE(phase->illuminated_fraction, 1.0);
                ASSERT_GE(phase->phase_angle_deg, 0.0);
                ASSERT_LE(phase->phase_angle_deg, 180.0);
            }
        }
    }
    EXPECT_GT(smallest, 880.0);
    EXPECT_LT(largest, 1010.0);
    // The extremes are reached, not just bounded.
    EXPECT_LT(smallest, 885.0);
    EXPECT_GT(largest, 995.0);
}

}  // namespace
}  // namespace qv::geo::astro
