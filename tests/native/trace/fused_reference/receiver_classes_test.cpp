// The receiver and shadow classes of a reference image: the kind codes, the
// pixels that cannot be judged, and the threshold at half the ratio that
// ninety percent of the judged pixels reach.
#include "trace/fused_reference/receiver_classes.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace qv::trace::fused_reference {
namespace {

constexpr std::array<float, 3> kUp{0.0f, 1.0f, 0.0f};
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

struct Pixel {
    float depth = 1.0f;
    std::array<float, 3> albedo = hybrid::kFusedReferenceTerrainAlbedo;
    std::array<float, 3> normal = kUp;
    float radiance = 0.5f;  // grey
};

hybrid::FusedReferenceOutput image_of(const std::vector<Pixel>& pixels) {
    hybrid::FusedReferenceOutput out;
    out.width = static_cast<std::uint32_t>(pixels.size());
    out.height = 1;
    for (const Pixel& p : pixels) {
        out.depth.push_back(p.depth);
        out.albedo.insert(out.albedo.end(), p.albedo.begin(), p.albedo.end());
        out.normal.insert(out.normal.end(), p.normal.begin(), p.normal.end());
        out.radiance.insert(out.radiance.end(), {p.radiance, p.radiance, p.radiance});
    }
    return out;
}

// Grey pixels of the terrain albedo facing the sun whose ratios are
// proportional to `radiances`.
std::vector<Pixel> lit_row(const std::vector<float>& radiances) {
    std::vector<Pixel> row;
    for (const float r : radiances) row.push_back(Pixel{.radiance = r});
    return row;
}

TEST(FusedReceiverClasses, KindsAreTheFusedHitKinds) {
    const ReceiverClasses c = classify_receivers(
        image_of({Pixel{.depth = 0.0f}, Pixel{}, Pixel{.albedo = hybrid::kFusedReferenceSplatAlbedo},
                  Pixel{.albedo = hybrid::kFusedReferenceLidarAlbedo}, Pixel{.depth = kNaN}, Pixel{.albedo = {0, 0, 0}}}),
        kUp, 0.15f);
    EXPECT_EQ(c.receiver_class, (std::vector<std::uint8_t>{0, 3, 4, 5, 0, 0}));
    EXPECT_EQ(c.shadow, (std::vector<std::int8_t>{-1, 0, 0, 0, -1, -1}));
}

TEST(FusedReceiverClasses, PixelsThatCannotBeJudgedAreUnclassified) {
    const float m = 0.15f;
    // Facing away, at exactly the minimum cosine, a NaN normal; then one
    // judged pixel, which is its own 90th percentile and so lit.
    const std::array<float, 3> at_minimum{std::sqrt(1.0f - m * m), m, 0.0f};
    const std::array<float, 3> sun{0.0f, 1.0f, 0.0f};
    ASSERT_EQ(at_minimum[0] * sun[0] + at_minimum[1] * sun[1] + at_minimum[2] * sun[2], m);
    const ReceiverClasses c = classify_receivers(
        image_of({Pixel{.normal = {0, -1, 0}}, Pixel{.normal = at_minimum}, Pixel{.normal = {kNaN, kNaN, kNaN}},
                  Pixel{.radiance = 0.001f}}),
        sun, m);
    EXPECT_EQ(c.receiver_class, (std::vector<std::uint8_t>{3, 3, 3, 3}));
    EXPECT_EQ(c.shadow, (std::vector<std::int8_t>{-1, -1, -1, 0}));
}

TEST(FusedReceiverClasses, AnImageWithoutHitsHasNoClasses) {
    const ReceiverClasses c = classify_receivers(image_of(std::vector<Pixel>(5, Pixel{.depth = -1.0f})), kUp, 0.15f);
    EXPECT_EQ(c.receiver_class, std::vector<std::uint8_t>(5, 0));
    EXPECT_EQ(c.shadow, std::vector<std::int8_t>(5, -1));
}

struct ThresholdCase {
    std::vector<float> radiances;
    std::vector<std::int8_t> shadow;
};

class FusedReceiverThreshold : public ::testing::TestWithParam<ThresholdCase> {};

TEST_P(FusedReceiverThreshold, RatiosBelowHalfTheNinetiethPercentileAreShadowed) {
    const ThresholdCase& t = GetParam();
    EXPECT_EQ(classify_receivers(image_of(lit_row(t.radiances)), kUp, 0.15f).shadow, t.shadow);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FusedReceiverThreshold,
    ::testing::Values(
        // m = 10: index 9 (the largest, 10), threshold 5: 5 itself is lit.
        ThresholdCase{{10, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {0, 1, 1, 1, 1, 0, 0, 0, 0, 0}},
        // m = 20: index 18, so the one bright outlier (100) is passed over:
        // P = 9.5, T = 4.75.
        ThresholdCase{{100, 9.5, 9.5, 9.5, 9.5, 9.5, 9.5, 9.5, 9.5, 9.5, 9.5, 9.5, 9.5, 9.5, 9.5, 9.5, 9.5, 9.5,
                       4.7f, 4.8f},
                      {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0}},
        // m = 3: index 2; most pixels shadowed is no limit.
        ThresholdCase{{0.1f, 10, 0.2f}, {1, 0, 1}},
        // A uniformly lit row: nothing shadowed.
        ThresholdCase{{2, 2, 2, 2}, {0, 0, 0, 0}},
        // A NaN ratio sorts above every number, so with two pixels it is
        // the percentile; nothing is below a NaN threshold.
        ThresholdCase{{kNaN, 1}, {0, 0}},
        // -0 and +0 ratios: both lit against a threshold of 0.
        ThresholdCase{{-0.0f, 0.0f}, {0, 0}}));

TEST(FusedReceiverClasses, PlanesShorterThanTheImageLeaveTheRestUnclassified) {
    hybrid::FusedReferenceOutput out = image_of({Pixel{}, Pixel{}});
    out.width = 3;
    const ReceiverClasses c = classify_receivers(out, kUp, 0.15f);
    EXPECT_EQ(c.receiver_class, (std::vector<std::uint8_t>{3, 3, 0}));
    EXPECT_EQ(c.shadow, (std::vector<std::int8_t>{0, 0, -1}));
}

}  // namespace
}  // namespace qv::trace::fused_reference
