// The vector checks of a light.
#include <gtest/gtest.h>

#include "render/lighting_settings/light.hpp"

namespace qv::render::lighting_settings {
namespace {

// A light built with no arguments must be valid as it stands, and it shines straight down.
TEST(PyLight, DefaultsPassTheCheck) {
    const PyLight light;
    EXPECT_TRUE(light.check().ok());
    EXPECT_EQ(light.direction, (std::vector<float>{0.0f, -1.0f, 0.0f}));
}

// The vectors have a free length, so check() has to verify it. Colour and position are both wrong
// at first; repairing one at a time reveals the order colour, position, direction.
TEST(PyLight, ReportsTheFirstVectorOfAnotherLength) {
    PyLight light;
    light.color = {1.0f, 2.0f};
    light.position = {1.0f};
    auto result = light.check();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message(), "color must have 3 elements (RGB)");

    light.color = {1.0f, 1.0f, 1.0f};
    result = light.check();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message(), "position must have 3 elements (XYZ)");

    light.position = {0.0f, 0.0f, 0.0f};
    // An empty vector counts as a wrong length, not as unset.
    light.direction = {};
    result = light.check();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message(), "direction must have 3 elements (XYZ)");
}

}  // namespace
}  // namespace qv::render::lighting_settings
