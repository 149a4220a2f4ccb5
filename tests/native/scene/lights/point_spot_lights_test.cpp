// The point and spot light list: capacity, identifiers across removal and
// clearing, the stored records (directions, cones, penumbra, presets), the
// setters' clamps, the range test and the lighting block.
#include "scene/lights/point_spot_lights.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace qv::scene::lights::point_spot_lights_test {
namespace {

// Each test builds its own list, changes it through the public calls, then reads the result back
// through the stored records or the uniform block. Fallible calls return a result that is tested
// with ok() before its value or error is used, and error texts are compared word for word. Lights
// are addressed by identifier in calls but by position in lights(), and several tests depend on
// the two drifting apart after a removal. The NaN constant probes how clamps, normalisation and
// distance tests treat unordered values.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The x position doubles as a tag, so a test can tell which light a record belongs to after others
// are removed. EXPECT does not stop the test, so a refused add returns ~0u instead of
// dereferencing an error result.
std::uint32_t add_point(PointSpotLightList& list, float x = 0) {
    auto id = list.add_point_light({x, 0, 0}, {1, 1, 1}, 1.0f, 10.0f);
    EXPECT_TRUE(id.ok());
    return id.ok() ? *id : ~0u;
}

TEST(PointSpotLightListTest, CapacityIsAtMostSixtyFour) {
    struct Case {
        // An absent request selects the default of 32, while an explicit 0 is honoured and gives a
        // list that refuses its first light.
        std::optional<std::size_t> requested;
        std::size_t capacity;
    };
    for (const Case c : {Case{std::nullopt, 32}, Case{0, 0}, Case{5, 5}, Case{64, 64}, Case{1000, 64}}) {
        PointSpotLightList list(c.requested);
        EXPECT_EQ(list.capacity(), c.capacity);
        EXPECT_EQ(list.uniforms().max_lights, c.capacity);
        for (std::size_t i = 0; i < c.capacity; ++i) ASSERT_TRUE(list.add_point_light({}, {}, 1, 1).ok()) << i;
        // The list was filled with point lights and the refused one is a spot, which shows that
        // both kinds draw on one shared capacity.
        auto refused = list.add_spot_light({}, {0, -1, 0}, {}, 1, 1, 10, 20, 1);
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error().message(), "Maximum number of lights exceeded");
        EXPECT_EQ(list.count(), c.capacity);  // the refusal changed nothing
        EXPECT_EQ(list.uniforms().active_light_count, c.capacity);
    }
}

TEST(PointSpotLightListTest, IdentifiersAreNeverReused) {
    PointSpotLightList list;
    EXPECT_EQ(add_point(list, 0), 0u);
    EXPECT_EQ(add_point(list, 1), 1u);
    EXPECT_TRUE(list.remove(0));
    // Only one light is left at this point, so an identifier derived from the count would be 1 and
    // collide with the survivor. A separate counter gives 2.
    EXPECT_EQ(add_point(list, 2), 2u);
    EXPECT_EQ(list.count(), 2u);
    EXPECT_EQ(list.uniforms().active_light_count, 2u);

    auto gone = list.set_color(0, {1, 0, 0});
    ASSERT_FALSE(gone.ok());
    EXPECT_EQ(gone.error().message(), "Light with ID 0 not found");
    EXPECT_EQ(gone.error().kind(), ErrorKind::InvalidArgument);
    EXPECT_FALSE(list.remove(0));
    // Light 1 moved to the front, light 2 follows it.
    EXPECT_EQ(list.lights()[0].position[0], 1.0f);
    EXPECT_EQ(list.lights()[1].position[0], 2.0f);
    // Identifier 2 now sits at index 1, so the setter has to search by identifier; using it as an
    // index would run past the two records.
    ASSERT_TRUE(list.set_color(2, {0, 1, 0}).ok());
    EXPECT_EQ(list.lights()[1].color, (Vec3{0, 1, 0}));

    list.clear();
    EXPECT_EQ(list.count(), 0u);
    EXPECT_EQ(list.uniforms().active_light_count, 0u);
    // Clearing empties the list but does not restart the counter, so an identifier held from
    // before cannot reach a newer light.
    EXPECT_EQ(add_point(list), 3u);
}

