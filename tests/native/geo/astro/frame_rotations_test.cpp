/*
 * Runs the frame chain's arithmetic twice, once on plain row arrays and once on DMat3 and DVec3,
 * and demands identical bit patterns. A trial takes four angles and two vectors, builds rotations
 * and their products from the angles, and applies them to the vectors. Scaling, length, dot
 * product and aberration are compared on the same inputs. Tolerances would hide a changed order of
 * operations, so none are used.
 */
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>

#include "geo/astro/frame_rotations.hpp"

namespace qv::geo::astro {
namespace {

// The frame chain's algebra as it was first written, on row-major arrays of
// rows. The sky renders and the reference positions were made with these
// formulas; the math library's column-major matrices must give the same
// bits for every input.
namespace rows {

using V = std::array<double, 3>;
using M = std::array<V, 3>;

// The terms add from left to right. Floating-point addition is not associative, so another
// grouping could change the last bit.
double dot(const V& a, const V& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double length(const V& v) { return std::sqrt(dot(v, v)); }
V scaled(double s, const V& v) { return {s * v[0], s * v[1], s * v[2]}; }
// Multiplies by the reciprocal of the length; dividing the components directly rounds differently.
V normalized(const V& v) { return scaled(1.0 / length(v), v); }
V apply(const M& m, const V& v) { return {dot(m[0], v), dot(m[1], v), dot(m[2], v)}; }
M product(const M& a, const M& b) {
    M p{};
    // The three terms are written out because a running sum started at +0.0 would turn a result of
    // -0 into +0.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) p[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
    return p;
}
M rotation_x(double a) {
    const double c = std::cos(a), s = std::sin(a);
    return {{{1.0, 0.0, 0.0}, {0.0, c, s}, {0.0, -s, c}}};
}
M rotation_z(double a) {
    const double c = std::cos(a), s = std::sin(a);
    return {{{c, s, 0.0}, {-s, c, 0.0}, {0.0, 0.0, 1.0}}};
}
V aberrate(const V& u, const V& velocity) {
    const V beta = scaled(1.0 / 173.1446326846693, velocity);
    const double d = dot(u, beta);
    // A velocity along u leaves the direction unchanged: beta and d * u are then equal and cancel.
    return normalized({u[0] + beta[0] - d * u[0], u[1] + beta[1] - d * u[1], u[2] + beta[2] - d * u[2]});
}

}  // namespace rows

// Comparing integers tells -0.0 from 0.0, which == on doubles does not.
std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }

void expect_same_bits(const rows::V& old, const foundation::math::DVec3& now) {
    for (int i = 0; i < 3; ++i) ASSERT_EQ(bits(old[i]), bits(now[i])) << i;
}

void expect_same_bits(const rows::M& old, const foundation::math::DMat3& now) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) ASSERT_EQ(bits(old[r][c]), bits(now.at(r, c))) << r << "," << c;
}

foundation::math::DVec3 vec(const rows::V& v) { return {v[0], v[1], v[2]}; }

TEST(FrameRotations, ColumnMajorChainGivesTheRowMajorBits) {
    std::mt19937_64 rng(20261227);
    std::uniform_real_distribution<double> angle(-7.0, 7.0);
    std::uniform_real_distribution<double> component(-2.0, 2.0);
    // Signed zeros and exact axes as well: a product's -0 must stay -0.
    const double special[] = {0.0, -0.0, std::numbers::pi / 2, -std::numbers::pi, 1e-300};
    for (int trial = 0; trial < 20000; ++trial) {
        // The first 625 trials (5^4) cover the combinations of special angles, reading the trial
        // number as base-5 digits. Trial 137 gives indices 2, 2, 0, 1 for a, b, c, d.
        const bool edge = trial < 625;
        const double a = edge ? special[trial % 5] : angle(rng);
        const double b = edge ? special[(trial / 5) % 5] : angle(rng);
        const double c = edge ? special[(trial / 25) % 5] : angle(rng);
        const double d = edge ? special[(trial / 125) % 5] : angle(rng);
        const rows::V v{component(rng), component(rng), component(rng)};
        const rows::V w{component(rng), component(rng), component(rng)};

        expect_same_bits(rows::rotation_x(a), rotation_x(a));
        expect_same_bits(rows::rotation_z(a), rotation_z(a));
        // The precession and nutation chains: four and three rotations.
        const rows::M old4 = rows::product(
            rows::product(rows::product(rows::rotation_x(a), rows::rotation_z(b)), rows::rotation_x(c)),
            rows::rotation_z(d));
        // Operator * groups from the left, matching the nested products above.
        const foundation::math::DMat3 new4 = rotation_x(a) * rotation_z(b) * rotation_x(c) * rotation_z(d);
        expect_same_bits(old4, new4);
        expect_same_bits(rows::normalized(rows::apply(old4, v)), foundation::math::normalize(new4 * vec(v)));
        expect_same_bits(rows::scaled(a, v), a * vec(v));
        ASSERT_EQ(bits(rows::dot(v, w)), bits(foundation::math::dot(vec(v), vec(w))));
        ASSERT_EQ(bits(rows::length(v)), bits(foundation::math::length(vec(v))));
        const foundation::math::DVec3 beta = (1.0 / 173.1446326846693) * vec(w);
        expect_same_bits(rows::aberrate(v, w), foundation::math::normalize(vec(v) + beta - foundation::math::dot(vec(v), beta) * vec(v)));
        // A fatal assertion inside a helper returns from that helper alone, so the loop has to
        // stop itself.
        if (::testing::Test::HasFatalFailure()) return;
    }
}

}  // namespace
}  // namespace qv::geo::astro
