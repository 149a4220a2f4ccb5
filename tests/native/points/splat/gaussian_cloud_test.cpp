/*
 * Checks how GaussianSplatCloud::from_parts validates attribute arrays, derives boxes, unit
 * rotations and inverse covariances from them, and books its memory. Tests mostly start from
 * Parts, a valid single splat, change what they are about and call build; failure does this for
 * calls that should be refused and hands back the message. Refusals are compared by full text,
 * which also fixes the order of the checks. The last test follows a cloud's ledger entry from
 * creation to destruction.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "foundation/memory/ledger.hpp"
#include "points/splat/gaussian_cloud.hpp"

namespace qv::points::splat {
namespace {

constexpr float kNaNFloat = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfFloat = std::numeric_limits<float>::infinity();

// One splat at the origin, unit scales, identity rotation, opacity 0.5;
// a test changes the attribute it is about.
struct Parts {
    // The five arrays run in parallel, one entry per splat; from_parts refuses them when their
    // lengths differ.
    std::vector<Float3> positions{{0, 0, 0}};
    std::vector<Float3> scales{{1, 1, 1}};
    std::vector<Float4> rotations{{1, 0, 0, 0}};
    std::vector<float> opacities{0.5f};
    std::vector<Float3> sh0{{0, 0, 0}};
    // Absent means degree 0. When present, the degree must be 1 to 3 with (degree + 1)^2 - 1
    // triples per splat, so 3, 8 or 15.
    std::optional<ShRest> sh_rest;

    // Leaves the parts untouched, so a test can build, change one attribute and build again.
    Result<GaussianSplatCloud> build() const {
        return GaussianSplatCloud::from_parts(positions, scales, rotations, opacities, sh0, sh_rest);
    }
};

// A cloud that builds yields a fixed text, so a missing refusal shows up as an unequal message and
// error() is not called on a good result.
std::string failure(const Parts& parts) {
    auto cloud = parts.build();
    if (cloud.ok()) return "(built)";
    EXPECT_EQ(cloud.error().kind(), ErrorKind::Upload);
    return cloud.error().message();
}

TEST(SplatCloud, BoxIsThreeSigmaAboutTheCentre) {
    Parts parts;
    parts.scales = {{1, 2, 3}};
    auto cloud = parts.build();
    ASSERT_TRUE(cloud.ok());
    const Aabb box = cloud->splat_aabb(0);
    EXPECT_EQ(box.min, (Float3{-3, -6, -9}));
    EXPECT_EQ(box.max, (Float3{3, 6, 9}));
    // A quarter turn about z swaps the x and y extents.
    parts.rotations = {{std::sqrt(0.5f), 0, 0, std::sqrt(0.5f)}};
    parts.positions = {{10, 0, 0}};
    auto turned = parts.build();
    ASSERT_TRUE(turned.ok());
    const Aabb turned_box = turned->splat_aabb(0);
    // After the turn the x half-extent is 3 * 2 = 6, so the box starts at 10 - 6 = 4, and the y
    // half-extent is 3 * 1 = 3. Rounding in sqrt(0.5f) rules out exact equality.
    EXPECT_NEAR(turned_box.min[0], 4, 1e-5);
    EXPECT_NEAR(turned_box.max[1], 3, 1e-5);
    EXPECT_NEAR(turned_box.max[2], 9, 1e-5);
}

TEST(SplatCloud, NormalisesRotationsAndInvertsTheCovariance) {
    Parts parts;
    parts.scales = {{1, 2, 3}};
    // The scalar part comes first. A quaternion of length 2 must be stored as the unit identity.
    parts.rotations = {{2, 0, 0, 0}};
    auto cloud = parts.build();
    ASSERT_TRUE(cloud.ok());
    EXPECT_EQ(cloud->rotations()[0], (Float4{1, 0, 0, 0}));
    // The symmetric matrix is packed as xx, xy, xz, yy, yz, zz. Without rotation the diagonal is 1
    // / s^2, so 1, 1/4 and 1/9.
    EXPECT_EQ(cloud->inverse_covariances()[0], (std::array<float, 6>{1, 0, 0, 0.25f, 0, 1.0f / 9.0f}));
    // A general rotation: the packed triangle times the covariance
    // R diag(s^2) R^T is the identity.
    parts.rotations = {{0.8f, 0.1f, -0.5f, 0.3f}};
    auto general = parts.build();
    ASSERT_TRUE(general.ok());
    // The rotation is read back from the cloud because the input is not of unit length: its
    // squares add up to 0.99.
    const auto r = rotation_matrix(general->rotations()[0]);
    const auto& p = general->inverse_covariances()[0];
    const float inv[3][3] = {{p[0], p[1], p[2]}, {p[1], p[3], p[4]}, {p[2], p[4], p[5]}};
    // Squares of the scales 1, 2, 3, which are still in place from the first build.
    const float s2[3] = {1, 4, 9};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            double product = 0;
            for (int m = 0; m < 3; ++m) {
                double cov = 0;
                for (int k = 0; k < 3; ++k) cov += r[m][k] * r[j][k] * s2[k];
                product += inv[i][m] * cov;
            }
            EXPECT_NEAR(product, i == j ? 1.0 : 0.0, 1e-5) << i << j;
        }
    }
}

TEST(SplatCloud, AcceptsSubnormalScalesAndTheOpacityBounds) {
    Parts parts;
    parts.positions = {{0, 0, 0}, {1, 1, 1}};
    // 1e-40 lies below the smallest normal float but is still above 0, and the scale check asks
    // for no more than positive and finite.
    parts.scales = {{1e-40f, 1, 1}, {1, 1, 1}};
    parts.rotations = {{1, 0, 0, 0}, {0, 0, 0, 1}};
    parts.opacities = {0.0f, 1.0f};
    parts.sh0 = {{0, 0, 0}, {1, 2, 3}};
    auto cloud = parts.build();
    ASSERT_TRUE(cloud.ok()) << cloud.error().message();
    EXPECT_EQ(cloud->count(), 2u);
    EXPECT_EQ(cloud->sh_degree(), 0u);
    // 80 bytes a splat: 3 + 3 + 4 + 1 + 3 = 14 floats of input and 6 of inverse covariance.
    EXPECT_EQ(cloud->byte_size(), 160u);
}

TEST(SplatCloud, RefusesEachFaultWithItsMessage) {
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas in the table cannot capture anything.
        void (*change)(Parts&);
        std::string message;
    };
    // Degree 4 comes with 24 triples, the number (4 + 1)^2 - 1 it would need, so that only the
    // degree is at fault. A scale of -0 is refused like 0, and the message shows its sign.
    const std::vector<Case> cases{
        {"lengths", [](Parts& p) { p.opacities.push_back(1); },
         "splat attribute lengths differ: positions 1, scales 1, rotations 1, opacities 2, sh0 1"},
        {"degree 0", [](Parts& p) { p.sh_rest = ShRest{{}, 0}; },
         "splat SH degree must be 1..=3 when higher bands are present, got 0"},
        {"degree 4", [](Parts& p) { p.sh_rest = ShRest{std::vector<Float3>(24), 4}; },
         "splat SH degree must be 1..=3 when higher bands are present, got 4"},
        {"band length", [](Parts& p) { p.sh_rest = ShRest{std::vector<Float3>(4), 1}; },
         "splat SH band length 4 does not match 1 splats x 3 coefficients"},
        {"band value", [](Parts& p) { p.sh_rest = ShRest{{{0, 0, 0}, {0, kNaNFloat, 0}, {0, 0, 0}}, 1}; },
         "splat SH bands contain non-finite coefficients"},
        {"position", [](Parts& p) { p.positions[0][2] = kInfFloat; }, "splat 0 has a non-finite position"},
        {"zero scale", [](Parts& p) { p.scales[0] = {0, 1, 1}; },
         "splat 0 has a non-positive or non-finite scale [0, 1, 1]"},
        {"negative zero scale", [](Parts& p) { p.scales[0] = {-0.0f, 1, 1}; },
         "splat 0 has a non-positive or non-finite scale [-0, 1, 1]"},
        {"NaN scale", [](Parts& p) { p.scales[0] = {1, kNaNFloat, 0.5f}; },
         "splat 0 has a non-positive or non-finite scale [1, NaN, 0.5]"},
        {"infinite scale", [](Parts& p) { p.scales[0] = {1, 1, kInfFloat}; },
         "splat 0 has a non-positive or non-finite scale [1, 1, inf]"},
        {"zero rotation", [](Parts& p) { p.rotations[0] = {0, 0, 0, 0}; },
         "splat 0 has a degenerate rotation quaternion [0, 0, 0, 0]"},
        {"infinite rotation", [](Parts& p) { p.rotations[0] = {kInfFloat, 0, 0, 0}; },
         "splat 0 has a degenerate rotation quaternion [inf, 0, 0, 0]"},
        {"opacity above", [](Parts& p) { p.opacities[0] = 1.0000001f; }, "splat 0 opacity 1.0000001 is outside [0, 1]"},
        {"opacity NaN", [](Parts& p) { p.opacities[0] = kNaNFloat; }, "splat 0 opacity NaN is outside [0, 1]"},
        {"opacity negative", [](Parts& p) { p.opacities[0] = -0.25f; }, "splat 0 opacity -0.25 is outside [0, 1]"},
        {"DC colour", [](Parts& p) { p.sh0[0][1] = kNaNFloat; }, "splat 0 has a non-finite DC colour"},
        // Two faults: only the first in check order is reported.
        {"bands before splats", [](Parts& p) { p.sh_rest = ShRest{{}, 0}; p.scales[0] = {0, 0, 0}; },
         "splat SH degree must be 1..=3 when higher bands are present, got 0"},
        {"scale before opacity", [](Parts& p) { p.opacities[0] = 2; p.scales[0] = {-1, 1, 1}; },
         "splat 0 has a non-positive or non-finite scale [-1, 1, 1]"},
    };
    for (const Case& c : cases) {
        Parts parts;
        c.change(parts);
        EXPECT_EQ(failure(parts), c.message) << c.name;
    }
}

TEST(SplatCloud, CountsBandTriplesPerSplatAndNamesTheLaterFaultySplat) {
    Parts parts;
    parts.positions = {{0, 0, 0}, {1, 0, 0}};
    parts.scales = {{1, 1, 1}, {1, 1, 1}};
    parts.rotations = {{1, 0, 0, 0}, {1, 0, 0, 0}};
    parts.opacities = {0.5f, 0.5f};
    parts.sh0 = {{0, 0, 0}, {0, 0, 0}};
    // 15 triples would suit one splat of degree 3, but two splats of degree 2 need 2 * 8 = 16.
    parts.sh_rest = ShRest{std::vector<Float3>(15), 2};
    EXPECT_EQ(failure(parts), "splat SH band length 15 does not match 2 splats x 8 coefficients");
    parts.sh_rest = ShRest{std::vector<Float3>(16), 2};
    auto cloud = parts.build();
    ASSERT_TRUE(cloud.ok());
    EXPECT_EQ(cloud->sh_degree(), 2u);
    EXPECT_EQ(cloud->byte_size(), 2u * 80u + 16u * 12u);
    // Splat 0 and the 16 triples are still valid, so the check has to reach index 1 to find the
    // fault.
    parts.rotations[1] = {0, 0, 0, 0};
    EXPECT_EQ(failure(parts), "splat 1 has a degenerate rotation quaternion [0, 0, 0, 0]");
}

TEST(SplatCloud, BooksItsBytesForItsLifetime) {
    const auto live = [] { return foundation::memory::AllocationLedger::global().totals().live_host_visible_bytes; };
    const auto before = live();
    // Declared outside the scope, so that the entry can be looked up after the cloud is gone.
    std::uint64_t id = 0;
    {
        Parts parts;
        // One splat of degree 3 needs 15 triples of 12 bytes, which gives 80 + 180 = 260 bytes.
        parts.sh_rest = ShRest{std::vector<Float3>(15), 3};
        auto cloud = parts.build();
        ASSERT_TRUE(cloud.ok());
        EXPECT_EQ(cloud->byte_size(), 80u + 15u * 12u);
        id = cloud->booking().id();
        const auto entry = foundation::memory::AllocationLedger::global().entry(id);
        ASSERT_TRUE(entry.has_value());
        EXPECT_EQ(entry->label, "splat-cloud-soa");
        EXPECT_EQ(entry->bytes, 260u);
    }
    EXPECT_FALSE(foundation::memory::AllocationLedger::global().entry(id).has_value());
    EXPECT_EQ(live(), before);
    // No splats is valid input. This cloud is still alive at the last comparison, which holds
    // because it books 0 bytes.
    auto empty = GaussianSplatCloud::from_parts({}, {}, {}, {}, {}, std::nullopt);
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(empty->count(), 0u);
    EXPECT_EQ(empty->byte_size(), 0u);
    // A refused call books nothing.
    Parts bad;
    bad.opacities[0] = 3;
    EXPECT_FALSE(bad.build().ok());
    EXPECT_EQ(live(), before);
}

}  // namespace
}  // namespace qv::points::splat
