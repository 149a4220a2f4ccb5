// The view-mode and fog lanes of both terrain uniform blocks: the byte
// layout the shaders read, where each block carries them, and what each
// lane is filled from.
#include "viewer/terrain/terrain_view.hpp"

#include <gtest/gtest.h>

#include <cstddef>

#include "viewer/terrain/pbr_uniforms.hpp"
#include "viewer/terrain/terrain_uniforms.hpp"

namespace qv::viewer::terrain {
namespace {

TEST(TerrainView, TheBlockHasTheShadersLayoutAndEndsBothTerrainBlocks) {
    EXPECT_EQ(sizeof(TerrainViewBlock), 160u);
    const std::size_t offsets[] = {offsetof(TerrainViewBlock, view),           offsetof(TerrainViewBlock, eye),
                                   offsetof(TerrainViewBlock, mode_params),    offsetof(TerrainViewBlock, fog_params),
                                   offsetof(TerrainViewBlock, fog_sun),        offsetof(TerrainViewBlock, fog_scattering),
                                   offsetof(TerrainViewBlock, fog_ambient)};
    const std::size_t expected[] = {0, 64, 80, 96, 112, 128, 144};
    for (std::size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(offsets[i], expected[i]) << i;
    // A struct member of a WGSL uniform block starts on 16 bytes.
    EXPECT_EQ(sizeof(TerrainUniforms), 320u);
    EXPECT_EQ(offsetof(TerrainUniforms, view_block), 160u);
    EXPECT_EQ(sizeof(TerrainPbrUniforms), 416u);
    EXPECT_EQ(offsetof(TerrainPbrUniforms, view_block), 256u);
}

TEST(TerrainView, TheLanesComeFromTheSettingsAndTheCamera) {
    TerrainViewSettings s;
    s.mode = TerrainViewMode::Depth;
    s.fog.enabled = true;
    s.fog.density = 0.03f;
    s.fog.height_falloff = 0.1f;
    s.fog.phase_g = -0.4f;
    s.fog.absorption = 1.0f;
    s.fog.start_distance = 0.1f;
    s.fog.max_distance = 900.0f;
    s.fog.sun_direction = {0.0f, 0.6f, 0.8f};
    s.fog.sun_intensity = 2.5f;
    foundation::math::Mat4 view = foundation::math::Mat4::identity();
    view.at(0, 3) = -4.0f;
    view.at(2, 3) = 7.0f;
    const TerrainViewBlock b = terrain_view_block(s, view, {1.0f, 2.0f, 3.0f}, 0.15f, 1500.0f);
    EXPECT_EQ(b.view[12], -4.0f);  // column-major: the translation is the fourth column
    EXPECT_EQ(b.view[14], 7.0f);
    EXPECT_EQ(b.view[0], 1.0f);
    EXPECT_EQ(b.eye, (std::array<float, 4>{1.0f, 2.0f, 3.0f, 1.0f}));
    EXPECT_EQ(b.mode_params, (std::array<float, 4>{2.0f, 0.15f, 1500.0f, 1.0f}));
    EXPECT_EQ(b.fog_params, (std::array<float, 4>{0.03f, 0.1f, -0.4f, 1.0f}));
    EXPECT_EQ(b.fog_sun, (std::array<float, 4>{0.0f, 0.6f, 0.8f, 2.5f}));
    EXPECT_EQ(b.fog_scattering, (std::array<float, 4>{1.0f, 1.0f, 1.0f, 0.1f}));
    EXPECT_EQ(b.fog_ambient, (std::array<float, 4>{0.2f, 0.25f, 0.3f, 900.0f}));

    // The shaded view without fog is what a block starts as.
    const TerrainViewBlock plain = terrain_view_block(TerrainViewSettings{}, view, {}, 1.0f, 10.0f);
    EXPECT_EQ(plain.mode_params, (std::array<float, 4>{0.0f, 1.0f, 10.0f, 0.0f}));
    EXPECT_EQ(TerrainUniforms{}.view_block.mode_params, (std::array<float, 4>{}));
    const TerrainViewBlock normal = terrain_view_block({TerrainViewMode::Normal, {}}, view, {}, 1.0f, 10.0f);
    EXPECT_EQ(normal.mode_params[0], 1.0f);
}

}  // namespace
}  // namespace qv::viewer::terrain
