// Rectangular area lights: validation order, the standard and custom
// records, the list's capacity, positions as identifiers, updates and the
// global parameters.
#include "scene/lights/rect_area_lights.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qv::scene::lights::rect_area_lights_test {
namespace {

// Each case builds a light record with the standard or custom maker, then checks it directly or
// passes it to a list that validates before storing. The makers fix up some inputs themselves, by
// raising small sizes and normalising axes, so a list sees the repaired record rather than the raw
// arguments. A list keeps its records beside a uniform block whose light count has to follow
// additions and removals. Results are tested for success before their value or error is read.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(RectAreaLightTest, ValidationChecksSizeBeforeIntensityBeforeOrientation) {
    auto light = [](float w, float h, float intensity, Vec3 right, Vec3 up) {
        RectAreaLight l;
        l.width = w;
        l.height = h;
        l.intensity = intensity;
        l.right = right;
        l.up = up;
        return l;
    };
    struct Case {
        RectAreaLight light;
        const char* message;  // nullptr: valid
    };
    // The first three rows break several rules at once, so the message shows which check runs
    // first: width 0 is reported although height, intensity and axes are bad too. In the fifth row
    // the cross product has length 0.0005, so axes that almost oppose each other also count as
    // parallel.
    const Case cases[] = {
        {light(0, -1, 0, {1, 0, 0}, {1, 0, 0}), "Light width must be positive"},
        {light(1, 0, 0, {1, 0, 0}, {1, 0, 0}), "Light height must be positive"},
        {light(1, 1, 0, {1, 0, 0}, {1, 0, 0}), "Light intensity must be positive"},
        {light(1, 1, 1, {1, 0, 0}, {1, 0, 0}), "Right and up vectors cannot be parallel"},
        {light(1, 1, 1, {1, 0, 0}, {-1, 0.0005f, 0}), "Right and up vectors cannot be parallel"},
        {light(1, 1, 1, {1, 0, 0}, {0, 0, 1}), nullptr},
        {light(kNaN, kNaN, kNaN, {1, 0, 0}, {0, 0, 1}), nullptr},  // NaNs pass every test
    };
    for (const Case& c : cases) {
        auto checked = validate(c.light);
        if (c.message == nullptr) {
            EXPECT_TRUE(checked.ok());
        } else {
            // ASSERT leaves the test here if the light was accepted, before the next line reads an
            // error that such a result would not hold.
            ASSERT_FALSE(checked.ok()) << c.message;
            EXPECT_EQ(checked.error().message(), c.message);
        }
    }
}