TEST(PointSpotLightListTest, RemovingFromTheMiddleKeepsEveryIdentifierOnItsLight) {
    PointSpotLightList list;
    // A fresh list numbers from 0, so here each light's x equals its identifier. The lookup after
    // the removal relies on that.
    for (int i = 0; i < 5; ++i) add_point(list, static_cast<float>(i));
    EXPECT_TRUE(list.remove(2));
    for (std::uint32_t id : {0u, 1u, 3u, 4u}) {
        auto light = list.find(id);
        ASSERT_TRUE(light.ok()) << id;
        EXPECT_EQ((*light)->position[0], static_cast<float>(id));
    }
}

TEST(PointSpotLightListTest, StoresTheRecordsAsTheShaderReadsThem) {
    PointSpotLightList list;
    add_point(list);
    ASSERT_TRUE(list.add_spot_light({1, 2, 3}, {0, 0, 0}, {0.5f, 0.25f, 1}, 2, 7, 40, 10, 0).ok());
    // The direction has length 5 and is stored as 3/5, 0, 4/5. The penumbra of 10 is cut to the
    // upper limit of 5, as the 0 in the previous light is raised to 0.1.
    ASSERT_TRUE(list.add_spot_light({}, {3, 0, 4}, {}, 1, 1, 0, 0, 10).ok());
    // A NaN direction falls back to straight down like a zero one, but a NaN penumbra passes
    // through the clamp and is stored as NaN.
    ASSERT_TRUE(list.add_spot_light({}, {kNaN, 0, 0}, {}, 1, 1, 0, 0, kNaN).ok());

    // The references are taken after the last add, so no later insertion can move the records they
    // name.
    const PointSpotLight& point = list.lights()[0];
    EXPECT_EQ(point.light_type, kLightTypePoint);
    EXPECT_EQ(point.direction, (Vec3{0, -1, 0}));
    EXPECT_EQ(point.inner_cone_angle, 0.0f);
    EXPECT_EQ(point.penumbra_softness, 1.0f);
    EXPECT_EQ(point.shadow_enabled, 1.0f);

    const PointSpotLight& spot = list.lights()[1];
    EXPECT_EQ(spot.light_type, kLightTypeSpot);
    EXPECT_EQ(spot.direction, (Vec3{0, -1, 0}));  // a zero direction points down
    EXPECT_FLOAT_EQ(spot.inner_cone_angle, 40 * 0.017453292f);  // stored unordered
    EXPECT_FLOAT_EQ(spot.outer_cone_angle, 10 * 0.017453292f);
    EXPECT_EQ(spot.penumbra_softness, 0.1f);
    EXPECT_EQ(spot.range, 7.0f);
    EXPECT_EQ(spot.color, (Vec3{0.5f, 0.25f, 1}));

    EXPECT_EQ(list.lights()[2].direction, (Vec3{0.6f, 0, 0.8f}));
    EXPECT_EQ(list.lights()[2].penumbra_softness, 5.0f);
    EXPECT_EQ(list.lights()[3].direction, (Vec3{0, -1, 0}));
    EXPECT_TRUE(std::isnan(list.lights()[3].penumbra_softness));

    // The record is the shader's 64 bytes: direction at 16, range at 28.
    float words[16];
    // Copying into floats checks byte offsets without aliasing the record. A word index is the
    // offset over four: direction starts at word 4, so word 5 is its y, and offset 28 is word 7.
    std::memcpy(words, &spot, 64);
    EXPECT_EQ(words[5], -1.0f);
    EXPECT_EQ(words[7], 7.0f);
}

