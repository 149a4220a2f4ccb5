/*
 * Checks the estimate that turns a point cloud and a radius into one 32-bit word per point: an
 * octahedral normal, or kSphere when the point gets no normal. Point sets with a known answer go
 * in and words come out in input order, so tests pick a point by its index. Known directions pin
 * the encoding exactly; for other directions a local decoder turns words back into vectors, which
 * are compared with a tolerance.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "points/splat/surfel.hpp"

namespace qv::points::splat::surfel {
namespace {

constexpr float kSurfelInf = std::numeric_limits<float>::infinity();
constexpr float kSurfelNaN = std::numeric_limits<float>::quiet_NaN();

// A dense square grid of (2n+1)^2 points at spacing `step`, in the plane
// whose fixed axis is `normal_axis`; the centre point comes first.
std::vector<Float3> square_grid(int normal_axis, float step, int n) {
    std::vector<Float3> points{{0, 0, 0}};
    // The remainders pick the two axes that span the plane: normal axis 1 gives a = 2 and b = 0.
    const int a = (normal_axis + 1) % 3;
    const int b = (normal_axis + 2) % 3;
    for (int i = -n; i <= n; ++i) {
        for (int j = -n; j <= n; ++j) {
            // The centre is already at index 0; a second copy would give it a coincident
            // neighbour.
            if (i == 0 && j == 0) continue;
            Float3 p{0, 0, 0};
            p[a] = static_cast<float>(i) * step;
            p[b] = static_cast<float>(j) * step;
            points.push_back(p);
        }
    }
    return points;
}

// Undoes the octahedral packing: x is in the low 16 bits and y in the high 16, both mapped from
// 0..65535 to -1..1, with z = 1 - |x| - |y|. A negative z means the folded half, where x and y
// move by -z toward zero before normalising. Word 0 gives x = y = z = -1, which unfolds to (0, 0,
// -1).
std::array<double, 3> decode(std::uint32_t word) {
    const double ex = static_cast<double>(word & 0xFFFFu) * (2.0 / 65535.0) - 1.0;
    const double ey = static_cast<double>(word >> 16) * (2.0 / 65535.0) - 1.0;
    std::array<double, 3> n{ex, ey, 1.0 - std::fabs(ex) - std::fabs(ey)};
    const double t = std::max(-n[2], 0.0);
    n[0] += n[0] >= 0 ? -t : t;
    n[1] += n[1] >= 0 ? -t : t;
    const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    return {n[0] / len, n[1] / len, n[2] / len};
}

struct EncodeCase {
    std::array<double, 3> normal;
    std::uint32_t word;
};

TEST(OctEncode, KnownWords) {
    const double third = 1.0 / std::sqrt(3.0);
    // For (1, 1, 1) / sqrt(3), dividing by |x| + |y| + |z| leaves 1/3 on each axis, and (1/3 + 1)
    // / 2 * 65535 = 43690, or 0xAAAA. A zero component lands on 32767.5 and is rounded up to
    // 0x8000.
    const EncodeCase cases[] = {
        {{third, third, third}, 0xAAAAAAAAu},
        {{0, 0, -1}, 0u},                    // the all-ones code is replaced
        {{0, 1e-5, -0.99999999995}, 0u},     // rounds to all ones first
        {{0, 1, 0}, 0xFFFF8000u},
        {{0, 0, 1}, 0x80008000u},
        {{1, 0, 0}, 0x8000FFFFu},
        {{-1, 0, 0}, 0x80000000u},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(oct_encode(c.normal), c.word) << c.normal[0] << " " << c.normal[1] << " " << c.normal[2];
    }
}

TEST(OctEncode, DecodesBackToTheNormal) {
    // Two of the inputs have negative z and so exercise the folded half. One code step is 2/65535,
    // about 3e-5, which the 1e-4 tolerance leaves room for.
    for (const std::array<double, 3> n : {std::array<double, 3>{0.3, -0.5, 0.8}, {-0.6, 0.2, -0.77},
                                          {0.1, 0.99, -0.05}, {-0.7, -0.7, 0.14}}) {
        const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        const std::array<double, 3> unit{n[0] / len, n[1] / len, n[2] / len};
        const auto back = decode(oct_encode(unit));
        for (int a = 0; a < 3; ++a) EXPECT_NEAR(back[a], unit[a], 1e-4);
    }
}

TEST(EstimatePointSurfels, BadRadiusGivesSpheresAndNoPointsNothing) {
    const auto grid = square_grid(1, 0.5f, 3);
    // Zero of either sign, negative, NaN and infinite radii still yield one word per point, so the
    // result stays parallel to the input.
    for (const float r : {0.0f, -0.0f, -1.0f, kSurfelNaN, kSurfelInf}) {
        const auto words = estimate_point_surfels(grid, r);
        ASSERT_EQ(words.size(), grid.size());
        for (const auto w : words) EXPECT_EQ(w, kSphere) << r;
    }
    EXPECT_TRUE(estimate_point_surfels({}, 1.0f).empty());
}

TEST(EstimatePointSurfels, SixNeighboursWithinThreeRadiiInclusive) {
    // Five close neighbours on the plane y = 0 and a sixth exactly 3 away
    // (radius 1): the sixth counts, so the centre becomes a surfel.
    std::vector<Float3> points{{0, 0, 0}, {1, 0, 1}, {-1, 0, 1}, {1, 0, -1}, {-1, 0, -1}, {0, 0, 1}, {3, 0, 0}};
    EXPECT_EQ(estimate_point_surfels(points, 1.0f)[0], 0xFFFF8000u);
    points.back() = {3.0001f, 0, 0};
    EXPECT_EQ(estimate_point_surfels(points, 1.0f)[0], kSphere);
    // With the sixth point gone, five neighbours are left, one short of the minimum; the centre
    // itself does not count.
    points.pop_back();
    EXPECT_EQ(estimate_point_surfels(points, 1.0f)[0], kSphere);
}

TEST(EstimatePointSurfels, LineOfPointsGivesSpheres) {
    std::vector<Float3> line;
    // At spacing 0.25 and reach 3, even an end point has 12 neighbours, so the spheres come from
    // the missing second direction and not from too few neighbours.
    for (int i = 0; i < 40; ++i) line.push_back({0.25f * static_cast<float>(i), 0, 0});
    for (const auto w : estimate_point_surfels(line, 1.0f)) EXPECT_EQ(w, kSphere);
}

TEST(EstimatePointSurfels, CoincidentPointsTakeTheFirstAxis) {
    // Seven copies give each point six neighbours at distance zero, enough to pass the count; with
    // no spread to measure, the word is that of (1, 0, 0). Six copies leave five neighbours and so
    // spheres.
    const std::vector<Float3> same(7, Float3{1.5f, -2, 3});
    for (const auto w : estimate_point_surfels(same, 0.5f)) EXPECT_EQ(w, 0x8000FFFFu);
    const std::vector<Float3> six(6, Float3{1.5f, -2, 3});
    for (const auto w : estimate_point_surfels(six, 0.5f)) EXPECT_EQ(w, kSphere);
}

TEST(EstimatePointSurfels, InteriorPointOfAxisPlanes) {
    struct Case {
        int normal_axis;
        std::uint32_t word;
    };
    for (const Case c : {Case{1, 0xFFFF8000u}, Case{2, 0x80008000u}, Case{0, 0x8000FFFFu}}) {
        const float r = 0.4f;
        // Eight steps of r/2 reach 1.6, beyond the search distance 3r = 1.2, so the edge of the
        // grid does not cut into the centre's neighbourhood.
        const auto words = estimate_point_surfels(square_grid(c.normal_axis, r / 2, 8), r);
        EXPECT_EQ(words[0], c.word) << "axis " << c.normal_axis;
    }
}

TEST(EstimatePointSurfels, TiltedPlaneGivesOneWordForEitherSign) {
    // The plane through the origin with normal (0.48, 0.6, 0.64); whichever
    // way the solver's eigenvector points, the oriented normal has y > 0.
    const double n[3] = {0.48, 0.6, 0.64};
    const double u[3] = {0.8, 0.0, -0.6};
    const double v[3] = {n[1] * u[2] - n[2] * u[1], n[2] * u[0] - n[0] * u[2], n[0] * u[1] - n[1] * u[0]};
    std::vector<Float3> points;
    for (int i = -6; i <= 6; ++i) {
        for (int j = -6; j <= 6; ++j) {
            const double a = 0.2 * i;
            const double b = 0.2 * j;
            points.push_back({static_cast<float>(a * u[0] + b * v[0]), static_cast<float>(a * u[1] + b * v[1]),
                              static_cast<float>(a * u[2] + b * v[2])});
        }
    }
    const auto words = estimate_point_surfels(points, 0.5f);
    const std::uint32_t centre = words[6 * 13 + 6];
    ASSERT_NE(centre, kSphere);
    const auto back = decode(centre);
    for (int a = 0; a < 3; ++a) EXPECT_NEAR(back[a], n[a], 1e-3);
    int surfels = 0;
    for (const auto w : words) {
        if (w == kSphere) continue;
        ++surfels;
        const auto d = decode(w);
        EXPECT_GT(d[1], 0.0);
        EXPECT_NEAR(d[0] * n[0] + d[1] * n[1] + d[2] * n[2], 1.0, 1e-5);
    }
    // The loop skips spheres, so without this floor it could pass having checked almost none of
    // the 169 points.
    EXPECT_GT(surfels, 100);
    // The mirrored set flips every scatter direction; the word stays.
    std::vector<Float3> mirrored;
    for (const auto& p : points) mirrored.push_back({-p[0], -p[1], -p[2]});
    EXPECT_EQ(estimate_point_surfels(mirrored, 0.5f)[6 * 13 + 6], centre);
}

TEST(EstimatePointSurfels, WordsFollowInputOrderAndRepeat) {
    auto grid = square_grid(1, 0.2f, 6);
    const auto first = estimate_point_surfels(grid, 0.4f);
    EXPECT_EQ(estimate_point_surfels(grid, 0.4f), first);
    // Reversing the input and then the result must give identical words, so on this grid the
    // estimate may not depend on the order in which points are stored.
    std::vector<Float3> reversed(grid.rbegin(), grid.rend());
    auto words = estimate_point_surfels(reversed, 0.4f);
    std::reverse(words.begin(), words.end());
    EXPECT_EQ(words, first);
}

}  // namespace
}  // namespace qv::points::splat::surfel
