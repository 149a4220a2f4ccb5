// The edge term between the preflight and the chunks: the probe audit as
// the expected provenance, the camera check against the draw, and the
// drawn slice certified and projected, each refusal with its message.
#include "trace/inverse/edge_certify.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace qv::trace::inverse {
namespace {

namespace gc = qv::trace::geometry_cert;

// A one-pixel camera straight down from (ox, 10, oz), footprint half-width
// 0.05 per unit depth.
gc::Camera certify_test_camera(double ox, double oz) {
    gc::Camera cam;
    cam.origin = {ox, 10.0, oz};
    cam.right = {1.0, 0.0, 0.0};
    cam.up = {0.0, 0.0, -1.0};
    cam.forward = {0.0, -1.0, 0.0};
    cam.fov_y = 1.0;
    // At the ground, 10 units down, the pixel covers 10 x 0.05 = 0.5 to each side of (ox, oz).
    cam.half_h = cam.half_w = 0.05;
    cam.aspect = cam.exposure = 1.0;
    cam.width = cam.height = 1;
    return cam;
}

gc::EdgeProvenance certify_test_provenance(const gc::Camera& camera) {
    gc::EdgeProvenance p;
    p.camera = camera;
    // The vector is not normalised; its slope is what counts. A drop of one unit moves the shadow
    // 1 / 0.5 = 2 units towards +x.
    p.omega = {-1.0f, 0.5f, 0.0f};  // the sun in the west, 26.6 degrees up
    return p;
}

// 8 x 4 texels centred on the origin (x from -3.5, z from -1.5): a plateau
// of height 2 up to column 2, ground 0 beyond. Its crest at x = -1.5 casts
// the shadow boundary x = -1.5 + (2 - 0.001) / 0.5 = 2.498.
struct StepField {
    std::vector<float> heights;
    EdgeSceneInput scene;
    StepField() {
        // Filled row by row. Columns 0 to 2 lie at x = -3.5, -2.5 and -1.5, which puts the crest
        // on the centre of column 2.
        for (std::uint32_t r = 0; r < 4; ++r)
            for (std::uint32_t c = 0; c < 8; ++c) heights.push_back(c <= 2 ? 2.0f : 0.0f);
        // Assigned after the loop, since growing the vector can move its storage.
        scene.heights = heights;
        scene.dem_w = 8;
        scene.dem_h = 4;
        scene.width = scene.height = 1;
        scene.replicates = 16;
    }
};

EdgeDraw slice_z0() {
    // Axis 0 with c = 0 is the line along x at z = 0, halfway between the centres of rows 1 and 2.
    EdgeDraw d;
    d.axis = 0;
    d.c = 0.0;
    return d;
}

// Builds the given number of identical audit records, 528 bytes each and without gaps. With 0
// records the buffer is empty, which stands for a probe that wrote nothing.
std::vector<std::uint8_t> probe_bytes(std::size_t records) {
    gc::GpuAuditRecord a;
    a.camera_origin = {0.0f, 10.0f, 0.0f, 0.5f};
    a.camera_right = {1.0f, 0.0f, 0.0f, 1.0f};
    a.camera_up = {0.0f, 0.0f, -1.0f, 1.0f};
    a.camera_forward = {0.0f, -1.0f, 0.0f, 0.0f};
    a.camera_projection = {0.0f, 0.0f, 0.25f, 0.25f};
    // Image width and height, then the pixel's column and row; the decoded camera must report px =
    // 3 and py = 4.
    a.camera_dimensions = {16u, 16u, 3u, 4u};
    a.sun_provenance = {0.0f, 1.0f, 0.0f, 0.0f};
    a.reservoir_provenance = {1.0f, 3.0f, 0.5f, 0.25f};
    a.source_terrain = {8u, 8u, 4u, 0u};
    a.source_light_direction = {0.0f, 1.0f, 0.0f, 0.0f};
    a.source_lighting = {1.0f, 1.0f, 1.0f, 0.0f};
    std::vector<std::uint8_t> bytes(records * 528);
    for (std::size_t i = 0; i < records; ++i) std::memcpy(bytes.data() + 528 * i, &a, 528);
    return bytes;
}

TEST(EdgeCertify, ADrawnReplicateBeyondTheSeedListIsUnavailable) {
    EdgeDraw d;
    // Replicates count from 0, so 15 is the last of 16 and 16 is the first to be refused.
    d.replicate = 15;
    EXPECT_TRUE(check_edge_replicate(d, 16).ok());
    d.replicate = 16;
    auto refused = check_edge_replicate(d, 16);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message(), "inverse edge selected replica is unavailable");
}

