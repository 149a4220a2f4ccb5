// The water's record, presets, uniform block, mesh and mask checks on the
// CPU.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <set>
#include <string>

#include "render/water_surface/water_mask.hpp"
#include "render/water_surface/water_surface_mesh.hpp"
#include "render/water_surface/water_surface_params.hpp"

namespace qv::render::water_surface {
namespace {

using F4 = std::array<float, 4>;

// Covers the CPU side of the water: refresh_water_surface_uniforms turns a parameter record into
// the shader's block, water_surface_preset supplies whole records, and the mesh builder and the
// mask check stand alone. The refresh writes into an existing block, so the tests look both at the
// slots it sets and at those it has to leave as they were. No device is needed.
TEST(WaterSurfaceParams, TheBlockOfAFreshRendererIsTheRefreshOfItsDefaults) {
    const WaterSurfaceUniforms fresh;
    WaterSurfaceUniforms refreshed;
    refresh_water_surface_uniforms(refreshed, WaterSurfaceParams{}, true);
    // A byte comparison covers the whole block, including slots the refresh does not write; those
    // agree because both blocks start from the same defaults.
    EXPECT_EQ(std::memcmp(&fresh, &refreshed, sizeof fresh), 0);
    EXPECT_EQ(fresh.surface_params, (F4{1000.0f, 0.0f, 1.0f, 0.7f}));
    EXPECT_EQ(fresh.color_params, (F4{0.1f, 0.3f, 0.6f, 0.0f}));
    EXPECT_EQ(fresh.wave_params, (F4{0.1f, 2.0f, 1.0f, 0.0f}));
    EXPECT_EQ(fresh.tint_params, (F4{0.0f, 0.8f, 1.0f, 0.2f}));
    EXPECT_EQ(fresh.lighting_params, (F4{0.8f, 0.3f, 5.0f, 0.1f}));
    EXPECT_EQ(fresh.animation_params, (F4{1.0f, 0.5f, 1.0f, 0.0f}));
    EXPECT_EQ(fresh.foam_params, (F4{2.0f, 0.0f, 20.0f, 0.0f}));
    EXPECT_EQ(fresh.debug_params, (F4{0.0f, 0.0f, 0.0f, 0.0f}));
    // Two 4x4 float matrices of 64 bytes come first, so the vectors start at 128 and follow every
    // 16 bytes: foam_params is the seventh, at 128 + 6 * 16 = 224.
    EXPECT_EQ(offsetof(WaterSurfaceUniforms, surface_params), 128u);
    EXPECT_EQ(offsetof(WaterSurfaceUniforms, foam_params), 224u);
    EXPECT_EQ(offsetof(WaterSurfaceUniforms, camera_position), 256u);
    EXPECT_EQ(offsetof(WaterSurfaceUniforms, mask_extent), 272u);
}

TEST(WaterSurfaceParams, RefreshFollowsTheRecordAndKeepsTheSlotsWithTheirOwnWriters) {
    WaterSurfaceUniforms block;
    // These slots get values that differ from the defaults, so a refresh that reset them would be
    // noticed.
    block.view_proj[0] = 3.0f;
    block.wave_params[3] = 12.5f;  // time
    block.foam_params[3] = 1.0f;   // a mask is bound
    block.camera_position = {1, 2, 3, 1};
    block.mask_extent = {-1.5f, -1.5f, 3.0f, 3.0f};

    WaterSurfaceParams p;
    p.height = 4.0f;
    p.foam_intensity = 0.6f;
    p.debug_mode = 100;
    // The inputs that vary and the two slots that depend on them: the drawing flag in
    // surface_params and the intensity in foam_params.
    struct Case {
        WaterSurfaceMode mode;
        bool enabled;
        bool foam;
        float drawing;
        float foam_intensity;
    };
    // The drawing flag is 1 only if the renderer is enabled and the mode is not Disabled; the last
    // two rows each break one of these. Foam follows its own switch, so the third row keeps 0.6
    // although nothing is drawn.
    const Case cases[] = {
        {WaterSurfaceMode::Transparent, true, false, 1.0f, 0.0f},
        {WaterSurfaceMode::Animated, true, true, 1.0f, 0.6f},
        {WaterSurfaceMode::Reflective, false, true, 0.0f, 0.6f},
        {WaterSurfaceMode::Disabled, true, false, 0.0f, 0.0f},
    };
    // One block serves all rows, so a value left over from the row before would show: foam has to
    // fall from 0.6 back to 0 in the last one.
    for (const Case& c : cases) {
        p.mode = c.mode;
        p.foam_enabled = c.foam;
        refresh_water_surface_uniforms(block, p, c.enabled);
        EXPECT_EQ(block.surface_params, (F4{1000.0f, 4.0f, c.drawing, 0.7f}));
        // The last component is the mask flag set above, which stays 1 even where foam is off.
        EXPECT_EQ(block.foam_params, (F4{2.0f, c.foam_intensity, 20.0f, 1.0f}));
        EXPECT_EQ(block.wave_params, (F4{0.1f, 2.0f, 1.0f, 12.5f}));
        EXPECT_EQ(block.debug_params, (F4{100.0f, 0.0f, 0.0f, 0.0f}));
        // Element 13 is the y translation of a column-major matrix, so the height appears here as
        // well as in surface_params.
        EXPECT_EQ(block.world_transform[13], 4.0f);
        EXPECT_EQ(block.view_proj[0], 3.0f);
        EXPECT_EQ(block.camera_position, (F4{1, 2, 3, 1}));
        EXPECT_EQ(block.mask_extent, (F4{-1.5f, -1.5f, 3.0f, 3.0f}));
    }
}

TEST(WaterSurfaceParams, PresetsReplaceTheWholeRecord) {
    // The expected block of each preset, with the wave vector's fourth component left out because
    // it holds the time and not a preset value.
    struct Case {
        WaterSurfacePreset preset;
        WaterSurfaceMode mode;
        F4 surface, color, wave_xyz, tint, lighting;
    };
    const Case cases[] = {
        {WaterSurfacePreset::Ocean, WaterSurfaceMode::Animated, {1000, 0, 1, 0.8f}, {0.05f, 0.2f, 0.4f, 0},
         {0.3f, 1.5f, 1.2f, 0}, {0, 0.5f, 0.8f, 0.3f}, {1.0f, 0.3f, 5, 0.1f}},
        {WaterSurfacePreset::Lake, WaterSurfaceMode::Reflective, {1000, 0, 1, 0.7f}, {0.1f, 0.3f, 0.5f, 0},
         {0.05f, 3.0f, 0.5f, 0}, {0.2f, 0.6f, 0.4f, 0.2f}, {0.6f, 0.3f, 5, 0.1f}},
        {WaterSurfacePreset::River, WaterSurfaceMode::Animated, {1000, 0, 1, 0.6f}, {0.2f, 0.4f, 0.3f, 0},
         {0.02f, 8.0f, 2.0f, 0}, {0.3f, 0.5f, 0.3f, 0.4f}, {0.3f, 0.3f, 5, 0.1f}},
    };
    for (const Case& c : cases) {
        const WaterSurfaceParams p = water_surface_preset(c.preset);
        EXPECT_EQ(p.mode, c.mode);
        EXPECT_FALSE(p.foam_enabled);
        EXPECT_EQ(p.debug_mode, 0u);
        WaterSurfaceUniforms block;
        refresh_water_surface_uniforms(block, p, true);
        EXPECT_EQ(block.surface_params, c.surface);
        EXPECT_EQ(block.color_params, c.color);
        // The fourth component is replaced by 0 on both sides, so the time slot takes no part in
        // the comparison.
        EXPECT_EQ((F4{block.wave_params[0], block.wave_params[1], block.wave_params[2], 0}), c.wave_xyz);
        EXPECT_EQ(block.tint_params, c.tint);
        EXPECT_EQ(block.lighting_params, c.lighting);
        // The presets do not differ in animation or foam: these are the same values a fresh block
        // has.
        EXPECT_EQ(block.animation_params, (F4{1.0f, 0.5f, 1.0f, 0.0f}));
        EXPECT_EQ(block.foam_params, (F4{2.0f, 0.0f, 20.0f, 0.0f}));
    }
}

// 32 by 32 cells need 33 vertices a side, and two triangles a cell give 32 * 32 * 6 = 6144
// indices.
TEST(WaterSurfaceMesh, IsA33By33GridOf6144Indices) {
    const WaterSurfaceMesh mesh = build_water_surface_mesh();
    ASSERT_EQ(mesh.vertices.size(), 33u * 33u);
    ASSERT_EQ(mesh.indices.size(), 6144u);
    struct Case {
        std::uint32_t row, column;
    };
    // Two opposite corners, a point inside and one on an edge. Row and column differ in two of
    // them, so swapped axes would fail.
    for (const Case c : {Case{0, 0}, Case{2, 3}, Case{32, 32}, Case{16, 0}}) {
        const render::ground_plane::SurfaceVertex& v = mesh.vertices[c.row * 33 + c.column];
        // The step is 1000 / 32 = 31.25, so column 3 lies at -406.25 and column 32 at exactly 500.
        EXPECT_FLOAT_EQ(v.position[0], -500.0f + 31.25f * c.column);
        EXPECT_EQ(v.position[1], 0.0f);
        EXPECT_FLOAT_EQ(v.position[2], -500.0f + 31.25f * c.row);
        EXPECT_FLOAT_EQ(v.uv[0], c.column / 32.0f);
        EXPECT_FLOAT_EQ(v.uv[1], c.row / 32.0f);
        EXPECT_EQ(v.normal[1], 1.0f);
    }
    // The first cell, and the last one (base index 33 × 31 + 31 = 1054).
    EXPECT_EQ((std::vector<std::uint32_t>(mesh.indices.begin(), mesh.indices.begin() + 6)),
              (std::vector<std::uint32_t>{0, 1, 33, 1, 34, 33}));
    // With i as the cell's base index, the triangles are i, i + 1, i + 33 and i + 1, i + 34, i +
    // 33. The last cell therefore ends at 1054 + 34 = 1088, the last vertex.
    EXPECT_EQ((std::vector<std::uint32_t>(mesh.indices.end() - 6, mesh.indices.end())),
              (std::vector<std::uint32_t>{1054, 1055, 1087, 1055, 1088, 1087}));
    // 1089 different indices with 1088 as the highest mean that every vertex is used and none lies
    // out of range.
    const std::set<std::uint32_t> used(mesh.indices.begin(), mesh.indices.end());
    EXPECT_EQ(used.size(), 33u * 33u);
    EXPECT_EQ(*used.rbegin(), 33u * 33u - 1);
}

TEST(WaterMask, ByteCountMustBeWidthTimesHeight) {
    struct Case {
        std::uint32_t width, height;
        std::size_t bytes;
        const char* error;  // null: accepted
    };
    // The last row has 0 * 5 = 0 bytes, which agrees with its byte count, so only a separate check
    // of the sides can refuse it, and that check has its own message.
    const Case cases[] = {
        {4, 3, 12, nullptr},
        {1, 1, 1, nullptr},
        {4, 3, 11, "mask data must be width*height bytes"},
        {4, 3, 13, "mask data must be width*height bytes"},
        {0x10000, 0x10000, 0, "mask data must be width*height bytes"},  // no 32-bit wrap to 0
        {0, 5, 0, "mask width and height must be at least 1"},
    };
    for (const Case& c : cases) {
        const auto checked = check_water_mask(c.width, c.height, c.bytes);
        if (!c.error) {
            EXPECT_TRUE(checked.ok()) << c.width << " x " << c.height;
            continue;
        }
        // Asserted, because the error read below exists only if the check failed.
        ASSERT_FALSE(checked.ok()) << c.width << " x " << c.height << " with " << c.bytes;
        EXPECT_EQ(checked.error().kind(), ErrorKind::InvalidArgument);
        EXPECT_EQ(checked.error().message(), c.error);
    }
}

}  // namespace
}  // namespace qv::render::water_surface
