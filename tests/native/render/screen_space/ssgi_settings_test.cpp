// The viewer's ssgi- commands as settings changes, and the working size of
// half resolution.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>

#include "render/screen_space/ssgi_settings.hpp"

namespace qv::render::screen_space {
namespace {

// Calls the SSGI setters and sizing functions on the CPU alone, with no GPU device, and checks the
// values they leave. Each table row pairs one setter call with a predicate, and the loop applies
// it to freshly built defaults. The other two tests pin those defaults and the halving of the
// working size.
TEST(SsgiSettingsChanges, ClampToWhatTheKernelsCanUse) {
    struct Case {
        std::string what;
        std::function<void(SsgiSettings&)> change;
        std::function<bool(const SsgiSettings&)> holds;
    };
    // Exact float comparison works here because a kept or clamped value should be the very same
    // literal. It also makes the NaN row strict: NaN equals nothing, so the row passes only if the
    // setter really stored 0. The sigmas have a small positive floor instead of 0, while the
    // radius may reach 0.
    const Case cases[] = {
        {"temporal alpha 1.5 -> 1", [](SsgiSettings& s) { set_ssgi_temporal_alpha(s, 1.5f); },
         [](const SsgiSettings& s) { return s.temporal_alpha == 1.0f; }},
        {"temporal alpha -0.5 -> 0", [](SsgiSettings& s) { set_ssgi_temporal_alpha(s, -0.5f); },
         [](const SsgiSettings& s) { return s.temporal_alpha == 0.0f; }},
        {"temporal alpha NaN -> 0", [](SsgiSettings& s) { set_ssgi_temporal_alpha(s, std::nanf("")); },
         [](const SsgiSettings& s) { return s.temporal_alpha == 0.0f; }},
        {"temporal alpha 0.3 kept", [](SsgiSettings& s) { set_ssgi_temporal_alpha(s, 0.3f); },
         [](const SsgiSettings& s) { return s.temporal_alpha == 0.3f; }},
        {"steps 0 kept: tracing off", [](SsgiSettings& s) { set_ssgi_steps(s, 0); },
         [](const SsgiSettings& s) { return s.num_steps == 0u; }},
        {"radius -2 -> 0", [](SsgiSettings& s) { set_ssgi_radius(s, -2.0f); },
         [](const SsgiSettings& s) { return s.radius == 0.0f; }},
        {"temporal off", [](SsgiSettings& s) { set_ssgi_temporal_enabled(s, false); },
         [](const SsgiSettings& s) { return s.temporal_enabled == 0u; }},
        {"edges off", [](SsgiSettings& s) { set_ssgi_edge_aware(s, false); },
         [](const SsgiSettings& s) { return s.use_edge_aware == 0u; }},
        {"depth sigma 0 -> 0.0001", [](SsgiSettings& s) { set_ssgi_upsample_depth_sigma(s, 0.0f); },
         [](const SsgiSettings& s) { return s.upsample_depth_sigma == 0.0001f; }},
        {"normal sigma -1 -> 0.0001", [](SsgiSettings& s) { set_ssgi_upsample_normal_sigma(s, -1.0f); },
         [](const SsgiSettings& s) { return s.upsample_normal_sigma == 0.0001f; }},
        {"normal sigma 0.5 kept", [](SsgiSettings& s) { set_ssgi_upsample_normal_sigma(s, 0.5f); },
         [](const SsgiSettings& s) { return s.upsample_normal_sigma == 0.5f; }},
    };
    for (const Case& c : cases) {
        // Rebuilt for every row, so that one change can't hide or cause the result of the next.
        SsgiSettings settings = default_ssgi_settings(640, 360);
        c.change(settings);
        EXPECT_TRUE(c.holds(settings)) << c.what;
    }
}

TEST(SsgiSettingsDefaults, FollowTheWorkingSize) {
    const SsgiSettings s = default_ssgi_settings(640, 360);
    // The inverse comes from the size passed in, so a caller working at half resolution must pass
    // the halved size.
    EXPECT_EQ(s.inv_resolution[0], 1.0f / 640.0f);
    EXPECT_EQ(s.inv_resolution[1], 1.0f / 360.0f);
    EXPECT_EQ(s.num_steps, 16u);
    EXPECT_EQ(s.radius, 1.0f);
    EXPECT_EQ(s.temporal_alpha, 0.1f);
    EXPECT_EQ(s.use_half_res, 0u);
}

TEST(SsgiWorkingSize, HalvesRoundingDownButKeepsOneCell) {
    struct Case {
        std::uint32_t width, height;
        bool half;
        std::uint32_t working_width, working_height;
    };
    // Halving is integer division per axis: 641 gives 320 and 3 gives 1. A side of 1 would give 0,
    // an invalid texture size, so it stays 1. With half off, 641 x 3 comes back unchanged.
    for (const Case c : {Case{1, 1, true, 1, 1}, Case{1, 720, true, 1, 360}, Case{641, 3, true, 320, 1},
                         Case{641, 3, false, 641, 3}}) {
        const auto size = ssgi_working_size(c.width, c.height, c.half);
        EXPECT_EQ(size[0], c.working_width) << c.width << " x " << c.height;
        EXPECT_EQ(size[1], c.working_height) << c.width << " x " << c.height;
    }
}

}  // namespace
}  // namespace qv::render::screen_space
