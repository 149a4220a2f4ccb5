#include "terrain/renderer/passes/frame_context.hpp"

#include <gtest/gtest.h>

#include "terrain/params/terrain_camera.hpp"
#include "terrain/renderer/offline_session.hpp"

namespace {

using qv::render::camera::Mat4;

// Clip coordinates of a view-space point.
std::array<float, 4> project_view_point(const Mat4& p, std::array<float, 4> v) {
    std::array<float, 4> out{};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out[static_cast<std::size_t>(r)] += p.at(r, c) * v[static_cast<std::size_t>(c)];
    return out;
}

// An oblique orbit camera over the terrain (Z up).
qv::terrain::params::TerrainParams offline_test_params() {
    qv::terrain::params::TerrainParams params;
    params.size_px = {64, 32};
    params.camera_mode = "mesh:zup";
    params.cam_radius = 5.0f;
    params.cam_theta_deg = 40.0f;
    params.clip = {0.1f, 100.0f};
    return params;
}

Mat4 offline_test_perspective() { return qv::terrain::params::build_camera_matrices(offline_test_params()).proj; }

TEST(OfflineJitter, ShiftsEveryDepthByTheSamePixelOffset) {
    const Mat4 proj = offline_test_perspective();
    const Mat4 shifted = qv::terrain::renderer::jitter_projection(proj, {0.25f, -0.5f}, 64, 32);
    for (const float depth : {-1.0f, -7.5f, -80.0f}) {
        const auto a = project_view_point(proj, {0.3f, -0.2f, depth, 1.0f});
        const auto b = project_view_point(shifted, {0.3f, -0.2f, depth, 1.0f});
        // Normalised device coordinates move by 2 x offset / size.
        EXPECT_NEAR(b[0] / b[3] - a[0] / a[3], 2.0f * 0.25f / 64.0f, 1e-6f) << depth;
        EXPECT_NEAR(b[1] / b[3] - a[1] / a[3], 2.0f * -0.5f / 32.0f, 1e-6f) << depth;
        EXPECT_FLOAT_EQ(b[2], a[2]);
    }
}

TEST(OfflineJitter, NoJitterKeepsTheSettingsUniforms) {
    const qv::terrain::params::TerrainParams params = offline_test_params();
    EXPECT_EQ(qv::terrain::renderer::make_frame_context(params, std::nullopt, 0.0f).uniforms,
              qv::terrain::params::build_uniforms(params, params.decoded.light));
    EXPECT_EQ(qv::terrain::renderer::make_frame_context(params, std::array<float, 2>{0.0f, 0.0f}, 0.0f).uniforms,
              qv::terrain::params::build_uniforms(params, params.decoded.light));
}

// Every pass of a shifted sample draws through the one camera of its
// frame context: the shifted projection is the camera's, and the uniform
// block is made from that camera.
TEST(OfflineJitter, TheFrameContextsCameraCarriesTheShift) {
    const qv::terrain::params::TerrainParams params = offline_test_params();
    const auto plain = qv::terrain::renderer::make_frame_context(params, std::nullopt, 0.0f);
    const auto shifted = qv::terrain::renderer::make_frame_context(params, std::array<float, 2>{0.25f, -0.5f}, 0.0f);
    const auto size = shifted.internal_size;
    EXPECT_EQ(shifted.camera.proj.m, qv::terrain::renderer::jitter_projection(plain.camera.proj, {0.25f, -0.5f}, size[0],
                                                                             size[1]).m);
    EXPECT_EQ(shifted.camera.view.m, plain.camera.view.m);
    EXPECT_EQ(shifted.uniforms, qv::terrain::params::build_uniforms_with_matrices(params, params.decoded.light,
                                                                                  shifted.camera.view,
                                                                                  shifted.camera.proj));
    EXPECT_NE(shifted.uniforms, plain.uniforms);
}

TEST(OfflineSessionSizes, HalfScaleRendersAndMeasuresSmallerThanTheOutput) {
    qv::terrain::params::TerrainParams params;
    params.size_px = {101, 51};
    params.render_scale = 0.5f;
    const auto half = qv::terrain::renderer::offline_session_sizes(params);
    EXPECT_EQ(half.internal, (std::array<std::uint32_t, 2>{51, 26}));
    EXPECT_EQ(half.luminance, (std::array<std::uint32_t, 2>{13, 7}));
    EXPECT_EQ(half.output, (std::array<std::uint32_t, 2>{101, 51}));
    EXPECT_TRUE(half.resample_to_output);

    params.render_scale = 1.0f;
    const auto full = qv::terrain::renderer::offline_session_sizes(params);
    EXPECT_EQ(full.internal, (std::array<std::uint32_t, 2>{101, 51}));
    EXPECT_EQ(full.luminance, (std::array<std::uint32_t, 2>{26, 13}));
    EXPECT_FALSE(full.resample_to_output);
}

}  // namespace
