// The field's rim on a flat clipmap: the curtain each level of detail hangs
// from the field's own rim down to the chords its levels draw there, and the
// seam statistics' count of the rim's gaps.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include "terrain/clipmap/seam.hpp"
#include "terrain/frame_compiler/camera_mode.hpp"
#include "terrain/renderer/inputs/clipmap/base_mesh.hpp"
#include "terrain/renderer/inputs/clipmap/clipmap_morph.hpp"
#include "terrain/renderer/inputs/clipmap/flat_clipmap_shape.hpp"
#include "terrain/renderer/inputs/clipmap/geometry_key.hpp"
#include "terrain/renderer/inputs/clipmap/lod_variants.hpp"
#include "terrain/renderer/inputs/clipmap/rim_curtain.hpp"
#include "terrain/renderer/inputs/geometry.hpp"

namespace qv::terrain::renderer {
namespace {

constexpr std::uint32_t kRimGridSide = 33;
constexpr float kRimFieldExtent = 8.0f;
constexpr float kRimZScale = 2.0f;

// A ridge 10 high and about a tenth of the field wide across it along y,
// its crest at x = 1.5: the rims at y = +-4 rise to it between the
// vertices the coarse rings have there (at x = 0, 1, 2, 3.5 or 4).
std::vector<float> rim_ridge() {
    std::vector<float> h(kRimGridSide * kRimGridSide);
    for (std::uint32_t y = 0; y < kRimGridSide; ++y)
        for (std::uint32_t x = 0; x < kRimGridSide; ++x) {
            const float d = (static_cast<float>(x) / (kRimGridSide - 1) - 0.6875f) / 0.05f;
            h[y * kRimGridSide + x] = 10.0f * std::exp(-d * d);
        }
    return h;
}

struct RimCurtainCase {
    ClipmapLodGeometry lod;
    std::vector<terrain::clipmap::MorphTarget> targets;
};

enum class Curtain { none, where_needed, everywhere };

// The geometry of `mode` over the heights: without rim curtains, with the
// curtains the heights call for, or with curtains all along the rim (the
// heights unknown, as on a streamed frame).
// The heights are a grid of `samples` (along x, along y) over the field.
RimCurtainCase rim_curtain_case(const char* mode, const std::vector<float>& heights, Curtain curtain,
                                std::array<std::uint32_t, 2> samples = {kRimGridSide, kRimGridSide}) {
    const auto config = *terrain::frame_compiler::clipmap_camera_config(mode);
    auto mesh = flat_base_mesh(config, {0.0f, 0.0f}, kRimFieldExtent);
    EXPECT_TRUE(mesh.ok()) << mesh.error().message();
    const terrain::clipmap::SeamHeightGrid grid{samples[0], samples[1], heights, 1.0f, kRimFieldExtent};
    auto lod = build_clipmap_lod_geometry(std::move(*mesh), {.config = config,
                                                             .terrain_extent = kRimFieldExtent,
                                                             .placement_span = kRimFieldExtent,
                                                             .render_center = {0.0f, 0.0f},
                                                             .rim_samples = curtain == Curtain::none
                                                                                ? std::array{0u, 0u}
                                                                                : samples,
                                                             .rim_heights = curtain == Curtain::where_needed ? &grid
                                                                                                             : nullptr});
    EXPECT_TRUE(lod.ok()) << lod.error().message();
    RimCurtainCase out{std::move(*lod), {}};
    out.targets = flat_morph_targets(out.lod, FlatClipmapShape(config, kRimFieldExtent, {0.0f, 0.0f}));
    return out;
}

// The triangles every tile draws at level of detail v.
std::vector<std::uint32_t> rim_level_indices(const ClipmapLodGeometry& lod, std::size_t v) {
    std::vector<std::uint32_t> out;
    for (const auto& tile : lod.variants) {
        const MeshRun& run = tile[v];
        out.insert(out.end(), lod.mesh.indices.begin() + run.first_index,
                   lod.mesh.indices.begin() + run.first_index + run.index_count);
    }
    return out;
}

RimGaps rim_gaps_at(const RimCurtainCase& c, std::size_t v, const std::vector<float>& heights,
                    std::array<std::uint32_t, 2> samples = {kRimGridSide, kRimGridSide}) {
    const terrain::clipmap::SeamHeightGrid grid{samples[0], samples[1], heights, kRimZScale, kRimFieldExtent};
    return measure_rim_gaps(c.lod.mesh.vertices, c.targets, rim_level_indices(c.lod, v), grid, kRimFieldExtent, 0.001f);
}

TEST(ClipmapRimCurtainTest, WithoutCurtainsTheChordsFallShortOfASteepRimAndTheCurtainsCloseEveryLevel) {
    const std::vector<float> heights = rim_ridge();
    // Ring spacings along the rim of a sixteenth and a quarter of the field.
    for (const char* mode : {"clipmap:3:8:8", "clipmap:8:4:4"}) {
        const RimCurtainCase bare = rim_curtain_case(mode, heights, Curtain::none);
        const RimCurtainCase hung = rim_curtain_case(mode, heights, Curtain::where_needed);
        EXPECT_TRUE(bare.lod.rim_curtains.empty()) << mode;
        ASSERT_EQ(hung.lod.rim_curtains.size(), hung.lod.variant_count) << mode;
        for (std::size_t v = 0; v < hung.lod.variant_count; ++v) {
            const RimGaps open = rim_gaps_at(bare, v, heights);
            const RimGaps closed = rim_gaps_at(hung, v, heights);
            // Both rims of the ridge, sampled on every grid sample of all
            // four sides.
            EXPECT_EQ(open.samples, 4 * kRimGridSide) << mode << " level " << v;
            EXPECT_EQ(closed.samples, 4 * kRimGridSide) << mode << " level " << v;
            EXPECT_GT(open.gaps, 0u) << mode << " level " << v;
            EXPECT_GT(open.max_gap, 1.0f) << mode << " level " << v;  // of 20 high
            EXPECT_EQ(closed.gaps, 0u) << mode << " level " << v;
            EXPECT_LT(closed.max_gap, 0.001f) << mode << " level " << v;
        }
    }
}

TEST(ClipmapRimCurtainTest, ACurtainHangsOnlyWhereTheRimRisesAboveItsChord) {
    // Flat ground: the chords are the rim, and nothing hangs.
    const std::vector<float> flat(kRimGridSide * kRimGridSide, 3.0f);
    const RimCurtainCase level = rim_curtain_case("clipmap:3:8:8", flat, Curtain::where_needed);
    EXPECT_TRUE(level.lod.rim_curtains.empty());
    EXPECT_EQ(rim_gaps_at(level, 0, flat).gaps, 0u);
    // Heights unknown: all along the rim, a pair of vertices on each of the
    // 33 places of every side (the chords' ends lie on them), at every level.
    const RimCurtainCase streamed = rim_curtain_case("clipmap:3:8:8", flat, Curtain::everywhere);
    ASSERT_EQ(streamed.lod.rim_curtains.size(), streamed.lod.variant_count);
    for (const RimCurtainRun& run : streamed.lod.rim_curtains) EXPECT_EQ(run.targets.size(), 4u * 2u * kRimGridSide);

    // The ridge: on the rims it crosses (y = +-4) a pair of vertices on the
    // places around its crest, the upper one on the rim's own line (taking
    // the rim's height there), the lower a hair inside it, all the way onto
    // the chord; nothing on the rims along its flanks (x = +-4).
    const RimCurtainCase ridged = rim_curtain_case("clipmap:3:8:8", rim_ridge(), Curtain::where_needed);
    ASSERT_FALSE(ridged.lod.rim_curtains.empty());
    const RimCurtainRun& base = ridged.lod.rim_curtains.front();
    ASSERT_GT(base.targets.size(), 0u);
    ASSERT_EQ(base.targets.size() % 2, 0u);
    for (std::size_t k = 0; k + 1 < base.targets.size(); k += 2) {
        const terrain::clipmap::ClipmapVertex& top = ridged.lod.mesh.vertices[base.first_vertex + k];
        const terrain::clipmap::ClipmapVertex& bottom = ridged.lod.mesh.vertices[base.first_vertex + k + 1];
        EXPECT_EQ(std::fabs(top.position[1]), kRimFieldExtent / 2.0f);
        EXPECT_GT(top.position[0], 0.0f);  // around the crest at x = 1.5
        EXPECT_LT(top.position[0], 3.0f);
        EXPECT_EQ(bottom.position[0], top.position[0]);
        const float inset = kRimFieldExtent / 2.0f - std::fabs(bottom.position[1]);
        EXPECT_GT(inset, 0.0f);
        EXPECT_LT(inset, kRimFieldExtent * 0.001f);
        EXPECT_EQ(top.morph_data[0], 0.0f);
        EXPECT_EQ(bottom.morph_data[0], 1.0f);
        EXPECT_EQ(top.morph_data[1], 2.0f);  // the last ring's
        EXPECT_EQ(bottom.morph_data[1], 2.0f);
        EXPECT_EQ(ridged.targets[base.first_vertex + k + 1], base.targets[k + 1]);
    }
}

TEST(ClipmapRimCurtainTest, EveryCurtainTriangleFacesOutOfTheField) {
    // Heights unknown: curtains all along the rim, on all four sides, at
    // every level. A curtain hangs from its top (unmorphed) down to its
    // bottom (fully morphed): taken one high and the other low, each
    // triangle's right-handed normal (counter-clockwise in front, as the
    // terrain's triangles are seen from above, up being +z) points away
    // from the field, where the shadow casters keep a face lit from there.
    const std::vector<float> flat(kRimGridSide * kRimGridSide, 3.0f);
    const RimCurtainCase c = rim_curtain_case("clipmap:3:8:8", flat, Curtain::everywhere);
    ASSERT_EQ(c.lod.rim_curtains.size(), c.lod.variant_count);
    const auto curtain_vertex = [&](std::uint32_t i) {
        for (const RimCurtainRun& run : c.lod.rim_curtains)
            if (i >= run.first_vertex && i < run.first_vertex + run.targets.size()) return true;
        return false;
    };
    const float half = kRimFieldExtent / 2.0f;
    std::array<std::size_t, 4> facing_out{};  // per side: x = -half, +half, y = -half, +half
    std::size_t triangles = 0;
    const auto& indices = c.lod.mesh.indices;
    for (std::size_t t = 0; t + 2 < indices.size(); t += 3) {
        if (!(curtain_vertex(indices[t]) && curtain_vertex(indices[t + 1]) && curtain_vertex(indices[t + 2])))
            continue;
        ++triangles;
        std::array<std::array<float, 3>, 3> p{};
        for (int k = 0; k < 3; ++k) {
            const terrain::clipmap::ClipmapVertex& v = c.lod.mesh.vertices[indices[t + k]];
            p[k] = {v.position[0], v.position[1], v.morph_data[0] == 0.0f ? 1.0f : 0.0f};
        }
        const std::array<float, 3> a{p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]};
        const std::array<float, 3> b{p[2][0] - p[0][0], p[2][1] - p[0][1], p[2][2] - p[0][2]};
        const std::array<float, 2> normal{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2]};
        // The side is the line the triangle's top lies on, across which its
        // bottom lies a hair inside (both may lie on the other side's line
        // at a corner).
        const auto& top = p[0][2] == 1.0f ? p[0] : (p[1][2] == 1.0f ? p[1] : p[2]);
        const auto& bottom = p[0][2] == 0.0f ? p[0] : (p[1][2] == 0.0f ? p[1] : p[2]);
        const auto hair_inside = [&](float c) { return std::fabs(c) < half && std::fabs(c) > half * 0.99f; };
        const int axis = hair_inside(bottom[0]) ? 0 : 1;
        ASSERT_EQ(std::fabs(top[axis]), half);
        ASSERT_TRUE(hair_inside(bottom[axis]));
        const int side = axis * 2 + (top[axis] > 0.0f ? 1 : 0);
        const float outward = top[axis] > 0.0f ? 1.0f : -1.0f;
        EXPECT_GT(normal[axis] * outward, 0.0f) << "side " << side << " triangle " << t / 3;
        EXPECT_EQ(normal[1 - axis], 0.0f) << "side " << side << " triangle " << t / 3;
        if (normal[axis] * outward > 0.0f) ++facing_out[side];
    }
    EXPECT_GT(triangles, 0u);
    for (int side = 0; side < 4; ++side) EXPECT_EQ(facing_out[side] * 4, triangles) << "side " << side;
}

