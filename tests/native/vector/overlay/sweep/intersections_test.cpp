#include "vector/overlay/sweep/sweep.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "vector/overlay/model/debug_render.hpp"

namespace qv::vector::overlay::sweep {
namespace {

struct SharedPointsCase {
    const char* name;
    model::Segment s1;
    model::Segment s2;
    std::vector<model::Point> want;
};

void PrintTo(const SharedPointsCase& c, std::ostream* os) { *os << c.name; }

// Ends of shared stretches come ascending by x, then y, whatever the
// segments' directions.
const SharedPointsCase kSharedPointsCases[] = {
    // den = (2,2)x(2,-2) = -8, num = (0,2)x(2,-2) = -4: (0,0) + 1/2 (2,2).
    {"diagonals cross at their middle", {{0, 0}, {2, 2}}, {{0, 2}, {2, 0}}, {{1, 1}}},
    {"crossing at a dyadic point", {{0, 0}, {1, 3}}, {{1, 0}, {0, 1}}, {{0.25, 0.75}}},
    // den = 6, num = 2: y = 2/6, rounded once.
    {"crossing at a third", {{0, 0}, {3, 1}}, {{1, -1}, {1, 1}}, {{1, 1.0 / 3.0}}},
    {"shared endpoint", {{0, 0}, {2, 0}}, {{2, 0}, {3, 2}}, {{2, 0}}},
    {"T-junction", {{0, 0}, {4, 0}}, {{2, 0}, {2, 3}}, {{2, 0}}},
    {"T-junction, arguments swapped", {{2, 0}, {2, 3}}, {{0, 0}, {4, 0}}, {{2, 0}}},
    {"collinear overlap", {{0, 0}, {3, 0}}, {{1, 0}, {5, 0}}, {{1, 0}, {3, 0}}},
    {"collinear overlap, opposite directions", {{0, 0}, {3, 3}}, {{4, 4}, {1, 1}}, {{1, 1}, {3, 3}}},
    {"vertical overlap", {{0, 3}, {0, 0}}, {{0, 1}, {0, 5}}, {{0, 1}, {0, 3}}},
    {"one inside the other", {{0, 0}, {6, 3}}, {{4, 2}, {2, 1}}, {{2, 1}, {4, 2}}},
    {"the same segment reversed", {{0, 0}, {2, 1}}, {{2, 1}, {0, 0}}, {{0, 0}, {2, 1}}},
    {"collinear, meeting at one end", {{0, 0}, {1, 1}}, {{1, 1}, {3, 3}}, {{1, 1}}},
    {"parallel apart", {{0, 0}, {2, 0}}, {{0, 1}, {2, 1}}, {}},
    {"collinear apart", {{0, 0}, {1, 0}}, {{2, 0}, {3, 0}}, {}},
    {"collinear diagonals apart", {{0, 0}, {1, 1}}, {{2, 2}, {3, 3}}, {}},
    {"lines cross beyond the first", {{0, 0}, {1, 0}}, {{2, -1}, {2, 1}}, {}},
    {"lines cross beyond both", {{0, 0}, {1, 1}}, {{3, 0}, {2, 1}}, {}},
    {"zero-length on the other", {{1, 1}, {1, 1}}, {{0, 0}, {2, 2}}, {{1, 1}}},
    {"zero-length on the other, swapped", {{0, 0}, {2, 2}}, {{1, 1}, {1, 1}}, {{1, 1}}},
    {"zero-length at the other's end", {{2, 2}, {2, 2}}, {{0, 0}, {2, 2}}, {{2, 2}}},
    {"zero-length beside the other", {{1, 1}, {1, 1}}, {{0, 0}, {2, 1}}, {}},
    {"two equal zero-length", {{1, 1}, {1, 1}}, {{1, 1}, {1, 1}}, {{1, 1}}},
    {"two different zero-length", {{1, 1}, {1, 1}}, {{1, 2}, {1, 2}}, {}},
    // 12 + 2^-49 is the double just above 12: one unit in the last place
    // decides between touching, crossing and missing.
    {"endpoint exactly on the other", {{0, 0}, {24, 24}}, {{12, 12}, {13, 0}}, {{12, 12}}},
    {"endpoint one ulp above, turning away", {{0, 0}, {24, 24}}, {{12, 12 + 0x1p-49}, {11, 24}}, {}},
    {"endpoint just below, both ends below", {{0, 0}, {24, 24}}, {{12, 12 - 0x1p-49}, {13, 0}}, {}},
};

class SharedPoints : public ::testing::TestWithParam<SharedPointsCase> {};

TEST_P(SharedPoints, AreTheExpectedPointsInOrder) {
    const SharedPointsCase& c = GetParam();
    EXPECT_EQ(model::debug_render(intersections(c.s1, c.s2)), model::debug_render(c.want));
}

INSTANTIATE_TEST_SUITE_P(Intersections, SharedPoints, ::testing::ValuesIn(kSharedPointsCases),
                         [](const auto& info) {
                             std::string name;
                             for (const char ch : std::string(info.param.name)) {
                                 name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             }
                             return name;
                         });

TEST(Intersections, OneUlpAcrossTheLineIsAProperCrossing) {
    // (12, 12 + 2^-49) lies above y = x and (13, 0) below: the segments cross
    // at x = 12 + 2^-49/(13 + 2^-49), less than a tenth of an ulp above 12.
    // The rounded sums may land on either side of 12.
    const std::vector<model::Point> got = intersections({{0, 0}, {24, 24}}, {{12, 12 + 0x1p-49}, {13, 0}});
    ASSERT_EQ(got.size(), 1U) << model::debug_render(got);
    EXPECT_LE(std::fabs(got[0].x - 12.0), 0x1p-49);
    EXPECT_LE(std::fabs(got[0].y - 12.0), 0x1p-49);
}

TEST(Intersections, NearlyParallelCrossingKeepsItsDigits) {
    // Directions (N, N+1) and (N+1, N), from (0, 0) and (0, 1), with N = 1e8,
    // differ by about 1e-8 radians. Exactly: x = N(N+1)/(2N+1), whose
    // numerator and denominator are doubles, so x is its correctly rounded
    // value 50000000.25; y = (N+1)^2/(2N+1) = 50000000.75 + 1/(4(2N+1)),
    // whose numerator is not a double: rounded once before the division, y
    // stays within two units in the last place (2^-27 here). A plain
    // floating-point evaluation rounds (N+1)^2 inside the denominator already
    // and misses x by about 0.25.
    constexpr double n = 1e8;
    const std::vector<model::Point> got = intersections({{0, 0}, {n, n + 1}}, {{0, 1}, {n + 1, n + 1}});
    ASSERT_EQ(got.size(), 1U) << model::debug_render(got);
    EXPECT_EQ(got[0].x, 50000000.25);
    EXPECT_LE(std::fabs(got[0].y - 50000000.75), 2 * 0x1p-27) << got[0].y;
}

TEST(Intersections, NonFiniteCoordinatesShareNothing) {
    const double nan = std::nan("");
    const double inf = INFINITY;
    EXPECT_TRUE(intersections({{0, 0}, {2, 2}}, {{nan, 0}, {2, 0}}).empty());
    EXPECT_TRUE(intersections({{0, 0}, {2, 2}}, {{0, 2}, {inf, -inf}}).empty());
    EXPECT_TRUE(intersections({{nan, nan}, {nan, nan}}, {{nan, nan}, {nan, nan}}).empty());
}

}  // namespace
}  // namespace qv::vector::overlay::sweep