TEST(PointSpotLightListTest, PresetsPlaceTheirLightAtTheGivenPosition) {
    struct Case {
        const char* name;
        std::uint32_t type;
        float range, intensity, penumbra;
        Vec3 direction;
    };
    // The desk lamp's direction is (0, -1, 0.2) normalised: its length is about 1.0198, giving
    // -0.98058 and 0.19612. Rounding in that division is why directions are compared with a
    // tolerance while the other values must match exactly.
    const Case cases[] = {
        {"room_light", kLightTypePoint, 15, 2.0f, 1.0f, {0, -1, 0}},
        {"desk_lamp", kLightTypeSpot, 8, 3.0f, 0.8f, {0, -0.9805807f, 0.1961161f}},
        {"street_light", kLightTypePoint, 30, 4.0f, 1.0f, {0, -1, 0}},
        {"spotlight", kLightTypeSpot, 20, 5.0f, 0.3f, {0, -1, 0}},
        {"headlight", kLightTypeSpot, 50, 4.0f, 0.6f, {0, 0, -1}},
        {"flashlight", kLightTypeSpot, 25, 2.5f, 1.2f, {0, 0, -1}},
        {"candle", kLightTypePoint, 3, 0.8f, 1.0f, {0, -1, 0}},
        {"warm_lamp", kLightTypePoint, 12, 1.5f, 1.0f, {0, -1, 0}},
    };
    PointSpotLightList list;
    for (const Case& c : cases) {
        auto id = list.add_preset(c.name, {1, 2, 3});
        ASSERT_TRUE(id.ok()) << c.name;
        // The first dereference unwraps the result, the second follows the pointer to the record
        // inside the list.
        const PointSpotLight& light = **list.find(*id);
        EXPECT_EQ(light.position, (Vec3{1, 2, 3})) << c.name;
        EXPECT_EQ(light.light_type, c.type) << c.name;
        EXPECT_EQ(light.range, c.range) << c.name;
        EXPECT_EQ(light.intensity, c.intensity) << c.name;
        EXPECT_EQ(light.penumbra_softness, c.penumbra) << c.name;
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(light.direction[k], c.direction[k], 1e-6f) << c.name;
    }
    const PointSpotLight& desk = list.lights()[1];
    EXPECT_FLOAT_EQ(desk.inner_cone_angle, 25 * 0.017453292f);
    EXPECT_FLOAT_EQ(desk.outer_cone_angle, 40 * 0.017453292f);

    // Names match case-sensitively, and a refused preset adds nothing, so the count stays at the
    // eight from the table.
    auto unknown = list.add_preset("Candle", {});
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error().message(),
              "Preset must be one of: 'room_light', 'desk_lamp', 'street_light', 'spotlight', 'headlight', "
              "'flashlight', 'candle', 'warm_lamp'");
    EXPECT_EQ(list.count(), 8u);
}

TEST(PointSpotLightListTest, SettersClampAsTheLightNeeds) {
    PointSpotLightList list;
    const std::uint32_t id = add_point(list);
    // This reference shows every setter's effect directly; it stays usable because the test adds
    // and removes no lights after taking it.
    const PointSpotLight& light = list.lights()[0];

    ASSERT_TRUE(list.set_range(id, 0).ok());
    EXPECT_EQ(light.range, 0.1f);
    // The range is already 0.1 from the call before, so this pins that NaN does not reach the
    // record.
    ASSERT_TRUE(list.set_range(id, kNaN).ok());
    EXPECT_EQ(light.range, 0.1f);
    ASSERT_TRUE(list.set_intensity(id, -1).ok());
    EXPECT_EQ(light.intensity, 0.0f);
    ASSERT_TRUE(list.set_intensity(id, kNaN).ok());
    EXPECT_EQ(light.intensity, 0.0f);

    ASSERT_TRUE(list.set_direction(id, {0, 0, 2}).ok());
    EXPECT_EQ(light.direction, (Vec3{0, 0, 1}));
    // Unlike adding a light, where a zero direction becomes straight down, the setter leaves the
    // previous direction in place.
    ASSERT_TRUE(list.set_direction(id, {0, 0, 0}).ok());  // kept
    EXPECT_EQ(light.direction, (Vec3{0, 0, 1}));

    struct Cone {
        float inner_deg, outer_deg, inner, outer;
    };
    // Angles are limited to 0 to 180 degrees and the outer is raised to at least the inner: 90 and
    // 10 both become 90, 270 and 400 both become 180, and -5 becomes 0. Adding a spot light does
    // not apply this ordering.
    for (const Cone c : {Cone{90, 10, kPi / 2, kPi / 2}, Cone{270, 400, kPi, kPi}, Cone{-5, 30, 0, 30 * kRadiansPerDegree}}) {
        ASSERT_TRUE(list.set_cone(id, c.inner_deg, c.outer_deg).ok());
        EXPECT_FLOAT_EQ(light.inner_cone_angle, c.inner) << c.inner_deg;
        EXPECT_FLOAT_EQ(light.outer_cone_angle, c.outer) << c.outer_deg;
    }
    for (auto [given, stored] : {std::pair{0.0f, 0.1f}, {10.0f, 5.0f}, {2.0f, 2.0f}}) {
        ASSERT_TRUE(list.set_penumbra(id, given).ok());
        EXPECT_EQ(light.penumbra_softness, stored);
    }
    ASSERT_TRUE(list.set_shadows(id, false).ok());
    EXPECT_EQ(light.shadow_enabled, 0.0f);
    // The spot setters leave a point light a point light.
    EXPECT_EQ(light.light_type, kLightTypePoint);

    EXPECT_EQ(list.set_position(7, {}).error().message(), "Light with ID 7 not found");
}

