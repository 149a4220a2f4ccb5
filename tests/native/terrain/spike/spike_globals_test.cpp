#include "terrain/spike/spike_globals.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qv::terrain::spike {
namespace {

TEST(SpikeGlobals, TheInitialImageIsTheDefaultCameraAndSettings) {
    const GlobalsImage g = SpikeSettings::initial(100, 50).image();
    const float view[16] = {0.7071067f, -0.3015113f, 0.6396022f, 0, 0, 0.9045340f, 0.4264014f, 0,
                            -0.7071067f, -0.3015113f, 0.6396022f, 0, 0, 0, -4.6904159f, 1};
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(g[i], view[i], 1e-6) << i;
    EXPECT_FLOAT_EQ(g[16], 2.4142134f / 2.0f);
    EXPECT_FLOAT_EQ(g[21], 2.4142134f);
    EXPECT_FLOAT_EQ(g[26], -1.001001f);
    EXPECT_FLOAT_EQ(g[27], -1.0f);
    EXPECT_FLOAT_EQ(g[30], -0.1001001f);
    const float tail[12] = {0.4319342f, 0.8638684f, 0.2591605f, 1, 1, 1, 1, 0, 1, 1, 0, 15};
    for (int i = 0; i < 12; ++i) EXPECT_FLOAT_EQ(g[32 + i], tail[i]) << 32 + i;
}

TEST(SpikeGlobals, ThePerspectiveMapsNearToZeroAndFarToOne) {
    const Mat4 p = projection(45.0f, 2.0f, 0.1f, 100.0f);
    const auto depth = [&](float z) { return (p[10] * z + p[14]) / (p[11] * z + p[15]); };
    EXPECT_NEAR(depth(-0.1f), 0.0f, 1e-6);
    EXPECT_NEAR(depth(-100.0f), 1.0f, 1e-5);
}

TEST(SpikeGlobals, TheImageClampsCoarseFactorAndSkirtDepthItSends) {
    SpikeSettings s = SpikeSettings::initial(4, 4);
    s.coarse_factor = 0.25f;
    s.skirt_depth = -3.0f;
    const GlobalsImage g = s.image();
    EXPECT_EQ(g[41], 1.0f);
    EXPECT_EQ(g[42], 0.0f);
}

TEST(SpikeGlobals, LodMorphClampsAndKeepsTheMorphWhenTheCoarseFactorIsRefused) {
    SpikeSettings s;
    ASSERT_TRUE(s.set_lod_morph(2.0f, std::nullopt).ok());
    EXPECT_EQ(s.lod_morph, 1.0f);
    auto refused = s.set_lod_morph(0.5f, std::numeric_limits<float>::infinity());
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind(), ErrorKind::InvalidArgument);
    EXPECT_EQ(refused.error().message(), "coarse_factor must be finite and >= 1.0");
    EXPECT_EQ(s.lod_morph, 0.5f);
    EXPECT_EQ(s.coarse_factor, 1.0f);
    ASSERT_TRUE(s.set_lod_morph(std::nanf(""), std::nullopt).ok());
    EXPECT_TRUE(std::isnan(s.lod_morph));
}

TEST(SpikeGlobals, SkirtMaskAndEdgesKeepFourBits) {
    SpikeSettings s;
    s.set_skirt_mask(31);
    EXPECT_EQ(s.skirt_mask, 15u);
    s.set_skirt_edges(true, false, true, false);
    EXPECT_EQ(s.skirt_mask, kSkirtLeft | kSkirtBottom);
    EXPECT_EQ(s.image()[43], 5.0f);
}

}  // namespace
}  // namespace qv::terrain::spike
