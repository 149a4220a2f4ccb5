// The BRDF tile's host side: the refusals before any GPU work, the values
// resolved from a request, the uniform blocks as the shader reads them
// (layout held against the shader text, contents byte for byte), and the
// version stamp read from the shader.
#include "render/offscreen/brdf_tile_request.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "shaders/library.hpp"
#include "support/wgsl_layout.hpp"

namespace qv::render::offscreen::brdf_tile {
namespace {

// Checks the CPU half of the tile: a request is validated, resolved into usable values, and then
// written into the uniform blocks that are uploaded. The block tests compare offsetof and sizeof
// on the host with a layout worked out from the WGSL text, so a field moved on one side alone
// fails here instead of shading wrongly. The request tests start from a valid tile(), change a few
// fields, and follow them through resolve() into the block builders. No device is opened.
std::string_view tile_shader() { return shaders::required_text("src/shaders/brdf_tile.wgsl"); }

// Every member the shader declares, at the host's offset, and the same size.
void expect_block(std::string_view struct_name, const std::vector<std::pair<std::string, std::size_t>>& host,
                  std::size_t host_size) {
    const testing::WgslStructLayout layout = testing::wgsl_struct_layout(tile_shader(), struct_name);
    EXPECT_EQ(layout.size, host_size) << struct_name;
    // Stops the helper before the loop, which indexes both lists with the host's count.
    ASSERT_EQ(layout.members.size(), host.size()) << struct_name;
    for (std::size_t i = 0; i < host.size(); ++i) {
        EXPECT_EQ(layout.members[i].name, host[i].first) << struct_name << " member " << i;
        EXPECT_EQ(layout.members[i].offset, host[i].second) << struct_name << "." << host[i].first;
    }
}

// Builds the name and the offset from one token, so the text compared with the shader cannot drift
// from the member being measured. Renaming a member on one side alone therefore fails the
// comparison.
#define QV_MEMBER(T, m) {#m, offsetof(T, m)}

TEST(BrdfTileBlocks, HostBlocksMatchTheShaderStructs) {
    expect_block("Uniforms",
                 {QV_MEMBER(MatricesBlock, model_matrix), QV_MEMBER(MatricesBlock, view_matrix),
                  QV_MEMBER(MatricesBlock, projection_matrix)},
                 sizeof(MatricesBlock));
    // Members are listed in declaration order because expect_block pairs them by index. The
    // padding members are listed too, since the shader declares them and they count towards the
    // member total.
    expect_block("BrdfTileParams",
                 {QV_MEMBER(ParamsBlock, light_dir),           QV_MEMBER(ParamsBlock, _pad0),
                  QV_MEMBER(ParamsBlock, light_color),         QV_MEMBER(ParamsBlock, light_intensity),
                  QV_MEMBER(ParamsBlock, camera_pos),          QV_MEMBER(ParamsBlock, _pad1),
                  QV_MEMBER(ParamsBlock, base_color),          QV_MEMBER(ParamsBlock, metallic),
                  QV_MEMBER(ParamsBlock, roughness),           QV_MEMBER(ParamsBlock, ndf_only),
                  QV_MEMBER(ParamsBlock, g_only),              QV_MEMBER(ParamsBlock, dfg_only),
                  QV_MEMBER(ParamsBlock, spec_only),           QV_MEMBER(ParamsBlock, roughness_visualize),
                  QV_MEMBER(ParamsBlock, f0),                  QV_MEMBER(ParamsBlock, _pad_f0),
                  QV_MEMBER(ParamsBlock, clearcoat),           QV_MEMBER(ParamsBlock, clearcoat_roughness),
                  QV_MEMBER(ParamsBlock, sheen),               QV_MEMBER(ParamsBlock, sheen_tint),
                  QV_MEMBER(ParamsBlock, specular_tint),       QV_MEMBER(ParamsBlock, debug_lambert_only),
                  QV_MEMBER(ParamsBlock, debug_diffuse_only),  QV_MEMBER(ParamsBlock, debug_energy),
                  QV_MEMBER(ParamsBlock, debug_d),             QV_MEMBER(ParamsBlock, debug_g_dbg),
                  QV_MEMBER(ParamsBlock, debug_spec_no_nl),    QV_MEMBER(ParamsBlock, debug_angle_sweep),
                  QV_MEMBER(ParamsBlock, debug_angle_component), QV_MEMBER(ParamsBlock, debug_no_srgb),
                  QV_MEMBER(ParamsBlock, debug_kind),          QV_MEMBER(ParamsBlock, _pad_debug_kind)},
                 sizeof(ParamsBlock));
    expect_block("ShadingParamsGPU",
                 {QV_MEMBER(ShadingBlock, brdf), QV_MEMBER(ShadingBlock, metallic), QV_MEMBER(ShadingBlock, roughness),
                  QV_MEMBER(ShadingBlock, sheen), QV_MEMBER(ShadingBlock, clearcoat),
                  QV_MEMBER(ShadingBlock, subsurface), QV_MEMBER(ShadingBlock, anisotropy),
                  QV_MEMBER(ShadingBlock, exposure), QV_MEMBER(ShadingBlock, output_mode),
                  QV_MEMBER(ShadingBlock, _pad_out0), QV_MEMBER(ShadingBlock, _pad_out1),
                  QV_MEMBER(ShadingBlock, _pad_out2)},
                 sizeof(ShadingBlock));
    expect_block("DebugPush",
                 {QV_MEMBER(DebugPushBlock, mode), QV_MEMBER(DebugPushBlock, roughness), QV_MEMBER(DebugPushBlock, _pad)},
                 sizeof(DebugPushBlock));
    // The offsets the renderer's wire format promises.
    EXPECT_EQ(offsetof(ParamsBlock, f0), 96u);
    // From f0 at 96, three floats and one pad word reach 112, and the fourteen four-byte members
    // from clearcoat to debug_no_srgb reach 168.
    EXPECT_EQ(offsetof(ParamsBlock, debug_kind), 168u);
    // debug_kind ends at 172, so the pad starts after a gap of four bytes that the host struct has
    // to reproduce.
    EXPECT_EQ(offsetof(ParamsBlock, _pad_debug_kind), 176u);
}

// A request that passes validation as it stands, so each test changes just the fields it is about.
BrdfTileRequest tile(std::uint32_t width = 32, std::uint32_t height = 32) {
    BrdfTileRequest r;
    r.width = width;
    r.height = height;
    r.model = kGgx;
    return r;
}

TEST(BrdfTileRequest, RefusalsComeInOrderBeforeAnyGpuWork) {
    struct Case {
        std::uint32_t width, height, sectors, stacks, model;
        const char* message;
    };
    // Several rows break more than one rule to pin the order. The second has a zero height, 3
    // sectors and model 9, and the size message must win; a bad sector or stack count likewise
    // wins over model 9. The limits are probed one step outside: 4097, 7, 1025, 3 and 513.
    const Case cases[] = {
        {0, 32, 64, 32, 4, "tile dimensions must be positive"},
        {32, 0, 3, 32, 9, "tile dimensions must be positive"},
        {4097, 32, 64, 32, 4, "tile dimensions must be <= 4096 to avoid GPU timeouts"},
        {32, 4097, 64, 32, 4, "tile dimensions must be <= 4096 to avoid GPU timeouts"},
        {32, 32, 7, 32, 9, "sphere sectors must be in [8, 1024]"},
        {32, 32, 1025, 32, 4, "sphere sectors must be in [8, 1024]"},
        {32, 32, 64, 3, 9, "sphere stacks must be in [4, 512]"},
        {32, 32, 64, 513, 4, "sphere stacks must be in [4, 512]"},
        {32, 32, 64, 32, 2, "invalid BRDF model index: 2. Allowed: 0(Lambert),1(Phong),4(GGX),6(Disney)"},
    };
    for (const Case& c : cases) {
        BrdfTileRequest r = tile(c.width, c.height);
        r.sphere_sectors = c.sectors;
        r.sphere_stacks = c.stacks;
        r.model = c.model;
        const auto checked = validate_request(r);
        // Asserted rather than expected, because the next lines read the error, which a successful
        // result does not have.
        ASSERT_FALSE(checked.ok()) << c.message;
        EXPECT_EQ(checked.error().kind(), ErrorKind::InvalidArgument);
        EXPECT_EQ(checked.error().message(), c.message);
    }
    for (std::uint32_t model : {kLambert, kPhong, kGgx, kDisney}) {
        // 4096 by 1 touches the largest and the smallest accepted size at once.
        BrdfTileRequest r = tile(4096, 1);
        r.model = model;
        EXPECT_TRUE(validate_request(r).ok()) << model;
    }
}

TEST(BrdfTileRequest, TheProjectionIsTheSixtyDegreeViewFromTwoUnitsAway) {
    const MatricesBlock m = matrices_block(64, 32);
    // The focal scale is 1 / tan(30 degrees), half of the sixty-degree vertical angle. The 64x32
    // tile has an aspect of 2, so the horizontal scale is half of it, about 0.866.
    const float f = 1.7320509f;
    // Matrices are stored column by column, so column 3, row 2 is element 14.
    const auto at = [](const float* matrix, int column, int row) { return matrix[column * 4 + row]; };
    EXPECT_NEAR(at(m.projection_matrix, 1, 1), f, 1e-7f);
    EXPECT_NEAR(at(m.projection_matrix, 0, 0), f / 2.0f, 1e-7f);
    EXPECT_NEAR(at(m.projection_matrix, 2, 2), -1.002002f, 1e-6f);
    // Makes clip w equal to minus the eye-space z, which is what gives the perspective divide its
    // distance.
    EXPECT_EQ(at(m.projection_matrix, 2, 3), -1.0f);
    EXPECT_NEAR(at(m.projection_matrix, 3, 2), -0.2002002f, 1e-7f);
    // Counts the entries that are not zero; the five checked above must be the whole matrix, so a
    // stray term elsewhere fails.
    int non_zero = 0;
    for (float v : m.projection_matrix) non_zero += v != 0.0f;
    EXPECT_EQ(non_zero, 5);
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) {
            EXPECT_EQ(at(m.model_matrix, c, r), c == r ? 1.0f : 0.0f);
            // Identity apart from a shift of -2 along z, which places the eye at (0, 0, 2) looking
            // down -z.
            EXPECT_EQ(at(m.view_matrix, c, r), c == r ? 1.0f : (c == 3 && r == 2 ? -2.0f : 0.0f));
        }
    // The sphere's front pole (0, 0, 1) and its silhouette circle at z = 0.5
    // land inside the clip range, the pole at the centre of the tile.
    for (const float z : {1.0f, 0.5f}) {
        // The pole has eye z -1 and depth (1.002 - 0.2002) / 1, about 0.802. The silhouette has
        // eye z -1.5 and depth (1.503 - 0.2002) / 1.5, about 0.869. Both fall between the bounds
        // below.
        const float eye_z = z - 2.0f;
        const float clip_z = at(m.projection_matrix, 2, 2) * eye_z + at(m.projection_matrix, 3, 2);
        const float clip_w = -eye_z;
        EXPECT_GT(clip_z / clip_w, 0.80f);
        EXPECT_LT(clip_z / clip_w, 0.87f);
    }
}

TEST(BrdfTileRequest, ScalesStayAboveZeroAndTheLightHasADirection) {
    struct Case {
        float exposure;
        std::optional<std::array<float, 3>> light_dir;
        std::array<float, 3> resolved;
    };
    // The direction (1, 1, 2) scaled to unit length.
    const std::array<float, 3> fallback{0.40824828f, 0.40824828f, 0.81649655f};
    // Three components of this size give a squared length of about 1e-9. The vector is not zero,
    // yet it is too short to normalise reliably and must take the fallback as well.
    const float tiny = std::sqrt(1e-9f / 3.0f);
    // Zero, negative and NaN scales are each paired with a different unusable direction: absent,
    // zero and tiny. The last row is the ordinary case, where (0, 3, 4) has length 5 and becomes
    // (0, 0.6, 0.8).
    const Case cases[] = {
        {0.0f, std::nullopt, fallback},
        {-3.0f, std::array<float, 3>{0.0f, 0.0f, 0.0f}, fallback},
        {std::nanf(""), std::array<float, 3>{tiny, tiny, tiny}, fallback},
        {2.5f, std::array<float, 3>{0.0f, 3.0f, 4.0f}, {0.0f, 0.6f, 0.8f}},
    };
    for (const Case& c : cases) {
        BrdfTileRequest r = tile();
        r.exposure = c.exposure;
        // Exposure and light intensity follow the same rule, so one input drives both.
        r.light_intensity = c.exposure;
        r.light_dir = c.light_dir;
        const ResolvedTile t = resolve(r);
        // A comparison with NaN is false, so NaN takes the small positive floor together with zero
        // and negative values.
        const float scale = c.exposure > 0.0f ? c.exposure : 0.000001f;
        EXPECT_EQ(t.exposure, scale);
        EXPECT_EQ(t.light_intensity, scale);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(t.light_dir[i], c.resolved[i], 1e-7f) << i;
        // As written for the shader.
        EXPECT_EQ(shading_block(r, t).exposure, scale);
        EXPECT_EQ(params_block(r, t).light_intensity, scale);
        EXPECT_NEAR(params_block(r, t).light_dir[2], c.resolved[2], 1e-7f);
    }
}

TEST(BrdfTileRequest, TheParameterBlockCarriesTheResolvedMaterial) {
    BrdfTileRequest r = tile();
    r.base_color = {1.2f, 0.5f, 0.0f};  // unclamped: the contract judges it
    r.metallic = 0.25f;
    r.roughness = 1.5f;
    r.clearcoat = 2.0f;
    r.sheen_tint = -1.0f;
    r.specular_tint = 0.3f;
    r.debug_angle_component = 7;
    r.flags.spec_only = true;
    r.flags.debug_no_srgb = true;
    r.flags.debug_dot_products = true;  // a host-side flag; the shader never sees it
    // Kinds 0 and 3 are passed on, while 4 and 9 are written as 0 rather than clamped to 3. An
    // absent kind is also 0, so the shader sees it exactly as an explicit 0.
    for (const auto& [kind, written] : std::vector<std::pair<std::optional<std::uint32_t>, std::uint32_t>>{
             {std::nullopt, 0}, {0, 0}, {3, 3}, {4, 0}, {9, 0}}) {
        r.debug_kind = kind;
        const ResolvedTile t = resolve(r);
        const ParamsBlock b = params_block(r, t);
        EXPECT_EQ(b.debug_kind, written);
        // The request's 1.5 is clamped to 1 here, unlike the base colour, which keeps its 1.2.
        // Clearcoat 2 and sheen tint -1 are likewise pulled to the ends of [0, 1] below.
        EXPECT_EQ(b.roughness, 1.0f);
        EXPECT_EQ(b.metallic, 0.25f);
        EXPECT_EQ(b.base_color[0], 1.2f);
        // f0 = 0.04 (1 - m) + base m, per channel.
        EXPECT_FLOAT_EQ(b.f0[0], 0.04f * 0.75f + 1.2f * 0.25f);
        // For this channel 0.03 + 0.125 = 0.155. The third channel has no base colour, so the
        // dielectric part alone remains, 0.04 * 0.75 = 0.03.
        EXPECT_FLOAT_EQ(b.f0[1], 0.04f * 0.75f + 0.5f * 0.25f);
        EXPECT_FLOAT_EQ(b.f0[2], 0.03f);
        EXPECT_EQ(b.clearcoat, 1.0f);
        EXPECT_EQ(b.sheen_tint, 0.0f);
        EXPECT_EQ(b.specular_tint, 0.3f);
        // Has to agree with the eye position in the view matrix, or the view vectors used for
        // shading would not match the picture.
        EXPECT_EQ(b.camera_pos[2], 2.0f);
        EXPECT_EQ(b.light_color[0], 1.0f);
        EXPECT_EQ(b.spec_only, 1u);
        EXPECT_EQ(b.debug_no_srgb, 1u);
        EXPECT_EQ(b.ndf_only, 0u);
        // An angle component of 7 is passed through without a clamp.
        EXPECT_EQ(b.debug_angle_component, 7u);
        EXPECT_EQ(b.debug_g_dbg, 0u);

        const auto bytes = params_buffer_bytes(b);
        EXPECT_EQ(std::memcmp(bytes.data(), &b, sizeof b), 0);
        // The upload may be longer than the struct. Its tail must be zero so that no indeterminate
        // bytes reach the GPU.
        for (std::size_t i = sizeof(ParamsBlock); i < bytes.size(); ++i) EXPECT_EQ(bytes[i], 0u) << i;
    }
}

TEST(BrdfTileRequest, ThePreviewTakesItsRoughnessOnlyWhenOn) {
    BrdfTileRequest r = tile();
    r.roughness = 0.7f;
    r.wi3_roughness = 1.5f;
    // With the preview mode left at its default, the pushed roughness is the material's 0.7 and
    // wi3_roughness is ignored, even though it is set.
    EXPECT_EQ(debug_push_block(r, resolve(r)).roughness, 0.7f);
    r.wi3_debug_mode = 2;
    const DebugPushBlock d = debug_push_block(r, resolve(r));
    EXPECT_EQ(d.mode, 2u);
    // Once the mode is on, the preview's own 1.5 is used and clamped to 1.
    EXPECT_EQ(d.roughness, 1.0f);
    const ShadingBlock s = shading_block(r, resolve(r));
    EXPECT_EQ(s.brdf, kGgx);
    // The preview value stays in the push block; the shading block keeps the material's roughness.
    EXPECT_EQ(s.roughness, 0.7f);
    EXPECT_EQ(s.output_mode, 1u);
    EXPECT_EQ(s.sheen + s.clearcoat + s.subsurface + s.anisotropy, 0.0f);
}

TEST(BrdfTileRequest, TheRenderLineNamesTheResolvedValues) {
    BrdfTileRequest r = tile(64, 48);
    r.roughness = 2.0f;
    r.exposure = 0.0f;
    r.base_color = {0.125f, 1.0f, 0.555f};
    r.flags.roughness_visualize = true;
    // Roughness 2 appears as the clamped 1.000, while the exposure floor of 0.000001 rounds to
    // 0.000 at three decimals. Base colours have two decimals: 0.125 is an exact tie and goes to
    // the even 0.12, and 0.555 goes to 0.56.
    EXPECT_EQ(render_log_line(r, resolve(r)),
              "[M0] BRDF Tile Render: model=4 roughness=1.000 size=64x48 flags: ndf_only=false g_only=false "
              "dfg_only=false spec_only=false r_vis=true exposure=0.000 light=0.800 base=(0.12,1.00,0.56)");
}

TEST(BrdfTileShaderVersion, ReadsTheDigitsOfTheFirstStampLine) {
    // The second row shows three rules at once: the underscore in 1_2u is dropped to give 12, the
    // digit in the trailing comment is ignored, and the later stamp line does not count. A line
    // without an equals sign, a value without digits and a text without the name all give
    // "unknown".
    const std::pair<const char*, const char*> cases[] = {
        {"// x\nconst BRDF_SHADER_VERSION: u32 = 5u;\n", "5"},
        {"const BRDF_SHADER_VERSION: u32 = 1_2u; // = 7\nconst BRDF_SHADER_VERSION = 9u;", "12"},
        {"let BRDF_SHADER_VERSION;\n", "unknown"},
        {"BRDF_SHADER_VERSION = u;", "unknown"},
        {"fn main() {}", "unknown"},
    };
    for (const auto& [text, version] : cases) EXPECT_EQ(shader_version(text), version) << text;
    // Pins the stamp in the real shader, so this number has to change together with it.
    EXPECT_EQ(shader_version(tile_shader()), "5");
}

}  // namespace
}  // namespace qv::render::offscreen::brdf_tile
