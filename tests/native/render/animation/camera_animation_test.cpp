// Keyframe ordering, evaluation, duration, frame counts and descriptions.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "render/animation/camera_animation.hpp"

namespace qv::render::animation {
namespace {

// Theta (30) and field of view (45) stay fixed, so tests built on this helper vary only time, phi,
// radius and target. Leaving out the target gives a keyframe without one.
CameraKeyframe key(float time, float phi, double radius = 10.0, Target target = std::nullopt) {
    return CameraKeyframe{time, phi, 30.0f, radius, 45.0f, target};
}

// With no keyframes there is no state to return, so evaluate gives an empty optional. The frame
// count is 0, without the extra end frame that a populated animation gets.
TEST(CameraAnimation, EmptyAnimation) {
    const CameraAnimation animation;
    EXPECT_FALSE(animation.evaluate(1.0f).has_value());
    EXPECT_EQ(animation.duration(), 0.0f);
    EXPECT_EQ(animation.keyframe_count(), 0u);
    EXPECT_EQ(*animation.frame_count(30), 0u);
    EXPECT_EQ(animation.describe(), "CameraAnimation(keyframes=0, duration=0.00s)");
}

TEST(CameraAnimation, OneKeyframeHoldsAtAnyTime) {
    CameraAnimation animation;
    ASSERT_TRUE(animation.add_keyframe(key(2.0f, 15.0f, 7.0, std::array<double, 3>{1, 2, 3})).ok());
    for (float t : {-5.0f, 2.0f, 100.0f}) {
        const auto state = animation.evaluate(t);
        ASSERT_TRUE(state.has_value());
        EXPECT_EQ(state->phi_deg, 15.0f);
        EXPECT_EQ(state->radius, 7.0);
        EXPECT_EQ(state->target, (std::array<double, 3>{1, 2, 3}));
    }
    // Frames are counted from time 0, not from the first keyframe, and both ends are included: 2.0
    // x 30 + 1 = 61.
    EXPECT_EQ(*animation.frame_count(30), 61u);
}

// Keyframes may be added in any time order. Those with equal times keep their insertion order, so
// the two at time 1 stay as phi 10, then phi 11.
TEST(CameraAnimation, KeepsTimeOrderStably) {
    CameraAnimation animation;
    ASSERT_TRUE(animation.add_keyframe(key(2.0f, 2.0f)).ok());
    ASSERT_TRUE(animation.add_keyframe(key(0.0f, 0.0f)).ok());
    ASSERT_TRUE(animation.add_keyframe(key(1.0f, 10.0f)).ok());
    ASSERT_TRUE(animation.add_keyframe(key(1.0f, 11.0f)).ok());
    const auto& k = animation.keyframes();
    ASSERT_EQ(k.size(), 4u);
    EXPECT_EQ(k[0].time, 0.0f);
    EXPECT_EQ(k[1].phi_deg, 10.0f);
    EXPECT_EQ(k[2].phi_deg, 11.0f);
    EXPECT_EQ(k[3].time, 2.0f);

    // Replacing sorts by the same stable rule: the keyframe at -1 moves to the front, and the two
    // at time 5 keep their given order, phi 1 before phi 3.
    ASSERT_TRUE(animation.replace_keyframes({key(5.0f, 1.0f), key(-1.0f, 2.0f), key(5.0f, 3.0f)}).ok());
    EXPECT_EQ(animation.keyframes()[0].phi_deg, 2.0f);
    EXPECT_EQ(animation.keyframes()[1].phi_deg, 1.0f);
    EXPECT_EQ(animation.keyframes()[2].phi_deg, 3.0f);
}

// NaN compares false with every number, so a NaN time has no place in the time order. It is
// refused on entry, and the stored keyframes must survive the refusal.
TEST(CameraAnimation, RefusesNanTimesAndStaysUnchanged) {
    CameraAnimation animation;
    ASSERT_TRUE(animation.add_keyframe(key(1.0f, 1.0f)).ok());
    const float nan = std::numeric_limits<float>::quiet_NaN();
    auto added = animation.add_keyframe(key(nan, 2.0f));
    ASSERT_FALSE(added.ok());
    EXPECT_EQ(added.error().message(), "keyframe time must not be NaN");
    // The first keyframe of this list is valid, yet it must not be stored either: a replacement
    // succeeds as a whole or changes nothing.
    EXPECT_FALSE(animation.replace_keyframes({key(0.0f, 0.0f), key(nan, 0.0f)}).ok());
    ASSERT_EQ(animation.keyframe_count(), 1u);
    EXPECT_EQ(animation.keyframes()[0].phi_deg, 1.0f);
}

TEST(CameraAnimation, DurationIsTheLastTime) {
    CameraAnimation animation;
    ASSERT_TRUE(animation.add_keyframe(key(1.0f, 0.0f)).ok());
    ASSERT_TRUE(animation.add_keyframe(key(3.0f, 0.0f)).ok());
    EXPECT_EQ(animation.duration(), 3.0f);
    // 3.0 x 24 + 1 = 73, with the frame at time 0 included. A rate of 0 gives 0 frames rather than
    // that single frame or an error.
    EXPECT_EQ(*animation.frame_count(24), 73u);
    EXPECT_EQ(*animation.frame_count(0), 0u);
    EXPECT_EQ(animation.evaluate(0.0f)->phi_deg, animation.keyframes()[0].phi_deg);
    EXPECT_EQ(animation.describe(), "CameraAnimation(keyframes=2, duration=3.00s)");
}

TEST(CameraAnimation, FrameCountsBeyond32BitsAreRefused) {
    CameraAnimation animation;
    ASSERT_TRUE(animation.add_keyframe(key(1e9f, 0.0f)).ok());
    // 1e9 x 30 + 1 is about 3e10, above the 32-bit maximum of 4294967295, so an error comes back
    // instead of a wrapped count.
    EXPECT_FALSE(animation.frame_count(30).ok());
    // 4000000001 still fits in 32 bits. A float near 4e9 has steps of 256, so the final + 1
    // survives only if the count is worked out in a wider type.
    EXPECT_EQ(*animation.frame_count(4), 4000000001u);
    CameraAnimation endless;
    // An infinite time is accepted as a keyframe, unlike NaN. It is the frame count that then
    // fails.
    ASSERT_TRUE(endless.add_keyframe(key(std::numeric_limits<float>::infinity(), 0.0f)).ok());
    EXPECT_FALSE(endless.frame_count(1).ok());
}

// With two keyframes the curve has no outer neighbours, so each end is used twice: the phi control
// values are 0, 0, 90, 90. Times outside the range hold the nearest end.
TEST(CameraAnimation, EndKeyframesStandInForMissingNeighbours) {
    CameraAnimation animation;
    ASSERT_TRUE(animation.add_keyframe(key(0.0f, 0.0f, 10.0)).ok());
    ASSERT_TRUE(animation.add_keyframe(key(1.0f, 90.0f, 20.0)).ok());
    EXPECT_EQ(animation.evaluate(0.5f)->phi_deg, 45.0f);
    // For doubled ends the blend factor is (t + 3t^2 - 2t^3) / 2. At t = 0.25 it is 0.203125, so
    // phi is 90 x 0.203125 = 18.28125, where a straight line would give 22.5.
    EXPECT_NEAR(animation.evaluate(0.25f)->phi_deg, 18.28125f, 1e-5f);
    EXPECT_NEAR(animation.evaluate(0.25f)->radius, 10.0 + 10.0 * 0.203125, 1e-12);
    EXPECT_EQ(animation.evaluate(-1.0f)->phi_deg, 0.0f);
    EXPECT_EQ(animation.evaluate(9.0f)->phi_deg, 90.0f);
}

// Phi is the square of the time. The midpoint weights -1/16, 9/16, 9/16, -1/16 give (0 + 9 + 36 -
// 9) / 16 = 2.25, which is 1.5 squared.
TEST(CameraAnimation, PassesThroughInnerKeyframesWithNeighbours) {
    CameraAnimation animation;
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(animation.add_keyframe(key(float(i), float(i * i))).ok());
    EXPECT_EQ(animation.evaluate(1.0f)->phi_deg, 1.0f);
    EXPECT_EQ(animation.evaluate(2.0f)->phi_deg, 4.0f);
    // Uniform Catmull-Rom between 1 and 4 with neighbours 0 and 9.
    EXPECT_NEAR(animation.evaluate(1.5f)->phi_deg, 2.25f, 1e-5f);
}

TEST(CameraAnimation, AnglesDoNotWrap) {
    CameraAnimation animation;
    ASSERT_TRUE(animation.add_keyframe(key(0.0f, 350.0f)).ok());
    ASSERT_TRUE(animation.add_keyframe(key(1.0f, 10.0f)).ok());
    // Angles are blended as plain numbers: halfway from 350 to 10 is 180, not the 0 that the short
    // way round would give.
    EXPECT_EQ(animation.evaluate(0.5f)->phi_deg, 180.0f);
}

// The last two keyframes share time 1, so that segment has no length to divide by. The earlier of
// the pair, phi 5, is the result there and for later times.
TEST(CameraAnimation, ZeroLengthLastSegmentGivesItsFirstKeyframe) {
    CameraAnimation animation;
    ASSERT_TRUE(animation.add_keyframe(key(0.0f, 0.0f)).ok());
    ASSERT_TRUE(animation.add_keyframe(key(1.0f, 5.0f)).ok());
    ASSERT_TRUE(animation.add_keyframe(key(1.0f, 7.0f)).ok());
    EXPECT_EQ(animation.evaluate(1.0f)->phi_deg, 5.0f);
    EXPECT_EQ(animation.evaluate(2.0f)->phi_deg, 5.0f);
}

TEST(CameraAnimation, TargetsNeedBothSegmentEnds) {
    const std::array<double, 3> a{0, 0, 0}, b{10, 20, 30};
    CameraAnimation half;
    ASSERT_TRUE(half.add_keyframe(key(0.0f, 0.0f, 1.0, a)).ok());
    ASSERT_TRUE(half.add_keyframe(key(1.0f, 0.0f, 1.0)).ok());
    EXPECT_FALSE(half.evaluate(0.5f)->target.has_value());

    // The outer keyframes have no target, which does not disable the blend: the segment ends stand
    // in for them. Halfway between 0 and 10 is 5, and between 0 and 30 it is 15.
    CameraAnimation both;
    ASSERT_TRUE(both.add_keyframe(key(-1.0f, 0.0f, 1.0)).ok());
    ASSERT_TRUE(both.add_keyframe(key(0.0f, 0.0f, 1.0, a)).ok());
    ASSERT_TRUE(both.add_keyframe(key(1.0f, 0.0f, 1.0, b)).ok());
    ASSERT_TRUE(both.add_keyframe(key(2.0f, 0.0f, 1.0)).ok());
    const auto state = both.evaluate(0.5f);
    ASSERT_TRUE(state->target.has_value());
    EXPECT_NEAR((*state->target)[0], 5.0, 1e-12);
    EXPECT_NEAR((*state->target)[2], 15.0, 1e-12);
}

// A NaN time still yields a state, and the NaN carries through into phi instead of being clamped
// to an end keyframe.
TEST(CameraAnimation, NanTimeEvaluatesToNan) {
    CameraAnimation animation;
    ASSERT_TRUE(animation.add_keyframe(key(0.0f, 0.0f)).ok());
    ASSERT_TRUE(animation.add_keyframe(key(1.0f, 90.0f)).ok());
    EXPECT_TRUE(std::isnan(animation.evaluate(std::numeric_limits<float>::quiet_NaN())->phi_deg));
}

TEST(Describe, TwoDecimalsAndTargets) {
    EXPECT_EQ(describe(CameraKeyframe{1.5f, 2.0f, 3.0f, 4.0, 45.0f, std::nullopt}),
              "CameraKeyframe(time=1.50, phi=2.00, theta=3.00, radius=4.00, fov=45.00, target=None)");
    // Values are rounded, not cut off: 0.126 prints as 0.13 and 0.004 as 0.00. A state has no time
    // field to print.
    EXPECT_EQ(describe(CameraState{-1.0f, 0.126f, 1e3, 60.0f, std::array<double, 3>{1.0, -2.5, 0.004}}),
              "CameraState(phi=-1.00, theta=0.13, radius=1000.00, fov=60.00, target=(1.00, -2.50, 0.00))");
}

}  // namespace
}  // namespace qv::render::animation
