// The SSR and SSGI families: construction values as Python reads them, the
// range checks in their order, and all-or-nothing storing.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>

#include "scene/settings/screen_space_families.hpp"

namespace qv::scene::settings {
namespace {

// Stores edited settings records in fresh SSR and SSGI families and reads them back, looking at
// both the returned error and what the family holds afterwards. The edits start from a default
// record carrying marker values, so an accepted record can be told from a refused one by those
// markers. NaN is among the inputs because it fails every ordered comparison: a range check must
// be written so that NaN is refused rather than slipping through.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(SsrFamily, NewFamilyReportsTheConstructionSettingsInKeyOrder) {
    const SsrFamily family;
    EXPECT_FALSE(family.enabled());
    // The doubles are the shortest texts Python prints for the stored floats.
    const SettingEntries expected{
        {"max_steps", std::int64_t{48}}, {"max_distance", 50.0},           {"thickness", 0.5},
        {"stride", 1.0},                 {"intensity", 1.0},               {"roughness_fade", 0.800000011920929},
        {"edge_fade", 0.10000000149011612}, {"temporal_alpha", 0.0},
    };
    // The comparison covers keys, order, value types and values. A float setting is widened to
    // double, so 0.8f reads as 0.800000011920929; writing 0.8 here would name a different double
    // and fail.
    EXPECT_EQ(family.entries(), expected);
}

TEST(SsgiFamily, NewFamilyReportsTheConstructionSettingsInKeyOrder) {
    const SsgiFamily family;
    EXPECT_FALSE(family.enabled());
    // The step count is expected as a 64-bit integer and use_half_res as a bool, not as numbers of
    // one common type. The fallback is 0.3f widened to double.
    const SettingEntries expected{
        {"ray_steps", std::int64_t{24}}, {"ray_radius", 5.0},     {"ray_thickness", 0.5},
        {"intensity", 1.0},              {"temporal_alpha", 0.0}, {"use_half_res", true},
        {"ibl_fallback", 0.30000001192092896},
    };
    EXPECT_EQ(family.entries(), expected);
}

struct SsrCase {
    std::string name;
    // Changes the default record in place. The table's generic lambdas take their parameter type
    // from this signature, so the same style of lambda serves both families.
    std::function<void(render::lighting_settings::PySSRSettings&)> edit;
    std::optional<std::string> refusal;  // none: accepted
};

TEST(SsrFamily, ChecksEachRangeAtItsBounds) {
    // The step range is closed at both ends, so 1 and 256 pass while 0 and 257 fail. The distance
    // range is open at zero: 0 is refused but 1000 is accepted. Intensity accepts both 0 and 10.
    const SsrCase cases[] = {
        {"max_steps 256", [](auto& s) { s.max_steps = 256; }, std::nullopt},
        {"max_steps 1", [](auto& s) { s.max_steps = 1; }, std::nullopt},
        {"max_steps 257", [](auto& s) { s.max_steps = 257; }, "max_steps must be in [1, 256]"},
        {"max_steps 0", [](auto& s) { s.max_steps = 0; }, "max_steps must be in [1, 256]"},
        {"max_distance 1000", [](auto& s) { s.max_distance = 1000.0f; }, std::nullopt},
        {"max_distance 1000.5", [](auto& s) { s.max_distance = 1000.5f; }, "max_distance must be in (0, 1000]"},
        {"max_distance 0", [](auto& s) { s.max_distance = 0.0f; }, "max_distance must be in (0, 1000]"},
        {"max_distance NaN", [](auto& s) { s.max_distance = kNaN; }, "max_distance must be in (0, 1000]"},
        {"intensity 0", [](auto& s) { s.intensity = 0.0f; }, std::nullopt},
        {"intensity 10", [](auto& s) { s.intensity = 10.0f; }, std::nullopt},
        {"intensity 10.5", [](auto& s) { s.intensity = 10.5f; }, "intensity must be in [0, 10]"},
        {"intensity -0.1", [](auto& s) { s.intensity = -0.1f; }, "intensity must be in [0, 10]"},
        {"intensity NaN", [](auto& s) { s.intensity = kNaN; }, "intensity must be in [0, 10]"},
        // Unchecked members are stored as given, even odd ones.
        {"negative thickness", [](auto& s) { s.thickness = -3.0f; }, std::nullopt},
        // The first failing check in order wins.
        {"max_steps and intensity", [](auto& s) { s.max_steps = 0; s.intensity = 99.0f; },
         "max_steps must be in [1, 256]"},
        {"max_distance and intensity", [](auto& s) { s.max_distance = -1.0f; s.intensity = 99.0f; },
         "max_distance must be in (0, 1000]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SsrFamily family;
        // A record with stride 3 is stored first, because the default stride is 1. After the
        // second call, stride 3 means the earlier record survived and stride 1 means the new one
        // replaced it.
        render::lighting_settings::PySSRSettings previous;
        previous.stride = 3.0f;
        ASSERT_TRUE(family.set_settings(previous).ok());

        render::lighting_settings::PySSRSettings given;
        // Second marker, set before the case's edit: 0.25 must show up after acceptance, and the
        // earlier record's 0 must remain after refusal.
        given.temporal_alpha = 0.25f;
        c.edit(given);
        const auto result = family.set_settings(given);
        if (!c.refusal) {
            // The assertion leaves the whole test on failure, so later cases don't run; the
            // streamed message tells which check refused the record.
            ASSERT_TRUE(result.ok()) << result.error().message();
            EXPECT_EQ(family.settings().max_steps, given.max_steps);
            EXPECT_EQ(family.settings().thickness, given.thickness);
            EXPECT_EQ(family.settings().temporal_alpha, 0.25f);
            // Storing replaces the whole record instead of merging it: the earlier stride of 3 is
            // gone although this case never set a stride.
            EXPECT_EQ(family.settings().stride, 1.0f);
        } else {
            // Must come before the reads below, which need a result that holds an error.
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error().kind(), ErrorKind::InvalidArgument);
            EXPECT_EQ(result.error().message(), *c.refusal);
            // Nothing of the refused record reached the family.
            EXPECT_EQ(family.settings().stride, 3.0f);
            EXPECT_EQ(family.settings().temporal_alpha, 0.0f);
            // 48 is the construction value carried by the earlier record, so a refused max_steps
            // of 0 or 257 would show here.
            EXPECT_EQ(family.settings().max_steps, 48u);
        }
    }
}

struct SsgiCase {
    std::string name;
    std::function<void(render::lighting_settings::PySSGISettings&)> edit;
    std::optional<std::string> refusal;
};

TEST(SsgiFamily, ChecksEachRangeAtItsBounds) {
    // Infinity passes a test for being above zero, so it is the upper bound of 1000 that refuses
    // it. In the last case both 500 steps and radius 0 are out of range, and the message about
    // steps shows that they are checked first.
    const SsgiCase cases[] = {
        {"ray_steps 128", [](auto& s) { s.ray_steps = 128; }, std::nullopt},
        {"ray_steps 129", [](auto& s) { s.ray_steps = 129; }, "ray_steps must be in [1, 128]"},
        {"ray_steps 0", [](auto& s) { s.ray_steps = 0; }, "ray_steps must be in [1, 128]"},
        {"ray_radius 1000", [](auto& s) { s.ray_radius = 1000.0f; }, std::nullopt},
        {"ray_radius 0", [](auto& s) { s.ray_radius = 0.0f; }, "ray_radius must be in (0, 1000]"},
        {"ray_radius inf", [](auto& s) { s.ray_radius = INFINITY; }, "ray_radius must be in (0, 1000]"},
        {"intensity 10", [](auto& s) { s.intensity = 10.0f; }, std::nullopt},
        {"intensity NaN", [](auto& s) { s.intensity = kNaN; }, "intensity must be in [0, 10]"},
        {"ray_steps and ray_radius", [](auto& s) { s.ray_steps = 500; s.ray_radius = 0.0f; },
         "ray_steps must be in [1, 128]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SsgiFamily family;
        render::lighting_settings::PySSGISettings given;
        // Both markers differ from the construction values true and 0.3. No earlier record is
        // stored here, so a refusal must leave the family exactly at those construction values.
        given.use_half_res = false;
        given.ibl_fallback = 0.75f;
        c.edit(given);
        const auto result = family.set_settings(given);
        if (!c.refusal) {
            ASSERT_TRUE(result.ok()) << result.error().message();
            EXPECT_FALSE(family.settings().use_half_res);
            EXPECT_EQ(family.settings().ibl_fallback, 0.75f);
            EXPECT_EQ(family.settings().ray_steps, given.ray_steps);
        } else {
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error().kind(), ErrorKind::InvalidArgument);
            EXPECT_EQ(result.error().message(), *c.refusal);
            // The refused record carried false and 0.75; finding true and 0.3 shows that none of
            // its fields was copied before the check failed.
            EXPECT_TRUE(family.settings().use_half_res);
            EXPECT_EQ(family.settings().ibl_fallback, 0.3f);
        }
    }
}

TEST(SsrFamily, SwitchAndSettingsAreIndependent) {
    SsrFamily family;
    render::lighting_settings::PySSRSettings given;
    // 7 differs from the default 48, so its survival through enable and disable below can't be
    // mistaken for a reset.
    given.max_steps = 7;
    ASSERT_TRUE(family.set_settings(given).ok());
    EXPECT_FALSE(family.enabled());  // storing settings does not switch the family on

    family.enable();
    EXPECT_TRUE(family.enabled());
    family.disable();
    EXPECT_FALSE(family.enabled());
    EXPECT_EQ(family.settings().max_steps, 7u);  // switching keeps the settings
}

TEST(SsgiFamily, SwitchAndSettingsAreIndependent) {
    SsgiFamily family;
    // Takes the opposite order to the SSR test: the family is switched on first, and storing
    // settings afterwards must not switch it off.
    family.enable();
    render::lighting_settings::PySSGISettings given;
    given.ray_steps = 9;
    ASSERT_TRUE(family.set_settings(given).ok());
    EXPECT_TRUE(family.enabled());
    family.disable();
    // Disabling keeps the stored 9 and does not return to the construction value of 24.
    EXPECT_EQ(family.settings().ray_steps, 9u);
}

}  // namespace
}  // namespace qv::scene::settings
