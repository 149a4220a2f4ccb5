// The ground plane's record and the uniform block rebuilt from it: the block
// of a fresh record, what each preset installs, and which modes turn the
// grid on.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstring>

#include "render/ground_plane/ground_plane_mesh.hpp"
#include "render/ground_plane/ground_plane_params.hpp"

namespace qv::render::ground_plane {
namespace {

using F4 = std::array<float, 4>;

// A default-constructed block must already hold what a refresh from default parameters writes, so
// both paths are compared byte for byte before the values themselves are pinned.
TEST(GroundPlaneParams, TheBlockOfAFreshRecordIsTheRefreshOfItsDefaults) {
    GroundPlaneUniforms fresh;
    GroundPlaneUniforms refreshed;
    refreshed.view_proj[5] = 7.0f;  // the frame's slot survives a refresh
    refresh_ground_plane_uniforms(refreshed, GroundPlaneParams{});
    EXPECT_EQ(refreshed.view_proj[5], 7.0f);
    // The marker value 7 would make the byte comparison fail, so the matrix is put back first.
    refreshed.view_proj = fresh.view_proj;
    EXPECT_EQ(std::memcmp(&fresh, &refreshed, sizeof fresh), 0);
    // The third slot is the grid flag; its 1 shows that a fresh record starts in Grid mode.
    EXPECT_EQ(fresh.plane_params, (F4{1000.0f, 0.0f, 1.0f, 0.0001f}));
    EXPECT_EQ(fresh.grid_params, (F4{10.0f, 1.0f, 2.0f, 1.0f}));
    EXPECT_EQ(fresh.color_params, (F4{0.2f, 0.2f, 0.2f, 0.8f}));
    EXPECT_EQ(fresh.grid_color_params, (F4{0.6f, 0.6f, 0.6f, 0.8f}));
    EXPECT_EQ(fresh.minor_grid_color_params, (F4{0.4f, 0.4f, 0.4f, 0.4f}));
    EXPECT_EQ(fresh.fade_params, (F4{500.0f, 2.0f, 200.0f, 1.5f}));
    // Two 4x4 float matrices take 2 * 64 = 128 bytes; five four-float slots then put fade_params
    // at 128 + 5 * 16 = 208.
    EXPECT_EQ(offsetof(GroundPlaneUniforms, plane_params), 128u);
    EXPECT_EQ(offsetof(GroundPlaneUniforms, fade_params), 208u);
}

TEST(GroundPlaneParams, HeightMovesTheWorldTransformAndOnlyGridTurnsTheGridOn) {
    struct Case {
        GroundPlaneMode mode;
        float grid_on;
    };
    const Case cases[] = {{GroundPlaneMode::Disabled, 0.0f},
                          {GroundPlaneMode::Solid, 0.0f},
                          {GroundPlaneMode::Grid, 1.0f},
                          {GroundPlaneMode::Checkerboard, 0.0f}};
    for (const Case& c : cases) {
        GroundPlaneParams p;
        p.mode = c.mode;
        // Height and bias differ from their defaults, so a refresh that ignored the record would
        // be caught.
        p.height = -2.5f;
        p.z_bias = 0.003f;
        GroundPlaneUniforms block;
        refresh_ground_plane_uniforms(block, p);
        EXPECT_EQ(block.plane_params, (F4{1000.0f, -2.5f, c.grid_on, 0.003f})) << static_cast<int>(c.mode);
        // The matrix is stored column by column, so the y translation is element 13, the second of
        // the last column.
        const std::array<float, 16> translated{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -2.5f, 0, 1};
        EXPECT_EQ(block.world_transform, translated);
    }
}

TEST(GroundPlaneParams, PresetsInstallTheirWholeRecord) {
    struct Case {
        GroundPlanePreset preset;
        GroundPlaneMode mode;
        F4 plane, grid, color, major, minor;
    };
    // Simple turns the grid flag off but still carries the spacing and line colours of a fresh
    // record.
    const Case cases[] = {
        {GroundPlanePreset::Engineering, GroundPlaneMode::Grid, {1000, 0, 1, 0.0001f}, {10, 1, 2, 1},
         {0.05f, 0.05f, 0.05f, 0.8f}, {0, 0.8f, 0, 0.8f}, {0, 0.4f, 0, 0.4f}},
        {GroundPlanePreset::Architectural, GroundPlaneMode::Grid, {1000, 0, 1, 0.0001f}, {5, 1, 1.5f, 0.8f},
         {0.9f, 0.9f, 0.95f, 0.8f}, {0.6f, 0.6f, 0.8f, 0.8f}, {0.4f, 0.4f, 0.6f, 0.4f}},
        {GroundPlanePreset::Simple, GroundPlaneMode::Solid, {1000, 0, 0, 0.0001f}, {10, 1, 2, 1},
         {0.3f, 0.25f, 0.2f, 1.0f}, {0.6f, 0.6f, 0.6f, 0.8f}, {0.4f, 0.4f, 0.4f, 0.4f}},
    };
    for (const Case& c : cases) {
        const GroundPlaneParams p = ground_plane_preset(c.preset);
        EXPECT_EQ(p.mode, c.mode);
        GroundPlaneUniforms block;
        refresh_ground_plane_uniforms(block, p);
        EXPECT_EQ(block.plane_params, c.plane);
        EXPECT_EQ(block.grid_params, c.grid);
        EXPECT_EQ(block.color_params, c.color);
        EXPECT_EQ(block.grid_color_params, c.major);
        EXPECT_EQ(block.minor_grid_color_params, c.minor);
        // The fade values are the same for all three presets and equal those of a fresh record.
        EXPECT_EQ(block.fade_params, (F4{500.0f, 2.0f, 200.0f, 1.5f}));
    }
}

TEST(GroundPlaneMesh, IsOneSquareOfAThousandUnitsWithSixteenBitIndices) {
    const GroundPlaneMesh mesh = build_ground_plane_mesh();
    ASSERT_EQ(mesh.vertices.size(), 4u);
    EXPECT_EQ(mesh.vertices.size() * sizeof(SurfaceVertex), 128u);
    // Both triangles share the diagonal 0-2 and run clockwise seen from above (x right, z down).
    // Reversing the order would flip which side is culled.
    EXPECT_EQ(mesh.indices, (std::vector<std::uint16_t>{0, 1, 2, 2, 3, 0}));
    // Each row is x, z, u, v, with u = (x + 500) / 1000 and v likewise from z. The vertices stay
    // at y = 0 because height comes from the world transform.
    const float corners[4][5] = {{-500, -500, 0, 0}, {500, -500, 1, 0}, {500, 500, 1, 1}, {-500, 500, 0, 1}};
    for (int i = 0; i < 4; ++i) {
        const SurfaceVertex& v = mesh.vertices[i];
        EXPECT_EQ(v.position[0], corners[i][0]);
        EXPECT_EQ(v.position[1], 0.0f);
        EXPECT_EQ(v.position[2], corners[i][1]);
        EXPECT_EQ(v.uv[0], corners[i][2]);
        EXPECT_EQ(v.uv[1], corners[i][3]);
        EXPECT_EQ(v.normal[1], 1.0f);
    }
}

}  // namespace
}  // namespace qv::render::ground_plane
