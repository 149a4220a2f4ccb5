// The bloom family's switch and settings: what Python reads back, the checks
// in their order, and that a refusal keeps the values stored before it.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "scene/settings/bloom_family.hpp"

namespace qv::scene::settings {
namespace {

TEST(BloomFamily, NewFamilyIsOffWithTheConstructionSettings) {
    const BloomFamily family;
    EXPECT_FALSE(family.enabled());
    EXPECT_FALSE(family.active());
    const SettingEntries expected{
        {"enabled", false}, {"threshold", 1.5}, {"softness", 0.5}, {"strength", 0.30000001192092896}, {"radius", 1.0},
    };
    EXPECT_EQ(family.entries(), expected);
}

TEST(BloomFamily, SwitchingSetsBothFlagsAndKeepsTheSettings) {
    BloomFamily family;
    ASSERT_TRUE(family.set_settings({.radius = 4.0}).ok());
    EXPECT_FALSE(family.enabled());  // storing settings does not switch bloom on
    family.enable();
    EXPECT_TRUE(family.active());
    EXPECT_EQ(std::get<bool>(family.entries().front().value), true);
    family.disable();
    family.disable();  // twice is harmless
    EXPECT_FALSE(family.active());
    EXPECT_FALSE(family.settings().enabled);
    family.enable();
    EXPECT_EQ(family.settings().radius, 4.0f);
}

struct BloomCase {
    std::string name;
    BloomUpdate update;
    std::optional<std::string> refusal;  // none: accepted
    BloomSettings after;                 // what is stored once the call returns
};

TEST(BloomFamily, StoresEachValueThatPassesUntilTheFirstRefusal) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    // Every case starts from threshold 0.75, softness 0.25, strength 2, radius 3.
    const BloomCase cases[] = {
        {"threshold 0", {.threshold = 0.0}, std::nullopt, {0.0f, 0.25f, 2.0f, 3.0f}},
        {"threshold -0.5", {.threshold = -0.5}, "threshold must be >= 0", {0.75f, 0.25f, 2.0f, 3.0f}},
        {"threshold NaN", {.threshold = nan}, "threshold must be >= 0", {0.75f, 0.25f, 2.0f, 3.0f}},
        {"softness 1", {.softness = 1.0}, std::nullopt, {0.75f, 1.0f, 2.0f, 3.0f}},
        {"softness 2", {.softness = 2.0}, "softness must be in [0, 1]", {0.75f, 0.25f, 2.0f, 3.0f}},
        {"softness -0.01", {.softness = -0.01}, "softness must be in [0, 1]", {0.75f, 0.25f, 2.0f, 3.0f}},
        {"strength 0", {.strength = 0.0}, std::nullopt, {0.75f, 0.25f, 0.0f, 3.0f}},
        {"strength -1", {.strength = -1.0}, "strength must be >= 0", {0.75f, 0.25f, 2.0f, 3.0f}},
        {"radius 0.3", {.radius = 0.3}, std::nullopt, {0.75f, 0.25f, 2.0f, 0.3f}},
        {"radius 0", {.radius = 0.0}, "radius must be > 0", {0.75f, 0.25f, 2.0f, 3.0f}},
        // A valid value before a refused one stays stored.
        {"threshold 2, softness 2", {.threshold = 2.0, .softness = 2.0}, "softness must be in [0, 1]",
         {2.0f, 0.25f, 2.0f, 3.0f}},
        {"strength 1, radius -1", {.strength = 1.0, .radius = -1.0}, "radius must be > 0", {0.75f, 0.25f, 1.0f, 3.0f}},
        // The first refusal in order wins and stops the call: a valid radius
        // after it is not stored.
        {"softness and strength", {.softness = 5.0, .strength = -5.0}, "softness must be in [0, 1]",
         {0.75f, 0.25f, 2.0f, 3.0f}},
        {"threshold -1, radius 9", {.threshold = -1.0, .radius = 9.0}, "threshold must be >= 0",
         {0.75f, 0.25f, 2.0f, 3.0f}},
        // A double too small for a float narrows to zero and is refused.
        {"radius 1e-50", {.radius = 1e-50}, "radius must be > 0", {0.75f, 0.25f, 2.0f, 3.0f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BloomFamily family;
        ASSERT_TRUE(family.set_settings({.threshold = 0.75, .softness = 0.25, .strength = 2.0, .radius = 3.0}).ok());
        const auto result = family.set_settings(c.update);
        if (!c.refusal) {
            ASSERT_TRUE(result.ok()) << result.error().message();
        } else {
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error().kind(), ErrorKind::InvalidArgument);
            EXPECT_EQ(result.error().message(), *c.refusal);
        }
        EXPECT_EQ(family.settings().threshold, c.after.threshold);
        EXPECT_EQ(family.settings().softness, c.after.softness);
        EXPECT_EQ(family.settings().strength, c.after.strength);
        EXPECT_EQ(family.settings().radius, c.after.radius);
    }
}

TEST(BloomFamily, AnEmptyUpdateChangesNothing) {
    BloomFamily family;
    ASSERT_TRUE(family.set_settings({}).ok());
    EXPECT_EQ(family.entries(), BloomFamily().entries());
}

TEST(BloomFamily, StoresValuesNarrowedTo32Bits) {
    BloomFamily family;
    ASSERT_TRUE(family.set_settings({.strength = 0.3, .radius = 1e300}).ok());
    EXPECT_EQ(std::get<double>(family.entries()[3].value), 0.30000001192092896);
    EXPECT_TRUE(std::isinf(family.settings().radius));
}

}  // namespace
}  // namespace qv::scene::settings
