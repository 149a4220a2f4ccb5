// The jitter sequence and the resolve's settings on the CPU.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "render/taa/jitter_state.hpp"
#include "render/taa/taa_settings.hpp"

namespace qv::render::taa {
namespace {

// Frame f takes Halton point f + 1 in bases 2 and 3, less 0.5. Frame 0 uses point 1: 1/2 - 1/2 = 0
// and 1/3 - 1/2 = -0.1667.
TEST(JitterState, FramesFollowTheHalton23SequenceAndRepeatAfterItsLength) {
    const float expected[8][2] = {{0.0f, -0.1667f},    {-0.25f, 0.1667f},  {0.25f, -0.3889f}, {-0.375f, -0.0556f},
                                  {0.125f, 0.2778f},   {-0.125f, -0.2778f}, {0.375f, 0.0556f}, {-0.4375f, 0.3889f}};
    // Seventeen frames cover the eight offsets twice and then the wrap back to the first.
    for (std::uint32_t frame = 0; frame < 17; ++frame) {
        const auto offset = halton_jitter(frame, 8, 1.0f);
        EXPECT_NEAR(offset[0], expected[frame % 8][0], 1e-4f) << frame;
        EXPECT_NEAR(offset[1], expected[frame % 8][1], 1e-4f) << frame;
    }
    EXPECT_FLOAT_EQ(halton_jitter(0, 8, 1.0f)[1], -1.0f / 6.0f);
    EXPECT_FLOAT_EQ(halton_jitter(1, 8, 1.0f)[1], 1.0f / 6.0f);
    // The scale stretches the offsets; a length of 0 behaves as 1.
    EXPECT_FLOAT_EQ(halton_jitter(1, 8, 2.0f)[0], -0.5f);
    EXPECT_EQ(halton_jitter(5, 0, 1.0f), halton_jitter(0, 1, 1.0f));
}

TEST(JitterState, RadicalInverseMirrorsTheDigitsBehindThePoint) {
    struct Case {
        std::uint32_t index, base;
        float value;
    };
    // Index 6 is 110 in binary, mirrored to 0.011, which is 0.375. Base 1 has no usable digits and
    // must return 0. For the largest index the expected value rounds to 1.0f, as a float cannot
    // hold 1 - 2^-32.
    const Case cases[] = {{1, 2, 0.5f},  {2, 2, 0.25f},        {3, 2, 0.75f},         {6, 2, 0.375f},
                          {1, 3, 1 / 3.f}, {2, 3, 2 / 3.f},    {3, 3, 1 / 9.f},       {0, 2, 0.0f},
                          {5, 1, 0.0f},  {0xFFFFFFFFu, 2, 1.0f - 1.0f / 4294967296.0f}};
    for (const Case& c : cases) EXPECT_FLOAT_EQ(radical_inverse(c.index, c.base), c.value) << c.index << " " << c.base;
}

TEST(JitterState, SwitchingOnGivesTheCurrentFramesOffsetAndOffGivesNone) {
    JitterState jitter;
    // Frame 2 is the third offset in the table above, so a jitter that restarted at frame 0 would
    // fail here.
    jitter.frame_index = 2;
    const auto on = jitter.set_enabled(true);
    EXPECT_TRUE(jitter.enabled);
    EXPECT_NEAR(on[0], 0.25f, 1e-6f);
    EXPECT_NEAR(on[1], -0.3889f, 1e-4f);
    EXPECT_EQ(jitter.offset, on);
    EXPECT_EQ(jitter.set_enabled(false), (std::array<float, 2>{0.0f, 0.0f}));
    EXPECT_FALSE(jitter.enabled);
    EXPECT_EQ(jitter.offset, (std::array<float, 2>{0.0f, 0.0f}));
}

TEST(TaaSettings, UploadDropsTheHistoryWeightWhileTheHistoryIsEmpty) {
    TaaSettings s = taa_settings_for(640, 360);
    EXPECT_EQ(s.resolution, (std::array<float, 2>{640.0f, 360.0f}));
    EXPECT_EQ(s.history_weight, 0.9f);
    EXPECT_EQ(s.clamp_gamma, 1.25f);
    EXPECT_EQ(s.motion_scale, 100.0f);
    EXPECT_EQ(s.frame_index, 0u);
    s.frame_index = 12;
    EXPECT_EQ(settings_for_upload(s, true).history_weight, 0.0f);
    EXPECT_EQ(settings_for_upload(s, true).frame_index, 12u);
    // The earlier calls must not have changed `s`: the weight is zeroed only in the returned
    // settings.
    EXPECT_EQ(settings_for_upload(s, false).history_weight, 0.9f);

    struct Case {
        float in, out;
    };
    // A weight of 1 would keep the history forever, hence the cap at 0.99. NaN must become 0,
    // which a plain std::clamp would not do.
    const Case cases[] = {{-1.0f, 0.0f}, {0.5f, 0.5f}, {0.99f, 0.99f}, {1.0f, 0.99f},
                          {std::numeric_limits<float>::quiet_NaN(), 0.0f}};
    for (const Case& c : cases) EXPECT_EQ(clamp_history_weight(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace qv::render::taa
