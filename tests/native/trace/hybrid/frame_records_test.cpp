// The host's uniform records against the kernel's WGSL declarations (every
// named field at the offset WGSL gives it, and the same size), the records
// the terrain and reservoir slots declare, and the conversions that fill
// the records from a caller's camera and light.
#include "trace/hybrid/frame_records.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <string>
#include <vector>

#include "shaders/hybrid_sources.hpp"
#include "shaders/library.hpp"
#include "support/wgsl_layout.hpp"
#include "trace/hybrid/earth_curvature.hpp"
#include "trace/hybrid/terrain_pt_scene.hpp"
#include "trace/hybrid/terrain_statistics.hpp"

namespace qv::trace::hybrid {
namespace {

// One host member to compare. The name is matched as text, so a host record has to spell its
// fields as the shader does.
struct HostField {
    std::string name;
    std::size_t offset;
};

// Takes the text and the offset from the same token, so the name looked up in the shader can't
// drift from the member measured. Renaming a host member stops its list from compiling.
#define QV_HYBRID_FIELD(record, member) HostField{#member, offsetof(record, member)}

// Looks up each listed field by name in the WGSL struct found at path, then compares the whole
// size. The check runs one way: a shader member absent from the list isn't reported, so a new
// member needs its own entry here, and until then shows only if it changes the size or shifts a
// listed field.
void expect_layout(std::string_view path, const std::string& wgsl_name, const std::vector<HostField>& fields,
                   std::size_t host_size) {
    const testing::WgslStructLayout wgsl = testing::wgsl_struct_layout(shaders::required_text(path), wgsl_name);
    for (const HostField& field : fields) {
        bool found = false;
        for (const testing::WgslMember& member : wgsl.members) {
            if (member.name != field.name) continue;
            found = true;
            EXPECT_EQ(member.offset, field.offset) << wgsl_name << "." << field.name;
        }
        // The offset check sits inside the name match, so without this flag a field missing from
        // the shader would be compared with nothing and pass.
        EXPECT_TRUE(found) << wgsl_name << " has no " << field.name;
    }
    // Catches differences in members or padding after the last listed field, which the offsets
    // can't show.
    EXPECT_EQ(wgsl.size, host_size) << wgsl_name;
}

TEST(HybridFrameRecords, TheHostRecordsMatchTheKernelsBlocks) {
    const std::string_view kernel = shaders::kHybridKernelPath;
    expect_layout(shaders::kFrameUniformsPath, "Uniforms",
                  {QV_HYBRID_FIELD(FrameUniforms, width), QV_HYBRID_FIELD(FrameUniforms, height),
                   QV_HYBRID_FIELD(FrameUniforms, frame_index), QV_HYBRID_FIELD(FrameUniforms, aov_flags),
                   QV_HYBRID_FIELD(FrameUniforms, cam_origin), QV_HYBRID_FIELD(FrameUniforms, cam_fov_y),
                   QV_HYBRID_FIELD(FrameUniforms, cam_right), QV_HYBRID_FIELD(FrameUniforms, cam_aspect),
                   QV_HYBRID_FIELD(FrameUniforms, cam_up), QV_HYBRID_FIELD(FrameUniforms, cam_exposure),
                   QV_HYBRID_FIELD(FrameUniforms, cam_forward), QV_HYBRID_FIELD(FrameUniforms, seed_hi),
                   QV_HYBRID_FIELD(FrameUniforms, seed_lo), QV_HYBRID_FIELD(FrameUniforms, camera_model),
                   QV_HYBRID_FIELD(FrameUniforms, full_width), QV_HYBRID_FIELD(FrameUniforms, full_height),
                   QV_HYBRID_FIELD(FrameUniforms, pixel_offset_x), QV_HYBRID_FIELD(FrameUniforms, pixel_offset_y),
                   QV_HYBRID_FIELD(FrameUniforms, ortho_half_height), QV_HYBRID_FIELD(FrameUniforms, camera_flags),
                   QV_HYBRID_FIELD(FrameUniforms, sensor_rect)},
                  sizeof(FrameUniforms));
    expect_layout(kernel, "LightingUniforms",
                  {QV_HYBRID_FIELD(LightingUniforms, light_dir), QV_HYBRID_FIELD(LightingUniforms, lighting_type),
                   QV_HYBRID_FIELD(LightingUniforms, light_color), QV_HYBRID_FIELD(LightingUniforms, shadows_enabled),
                   QV_HYBRID_FIELD(LightingUniforms, ambient_color),
                   QV_HYBRID_FIELD(LightingUniforms, shadow_intensity),
                   QV_HYBRID_FIELD(LightingUniforms, hdri_intensity), QV_HYBRID_FIELD(LightingUniforms, hdri_rotation),
                   QV_HYBRID_FIELD(LightingUniforms, specular_power)},
                  sizeof(LightingUniforms));
    expect_layout(kernel, "HybridUniforms",
                  {QV_HYBRID_FIELD(HybridUniforms, sdf_primitive_count), QV_HYBRID_FIELD(HybridUniforms, sdf_node_count),
                   QV_HYBRID_FIELD(HybridUniforms, mesh_vertex_count), QV_HYBRID_FIELD(HybridUniforms, mesh_index_count),
                   QV_HYBRID_FIELD(HybridUniforms, mesh_bvh_node_count),
                   QV_HYBRID_FIELD(HybridUniforms, traversal_mode)},
                  sizeof(HybridUniforms));
    // The two sides name this struct differently, which is why expect_layout takes the WGSL name
    // apart from the host fields.
    expect_layout(kernel, "Sphere",
                  {QV_HYBRID_FIELD(SphereRecord, center), QV_HYBRID_FIELD(SphereRecord, radius),
                   QV_HYBRID_FIELD(SphereRecord, albedo)},
                  sizeof(SphereRecord));
}

// The sizes are literals, so a change made to host and shader together still fails here. In WGSL a
// struct's size is a multiple of its alignment: 24 divides by 8 but not by 16, so a vec3 or vec4
// of 32-bit values added to EarthCurvatureUniforms would push it to at least 32.
TEST(HybridFrameRecords, TheTerrainAndReservoirSlotsDeclareTheirRecordSizes) {
    const std::string_view terrain = shaders::kHybridTerrainTraversalPath;
    const std::pair<const char*, std::uint64_t> sizes[] = {
        {"TerrainPtUniforms", 96}, {"EarthCurvatureUniforms", 24}, {"TerrainStatistics", 48},
        {"RestirReservoir", 80}};
    for (const auto& [name, size] : sizes)
        EXPECT_EQ(testing::wgsl_struct_layout(shaders::required_text(terrain), name).size, size) << name;
    EXPECT_EQ(testing::wgsl_struct_layout(shaders::required_text(shaders::kHybridKernelPath), "MeshVertex").size, 16u);
    EXPECT_EQ(testing::wgsl_struct_layout(shaders::required_text(shaders::kHybridKernelPath), "BvhNode").size, 48u);
}

// Adds the field offsets to the sizes pinned above. With both tests passing, the host records are
// 96, 24 and 48 bytes.
TEST(HybridFrameRecords, TheTerrainHostRecordsMatchTheirSlots) {
    const std::string_view terrain = shaders::kHybridTerrainTraversalPath;
    expect_layout(terrain, "TerrainPtUniforms",
                  {QV_HYBRID_FIELD(TerrainPtUniforms, origin_spacing), QV_HYBRID_FIELD(TerrainPtUniforms, h_params),
                   QV_HYBRID_FIELD(TerrainPtUniforms, albedo_pad), QV_HYBRID_FIELD(TerrainPtUniforms, dims),
                   QV_HYBRID_FIELD(TerrainPtUniforms, mips), QV_HYBRID_FIELD(TerrainPtUniforms, extra)},
                  sizeof(TerrainPtUniforms));
    expect_layout(terrain, "EarthCurvatureUniforms",
                  {QV_HYBRID_FIELD(EarthCurvatureUniforms, inv_two_r_prime),
                   QV_HYBRID_FIELD(EarthCurvatureUniforms, ray_origin_geodetic),
                   QV_HYBRID_FIELD(EarthCurvatureUniforms, enabled)},
                  sizeof(EarthCurvatureUniforms));
    expect_layout(terrain, "TerrainStatistics",
                  {QV_HYBRID_FIELD(TerrainStatistics, x), QV_HYBRID_FIELD(TerrainStatistics, y),
                   QV_HYBRID_FIELD(TerrainStatistics, overflow), QV_HYBRID_FIELD(TerrainStatistics, trace_error),
                   QV_HYBRID_FIELD(TerrainStatistics, primary), QV_HYBRID_FIELD(TerrainStatistics, shadow)},
                  sizeof(TerrainStatistics));
}

// Matching ignores case but doesn't trim. Blinn-Phong is accepted with an underscore, a hyphen or
// nothing between its halves. With a space it is unknown, as is "phong " with its trailing space,
// and both give Lambertian rather than an error, like the empty name.
TEST(HybridFrameRecords, LightingNamesSelectByLowercasedText) {
    const std::pair<const char*, LightingModel> cases[] = {
        {"LAMBERT", LightingModel::Lambertian}, {"Blinn_Phong", LightingModel::BlinnPhong},
        {"", LightingModel::Lambertian},        {"flat", LightingModel::Flat},
        {"PhOnG", LightingModel::Phong},        {"blinn-phong", LightingModel::BlinnPhong},
        {"BLINNPHONG", LightingModel::BlinnPhong}, {"blinn phong", LightingModel::Lambertian},
        {"phong ", LightingModel::Lambertian}};
    for (const auto& [name, model] : cases) EXPECT_EQ(lighting_model_named(name), model) << '"' << name << '"';
}

// Angles are in degrees: azimuth turns from +x towards +z and elevation rises towards +y, giving
// (cos e cos a, sin e, cos e sin a). Azimuth 180 with elevation 45 is (-0.7071, 0.7071, 0).
TEST(HybridFrameRecords, TheLightPointsByAzimuthAndElevation) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float azimuth, elevation;
        Float3 expected;
    };
    // In the last case a NaN azimuth gives straight up although the elevation of 10 is finite.
    // EXPECT_NEAR fails on a NaN, so the case also shows that none reaches the result.
    const Case cases[] = {{0.0f, 90.0f, {0.0f, 1.0f, 0.0f}},
                          {0.0f, 0.0f, {1.0f, 0.0f, 0.0f}},
                          {90.0f, 0.0f, {0.0f, 0.0f, 1.0f}},
                          {180.0f, 45.0f, {-std::sqrt(0.5f), std::sqrt(0.5f), 0.0f}},
                          {nan, 10.0f, {0.0f, 1.0f, 0.0f}}};
    for (const Case& c : cases) {
        const Float3 d = light_direction(c.azimuth, c.elevation);
        for (int a = 0; a < 3; ++a) EXPECT_NEAR(d[a], c.expected[a], 1e-6f) << c.azimuth << "," << c.elevation;
    }
}

