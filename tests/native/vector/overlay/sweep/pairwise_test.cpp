#include "vector/overlay/sweep/pairwise.hpp"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "vector/overlay/sweep/sweep.hpp"

namespace qv::vector::overlay::sweep {
namespace {

struct DiagonalCase {
    const char* name;
    model::Segment p, q;
    bool apart;
};

// Boxes that overlap in every case: the diagonal ranges alone decide.
TEST(DiagonalsApart, TellsSideBySideDiagonalsFromPairsThatMeet) {
    const std::vector<DiagonalCase> cases = {
        {"parallel rising diagonals", {{0, 0}, {4, 4}}, {{1, 0}, {5, 4}}, true},
        {"parallel falling diagonals", {{0, 4}, {4, 0}}, {{1, 5}, {5, 1}}, true},
        {"rising hairs side by side", {{0, 0}, {3, 3}}, {{2, 0}, {4, 2}}, true},
        {"crossing", {{0, 0}, {4, 4}}, {{0, 4}, {4, 0}}, false},
        {"touching at an end", {{0, 0}, {2, 2}}, {{2, 2}, {4, 0}}, false},
        {"an end on the other's inside", {{0, 0}, {4, 4}}, {{2, 2}, {3, 0}}, false},
        {"collinear overlap", {{0, 0}, {4, 4}}, {{2, 2}, {6, 6}}, false},
        {"zero length on the other", {{0, 0}, {4, 4}}, {{1, 1}, {1, 1}}, false},
        {"zero length beside the other", {{0, 0}, {4, 4}}, {{3, 1}, {3, 1}}, true},
        {"negative zero against zero", {{-0.0, -0.0}, {1, 1}}, {{0.0, 0.0}, {1, -1}}, false},
    };
    for (const DiagonalCase& c : cases) {
        EXPECT_EQ(diagonals_apart(c.p, c.q), c.apart) << c.name;
        EXPECT_EQ(diagonals_apart(c.q, c.p), c.apart) << c.name;
        // Never apart when the pair shares a point.
        if (c.apart) {
            EXPECT_TRUE(intersections(c.p, c.q).empty()) << c.name;
        }
    }
}

// A pair called apart shares no point, at magnitudes where x + y rounds:
// coordinates of 53 random bits near 2^40 and near 1, segments of every
// direction whose boxes overlap.
TEST(DiagonalsApart, NeverSeparatesAPairThatSharesAPoint) {
    std::mt19937_64 rng(17);
    std::size_t apart = 0;
    std::size_t met = 0;
    for (const double scale : {1.0, 0x1p40}) {
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        const auto point = [&] { return model::Point{scale * (1.0 + unit(rng)), scale * (1.0 + unit(rng))}; };
        for (int k = 0; k < 200000; ++k) {
            const model::Point a = point();
            model::Point b = point();
            model::Point c = point();
            model::Point d = point();
            // Some pairs meet at an end, some at a point on the other one.
            if (k % 4 == 1) c = b;
            if (k % 4 == 2) c = model::Point{a.x + (b.x - a.x) * 0.5, a.y + (b.y - a.y) * 0.5};
            const model::Segment p{a, b};
            const model::Segment q{c, d};
            if (!boxes_overlap(p, q)) continue;
            const bool shares = !intersections(p, q).empty();
            met += shares;
            if (diagonals_apart(p, q)) {
                ++apart;
                ASSERT_FALSE(shares) << k;
            }
        }
    }
    EXPECT_GT(apart, 1000U);
    EXPECT_GT(met, 80000U);
}

// Boxes and diagonal ranges that overlap in every case: the ranges of
// x + 2y, x - 2y, 2x + y and 2x - y alone decide.
TEST(SteepDiagonalsApart, TellsSideBySideHairsAtHalfSlopesFromPairsThatMeet) {
    const std::vector<DiagonalCase> cases = {
        {"slope 1/2 side by side", {{0, 0}, {16, 8}}, {{1, 0}, {17, 8}}, true},
        {"slope -1/2 side by side", {{0, 8}, {16, 0}}, {{1, 8}, {17, 0}}, true},
        {"slope 2 side by side", {{0, 0}, {8, 16}}, {{0, 1}, {8, 17}}, true},
        {"slope -2 side by side", {{0, 16}, {8, 0}}, {{0, 17}, {8, 1}}, true},
        {"crossing", {{0, 0}, {16, 8}}, {{0, 8}, {16, 0}}, false},
        {"touching at an end", {{0, 0}, {16, 8}}, {{16, 8}, {17, 0}}, false},
        {"an end on the other's inside", {{0, 0}, {16, 8}}, {{8, 4}, {9, 0}}, false},
        {"collinear overlap", {{0, 0}, {16, 8}}, {{8, 4}, {24, 12}}, false},
        {"zero length on the other", {{0, 0}, {16, 8}}, {{2, 1}, {2, 1}}, false},
        {"negative zero against zero", {{-0.0, -0.0}, {2, 1}}, {{0.0, 0.0}, {2, -1}}, false},
    };
    for (const DiagonalCase& c : cases) {
        EXPECT_TRUE(boxes_overlap(c.p, c.q) && !diagonals_apart(c.p, c.q)) << c.name;
        EXPECT_EQ(steep_diagonals_apart(c.p, c.q), c.apart) << c.name;
        EXPECT_EQ(steep_diagonals_apart(c.q, c.p), c.apart) << c.name;
        if (c.apart) {
            EXPECT_TRUE(intersections(c.p, c.q).empty()) << c.name;
        }
    }
}

// A pair called apart shares no point, at magnitudes where the sums round
// (coordinates of 53 random bits near 1, 2^40 and 2^1000) and among
// subnormal ones: segments of every direction whose boxes overlap, a
// quarter meeting at an end and a quarter at a point on the other.
TEST(SteepDiagonalsApart, NeverSeparatesAPairThatSharesAPoint) {
    std::mt19937_64 rng(23);
    std::size_t apart = 0;
    std::size_t met = 0;
    for (const double scale : {1.0, 0x1p40, 0x1p1000, 0x1p-1060}) {
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        const auto point = [&] { return model::Point{scale * (1.0 + unit(rng)), scale * (1.0 + unit(rng))}; };
        for (int k = 0; k < 200000; ++k) {
            const model::Point a = point();
            model::Point b = point();
            model::Point c = point();
            model::Point d = point();
            if (k % 4 == 1) c = b;
            if (k % 4 == 2) c = model::Point{a.x + (b.x - a.x) * 0.5, a.y + (b.y - a.y) * 0.5};
            const model::Segment p{a, b};
            const model::Segment q{c, d};
            if (!boxes_overlap(p, q) || diagonals_apart(p, q)) continue;
            const bool shares = !intersections(p, q).empty();
            met += shares;
            if (steep_diagonals_apart(p, q)) {
                ++apart;
                ASSERT_FALSE(shares) << scale << " " << k;
            }
        }
    }
    EXPECT_GT(apart, 1000U);
    EXPECT_GT(met, 80000U);
}

}  // namespace
}  // namespace qv::vector::overlay::sweep
