// The 464-byte uniform block: each row at the offset the shader reads it
// from, filled from the view, the settings and the volumes.
#include "viewer/terrain/volumetrics/volumetrics_uniforms.hpp"

#include <gtest/gtest.h>

#include <cstddef>

namespace qv::viewer::terrain::volumetrics {
namespace {

// Compares each member's offset with a literal byte count, so inserting, resizing or reordering a
// member fails here before the shader can read the wrong row.
TEST(VolumetricsUniforms, RowsSitWhereTheShaderReadsThem) {
    struct Row {
        const char* name;
        std::size_t offset, expected;
    };
    // The 4x4 float matrix fills bytes 0 to 63, and four-float rows follow every 16 bytes up to
    // the count at 192. Each array after that takes 64 bytes, four entries of 16: 208 + 64 = 272,
    // then 336 and 400.
    const Row rows[] = {
        {"inv_view_proj", offsetof(VolumetricsUniforms, inv_view_proj), 0},
        {"camera_pos", offsetof(VolumetricsUniforms, camera_pos), 64},
        {"near_far", offsetof(VolumetricsUniforms, near_far), 80},
        {"scatter_absorb", offsetof(VolumetricsUniforms, scatter_absorb), 96},
        {"sun_direction", offsetof(VolumetricsUniforms, sun_direction), 112},
        {"shaft_params", offsetof(VolumetricsUniforms, shaft_params), 128},
        {"screen_dims", offsetof(VolumetricsUniforms, screen_dims), 144},
        {"terrain_params", offsetof(VolumetricsUniforms, terrain_params), 160},
        {"render_origin_span", offsetof(VolumetricsUniforms, render_origin_span), 176},
        {"density_volume_count", offsetof(VolumetricsUniforms, density_volume_count), 192},
        {"density_volume_min", offsetof(VolumetricsUniforms, density_volume_min), 208},
        {"density_volume_inv_size", offsetof(VolumetricsUniforms, density_volume_inv_size), 272},
        {"density_volume_atlas_offset", offsetof(VolumetricsUniforms, density_volume_atlas_offset), 336},
        {"density_volume_atlas_scale", offsetof(VolumetricsUniforms, density_volume_atlas_scale), 400},
    };
    for (const Row& r : rows) EXPECT_EQ(r.offset, r.expected) << r.name;
    // The last array starts at 400 and takes 64 bytes, so a total of 464 leaves no padding at the
    // end.
    EXPECT_EQ(sizeof(VolumetricsUniforms), 464u);
}

TEST(VolumetricsUniforms, PackingFillsEveryRow) {
    VolumetricsView view;
    // Sixteen different values, so a transposed or shifted matrix would not compare equal.
    for (int i = 0; i < 16; ++i) view.inv_view_proj[i] = static_cast<float>(i);
    view.camera_position = {1, 2, 3};
    view.sun_direction = {0, 1, 0};
    view.sun_intensity = 2.5f;
    view.far_distance = 900.0f;
    view.terrain_params = {640, 100, 3, 30};
    view.render_origin_span = {-5, 7, 640, 320};
    view.output_width = 64;
    view.output_height = 48;
    commands::ViewerVolumetricsConfig settings;
    settings.mode = "uniform";
    settings.density = 0.05f;
    settings.height_falloff = 0.2f;
    settings.scattering = 0.6f;
    settings.absorption = 0.3f;
    settings.light_shafts = true;
    settings.shaft_intensity = 4.0f;
    settings.steps = 24;
    DensityVolumeGpuParams volume;
    volume.min = {1, 2, 3};
    volume.inv_size = {0.5f, 0.25f, 0.125f};
    volume.atlas_offset = {0, 0, 0.5f};
    volume.atlas_scale = {1, 0.5f, 0.5f};

    // One volume is passed, so index 0 of each volume array is filled and the later entries show
    // what unused slots hold.
    const VolumetricsUniforms u = pack_volumetrics_uniforms(view, settings, std::vector{volume});
    EXPECT_EQ(u.inv_view_proj, view.inv_view_proj);
    EXPECT_EQ(u.camera_pos, (std::array<float, 4>{1, 2, 3, 0}));
    // The view's far distance shares this row with the density and height falloff from the
    // settings. The leading 1 is not set by this test.
    EXPECT_EQ(u.near_far, (std::array<float, 4>{1, 900, 0.05f, 0.2f}));
    EXPECT_EQ(u.scatter_absorb, (std::array<float, 4>{0.6f, 0.3f, 0, 0}));
    // The fourth float, spare in the camera row, carries the sun's intensity here.
    EXPECT_EQ(u.sun_direction, (std::array<float, 4>{0, 1, 0, 2.5f}));
    // Holds the shaft intensity, the shaft switch as 1 or 0, the step count as a float, and the
    // mode, where "uniform" is 0.
    EXPECT_EQ(u.shaft_params, (std::array<float, 4>{4, 1, 24, 0}));
    EXPECT_EQ(u.screen_dims, (std::array<float, 4>{64, 48, 0, 0}));
    EXPECT_EQ(u.terrain_params, view.terrain_params);
    EXPECT_EQ(u.render_origin_span, view.render_origin_span);
    // The first number is the volume count. The second is 1 with a volume present and 0 in the
    // empty case below.
    EXPECT_EQ(u.density_volume_count, (std::array<float, 4>{1, 1, 0, 0}));
    // Volume vectors have three components; the fourth float of each entry is filled with zero.
    EXPECT_EQ(u.density_volume_min[0], (std::array<float, 4>{1, 2, 3, 0}));
    EXPECT_EQ(u.density_volume_inv_size[0], (std::array<float, 4>{0.5f, 0.25f, 0.125f, 0}));
    EXPECT_EQ(u.density_volume_atlas_offset[0], (std::array<float, 4>{0, 0, 0.5f, 0}));
    EXPECT_EQ(u.density_volume_atlas_scale[0], (std::array<float, 4>{1, 0.5f, 0.5f, 0}));
    // Entries beyond the count stay zero.
    for (std::size_t i = 1; i < kMaxDensityVolumes; ++i) EXPECT_EQ(u.density_volume_min[i], (std::array<float, 4>{}));

    // Any mode but "uniform" is height fog; no volumes, no shafts.
    settings.mode = "height";
    settings.light_shafts = false;
    const VolumetricsUniforms h = pack_volumetrics_uniforms(view, settings, {});
    // Turning shafts off clears only the switch: intensity 4 and steps 24 are still packed, and
    // the last float becomes 1 for the height mode.
    EXPECT_EQ(h.shaft_params, (std::array<float, 4>{4, 0, 24, 1}));
    EXPECT_EQ(h.density_volume_count, (std::array<float, 4>{0, 0, 0, 0}));
}

}  // namespace
}  // namespace qv::viewer::terrain::volumetrics
