// The stored depth-of-field settings a command's record gives, and the
// parameter blocks of the three finishing shaders as their buffers hold
// them.
#include "viewer/post/dof_settings.hpp"

#include <gtest/gtest.h>

#include <cstring>

#include "viewer/post/lens_settings.hpp"
#include "viewer/post/motion_blur_uniforms.hpp"

namespace qv::viewer::post {
namespace {

// Checks the conversions that lie between a command's record and the finishing shaders: a record
// is clamped and translated into stored settings, and settings are packed with a frame's size into
// blocks of plain floats. Tables of cases drive the checks of names, ranges and switches, while
// the block checks go through one helper that compares a block float by float. The cases share no
// state, so they can run in any order.
TEST(DofSettings, QualityNamesGiveTheirTapsIgnoringCase) {
    // A name has to match in full apart from its case: the prefix "ultr" and "ultra " with its
    // trailing space both fall back to 8 taps, the same count as "medium".
    const struct {
        const char* name;
        std::uint32_t taps;
    } cases[] = {{"low", 4},   {"medium", 8}, {"high", 16}, {"ultra", 32}, {"ULTRA", 32}, {"Ultra", 32},
                 {"HiGh", 16}, {"LOW", 4},    {"extreme", 8}, {"", 8},     {"ultra ", 8}, {"ultr", 8}};
    for (const auto& c : cases) EXPECT_EQ(dof_quality_samples(c.name), c.taps) << c.name;
}

// The blur strength is not in the record; it comes out as 70 divided by the clamped f-stop. In the
// second case f-stop 1.0 is first raised to 1.4, which gives 70 / 1.4 = 50 and not 70. Tilt goes
// in as degrees and is stored in radians, so 90 becomes 1.5707963.
TEST(DofSettings, ARecordIsStoredClamped) {
    const struct {
        commands::ViewerDofConfig given;
        // These columns start with focus and then f-stop, while the record's initialiser gives
        // f-stop before focus.
        float focus, f_stop, focal, strength, pitch, yaw;
        std::uint32_t taps;
    } cases[] = {
        {{true, 2.8f, 120.0f, 85.0f, 0.0f, 0.0f, "high"}, 120.0f, 2.8f, 85.0f, 25.0f, 0.0f, 0.0f, 16},
        {{true, 1.0f, 0.0f, 5.0f, 90.0f, -45.0f, "Ultra"}, 1.0f, 1.4f, 10.0f, 50.0f, 1.5707963f, -0.7853982f, 32},
        {{false, 40.0f, 500.0f, 400.0f, 0.0f, 0.0f, "cinema"}, 500.0f, 22.0f, 200.0f, 70.0f / 22.0f, 0.0f, 0.0f, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given.quality);
        const DofSettings s = dof_settings_from(c.given);
        EXPECT_EQ(s.enabled, c.given.enabled);
        EXPECT_FLOAT_EQ(s.focus_distance, c.focus);
        EXPECT_FLOAT_EQ(s.f_stop, c.f_stop);
        EXPECT_FLOAT_EQ(s.focal_length, c.focal);
        EXPECT_FLOAT_EQ(s.blur_strength, c.strength);
        EXPECT_FLOAT_EQ(s.tilt_pitch, c.pitch);
        EXPECT_FLOAT_EQ(s.tilt_yaw, c.yaw);
        EXPECT_EQ(s.quality_samples, c.taps);
        EXPECT_EQ(s.max_blur_radius, 32.0f);
    }
    // Before any record: the stored defaults.
    const DofSettings d;
    EXPECT_EQ(d.focus_distance, 500.0f);
    EXPECT_EQ(d.blur_strength, 25.0f);
    EXPECT_EQ(d.quality_samples, 8u);
}

template <class Block, std::size_t N>
void expect_block(const Block& block, const float (&want)[N]) {
    // Stops the build when a new member or padding changes the size, so the lists below have to be
    // updated together with the block.
    static_assert(sizeof(Block) == N * sizeof(float));
    float got[N];
    // Copying the bytes reads the block as floats without breaking the aliasing rules. A count
    // must be stored as a float to pass, since the bits of an integer 8 do not read back as 8.0.
    std::memcpy(got, &block, sizeof(got));
    for (std::size_t i = 0; i < N; ++i) EXPECT_EQ(got[i], want[i]) << "float " << i;
}

TEST(FinishingBlocks, HoldTheirInitialContentsAndTheFramesValues) {
    expect_block(initial_dof_uniforms(kDofHorizontal),
                 {1, 1, 1, 1, 500, 5.6f, 50, 16, 1, 10000, 0, 8, 24, 500, 0, 0});
    expect_block(initial_dof_uniforms(kDofVertical), {1, 1, 1, 1, 500, 5.6f, 50, 16, 1, 10000, 1, 8, 24, 500, 0, 0});
    DofSettings s;
    s.focus_distance = 80.0f;
    s.quality_samples = 32;
    s.blur_strength = 50.0f;
    s.tilt_pitch = 0.25f;
    // Float 10 tells the passes apart, 0 for horizontal and 1 for vertical. Float 13 carries the
    // blur strength, 50 here but 500 in the initial block, so the initial contents are not simply
    // the default settings packed.
    expect_block(dof_uniforms(s, 800, 600, 0.1f, 2000.0f, kDofVertical),
                 {800, 600, 1.0f / 800, 1.0f / 600, 80, 5.6f, 50, 32, 0.1f, 2000, 1, 32, 24, 50, 0.25f, 0});

    expect_block(initial_lens_uniforms(), {1, 1, 1, 1, 0, 0, 0, 0.7f, 0.3f, 0, 0, 0});
    expect_block(lens_uniforms(320, 200, {0.5f, 0.05f, 1.0f, 0.6f, 0.2f}),
                 {320, 200, 1.0f / 320, 1.0f / 200, 0.5f, 0.05f, 1.0f, 0.6f, 0.2f, 0, 0, 0});

    expect_block(initial_motion_blur_uniforms(), {1, 1, 1, 1, 1, 0, 0, 0});
    expect_block(motion_blur_uniforms(64, 32, 8), {64, 32, 1.0f / 64, 1.0f / 32, 8, 0, 0, 0});
    // A size of 0 counts as 1: no infinite inverse reaches the shader.
    expect_block(motion_blur_uniforms(0, 0, 0), {1, 1, 1, 1, 0, 0, 0, 0});
}

// Distortion counts by its magnitude, so -0.01 switches the lens on, and the limit itself is
// excluded: 0.001 is still off. The vignette's radius and softness are nonzero in each row and
// never activate it by themselves.
TEST(LensSettings, TheLensRunsOnlyEnabledWithAnEffectAbove0_001) {
    const struct {
        commands::ViewerLensEffectsConfig lens;
        bool active;
    } cases[] = {
        {{true, 0.0f, 0.0f, 0.0f, 0.7f, 0.3f}, false},
        {{true, 0.001f, 0.001f, 0.001f, 0.7f, 0.3f}, false},
        {{true, -0.001f, 0.0f, 0.0f, 0.7f, 0.3f}, false},
        {{true, -0.01f, 0.0f, 0.0f, 0.7f, 0.3f}, true},
        {{true, 0.0f, 0.0011f, 0.0f, 0.7f, 0.3f}, true},
        {{true, 0.0f, 0.0f, 0.5f, 0.7f, 0.3f}, true},
        {{false, 0.5f, 0.1f, 1.0f, 0.7f, 0.3f}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lens_active(c.lens), c.active)
            << c.lens.enabled << " " << c.lens.distortion << " " << c.lens.chromatic_aberration << " "
            << c.lens.vignette_strength;
}

TEST(LensSettings, ARecordIsStoredWithinItsRanges) {
    // Each number lies above its range, so the upper bounds come back; the second record does the
    // same for the lower ones. Distortion is the one range that is symmetric about zero.
    const commands::ViewerLensEffectsConfig high = clamped_lens_effects({true, 0.9f, 0.5f, 3.0f, 4.0f, 2.0f});
    EXPECT_EQ(high.distortion, 0.5f);
    EXPECT_EQ(high.chromatic_aberration, 0.1f);
    EXPECT_EQ(high.vignette_strength, 1.0f);
    EXPECT_EQ(high.vignette_radius, 1.0f);
    EXPECT_EQ(high.vignette_softness, 1.0f);
    const commands::ViewerLensEffectsConfig low = clamped_lens_effects({false, -0.9f, -1.0f, -1.0f, 0.0f, 0.0f});
    EXPECT_EQ(low.distortion, -0.5f);
    EXPECT_EQ(low.chromatic_aberration, 0.0f);
    EXPECT_EQ(low.vignette_strength, 0.0f);
    EXPECT_EQ(low.vignette_radius, 0.1f);
    EXPECT_EQ(low.vignette_softness, 0.1f);
    EXPECT_FALSE(low.enabled);
}

}  // namespace
}  // namespace qv::viewer::post
