#include "render/picking/screen_pick.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace qv::render::picking {
namespace {

using foundation::math::Vec3;

TEST(ScreenPick, PixelCentresMapToDeviceCoordinates) {
    struct Case {
        std::uint32_t x, y, w, h;
        float nx, ny;
    };
    const Case cases[] = {
        {0, 0, 800, 600, -0.99875f, 0.99833333f},
        {799, 599, 800, 600, 0.99875f, -0.99833333f},
        {400, 300, 800, 600, 0.00125f, -0.00166667f},
        {0, 0, 1, 1, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        const foundation::math::Vec2 ndc = pixel_ndc(c.x, c.y, c.w, c.h);
        EXPECT_NEAR(ndc.x, c.nx, 1e-6f) << c.x << "," << c.y;
        EXPECT_NEAR(ndc.y, c.ny, 1e-6f) << c.x << "," << c.y;
    }
}

TEST(ScreenPick, RayRunsFromTheNearPlaneToTheFarPlane) {
    // The inverse of an orthographic projection of depth 0..1 over z in
    // [-1, -11]: device (x, y, d) is the point (2x, 3y, -1 - 10 d).
    foundation::math::Mat4 inverse{{2, 0, 0, 0, 0, 3, 0, 0, 0, 0, -10, 0, 0, 0, -1, 1}};
    const Ray ray = screen_ray(inverse, {0.5f, -0.5f});
    EXPECT_EQ(ray.origin, (Vec3{1.0f, -1.5f, -1.0f}));
    EXPECT_EQ(ray.direction, (Vec3{0.0f, 0.0f, -1.0f}));
    // A singular matrix collapses both points: the ray falls back to +z.
    const Ray degenerate = screen_ray(foundation::math::Mat4{}, {0.5f, 0.5f});
    EXPECT_EQ(degenerate.direction, (Vec3{0.0f, 0.0f, 1.0f}));
}

TEST(ScreenPick, MeshHitIsTheNearestTransformedTriangle) {
    // Two unit triangles facing +z at z = 0 and z = -2 (model space), the
    // ray from (0.2, 0.2, 5) towards -z.
    const std::vector<std::array<float, 3>> positions{{0, 0, 0}, {1, 0, 0}, {0, 1, 0},
                                                      {0, 0, -2}, {1, 0, -2}, {0, 1, -2}};
    const Ray ray{{0.2f, 0.2f, 5.0f}, {0.0f, 0.0f, -1.0f}};
    MeshTransform identity;
    struct Case {
        std::vector<std::uint32_t> indices;
        MeshTransform transform;
        std::optional<float> t;
    };
    MeshTransform moved;
    moved.translation = {0.0f, 0.0f, 1.0f};
    MeshTransform scaled;
    scaled.scale = {1.0f, 1.0f, 2.0f};
    MeshTransform turned;  // half a turn about y: the triangles land on x < 0
    turned.rotation = {0.0f, 1.0f, 0.0f, 0.0f};
    const Case cases[] = {
        {{0, 1, 2, 3, 4, 5}, identity, 5.0f},
        {{3, 4, 5, 0, 1, 2}, identity, 5.0f},
        {{3, 4, 5}, identity, 7.0f},
        {{0, 1, 9, 3, 4, 5}, identity, 7.0f},  // a triple naming a missing vertex is skipped
        {{0, 1}, identity, std::nullopt},
        {{0, 1, 2}, moved, 4.0f},
        {{3, 4, 5}, scaled, 9.0f},
        {{0, 1, 2}, turned, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto t = nearest_mesh_hit(ray, positions, c.indices, c.transform);
        ASSERT_EQ(t.has_value(), c.t.has_value());
        if (t) {
            EXPECT_NEAR(*t, *c.t, 1e-5f);
        }
    }
    // Behind the origin is no hit; the origin on the triangle is (t = 0).
    EXPECT_FALSE(nearest_mesh_hit({{0.2f, 0.2f, -5.0f}, {0.0f, 0.0f, -1.0f}}, positions, std::vector<std::uint32_t>{0, 1, 2}, identity));
    EXPECT_EQ(nearest_mesh_hit({{0.2f, 0.2f, 0.0f}, {0.0f, 0.0f, -1.0f}}, positions, std::vector<std::uint32_t>{0, 1, 2}, identity), 0.0f);
}

TEST(ScreenPick, NearestInstanceWithinTheRadiusFirstOfEquals) {
    // Instances of four floats: position and one extra value.
    const std::vector<float> instances{
        0.0f,  0.05f, -3.0f, 9.0f,  // 0: off the ray by 0.05
        0.0f,  0.0f,  -8.0f, 9.0f,  // 1: on the ray at 8
        0.0f,  0.0f,  -3.0f, 9.0f,  // 2: on the ray at 3
        0.02f, 0.0f,  -3.0f, 9.0f,  // 3: at 3 as well, later
        0.0f,  0.0f,  2.0f,  9.0f,  // 4: behind the origin
    };
    const Ray ray{{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, -1.0f}};
    struct Case {
        std::size_t count;
        float radius;
        std::optional<std::size_t> instance;
    };
    const Case cases[] = {
        {5, 0.01f, 2}, {5, 0.1f, 0}, {2, 0.01f, 1}, {1, 0.01f, std::nullopt}, {99, 0.01f, 2},
    };
    for (const Case& c : cases) {
        const auto hit = nearest_instance_hit(ray, instances, 4, c.count, c.radius);
        ASSERT_EQ(hit.has_value(), c.instance.has_value()) << c.count << " " << c.radius;
        if (hit) {
            EXPECT_EQ(hit->instance, *c.instance);
        }
    }
    const auto hit = nearest_instance_hit(ray, instances, 4, 5, 0.01f);
    EXPECT_EQ(hit->t, 3.0f);
}

TEST(ScreenPick, SceneHitsSortStablyWithNaNLast) {
    std::vector<RichPickResult> hits(4);
    const float distances[] = {2.0f, NAN, 1.0f, 2.0f};
    const char* names[] = {"a", "nan", "b", "c"};
    for (int i = 0; i < 4; ++i) {
        hits[i].hit_distance = distances[i];
        hits[i].layer_name = names[i];
    }
    assemble_scene_picks(hits);
    std::vector<std::string> order;
    for (const auto& h : hits) order.push_back(h.layer_name);
    EXPECT_EQ(order, (std::vector<std::string>{"b", "a", "c", "nan"}));
}

}  // namespace
}  // namespace qv::render::picking