TEST(HybridFrameRecords, ADegenerateCameraGivesZeroVectorsNotNans) {
    // Eye and target coincide, so the view direction has length zero. Dividing by that length
    // would give NaN; the basis holds zeros instead.
    const CameraBasis same_point = look_at_basis({1, 2, 3}, {1, 2, 3}, {0, 1, 0});
    EXPECT_EQ(same_point.forward, (Float3{0, 0, 0}));
    EXPECT_EQ(same_point.right, (Float3{0, 0, 0}));
    // The view runs along the up vector, so their cross product is zero. Right becomes zero and
    // takes the camera's up with it, while forward stays a unit vector.
    const CameraBasis along_up = look_at_basis({0, 0, 0}, {0, 5, 0}, {0, 1, 0});
    EXPECT_EQ(along_up.forward, (Float3{0, 1, 0}));
    EXPECT_EQ(along_up.right, (Float3{0, 0, 0}));
    EXPECT_EQ(along_up.up, (Float3{0, 0, 0}));
    // The ordinary case fixes the handedness: forward is (0, 0, -1), forward cross up is (1, 0,
    // 0), and right cross forward is (0, 1, 0).
    const CameraBasis level = look_at_basis({0, 0, 5}, {0, 0, 0}, {0, 1, 0});
    EXPECT_EQ(level.forward, (Float3{0, 0, -1}));
    EXPECT_EQ(level.right, (Float3{1, 0, 0}));
    EXPECT_EQ(level.up, (Float3{0, 1, 0}));
}

}  // namespace
}  // namespace qv::trace::hybrid