TEST(PointSpotLightListTest, RangeTestIncludesTheBoundaryAndIgnoresTheCone) {
    PointSpotLightList list;
    const std::uint32_t spot = *list.add_spot_light({0, 10, 0}, {0, -1, 0}, {1, 1, 1}, 1, 5, 10, 20, 1);
    struct Case {
        Vec3 point;
        bool reached;
    };
    // The light is at height 10 with range 5. Height 5 is exactly on the boundary and counts, 4.99
    // is 5.01 away and does not. The point (3, 6, 0) is also 5 away (3, 4, 5) yet about 37 degrees
    // off the axis, outside the 20 degree cone. A NaN distance counts as out of range.
    for (const Case c : {Case{{0, 5, 0}, true}, Case{{0, 15, 0}, true} /* behind the spot */,
                         Case{{0, 4.99f, 0}, false}, Case{{3, 6, 0}, true}, Case{{kNaN, 10, 0}, false}}) {
        auto reached = list.affects_point(spot, c.point);
        ASSERT_TRUE(reached.ok());
        EXPECT_EQ(*reached, c.reached) << c.point[0] << "," << c.point[1];
    }
    // An unknown identifier is an error, distinct from a valid answer of false.
    EXPECT_FALSE(list.affects_point(9, {}).ok());
}

TEST(PointSpotLightListTest, TheBlockStartsAsDocumentedAndTakesItsSettings) {
    PointSpotLightList list(8);
    // The reference is to the list's live block, so the setters below show through it without
    // fetching it again.
    const PointSpotLightUniforms& u = list.uniforms();
    EXPECT_EQ(u.view_matrix, kIdentity);
    EXPECT_EQ(u.ambient_color, (Vec3{0.2f, 0.2f, 0.3f}));
    EXPECT_EQ(u.ambient_intensity, 0.3f);
    EXPECT_EQ(u.shadow_quality, 2u);
    EXPECT_EQ(u.debug_mode, 0u);
    EXPECT_EQ(u.shadow_bias, 0.001f);
    EXPECT_EQ(u.shadow_normal_bias, 0.01f);
    EXPECT_EQ(u.shadow_softness, 0.5f);

    ASSERT_TRUE(list.set_shadow_quality("high").ok());
    EXPECT_EQ(u.shadow_quality, 3u);
    auto capital = list.set_shadow_quality("High");
    ASSERT_FALSE(capital.ok());
    EXPECT_EQ(capital.error().message(), "Quality must be one of: 'off', 'low', 'medium', 'high'");
    EXPECT_EQ(u.shadow_quality, 3u);
    ASSERT_TRUE(list.set_debug_mode("show_light_bounds").ok());
    EXPECT_EQ(u.debug_mode, 1u);
    EXPECT_EQ(list.set_debug_mode("debug").error().message(),
              "Mode must be one of: 'normal', 'show_light_bounds', 'show_shadows'");

    list.set_ambient({1, 2, 3}, -4);  // unchecked
    EXPECT_EQ(u.ambient_color, (Vec3{1, 2, 3}));
    EXPECT_EQ(u.ambient_intensity, -4.0f);

    Mat4 view = kIdentity, proj = kIdentity;
    // Matrices are column-major, so element 12 is the x translation. Changing a different element
    // in each matrix tells them apart in the copied block.
    view[12] = 5;
    proj[0] = 2;
    list.set_camera(view, proj);
    float words[48];
    std::memcpy(words, &u, sizeof(words));
    EXPECT_EQ(words[12], 5.0f);      // view translation x
    EXPECT_EQ(words[16], 2.0f);      // projection at 64 bytes
    EXPECT_EQ(words[32], 1.0f);      // ambient colour at 128
    std::uint32_t max_lights = 0;
    // The field is an integer, so its four bytes are copied into one; read as a float, the bits of
    // 8 would be a tiny denormal.
    std::memcpy(&max_lights, reinterpret_cast<const char*>(&u) + 148, 4);
    EXPECT_EQ(max_lights, 8u);
}

}  // namespace
}  // namespace qv::scene::lights::point_spot_lights_test