TEST(RectAreaLightTest, StandardAndCustomRecords) {
    // Width -5 and height NaN both come out as the floor of 0.01, so a standard light has a
    // positive size whatever is passed in.
    const RectAreaLight standard = standard_rect_area_light({1, 2, 3}, -5, kNaN, {1, 0.5f, 0}, 2);
    EXPECT_EQ(standard.width, 0.01f);
    EXPECT_EQ(standard.height, 0.01f);
    EXPECT_EQ(standard.right, (Vec3{1, 0, 0}));
    EXPECT_EQ(standard.up, (Vec3{0, 0, 1}));
    // The normal is right × up: (1,0,0) × (0,0,1) = (0,-1,0), which faces down. Swapping the
    // operands would turn the light upwards.
    EXPECT_EQ(standard.normal, (Vec3{0, -1, 0}));
    EXPECT_EQ(standard.two_sided, 0.0f);

    struct Case {
        Vec3 right, up;
        Vec3 normal;
    };
    // The first case passes axes of length 2 and 3, whose raw cross product has length 6, yet both
    // axes and the normal must come out with unit length.
    for (const Case c : {Case{{2, 0, 0}, {0, 0, 3}, {0, -1, 0}}, Case{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}) {
        RectAreaLightList list;
        auto id = list.add(custom_rect_area_light({}, c.right, c.up, 2, 3, {1, 1, 1}, 1, true));
        ASSERT_TRUE(id.ok());
        const RectAreaLight& l = list.lights()[*id];
        EXPECT_NEAR(length(l.right), 1.0f, 1e-6f);
        EXPECT_NEAR(length(l.up), 1.0f, 1e-6f);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(l.normal[k], c.normal[k], 1e-6f);
        // Power is π · intensity · width · height, here π · 1 · 2 · 3, about 18.85.
        EXPECT_FLOAT_EQ(l.power, kPi * 1 * 2 * 3);
        EXPECT_EQ(l.two_sided, 1.0f);
    }
}

TEST(RectAreaLightListTest, CapacityAndRefusalsLeaveTheListUnchanged) {
    // With capacity 0 even the first valid light is refused, and the message quotes the list's own
    // capacity.
    RectAreaLightList empty(0);
    auto full = empty.add(standard_rect_area_light({}, 1, 1, {1, 1, 1}, 1));
    ASSERT_FALSE(full.ok());
    EXPECT_EQ(full.error().message(), "Maximum number of lights (0) exceeded");

    RectAreaLightList list;
    EXPECT_EQ(list.capacity(), 16u);
    for (int i = 0; i < 16; ++i) ASSERT_TRUE(list.add(standard_rect_area_light({}, 1, 1, {1, 1, 1}, 1)).ok());
    EXPECT_EQ(list.add(standard_rect_area_light({}, 1, 1, {1, 1, 1}, 1)).error().message(),
              "Maximum number of lights (16) exceeded");

    // 16 is only the default capacity; a larger one can be asked for at construction.
    RectAreaLightList hundred(100);
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(hundred.add(standard_rect_area_light({}, 1, 1, {1, 1, 1}, 1)).ok());

    RectAreaLightList refusing;
    // The width of -5 has already been raised to 0.01 by the maker, so the list's first complaint
    // is about the intensity of 0.
    EXPECT_EQ(refusing.add(standard_rect_area_light({}, -5, 1, {1, 1, 1}, 0)).error().message(),
              "Light intensity must be positive");
    EXPECT_EQ(refusing.add(custom_rect_area_light({}, {1, 0, 0}, {2, 0, 0}, 1, 1, {1, 1, 1}, 1, false))
                  .error()
                  .message(),
              "Right and up vectors cannot be parallel");
    // Both counts are checked because a refused light must reach neither the stored records nor
    // the uniform block.
    EXPECT_EQ(refusing.count(), 0u);
    EXPECT_EQ(refusing.uniforms().light_count, 0u);
}

TEST(RectAreaLightListTest, PositionsAreIdentifiers) {
    RectAreaLightList list;
    // Each light's x equals the index it should receive, so a record can still be recognised after
    // it has moved.
    for (float x : {0.0f, 1.0f, 2.0f}) {
        auto id = list.add(standard_rect_area_light({x, 0, 0}, 1, 1, {1, 1, 1}, 1));
        ASSERT_TRUE(id.ok());
        EXPECT_EQ(*id, static_cast<std::size_t>(x));
    }
    // Removing light 0 moves the later ones down by one: 1 becomes 0 and 2 becomes 1. An
    // identifier held across a removal may therefore name a different light.
    ASSERT_TRUE(list.remove(0).ok());
    EXPECT_EQ(list.count(), 2u);
    EXPECT_EQ(list.uniforms().light_count, 2u);
    EXPECT_EQ(list.lights()[1].position[0], 2.0f);  // the former light 2
    // Two lights remain, so index 2 equals the count and is the first one out of range for both
    // removal and update.
    EXPECT_EQ(list.remove(2).error().message(), "Light index out of bounds");
    EXPECT_EQ(list.update_standard(2, {}, 1, 1, {1, 1, 1}, 1).error().message(), "Light index out of bounds");
}

TEST(RectAreaLightListTest, UpdateRestoresTheStandardOrientation) {
    RectAreaLightList list;
    ASSERT_TRUE(list.add(custom_rect_area_light({}, {1, 0, 0}, {0, 1, 0}, 1, 1, {1, 1, 1}, 1, true)).ok());
    // The slot held a two-sided light with up along +Y. A standard update rewrites axes, normal
    // and sidedness as well as the values passed in, and raises height 0 to 0.01.
    ASSERT_TRUE(list.update_standard(0, {4, 5, 6}, 2, 0, {0, 1, 0}, 3).ok());
    const RectAreaLight& l = list.lights()[0];
    EXPECT_EQ(l.position, (Vec3{4, 5, 6}));
    EXPECT_EQ(l.height, 0.01f);
    EXPECT_EQ(l.up, (Vec3{0, 0, 1}));
    EXPECT_EQ(l.normal, (Vec3{0, -1, 0}));
    EXPECT_EQ(l.two_sided, 0.0f);
    // π · 3 · 2 · 0.01, about 0.188: power is recomputed from the raised height, and the colour
    // (0,1,0) does not reduce it.
    EXPECT_FLOAT_EQ(l.power, kPi * 3 * 2 * 0.01f);
    // The refused update carried position (0,0,0); the old position surviving shows that the
    // stored record is replaced only after validation succeeds.
    EXPECT_EQ(list.update_standard(0, {}, 1, 1, {1, 1, 1}, -1).error().message(),
              "Light intensity must be positive");
    EXPECT_EQ(list.lights()[0].position, (Vec3{4, 5, 6}));
}

TEST(RectAreaLightListTest, GlobalParameters) {
    RectAreaLightList list;
    // This reference is taken once and sees each later setter call, so uniforms() exposes the
    // list's live block rather than a copy.
    const LtcUniforms& u = list.uniforms();
    EXPECT_EQ(u.light_count, 0u);
    EXPECT_EQ(u.table_size, 64u);
    EXPECT_EQ(u.global_intensity, 1.0f);
    EXPECT_EQ(u.approximation_enabled, 1.0f);
    EXPECT_EQ(u.reserved, 8u);
    // Negative and NaN intensities both end as 0, while 2.5 is kept, so values above 1 are
    // allowed.
    list.set_global_intensity(-2);
    EXPECT_EQ(u.global_intensity, 0.0f);
    list.set_global_intensity(kNaN);
    EXPECT_EQ(u.global_intensity, 0.0f);
    list.set_global_intensity(2.5f);
    EXPECT_EQ(u.global_intensity, 2.5f);
    list.set_approximation_enabled(false);
    EXPECT_EQ(u.approximation_enabled, 0.0f);
}

}  // namespace
}  // namespace qv::scene::lights::rect_area_lights_test
