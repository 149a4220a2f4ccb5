#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "terrain/globe_scene/capture_records.hpp"
#include "terrain/params/terrain_camera.hpp"

namespace qv::terrain::globe_scene {
namespace {

TEST(CaptureRecords, VertexIdentities) {
    std::vector<terrain::clipmap::ClipmapVertex> vertices(6);
    const std::array<std::array<float, 2>, 6> morph = {{
        {0.5f, 2.0f},     // flat mesh, ring 2
        {-1.0f, 3.0f},    // flat skirt, ring 3
        {0.0f, -1.0f},    // globe mesh, ring 0
        {-40.0f, -4.0f},  // globe skirt, ring 3
        {0.0f, std::numeric_limits<float>::quiet_NaN()},
        {0.0f, 1e10f},
    }};
    for (std::size_t i = 0; i < vertices.size(); ++i) {
        vertices[i].morph_data = morph[i];
        vertices[i].uv = {0.1f * static_cast<float>(i), 0.3f};
    }
    const auto ids = capture_vertex_identities(vertices);
    const std::vector<TopologyKey> keys = {{0, 2, false}, {1, 3, true}, {2, 0, false},
                                           {3, 3, true},  {4, 0, false}, {5, 4294967295u, false}};
    EXPECT_EQ(ids.topology_keys, keys);
    ASSERT_EQ(ids.uv_identities.size(), 6u);
    EXPECT_EQ(ids.uv_identities[4][0], double{0.4f});  // widened, not re-rounded
    EXPECT_EQ(ids.uv_identities[4][1], double{0.3f});
}

TEST(CaptureRecords, ProjectionSamplesFromBytes) {
    const float words[24] = {0.25f, -0.5f, 12.0f, 1.0f, 0.3f, -0.6f, 11.5f, 0.75f, 1.0f, 2.0f, 3.0f, 1.0f,
                             0.1f,  0.2f,  8.0f,  0.0f, 0.0f, 0.0f,  0.0f,  0.5f,  4.0f, 5.0f, 6.0f, 1.0f};
    std::vector<std::uint8_t> bytes(sizeof words);
    std::memcpy(bytes.data(), words, sizeof words);
    const auto samples = decode_projection_samples(bytes, 2);
    ASSERT_TRUE(samples.ok());
    const ProjectionSample& s = (*samples)[0];
    EXPECT_EQ(s.production_ndc, (std::array<double, 2>{0.25, -0.5}));
    EXPECT_EQ(s.production_clip_w, 12.0f);
    EXPECT_TRUE(s.skirt);
    EXPECT_EQ(s.naive_ndc, (std::array<double, 2>{double{0.3f}, double{-0.6f}}));
    EXPECT_EQ(s.production_depth, 0.75f);
    EXPECT_EQ(s.resolved_local, (std::array<double, 3>{1.0, 2.0, 3.0}));
    EXPECT_FALSE((*samples)[1].skirt);
    EXPECT_EQ((*samples)[1].production_depth, 0.5f);
    for (const std::uint32_t count : {1u, 3u})
        EXPECT_EQ(decode_projection_samples(bytes, count).error(), "RIDEV projection readback length mismatch");
}

// The f64 camera is the renderer's f32 camera evaluated in f64: both map the
// same points to the same clip coordinates within f32 rounding.
TEST(CaptureRecords, F64CameraAgreesWithTheRendererCamera) {
    for (const char* mode : {"clipmap:7:32:32:10:0.3:zup", "screen"}) {
        for (const float theta : {0.0f, 35.0f, 80.0f}) {
            // A Y-up orbit straight above its target has no view (in either camera).
            if (theta == 0.0f && std::string(mode) == "screen") continue;
            SCOPED_TRACE(std::string(mode) + " theta " + std::to_string(theta));
            terrain::params::CoreSettings s;
            s.camera_mode = mode;
            s.size_px = {96, 64};
            s.cam_target = {10.0f, -20.0f, 5.0f};
            s.cam_radius = 300.0f;
            s.cam_phi_deg = 30.0f;
            s.cam_theta_deg = theta;
            s.fov_y_deg = 50.0f;
            s.clip = {0.5f, 5000.0f};
            const Mat4d vp = probe_view_proj(s);
            const auto camera = terrain::params::build_camera_matrices(s);
            const auto vp32 = camera.proj * camera.view;
            for (const std::array<double, 3> p : {std::array<double, 3>{10, -20, 5}, {60, 20, -10}, {-40, 30, 25}}) {
                std::array<double, 4> a{}, b{};
                for (int r = 0; r < 4; ++r) {
                    a[r] = vp[r] * p[0] + vp[4 + r] * p[1] + vp[8 + r] * p[2] + vp[12 + r];
                    b[r] = double{vp32.at(r, 0)} * p[0] + double{vp32.at(r, 1)} * p[1] + double{vp32.at(r, 2)} * p[2] +
                           double{vp32.at(r, 3)};
                }
                for (int r = 0; r < 4; ++r) EXPECT_NEAR(a[r], b[r], 1e-4 * (1.0 + std::fabs(b[r])));
            }
        }
    }
}

TEST(CaptureRecords, UniformBlockAndAbsoluteProjection) {
    // East-north-up at an anchor on the x axis: east = +y, north = +z, up = +x.
    const Mat4d local_to_ecef = {0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 1};
    const std::array<double, 3> anchor = {6378137.0, 0.0, 0.0};
    Mat4d view_proj{};
    for (int i = 0; i < 16; ++i) view_proj[i] = 0.01 * (i + 1) + (i % 5 == 0 ? 1.0 : 0.0);
    // A local point and the ECEF point it is must project the same.
    const std::array<double, 3> local = {3.0, -4.0, 120.0};
    const std::array<double, 3> ecef = {anchor[0] + local[2], local[0], local[1]};
    const Mat4d absolute = absolute_view_proj(view_proj, local_to_ecef, anchor);
    for (int r = 0; r < 4; ++r) {
        const double from_local = view_proj[r] * local[0] + view_proj[4 + r] * local[1] + view_proj[8 + r] * local[2] +
                                  view_proj[12 + r];
        const double from_ecef = absolute[r] * ecef[0] + absolute[4 + r] * ecef[1] + absolute[8 + r] * ecef[2] +
                                 absolute[12 + r];
        EXPECT_NEAR(from_local, from_ecef, 1e-6 * (1.0 + std::fabs(from_local)));
    }
    const auto bytes = probe_uniform_bytes(view_proj, local_to_ecef, anchor, 65, 33, 1234);
    float words[40];
    std::memcpy(words, bytes.data(), sizeof words);
    EXPECT_EQ(words[0], static_cast<float>(absolute[0]));
    EXPECT_EQ(words[13], static_cast<float>(absolute[13]));
    EXPECT_EQ(words[16 + 1], 1.0f);
    EXPECT_EQ(words[16 + 8], 1.0f);
    EXPECT_EQ(words[32], 6378137.0f);
    EXPECT_EQ(words[35], 0.0f);
    EXPECT_EQ(words[36], 65.0f);
    EXPECT_EQ(words[37], 33.0f);
    EXPECT_EQ(words[38], 1234.0f);
    EXPECT_EQ(words[39], 0.0f);
}

TEST(CaptureRecords, SubmissionMarkingAndFinishing) {
    std::vector<CaptureSubmission> frames;
    mark_last_capture_submitted(frames);  // nothing to mark
    EXPECT_EQ(check_capture_submissions(frames).error(), "RIDEV jitter capture requires exactly two submitted frames");
    frames.push_back({false, 0, {1.0, 2.0, 3.0}});
    mark_last_capture_submitted(frames);
    EXPECT_TRUE(frames[0].submitted);
    EXPECT_EQ(frames[0].ordinal, 1u);
    mark_last_capture_submitted(frames);  // marking again changes nothing
    EXPECT_EQ(frames[0].ordinal, 1u);
    EXPECT_EQ(check_capture_submissions(frames).error(), "RIDEV jitter capture requires exactly two submitted frames");

    frames.push_back({false, 0, {1.0, 2.0, 3.002}});
    // A frame that failed before its submission keeps ordinal 0.
    EXPECT_EQ(check_capture_submissions(frames).error(),
              "RIDEV capture lacks two distinct successful render submissions");
    mark_last_capture_submitted(frames);
    EXPECT_EQ(frames[1].ordinal, 2u);
    EXPECT_TRUE(check_capture_submissions(frames).ok());
    EXPECT_TRUE(check_capture_reanchor(frames[0], frames[1]).ok());
    EXPECT_EQ(check_capture_reanchor(frames[0], frames[0]).error(),
              "RIDEV two-frame capture did not cross a physical reanchor");
    std::swap(frames[0], frames[1]);
    EXPECT_EQ(check_capture_submissions(frames).error(),
              "RIDEV capture lacks two distinct successful render submissions");
}

}  // namespace
}  // namespace qv::terrain::globe_scene
