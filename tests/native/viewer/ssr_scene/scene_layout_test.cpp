// Where the reflection scene's shapes are placed: the backdrop matrix, and
// each sphere's uniform scale (never below 0.05) and position.
#include <gtest/gtest.h>

#include "viewer/ssr_scene/scene_layout.hpp"

namespace qv::viewer::ssr_scene {
namespace {

TEST(SsrSceneLayout, BackdropIsScaledAndLowered) {
    const ShapePlacement backdrop = backdrop_placement();
    // Columns (4, 0, 0, 0), (0, 1, 0, 0), (0, 0, 3, 0), (0, -1, 0, 1).
    const float columns[16] = {4, 0, 0, 0, 0, 1, 0, 0, 0, 0, 3, 0, 0, -1, 0, 1};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(backdrop.transform.m[i], columns[i]) << i;
    EXPECT_EQ(backdrop.roughness, 0.35f);
}

TEST(SsrSceneLayout, SpheresAreScaledAndPlacedAlongTheRow) {
    struct Case {
        SpherePreset sphere;
        std::size_t index;
        float scale;
        float x, y, z;
    };
    const Case cases[] = {
        // The first and last default spheres: 3 * 0.11 = 0.33.
        {{0.15f, 0.63f, 0.11f, 0.1f}, 0, 0.33f, (0.15f - 0.5f) * 6.0f, 1.89f, 0.5f},
        {{0.85f, 0.63f, 0.11f, 0.9f}, 8, 0.33f, (0.85f - 0.5f) * 6.0f, 1.89f, 0.58f},
        // The row's centre.
        {{0.5f, 0.0f, 0.2f, 0.5f}, 4, 0.6f, 0.0f, 0.0f, 0.54f},
        // Tiny spheres keep a scale of 0.05, not 3 * radius.
        {{0.5f, 0.5f, 0.01f, 0.3f}, 1, 0.05f, 0.0f, 1.5f, 0.51f},
        {{0.5f, 0.5f, 0.0f, 0.3f}, 0, 0.05f, 0.0f, 1.5f, 0.5f},
        {{0.5f, 0.5f, -1.0f, 0.3f}, 0, 0.05f, 0.0f, 1.5f, 0.5f},
        {{0.5f, 0.5f, 0.02f, 0.3f}, 0, 0.06f, 0.0f, 1.5f, 0.5f},
    };
    for (const Case& c : cases) {
        const ShapePlacement placed = sphere_placement(c.sphere, c.index);
        const foundation::math::Mat4& m = placed.transform;
        for (int r = 0; r < 3; ++r)
            for (int col = 0; col < 3; ++col)
                EXPECT_FLOAT_EQ(m.at(r, col), r == col ? c.scale : 0.0f) << c.sphere.radius;
        EXPECT_FLOAT_EQ(m.at(0, 3), c.x);
        EXPECT_FLOAT_EQ(m.at(1, 3), c.y);
        EXPECT_FLOAT_EQ(m.at(2, 3), c.z);
        EXPECT_EQ(m.at(3, 3), 1.0f);
        EXPECT_EQ(m.at(3, 0) + m.at(3, 1) + m.at(3, 2), 0.0f);
        EXPECT_EQ(placed.roughness, c.sphere.roughness);
    }
}

}  // namespace
}  // namespace qv::viewer::ssr_scene