TEST(EdgeCertify, TheProbeMustLeaveExactlyOneValidAudit) {
    auto one = edge_provenance_from_probe(probe_bytes(1));
    ASSERT_TRUE(one.ok()) << one.error().message();
    EXPECT_EQ(one->camera.px, 3u);
    EXPECT_EQ(one->camera.py, 4u);
    struct Case {
        std::vector<std::uint8_t> bytes;
        const char* message;
    };
    std::vector<std::uint8_t> bad_lane = probe_bytes(1);
    bad_lane[320 + 12] = 0x00;  // sun_provenance.w = 0.0 ...
    // The little-endian bytes of 0.5f, written over the fourth lane of the vector at byte 320,
    // where the accepted record holds 0. The size is still right, so decoding succeeds and the
    // later check has to refuse it, with a different message from the 527-byte case.
    std::memcpy(bad_lane.data() + 320 + 12, "\x00\x00\x00\x3f", 4);  // ... then 0.5
    const Case cases[] = {
        {probe_bytes(2), "inverse edge provenance replay did not write exactly one audit"},
        {probe_bytes(0), "inverse edge provenance replay did not write exactly one audit"},
        {std::vector<std::uint8_t>(527), "inverse edge provenance decode rejected: InvalidInput"},
        {bad_lane, "inverse edge provenance replay rejected: InvalidInput"},
    };
    for (const Case& c : cases) {
        auto got = edge_provenance_from_probe(c.bytes);
        ASSERT_FALSE(got.ok()) << c.message;
        EXPECT_EQ(got.error().message(), c.message);
    }
}

TEST(EdgeCertify, TheStepsBoundaryIsCertifiedAndProjectedForTheReportedCamera) {
    StepField field;
    // The pixel covers x from 1.898 to 2.898 and z from -0.3 to 0.7 on the ground, so the boundary
    // point (2.498, 0) lies inside it.
    const gc::Camera camera = certify_test_camera(2.398, 0.2);
    auto certified = certify_edge_draw(slice_z0(), certify_test_provenance(camera), field.scene);
    ASSERT_TRUE(certified.ok()) << certified.error().message();
    ASSERT_EQ(certified->projected.size(), 1u);
    const gc::ProjectedEvent p = certified->projected[0];
    // The record stores its floats as raw 32-bit words; word 4 is the event's x and word 6 its z.
    EXPECT_NEAR(std::bit_cast<float>(p.gpu_record[4]), 2.498f, 1e-5f);
    EXPECT_EQ(std::bit_cast<float>(p.gpu_record[6]), 0.0f);
    // Cells are counted from the first texel centre: 2.498 + 3.5 = 5.998 falls in column 5, and 0
    // + 1.5 = 1.5 in row 1.
    EXPECT_EQ(p.col, 5u);
    EXPECT_EQ(p.row, 1u);
    EXPECT_EQ(p.camera, camera);
}

TEST(EdgeCertify, ACameraAwayFromTheBoundaryGivesNoEvents) {
    StepField field;
    // The footprint runs from x = 99.5 to 100.5, far from the boundary. An empty list is a valid
    // outcome, not an error.
    auto certified = certify_edge_draw(slice_z0(), certify_test_provenance(certify_test_camera(100.0, 0.2)), field.scene);
    ASSERT_TRUE(certified.ok()) << certified.error().message();
    EXPECT_EQ(certified->projected.size(), 0u);
}

TEST(EdgeCertify, RefusalsCarryTheirMessages) {
    StepField field;
    const gc::Camera camera = certify_test_camera(2.398, 0.2);
    {
        gc::EdgeProvenance p = certify_test_provenance(camera);
        // Pixel 1 of an image two pixels wide is consistent in itself, but the scene's image is
        // one pixel wide, so this camera cannot belong to the draw.
        p.camera.px = 1;
        p.camera.width = 2;
        auto got = certify_edge_draw(slice_z0(), p, field.scene);
        ASSERT_FALSE(got.ok());
        EXPECT_EQ(got.error().message(), "inverse edge preflight camera provenance did not match the selected draw");
    }
    {
        // A sun so low that its shadow rays reach beyond the contract's range.
        gc::EdgeProvenance p = certify_test_provenance(camera);
        // At this slope the shadow of the 2-unit step would be about 2 / 1e-31 = 2e31 units long.
        p.omega = {-1.0f, 1e-31f, 0.0f};
        auto got = certify_edge_draw(slice_z0(), p, field.scene);
        ASSERT_FALSE(got.ok());
        EXPECT_EQ(got.error().message(),
                  "inverse shadow-boundary certificate rejected: InvalidInput (the slice along x at z = 0); pass "
                  "edge_term=False to solve without the shadow-boundary term");
    }
    {
        // The slice, camera and sun are those of the certified case, so the certificate passes and
        // the frame index is left for the projection to refuse.
        EdgeDraw d = slice_z0();
        d.frame = 1;  // one frame only
        auto got = certify_edge_draw(d, certify_test_provenance(camera), field.scene);
        ASSERT_FALSE(got.ok());
        EXPECT_EQ(got.error().message(), "inverse event projection rejected: InvalidInput");
    }
}

}  // namespace
}  // namespace qv::trace::inverse
