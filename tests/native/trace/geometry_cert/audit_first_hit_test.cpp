// The camera ray's first terrain hit as an audit reports it: accepted over a
// clear path, refused with FirstHit behind a cell that blocks the ray, and
// undecided where the ray only touches an earlier cell.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <vector>

#include "trace/geometry_cert/audit_validation.hpp"

namespace gc = qv::trace::geometry_cert;

namespace {

// A 5 x 2 grid with unit spacing, flat at 0 but for texel column 1; a
// camera at (0.5, 3, 0.5) looking along (1, -1, 0) hits the ground at
// t = 3, x = 3.5, inside cell (3, 0), after passing x = 1 at height 2.5.
struct FirstHitScene {
    std::vector<float> heights = std::vector<float>(10, 0.0f);
    std::vector<float> albedo = std::vector<float>(30, 0.5f);
    gc::AuditContext ctx;
    gc::ProjectedEvent event;
    gc::GpuAuditRecord audit;

    explicit FirstHitScene(float wall) {
        heights[1] = heights[6] = wall;
        ctx.heights = heights;
        ctx.albedo = albedo;
        ctx.width = 5;
        ctx.height = 2;
        ctx.spacing_x = ctx.spacing_z = 1.0f;
        ctx.terrain_flags = 2u;
        ctx.expected.camera.origin = {0.5, 3.0, 0.5};
        event.camera.origin = {0.5, 3.0, 0.5};
        const float receiver[3] = {3.5f, 0.0f, 0.5f};
        for (int k = 0; k < 3; ++k) {
            event.gpu_record[4 + k] = std::bit_cast<std::uint32_t>(receiver[k]);
            event.receiver[k] = gc::Iv::point(receiver[k]);
        }
        event.col = 3;
        event.row = 0;
        event.x0 = gc::Iv::point(3.0);
        event.x1 = gc::Iv::point(4.0);
        event.z0 = gc::Iv::point(0.0);
        event.z1 = gc::Iv::point(1.0);
        audit.camera_origin = {0.5f, 3.0f, 0.5f, 0.7f};
        audit.camera_ray = {1.0f, -1.0f, 0.0f, 1.0f};
        audit.camera_hit = {3.5f, 0.0f, 0.5f, 3.0f};
    }

    gc::CertResult<void> check() const { return gc::validate_camera_first_hit(ctx, event, audit); }
};

}  // namespace

TEST(AuditFirstHit, AClearPathToTheReceiverCellIsAccepted) {
    FirstHitScene s(1.0f);
    auto r = s.check();
    EXPECT_TRUE(r.ok()) << gc::uncertifiable_name(r.error());
}

TEST(AuditFirstHit, AnEarlierCellThatBlocksTheRayIsFirstHit) {
    FirstHitScene s(3.0f);
    auto r = s.check();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), gc::Uncertifiable::FirstHit);
}

TEST(AuditFirstHit, ARayTouchingAnEarlierCellIsNeverAccepted) {
    FirstHitScene s(2.5f);  // the ray's height over texel column 1
    auto r = s.check();
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error() == gc::Uncertifiable::UnresolvedRoot || r.error() == gc::Uncertifiable::FirstHit)
        << gc::uncertifiable_name(r.error());
}

TEST(AuditFirstHit, AHitPointOffTheRayOrOutsideTheCellIsCamera) {
    struct Case {
        const char* name;
        float hit_x, hit_y, t;
        gc::Uncertifiable kind;
    };
    const Case cases[] = {
        {"point off the ray", 3.25f, 0.0f, 3.0f, gc::Uncertifiable::Camera},
        {"distance past t_max", 3.5f, 0.0f, 2e30f, gc::Uncertifiable::Camera},
        {"hit in the next cell", 4.5f, -1.0f, 4.0f, gc::Uncertifiable::Camera},
        // On the ray and in the cell, but one step before the crossing.
        {"above the ground", 3.25f, 0.25f, 2.75f, gc::Uncertifiable::FirstHit},
    };
    for (const Case& c : cases) {
        FirstHitScene s(0.0f);
        s.audit.camera_hit = {c.hit_x, c.hit_y, 0.5f, c.t};
        auto r = s.check();
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_EQ(r.error(), c.kind) << c.name << " " << gc::uncertifiable_name(r.error());
    }
}

TEST(AuditFirstHit, AHitOverFlatGroundOneRoundingAwayFromItsHeightIsAccepted) {
    // From height 1.9 along (1, -0.7, 0) the f32 arithmetic of o + t d at
    // the f32 t nearest the crossing leaves y a rounding away from 0.
    FirstHitScene s(0.0f);
    const float oy = 1.9f, dy = -0.7f;
    const auto t = static_cast<float>(static_cast<double>(oy) / -static_cast<double>(dy));
    const float y = oy + t * dy;
    ASSERT_NE(y, 0.0f);
    s.ctx.expected.camera.origin[1] = oy;
    s.event.camera.origin[1] = oy;
    s.audit.camera_origin[1] = oy;
    s.audit.camera_ray = {1.0f, dy, 0.0f, 1.0f};
    s.audit.camera_hit = {0.5f + t, y, 0.5f, t};
    auto r = s.check();
    EXPECT_TRUE(r.ok()) << gc::uncertifiable_name(r.error());
}
