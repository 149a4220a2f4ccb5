#include "trace/hybrid/fused_view_records.hpp"

#include <gtest/gtest.h>

#include <array>

namespace qv::trace::hybrid {
namespace {

FusedRenderDesc fused_records_view() {
    FusedRenderDesc view;
    view.width = 40;
    view.height = 20;
    view.cam_origin = {0.0f, 0.0f, 5.0f};
    view.cam_look_at = {0.0f, 0.0f, 0.0f};
    view.cam_up = {0.0f, 2.0f, 0.0f};
    view.fov_y_deg = 90.0f;
    view.exposure = 1.5f;
    view.seed = 0x12345678u;
    return view;
}

TEST(FusedViewRecords, TheViewRecordCoversTheWholeImageWithEveryAov) {
    const FrameUniforms u = render_fused::fused_view_uniforms(fused_records_view());
    EXPECT_EQ(u.width, 40u);
    EXPECT_EQ(u.height, 20u);
    EXPECT_EQ(u.full_width, 40u);
    EXPECT_EQ(u.full_height, 20u);
    EXPECT_EQ(u.frame_index, 0u);
    EXPECT_EQ(u.aov_flags, 255u);
    EXPECT_FLOAT_EQ(u.cam_fov_y, 1.5707963f);
    EXPECT_EQ(u.cam_forward, (Float3{0.0f, 0.0f, -1.0f}));
    EXPECT_EQ(u.cam_right, (Float3{1.0f, 0.0f, 0.0f}));
    EXPECT_EQ(u.cam_up, (Float3{0.0f, 1.0f, 0.0f}));  // normalised
    EXPECT_EQ(u.cam_aspect, 2.0f);
    EXPECT_EQ(u.cam_exposure, 1.5f);
    EXPECT_EQ(u.seed_hi, 0x12345678u);
    EXPECT_EQ(u.seed_lo, 0x0e64ff23u);  // seed x 0x9E3779B9 + 0x85EBCA6B, wrapped
    EXPECT_EQ(u.camera_flags, 1u);
    EXPECT_EQ(u.sensor_rect, (std::array<float, 4>{0.0f, 0.0f, 1.0f, 1.0f}));
}

TEST(FusedViewRecords, ATileRecordCutsItsPartOfTheSensor) {
    const FrameUniforms view = render_fused::fused_view_uniforms(fused_records_view());
    for (const bool aovs : {false, true}) {
        const FrameUniforms u = render_fused::fused_tile_uniforms(view, TileRect{16, 16, 16, 4}, aovs);
        EXPECT_EQ(u.width, 16u);
        EXPECT_EQ(u.height, 4u);
        EXPECT_EQ(u.pixel_offset_x, 16u);
        EXPECT_EQ(u.pixel_offset_y, 16u);
        EXPECT_EQ(u.full_width, 40u);
        EXPECT_EQ(u.full_height, 20u);
        EXPECT_EQ(u.cam_aspect, 2.0f);  // of the image, not of the tile
        EXPECT_EQ(u.sensor_rect, (std::array<float, 4>{0.4f, 0.8f, 0.8f, 1.0f}));
        EXPECT_EQ(u.aov_flags, aovs ? 255u : 0u);
        EXPECT_EQ(u.seed_lo, view.seed_lo);
    }
}

TEST(FusedViewRecords, TheSunLightsWithItsColourTimesIntensityAndCastsShadows) {
    FusedRenderDesc view = fused_records_view();
    view.sun_intensity = 2.0f;
    view.sun_color = {1.0f, 0.5f, 0.25f};
    view.sky_intensity = 0.75f;
    const LightingUniforms l = render_fused::fused_lighting_uniforms(view, {0.0f, 0.6f, 0.8f});
    EXPECT_EQ(l.light_dir, (Float3{0.0f, 0.6f, 0.8f}));
    EXPECT_EQ(l.light_color, (Float3{2.0f, 1.0f, 0.5f}));
    EXPECT_EQ(l.lighting_type, 1u);
    EXPECT_EQ(l.shadows_enabled, 1u);
    EXPECT_EQ(l.ambient_color, (Float3{0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(l.hdri_intensity, 0.75f);
    EXPECT_EQ(l.specular_power, 32.0f);
    const HybridUniforms h = render_fused::fused_hybrid_uniforms();
    EXPECT_EQ(h.traversal_mode, 2u);
    EXPECT_EQ(h.mesh_index_count + h.mesh_vertex_count + h.sdf_primitive_count, 0u);
}

}  // namespace
}  // namespace qv::trace::hybrid
