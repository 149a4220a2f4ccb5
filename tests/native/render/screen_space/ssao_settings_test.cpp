// The viewer's ssao- commands as settings changes: values the kernels
// cannot use are raised to the nearest usable one.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "render/screen_space/ssao_settings.hpp"

namespace qv::render::screen_space {
namespace {

// Runs single setters against freshly built default settings and checks the one field each should
// change, then pins the defaults themselves for a 640 by 360 viewport. Both tests work on a plain
// settings value, so no GPU device is needed.
TEST(SsaoSettingsChanges, ClampToWhatTheKernelsCanUse) {
    struct Case {
        std::string what;
        std::function<void(SsaoSettings&)> change;
        std::function<bool(const SsaoSettings&)> holds;
    };
    // A direction counts as four samples and at least two are kept: 3 gives 12, while 1 and -4
    // both end at 8. The value 5'000'000'000 does not fit in 32 bits and has to saturate, since
    // plain narrowing would leave 705032704. The last case sets technique to 1 first, so it passes
    // only if the setter really writes 0.
    const Case cases[] = {
        {"directions 1 -> 8 samples (2 GTAO directions)", [](SsaoSettings& s) { set_ssao_directions(s, 1); },
         [](const SsaoSettings& s) { return s.num_samples == 8; }},
        {"directions 3 -> 12 samples", [](SsaoSettings& s) { set_ssao_directions(s, 3); },
         [](const SsaoSettings& s) { return s.num_samples == 12; }},
        {"directions -4 -> 8 samples", [](SsaoSettings& s) { set_ssao_directions(s, -4); },
         [](const SsaoSettings& s) { return s.num_samples == 8; }},
        {"samples 0 -> 1", [](SsaoSettings& s) { set_ssao_samples(s, 0); },
         [](const SsaoSettings& s) { return s.num_samples == 1; }},
        {"samples 5000000000 -> u32 max", [](SsaoSettings& s) { set_ssao_samples(s, 5'000'000'000); },
         [](const SsaoSettings& s) { return s.num_samples == 0xFFFFFFFFu; }},
        {"radius -1 -> 0", [](SsaoSettings& s) { set_ssao_radius(s, -1.0f); },
         [](const SsaoSettings& s) { return s.radius == 0.0f; }},
        {"intensity 2.5 kept", [](SsaoSettings& s) { set_ssao_intensity(s, 2.5f); },
         [](const SsaoSettings& s) { return s.intensity == 2.5f; }},
        {"bias -0.1 -> 0", [](SsaoSettings& s) { set_ssao_bias_value(s, -0.1f); },
         [](const SsaoSettings& s) { return s.bias == 0.0f; }},
        {"technique 7 -> GTAO", [](SsaoSettings& s) { set_ssao_technique(s, 7); },
         [](const SsaoSettings& s) { return s.technique == 1u; }},
        {"technique 0 -> SSAO", [](SsaoSettings& s) { s.technique = 1; set_ssao_technique(s, 0); },
         [](const SsaoSettings& s) { return s.technique == 0u; }},
    };
    for (const Case& c : cases) {
        // Rebuilt for each case, so no change carries over into the next.
        SsaoSettings settings = default_ssao_settings(640, 360);
        c.change(settings);
        EXPECT_TRUE(c.holds(settings)) << c.what;
    }
}

TEST(SsaoSettingsDefaults, FollowTheViewportSize) {
    const SsaoSettings s = default_ssao_settings(640, 360);
    EXPECT_EQ(s.inv_resolution[0], 1.0f / 640.0f);
    EXPECT_EQ(s.inv_resolution[1], 1.0f / 360.0f);
    // Half the viewport height, 360 / 2; half the width would give 320.
    EXPECT_EQ(s.proj_scale, 180.0f);
    EXPECT_EQ(s.num_samples, 16u);
    // The f suffix matters: 0.05 as a double differs from the stored float and would fail the
    // exact comparison.
    EXPECT_EQ(s.ao_min, 0.05f);
}

}  // namespace
}  // namespace qv::render::screen_space
