// The sky commands on the sky settings.
#include <gtest/gtest.h>

#include "viewer/core/sky_commands.hpp"

namespace qv::viewer {
namespace {

TEST(SkyCommands, EachCommandSetsItsSettingWithinItsRange) {
    struct Row {
        commands::ViewerCmd command;
        float SkySettings::*field;
        float expected;
    };
    const Row rows[] = {
        {commands::cmd::SkySetTurbidity{0.5f}, &SkySettings::turbidity, 1.0f},
        {commands::cmd::SkySetTurbidity{12.0f}, &SkySettings::turbidity, 10.0f},
        {commands::cmd::SkySetTurbidity{4.0f}, &SkySettings::turbidity, 4.0f},
        {commands::cmd::SkySetGround{-1.0f}, &SkySettings::ground_albedo, 0.0f},
        {commands::cmd::SkySetGround{1.5f}, &SkySettings::ground_albedo, 1.0f},
        {commands::cmd::SkySetExposure{-2.0f}, &SkySettings::exposure, 0.0f},
        {commands::cmd::SkySetExposure{3.0f}, &SkySettings::exposure, 3.0f},
        {commands::cmd::SkySetSunIntensity{-1.0f}, &SkySettings::intensity, 0.0f},
        {commands::cmd::SkySetSunIntensity{9.0f}, &SkySettings::intensity, 9.0f},
    };
    for (const Row& row : rows) {
        SkySettings s;
        EXPECT_TRUE(apply_sky_command(s, row.command));
        EXPECT_EQ(s.*row.field, row.expected);
    }
}

TEST(SkyCommands, ToggleAndModel) {
    SkySettings s;
    EXPECT_TRUE(apply_sky_command(s, commands::cmd::SkyToggle{false}));
    EXPECT_FALSE(s.enabled);
    // A model choice turns the sky back on.
    EXPECT_TRUE(apply_sky_command(s, commands::cmd::SkySetModel{0}));
    EXPECT_TRUE(s.enabled);
    EXPECT_EQ(s.model, 0u);
    // Other commands change nothing.
    const SkySettings before = s;
    EXPECT_FALSE(apply_sky_command(s, commands::cmd::FogToggle{true}));
    EXPECT_EQ(s.model, before.model);
    EXPECT_EQ(s.enabled, before.enabled);
}

}  // namespace
}  // namespace qv::viewer