TEST(ClipmapRimCurtainTest, OnAGridWiderThanTheCurtainsPlacesTheMeasureLooksWhereTheCurtainTakesTheRim) {
    // 16385 samples along x, each odd one a tenth above its neighbours: the
    // curtain follows the rims at y = +-4 on 8192 places evenly spread, the
    // rim straight between them; what it does not take is not a crack.
    constexpr std::array<std::uint32_t, 2> kWide{16385, 3};
    std::vector<float> heights(std::size_t{kWide[0]} * kWide[1]);
    for (std::uint32_t y = 0; y < kWide[1]; ++y)
        for (std::uint32_t x = 0; x < kWide[0]; ++x) heights[std::size_t{y} * kWide[0] + x] = (x & 1) != 0 ? 0.1f : 0.0f;
    const RimCurtainCase bare = rim_curtain_case("clipmap:3:8:8", heights, Curtain::none, kWide);
    const RimCurtainCase hung = rim_curtain_case("clipmap:3:8:8", heights, Curtain::where_needed, kWide);
    ASSERT_FALSE(hung.lod.rim_curtains.empty());
    const RimGaps open = rim_gaps_at(bare, 0, heights, kWide);
    const RimGaps closed = rim_gaps_at(hung, 0, heights, kWide);
    EXPECT_EQ(open.samples, 2 * 8192 + 2 * kWide[1]);
    EXPECT_EQ(closed.samples, 2 * 8192 + 2 * kWide[1]);
    EXPECT_GT(open.gaps, 1000u);
    EXPECT_EQ(closed.gaps, 0u);
    EXPECT_LT(closed.max_gap, 0.001f);
}

