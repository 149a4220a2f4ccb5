// The shadow pass's arithmetic: technique names, the terrain shadow
// budget, cascade splits, the light frame around the terrain and the blocks
// the shaders read.
#include "terrain/renderer/passes/shadow/shadow_math.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "support/log_capture.hpp"

namespace qv::terrain::renderer {
namespace {

using render::shadows::ShadowTechnique;

TEST(TerrainShadowTechniqueTest, NamesMatchInAnyCaseAndOthersFallBackToPcf) {
    struct Case {
        const char* text;
        ShadowTechnique technique;
        bool warns;
    };
    // Case is ignored but spaces are not trimmed, so " pcf" counts as unknown. It still yields
    // PCF, and only the warning tells it apart from a real match.
    const Case cases[] = {{"hard", ShadowTechnique::Hard, false}, {"PCF", ShadowTechnique::PCF, false},
                          {"Pcss", ShadowTechnique::PCSS, false}, {"vsm", ShadowTechnique::VSM, false},
                          {"evsm", ShadowTechnique::EVSM, false}, {"MSM", ShadowTechnique::MSM, false},
                          {"csm", ShadowTechnique::PCF, true},    {"", ShadowTechnique::PCF, true},
                          {"soft", ShadowTechnique::PCF, true},   {" pcf", ShadowTechnique::PCF, true}};
    for (const Case& c : cases) {
        ::qv::testing::LogCapture logs;
        EXPECT_EQ(select_terrain_shadow_technique(c.text), c.technique) << c.text;
        // The capture is made anew for each case, so these records belong to this one name.
        const auto records = logs.records();
        if (c.warns) {
            // An assertion, because the lines after it index the first record and must not run on
            // an empty list.
            ASSERT_EQ(records.size(), 1u) << c.text;
            EXPECT_EQ(records[0].level, foundation::util::log::Level::Warn);
            EXPECT_EQ(records[0].target, "terrain.shadow");
            EXPECT_EQ(records[0].message, "Unknown shadow technique '" + std::string(c.text) + "', defaulting to PCF");
        } else {
            EXPECT_TRUE(records.empty()) << c.text;
        }
    }
    EXPECT_TRUE(terrain_technique_needs_moments("evsm"));
    EXPECT_TRUE(terrain_technique_needs_moments("Vsm"));
    EXPECT_FALSE(terrain_technique_needs_moments("pcss"));
    // An unknown name asks for no moments, in line with the PCF it falls back to.
    EXPECT_FALSE(terrain_technique_needs_moments("csm"));
}

TEST(TerrainShadowBudgetTest, MapsPlusMomentsMustFitHalfAGibibyte) {
    struct Case {
        std::uint32_t resolution, cascades;
        bool moments;
        const char* refusal;  // null: accepted
    };
    // The sizes work out to 4 bytes a texel for the maps and 16 more with moments. 4096 * 4096 * 4
    // cascades * 20 bytes is 1280 MiB, while 8192 * 8192 * 2 * 4 is exactly 512 MiB: the limit
    // itself is still accepted.
    const Case cases[] = {
        {4096, 4, true, "shadow resources require 1280.0 MiB, exceeding the 512 MiB terrain shadow budget"},
        {4096, 2, true, "shadow resources require 640.0 MiB, exceeding the 512 MiB terrain shadow budget"},
        {8192, 2, false, nullptr},  // exactly 512 MiB
        {8192, 3, false, "shadow resources require 768.0 MiB, exceeding the 512 MiB terrain shadow budget"},
        {2048, 4, true, nullptr},  // 320 MiB
    };
    for (const Case& c : cases) {
        auto checked = check_terrain_shadow_budget(c.resolution, c.cascades, c.moments);
        if (!c.refusal) {
            EXPECT_TRUE(checked.ok()) << c.resolution << " x " << c.cascades;
            continue;
        }
        ASSERT_FALSE(checked.ok()) << c.resolution << " x " << c.cascades;
        EXPECT_EQ(checked.error().kind(), ErrorKind::Budget);
        EXPECT_EQ(checked.error().message(), c.refusal);
    }
    EXPECT_EQ(terrain_shadow_bytes(8192, 2, false).value(), 536870912u);
    EXPECT_EQ(terrain_shadow_bytes(4096, 4, true).value(), 1342177280u);
    // The square of this resolution just fits in 64 bits and the four cascades push it over. A
    // wrapped product could look small enough for the budget, so the size reports an error, of
    // another kind than a refused budget.
    auto overflow = terrain_shadow_bytes(0xFFFFFFFFu, 4, true);
    ASSERT_FALSE(overflow.ok());
    EXPECT_EQ(overflow.error().kind(), ErrorKind::Render);
    EXPECT_EQ(overflow.error().message(), "shadow allocation size overflow");
}

TEST(TerrainCascadeSplitsTest, FixedDistancesThenEvenSpacingUpToTheEffectiveFar) {
    struct Case {
        float near, far, max_distance;
        std::uint32_t cascades;
        std::vector<float> splits;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Each list starts at near, ends at the effective far and has one entry more than there are
    // cascades. Inner splits take 50, 200 and 800, cut to the effective far, hence the repeated
    // 40s. With near at 60 the 50 drops out, 200 stays, and the two splits left share the rest
    // evenly: 200 + 2800 / 2 = 1600. A NaN maximum leaves far in charge, and a maximum below near
    // is raised to near.
    const Case cases[] = {
        {1, 5000, 3000, 4, {1, 50, 200, 800, 3000}},
        {1, 5000, 3000, 3, {1, 50, 200, 3000}},
        {1, 5000, 3000, 2, {1, 50, 3000}},
        {1, 5000, 3000, 1, {1, 3000}},
        {1, 5000, 40, 4, {1, 40, 40, 40, 40}},
        {1, 100, 3000, 4, {1, 50, 100, 100, 100}},
        {60, 5000, 3000, 3, {60, 200, 1600, 3000}},
        {1, 5000, nan, 2, {1, 50, 5000}},
        {10, 5000, 5, 1, {10, 10}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(terrain_cascade_splits(c.near, c.far, c.max_distance, c.cascades), c.splits)
            << c.near << " " << c.far << " " << c.max_distance << " " << c.cascades;
    }
    // A NaN second argument is ignored as well, and the third decides alone.
    EXPECT_EQ(effective_shadow_far(1.0f, nan, 700.0f), 700.0f);
}

TEST(TerrainLightFitTest, TheBoxFitsTheLightClipVolume) {
    const float span = 100.0f;
    const float z_scale = 20.0f;
    // Straight down, slanted, and low with a length other than 1, so the fit has to normalize the
    // direction itself.
    for (const foundation::math::Vec3& sun :
         {foundation::math::Vec3{0.0f, 0.0f, 1.0f}, foundation::math::Vec3{0.8f, 0.0f, 0.6f},
          foundation::math::Vec3{0.3f, -0.9f, 0.1f}}) {
        const TerrainLightFit fit = fit_terrain_light(sun, span, z_scale);
        const render::shadows::Mat4 view_proj = fit.projection * fit.view;
        // The three bits of the counter pick the sides in x, y and z, which visits all eight
        // corners of a box 100 wide and 20 high, standing on z = 0.
        for (int corner = 0; corner < 8; ++corner) {
            const render::shadows::Vec4 p{(corner & 1) ? 50.0f : -50.0f, (corner & 2) ? 50.0f : -50.0f,
                                  (corner & 4) ? z_scale : 0.0f, 1.0f};
            const render::shadows::Vec4 clip = view_proj * p;
            // Compared without dividing by w, which holds as long as the projection leaves w at 1.
            // Depth runs from 0 to 1, not from -1, and the strict bounds keep every corner off the
            // edge of the volume.
            EXPECT_GT(clip.x, -1.0f);
            EXPECT_LT(clip.x, 1.0f);
            EXPECT_GT(clip.y, -1.0f);
            EXPECT_LT(clip.y, 1.0f);
            EXPECT_GT(clip.z, 0.0f);
            EXPECT_LT(clip.z, 1.0f);
        }
        // The light looks from the sun towards the box centre.
        const float d = 2.0f * std::sqrt(z_scale * z_scale + 2.0f * span * span);
        // The distance is about 2 * 142.83 = 285.66, so a sun straight overhead puts the eye at z
        // = 10 + 285.66.
        EXPECT_NEAR(fit.eye.z, z_scale * 0.5f + render::shadows::normalize({sun[0], sun[1], sun[2]}).z * d, 1e-2f);
    }
    // With the sun along z, an up vector of z would be parallel to the view direction and give no
    // usable side axis, so y takes its place.
    EXPECT_EQ(fit_terrain_light({0.0f, 0.0f, 1.0f}, span, z_scale).up.y, 1.0f);
    EXPECT_EQ(fit_terrain_light({0.8f, 0.0f, 0.6f}, span, z_scale).up.z, 1.0f);
}

TEST(TerrainShadowBlocksTest, PassUniformsAndStorageCopy) {
    terrain::params::CoreSettings core;
    // Out-of-range settings on purpose: the block must hold a span of 0.001, a strength of 1 and a
    // power of 0.01 instead of 0, 1.5 and 0.
    core.terrain_span = 0.0f;
    core.z_scale = 3.0f;
    core.height_curve_strength = 1.5f;
    core.height_curve_power = 0.0f;
    struct Case {
        const char* mode;
        float code;
    };
    // Mode names are matched by exact case, unlike technique names: "POW" gets the code of
    // "linear".
    for (const Case& c : {Case{"pow", 1.0f}, Case{"smoothstep", 2.0f}, Case{"lut", 3.0f}, Case{"linear", 0.0f},
                          Case{"POW", 0.0f}}) {
        core.height_curve_mode = c.mode;
        const ShadowPassUniforms u = shadow_pass_uniforms(render::shadows::Mat4::identity(), core, {-5.0f, 20.0f});
        EXPECT_EQ(u.height_curve, (std::array<float, 4>{c.code, 1.0f, 0.01f, 0.0f})) << c.mode;
        EXPECT_EQ(u.terrain_params, (std::array<float, 4>{0.001f, 3.0f, -5.0f, 20.0f}));
        EXPECT_EQ(u.grid_params, (std::array<float, 4>{1024.0f, 0.0f, 0.0f, 0.0f}));
    }
    // A grid of 1024 corners a side has 1023 * 1023 cells with 6 vertices each.
    EXPECT_EQ(kShadowGridVertices, 6279174u);
    EXPECT_EQ(terrain_pcf_kernel(ShadowTechnique::Hard), 1u);
    EXPECT_EQ(terrain_pcf_kernel(ShadowTechnique::PCSS), 5u);
    EXPECT_EQ(terrain_pcf_kernel(ShadowTechnique::EVSM), 3u);

    render::shadows::CsmUniforms block = render::shadows::CsmUniforms::defaults();
    // The copy caps the positive exponent at 5.5, turns a NaN into 0 and clears the padding, so
    // each of these fields is first given a value that must not survive.
    block.evsm_positive_exp = 40.0f;
    block.evsm_negative_exp = std::numeric_limits<float>::quiet_NaN();
    block._pad1b = 7.0f;
    block._pad2d[3] = 9.0f;
    const render::shadows::CsmUniforms copy = terrain_csm_storage_copy(block, ShadowTechnique::MSM);
    EXPECT_EQ(copy.evsm_positive_exp, 5.5f);
    EXPECT_EQ(copy.evsm_negative_exp, 0.0f);
    EXPECT_EQ(copy.technique, 5u);
    EXPECT_EQ(copy._pad1b, 0.0f);
    EXPECT_EQ(copy._pad2d[3], 0.0f);
}

// The caster's index list names the same corners, in the same order, as the
// grid's cells: two triangles a cell, rows kShadowGridRowGap numbers apart.
TEST(TerrainShadowGridIndicesTest, EachCellNamesItsFourCornersInTheGridsOrder) {
    const std::uint32_t pitch = 3 + kShadowGridRowGap;
    const std::vector<std::uint32_t> three = shadow_grid_indices(3);
    // 2 * 2 cells of 6 indices.
    ASSERT_EQ(three.size(), 24u);
    // Cells (0, 0), (1, 0), (0, 1), (1, 1).
    const std::uint32_t corners[4] = {0, 1, pitch, pitch + 1};
    for (std::uint32_t cell = 0; cell < 4; ++cell) {
        const std::uint32_t a = corners[cell];
        // Both triangles share the diagonal from a to a + pitch + 1 and start at a.
        const std::vector<std::uint32_t> expected = {a, a + 1, a + pitch + 1, a, a + pitch + 1, a + pitch};
        EXPECT_EQ(std::vector<std::uint32_t>(three.begin() + cell * 6, three.begin() + cell * 6 + 6), expected)
            << "cell " << cell;
    }
    // Fewer than two corners a side make no cell. For 0 an unsigned resolution - 1 would wrap to a
    // huge count, so this needs its own handling.
    EXPECT_TRUE(shadow_grid_indices(1).empty());
    EXPECT_TRUE(shadow_grid_indices(0).empty());

    const std::vector<std::uint32_t> grid = shadow_grid_indices(kShadowGridResolution);
    ASSERT_EQ(grid.size(), kShadowGridVertices);
    const std::uint32_t full_pitch = kShadowGridResolution + kShadowGridRowGap;
    // The last index is the lower-left corner of the last cell: last row, last column but one.
    EXPECT_EQ(grid.back(), (kShadowGridResolution - 1) * full_pitch + kShadowGridResolution - 2);
    // Every number is a grid corner: its column within the row.
    for (std::uint32_t index : grid) ASSERT_LT(index % full_pitch, kShadowGridResolution) << index;
}

}  // namespace
}  // namespace qv::terrain::renderer
