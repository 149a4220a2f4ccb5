// The ambient-occlusion arithmetic: its settings block, the parameter
// floors, the noise tile and the dispatch size.
#include "scene/raster/gpu/ssao.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace qv::scene {
namespace {

// Checks the values computed for the ambient-occlusion shader without touching a GPU. The
// projection scale is |p11| times half the height: 2.4142134 * 540 = 1303.6753, whatever the sign
// of p11. A zero p11 ends at the 0.0001 floor, and a height of 0 counts as 1, giving 0.5.
TEST(SsaoTest, SettingsBlockScalesTheProjectionByHalfTheHeight) {
    struct Case {
        std::uint32_t height;
        float p11;
        float proj_scale;
    };
    for (const Case& c : {Case{1080, 2.4142134f, 1303.6753f}, Case{1080, -2.4142134f, 1303.6753f},
                          Case{1080, 0.0f, 0.0001f}, Case{0, 1.0f, 0.5f}}) {
        const SsaoSettingsBlock b = ssao_settings_block({}, 1920, c.height, c.p11);
        EXPECT_FLOAT_EQ(b.proj_scale, c.proj_scale) << c.height << " " << c.p11;
    }
    const SsaoSettingsBlock b = ssao_settings_block({2.0f, 0.5f, 0.1f}, 100, 50, 1.0f);
    EXPECT_EQ(b.radius, 2.0f);
    EXPECT_EQ(b.intensity, 0.5f);
    EXPECT_EQ(b.bias, 0.1f);
    EXPECT_EQ(b.num_samples, 16u);
    EXPECT_EQ(b.technique, 0u);
    EXPECT_FLOAT_EQ(b.inv_resolution[0], 0.01f);
    EXPECT_FLOAT_EQ(b.inv_resolution[1], 0.02f);
    EXPECT_FLOAT_EQ(b.ao_min, 0.35f);
}

TEST(SsaoTest, ParametersAreFlooredAndNanTakesTheFloor) {
    const SsaoParameters low = clamped_ssao_parameters(0.01, -1.0, -5.0);
    EXPECT_EQ(low.radius, 0.05f);
    EXPECT_EQ(low.intensity, 0.0f);
    EXPECT_EQ(low.bias, 0.0f);
    // EXPECT_EQ fails on a NaN, so these checks also prove that none passes through.
    const SsaoParameters nan = clamped_ssao_parameters(NAN, NAN, NAN);
    EXPECT_EQ(nan.radius, 0.05f);
    EXPECT_EQ(nan.intensity, 0.0f);
    EXPECT_EQ(nan.bias, 0.0f);
}

TEST(SsaoTest, NoiseTileHoldsCosineAndSineAsBytes) {
    const auto noise = ssao_noise_bytes();
    // Texel 0 has angle 0: cosine 1 becomes 255, and sine 0 becomes 127.5, cut to 127.
    EXPECT_EQ((std::array<int, 4>{noise[0], noise[1], noise[2], noise[3]}), (std::array<int, 4>{255, 127, 0, 255}));
    // Four bytes a texel puts texel 4 at byte 16, a quarter turn on, where cosine and sine swap
    // values.
    EXPECT_EQ((std::array<int, 4>{noise[16], noise[17], noise[18], noise[19]}), (std::array<int, 4>{127, 255, 0, 255}));
}

}  // namespace
}  // namespace qv::scene
