// The cloud families as scene families: the sizes the cloud-shadow quality
// selects, the terrain group the first frame makes, and the values the
// frame writes into the real-time cloud record.
#include <gtest/gtest.h>

#include <cmath>

#include "scene/raster/gpu/cloud_shadows.hpp"
#include "scene/raster/gpu/clouds.hpp"
#include "scene/raster/gpu/scene.hpp"

namespace qv::scene {
namespace {

// Cloud shadows and clouds are enabled on a scene by quality name, and a bad name is refused
// before the family already in place is touched. Enabling cloud shadows sizes their generator at
// once, but the bind group that the terrain reads is made only while a frame is rendered. The
// cloud uniform writer is tested by itself, without a scene, because it only fills a record from
// the frame's camera and sun values.
TEST(CloudShadowsFamilyTest, QualitySelectsTextureSideAndWorkgroups) {
    struct Case {
        const char* quality;
        std::uint32_t side, groups;
    };
    for (const Case& c : {Case{"low", 256, 32}, Case{"medium", 512, 64}, Case{"ultra", 2048, 256}}) {
        auto scene = Scene::create(16, 16, 2, "viridis");
        ASSERT_TRUE(scene);
        ASSERT_TRUE(enable_cloud_shadows(**scene, c.quality)) << c.quality;
        const CloudShadowsFamily* family = cloud_shadows_family(**scene);
        ASSERT_NE(family, nullptr);
        EXPECT_EQ(family->generator().size(), c.side) << c.quality;
        EXPECT_EQ(family->generator().workgroups(), c.groups) << c.quality;
        EXPECT_EQ(family->generator().texture().size().width, c.side);
        EXPECT_EQ(family->generator().texture().size().height, c.side);
        // One workgroup covers 8 texels along each side, so 256 texels need 32 groups. Changing
        // the side without the group count would leave texels unwritten or dispatch past the edge.
        EXPECT_EQ(family->generator().workgroups() * 8, family->generator().size());
    }
}

TEST(CloudShadowsFamilyTest, TheFirstFrameBindsTheTexturesGroupToTheTerrain) {
    auto scene = Scene::create(16, 16, 2, "viridis");
    ASSERT_TRUE(scene);
    Scene& s = **scene;
    // Taken before enabling, so that the comparison after the frame can show that the terrain's
    // group was really replaced.
    const gpu::BindGroup placeholder = s.terrain_bindings().cloud_shadows;
    ASSERT_TRUE(enable_cloud_shadows(s, std::nullopt));
    // Enabling alone makes no terrain group; the render call below does.
    EXPECT_FALSE(cloud_shadows_family(s)->terrain_group_made());
    ASSERT_TRUE(s.render(FrameKind::Rgba));
    // A reduced terrain program has no slot for the group, so nothing would be bound. The skip
    // also leaves out the refusal checks further down.
    if (!s.terrain_pipeline().full_shader()) {
        GTEST_SKIP() << "the device's terrain program has no cloud-shadow group";
    }
    EXPECT_TRUE(cloud_shadows_family(s)->terrain_group_made());
    EXPECT_NE(s.terrain_bindings().cloud_shadows.get(), placeholder.get());
    // An unknown quality changes nothing.
    const auto refused = enable_cloud_shadows(s, "Ultra");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "Invalid quality 'Ultra'. Use 'low', 'medium', 'high', or 'ultra'");
    EXPECT_TRUE(cloud_shadows_family(s)->terrain_group_made());
}

TEST(CloudsFamilyTest, FrameWritesCameraSkySunAndKeepsTheClock) {
    struct Case {
        std::array<float, 4> sun_exposure;
        std::array<float, 3> sun;
        float intensity;
    };
    // The first three numbers are the sun direction and the fourth the exposure. (0,3,4) has
    // length 5 and becomes (0,0.6,0.8). A zero or NaN direction is written as zero rather than
    // divided by its length, and an exposure of 0.05 or NaN is raised to 0.1.
    for (const Case& c : {Case{{0.0f, 3.0f, 4.0f, 2.0f}, {0.0f, 0.6f, 0.8f}, 2.0f},
                          Case{{0.0f, 0.0f, 0.0f, 0.05f}, {0.0f, 0.0f, 0.0f}, 0.1f},
                          Case{{1.0f, NAN, 0.0f, NAN}, {0.0f, 0.0f, 0.0f}, 0.1f}}) {
        render::clouds::CloudUniforms u;
        // The fourth camera component holds the clock. The frame writer must replace only x, y and
        // z, or the cloud animation would lose its time.
        u.camera_pos[3] = 7.5f;
        Mat4 view_proj{};
        view_proj[0] = 2.0f;
        write_frame_cloud_uniforms(u, view_proj, {1.0f, 2.0f, 3.0f}, c.sun_exposure, 0.8f);
        EXPECT_EQ(u.view_proj[0], 2.0f);
        EXPECT_EQ(u.camera_pos, (std::array<float, 4>{1.0f, 2.0f, 3.0f, 7.5f}));
        EXPECT_EQ(u.sky_params, (std::array<float, 4>{0.58f, 0.72f, 0.92f, c.intensity}));
        for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(u.sun_direction[i], c.sun[i]) << i;
        EXPECT_EQ(u.sun_direction[3], 0.8f);
    }
}

TEST(CloudsFamilyTest, EnableRefusesAnUnknownQualityAndKeepsThePreviousRenderer) {
    auto scene = Scene::create(16, 16, 2, "viridis");
    ASSERT_TRUE(scene);
    Scene& s = **scene;
    ASSERT_TRUE(enable_clouds(s, "low"));
    // The address is kept to prove that the refused call below neither rebuilds nor drops the
    // renderer.
    render::clouds::CloudRenderer* before = cloud_renderer(s);
    ASSERT_NE(before, nullptr);
    EXPECT_EQ(before->params().quality, render::clouds::CloudQuality::Low);
    const auto refused = enable_clouds(s, "High");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "Quality must be one of: 'low', 'medium', 'high', 'ultra'");
    EXPECT_EQ(cloud_renderer(s), before);
    ASSERT_TRUE(s.render(FrameKind::Rgba));
    disable_clouds(s);
    // After disabling, the accessor returns null, so callers have to test the pointer before using
    // it.
    EXPECT_EQ(cloud_renderer(s), nullptr);
}

}  // namespace
}  // namespace qv::scene