TEST(ClipmapRimCurtainTest, ARebuildCountsTheRimAmongItsSeamsAndFindsItClosed) {
    terrain::params::TerrainParams p;
    p.camera_mode = "clipmap:8:4:4";
    p.terrain_span = kRimFieldExtent;
    p.z_scale = kRimZScale;
    p.decoded.clamp.height_range = {0.0f, 10.0f};
    const auto config = *terrain::frame_compiler::clipmap_camera_config(p.camera_mode);
    auto key = flat_clipmap_geometry_key(p, config, unstreamed_ring_readiness(config.ring_count, std::nullopt),
                                         {0.0f, 0.0f}, 3);
    ASSERT_TRUE(build_clipmap_geometry_records(p, config, key, rim_ridge(), kRimGridSide, kRimGridSide).ok());
    const terrain::clipmap::SeamAnalysis seams = terrain::clipmap::latest_seam_analysis();
    EXPECT_EQ(seams.crack_count, 0u);
    EXPECT_TRUE(seams.seams_valid);
    EXPECT_GE(seams.depth_sample_count, 4 * kRimGridSide);

    // What the rim alone adds when it gaps: its gaps are cracks.
    terrain::clipmap::SeamAnalysis with_gap = seams;
    add_rim_gaps(with_gap, {.samples = 4, .gaps = 2, .max_gap = 5.0f});
    EXPECT_EQ(with_gap.crack_count, 2u);
    EXPECT_EQ(with_gap.depth_sample_count, seams.depth_sample_count + 4);
    EXPECT_EQ(with_gap.max_gap, 5.0f);
    EXPECT_FALSE(with_gap.seams_valid);
}

}  // namespace
}  // namespace qv::terrain::renderer
