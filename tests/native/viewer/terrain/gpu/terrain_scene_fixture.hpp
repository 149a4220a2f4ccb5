// The viewer terrain scene on a headless device for the GPU tests: a scene
// in RGBA8Unorm, DEM loads, the orbit camera of the loaded terrain, the
// snapshot's pixels, where a world point lands in a picture, and pixel
// comparisons. Set QV_TERRAIN_TEST_PNG_DIR to keep the pictures as PNG
// files.
#pragma once

#include <gtest/gtest.h>

#include <string_view>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "formats/files/png_writer.hpp"
#include "gpu/webgpu/texture_readback.hpp"
#include "support/gpu_fixture.hpp"
#include "viewer/terrain/dem_fixtures.hpp"
#include "viewer/terrain/gpu/terrain_scene.hpp"

namespace qv::viewer::terrain::testing {

struct Rgba {
    int r, g, b, a;
};

class TerrainSceneTest : public gpu::testing::GpuTest {
protected:
    void SetUp() override {
        GpuTest::SetUp();
        if (IsSkipped()) return;
        ASSERT_TRUE(dem_fixtures_written());
        auto scene = ViewerTerrainScene::create(device(), queue(), WGPUTextureFormat_RGBA8Unorm, GetParam());
        ASSERT_TRUE(scene) << scene.error().display();
        scene_.emplace(std::move(*scene));
    }
    void TearDown() override {
        scene_.reset();
        GpuTest::TearDown();
    }

    void load(const char* name) {
        auto loaded = scene_->load_terrain(dem_fixture(name));
        ASSERT_TRUE(loaded) << loaded.error().display();
    }

    // A camera `height` above a ground point and `south` units south of it,
    // looking at it, anchored there, with a far plane 20 x its height.
    static camera::FrameCamera camera_above(const foundation::math::DVec3& ground, double height, double south) {
        camera::FrameCamera c;
        c.target = ground;
        c.eye = {ground[0], ground[1] + height, ground[2] + south};
        c.anchor.origin = ground;
        c.fov_y_deg = 50.0f;
        c.znear = 0.5f;
        c.zfar = static_cast<float>(20.0 * height);
        c.role = camera::FrameCameraRole::Terrain;
        return c;
    }

    // The viewer's terrain orbit camera of the loaded terrain, with the
    // anchor where the viewer puts it (the target on the ground).
    camera::FrameCamera orbit_camera() const {
        const TerrainValues& t = *scene_->terrain();
        camera::FrameCamera c;
        c.target = foundation::math::from_array(t.cam_target);
        c.eye = orbit_eye(c.target, t.cam_radius, t.cam_phi_deg, t.cam_theta_deg);
        c.anchor.origin = {t.cam_target[0], 0.0, t.cam_target[2]};
        c.fov_y_deg = t.cam_fov_deg;
        c.znear = 0.1f;
        c.zfar = 10.0f * t.cam_radius;
        c.role = camera::FrameCameraRole::Terrain;
        return c;
    }

    // The snapshot's pixels, rows top to bottom.
    std::vector<std::uint8_t> snapshot(std::uint32_t width, std::uint32_t height, const camera::FrameCamera& camera,
                                       const char* picture,
                                       std::string_view label = "terrain_viewer.snapshot_color") {
        std::optional<gpu::resources::TrackedTexture> image;
        run_commands([&](const gpu::CommandEncoder& encoder) {
            image = scene_->render_to_texture(encoder, WGPUTextureFormat_RGBA8Unorm, width, height, 0, camera);
        });
        EXPECT_TRUE(image);
        if (!image) return {};
        EXPECT_EQ(image->spec().label, label);
        auto pixels = gpu::read_texture(device(), queue(), image->texture(), 4);
        EXPECT_TRUE(pixels) << pixels.error().display();
        keep_png(picture, *pixels, width, height);
        return std::move(*pixels);
    }

    static void keep_png(const char* picture, const std::vector<std::uint8_t>& rgba, std::uint32_t width,
                         std::uint32_t height) {
        const char* dir = std::getenv("QV_TERRAIN_TEST_PNG_DIR");
        if (!dir) return;
        const std::string file = (std::filesystem::path(dir) / (std::string(picture) + ".png")).string();
        EXPECT_TRUE(formats::files::write_png_rgba8_with_settings(file, rgba, width, height, {}));
    }

    // Where a world point lands in the picture (pixel column and row).
    static std::pair<int, int> project(const camera::FrameCamera& camera, std::uint32_t width, std::uint32_t height,
                                       const foundation::math::DVec3& world) {
        const foundation::math::Mat4 m = camera.view_projection(width, height);
        const float p[4] = {static_cast<float>(world[0] - camera.anchor.origin[0]),
                            static_cast<float>(world[1] - camera.anchor.origin[1]),
                            static_cast<float>(world[2] - camera.anchor.origin[2]), 1.0f};
        float clip[4] = {0, 0, 0, 0};
        for (int row = 0; row < 4; ++row)
            for (int col = 0; col < 4; ++col) clip[row] += m[col * 4 + row] * p[col];
        const float x = clip[0] / clip[3], y = clip[1] / clip[3];
        return {static_cast<int>(std::floor((x * 0.5f + 0.5f) * width)),
                static_cast<int>(std::floor((0.5f - y * 0.5f) * height))};
    }

    static Rgba pixel(const std::vector<std::uint8_t>& rgba, std::uint32_t width, std::pair<int, int> at) {
        const std::size_t i = (static_cast<std::size_t>(at.second) * width + at.first) * 4;
        return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
    }

    static void expect_near(const Rgba& got, const Rgba& want, int tolerance = 2) {
        EXPECT_NEAR(got.r, want.r, tolerance);
        EXPECT_NEAR(got.g, want.g, tolerance);
        EXPECT_NEAR(got.b, want.b, tolerance);
        EXPECT_EQ(got.a, want.a);
    }

    std::optional<ViewerTerrainScene> scene_;
};

}  // namespace qv::viewer::terrain::testing
