// The density atlas on the CPU: where each volume's grid lands, the half
// floats it is uploaded as, what the change key covers (its SipHash value
// checked against a byte stream written out here), and the per-volume
// shader parameters that place the volumes on the terrain.
#include "viewer/terrain/volumetrics/density_atlas.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <functional>

#include "foundation/crypto/siphash.hpp"
#include "foundation/util/half_float.hpp"

namespace qv::viewer::terrain::volumetrics {
namespace {

// Sets only the preset and the grid resolution. Every other field keeps the config's default, so a
// test that depends on a centre, size or seed sets it itself.
commands::ViewerDensityVolumeConfig volume(std::array<std::uint32_t, 3> resolution, const char* preset = "localized_haze") {
    commands::ViewerDensityVolumeConfig v;
    v.preset = preset;
    v.resolution = resolution;
    return v;
}

TEST(DensityAtlas, LayoutNormalisesTheFirstFourVolumes) {
    // Five volumes go in and four come out, so the last is dropped and the reported count is that
    // of the volumes kept.
    std::vector<commands::ViewerDensityVolumeConfig> volumes(5, volume({8, 8, 8}));
    volumes[0] = volume({4, 200, 8}, "fog");
    volumes[0].size = {0.0f, 64.0f, 0.0f};
    const DensityAtlasLayout layout = plan_density_atlas(volumes, 48, true);
    ASSERT_EQ(layout.volumes.size(), 4u);
    // The short name is resolved during planning, so later steps see only the full preset name.
    EXPECT_EQ(layout.volumes[0].preset, "valley_fog");
    // Each axis is clamped on its own: 4 is raised to 8, 200 is cut to 96, and 8 stays.
    EXPECT_EQ(layout.volumes[0].resolution, (std::array<std::uint32_t, 3>{8, 96, 8}));
    EXPECT_EQ(layout.volumes[0].size, (std::array<float, 3>{1.0f, 64.0f, 1.0f}));
    EXPECT_EQ(layout.report.active_volume_count, 4u);
    // Grids are stacked along z, so x and y take the largest volume and z takes the sum: max(8, 8)
    // = 8, max(96, 8) = 96, 4 x 8 = 32.
    EXPECT_EQ(layout.report.atlas_dimensions, (std::array<std::uint32_t, 3>{8, 96, 32}));
    EXPECT_EQ(layout.report.raymarch_steps, 48u);
    EXPECT_TRUE(layout.report.half_res);
    // Planning creates no texture, so the id stays 0 here; the pass reports a nonzero one once its
    // atlas exists.
    EXPECT_EQ(layout.report.atlas_allocation_id, 0u);
}

TEST(DensityAtlas, TexelsHoldEachGridAtItsOffsetAndZeroElsewhere) {
    // Each grid is narrower than the 32 x 32 slice on a different axis, the first in x and the
    // second in y, so both kinds of padding are checked.
    const std::vector<commands::ViewerDensityVolumeConfig> volumes = {volume({16, 32, 8}), volume({32, 16, 24}, "plume")};
    const DensityAtlasLayout layout = plan_density_atlas(volumes, 32, false);
    ASSERT_EQ(layout.report.atlas_dimensions, (std::array<std::uint32_t, 3>{32, 32, 32}));
    const std::vector<float> texels = build_density_atlas_texels(layout, {});
    ASSERT_EQ(texels.size(), 32u * 32u * 32u);
    auto texel = [&](std::size_t x, std::size_t y, std::size_t z) { return texels[x + 32 * (y + 32 * z)]; };
    for (std::size_t i = 0; i < 2; ++i) {
        const commands::ViewerDensityVolumeConfig& v = layout.volumes[i];
        // Generated from the normalised volume in the layout with the same empty terrain, which is
        // what lets the comparison below be exact.
        const std::vector<float> grid = generate_volume_density(v, {});
        // The offsets are 0 and 8, so the two volumes cover slices 0 to 7 and 8 to 31 and no slice
        // goes unchecked.
        const std::size_t z0 = layout.report.volumes[i].atlas_offset[2];
        for (std::size_t z = 0; z < v.resolution[2]; ++z)
            for (std::size_t y = 0; y < 32; ++y)
                for (std::size_t x = 0; x < 32; ++x) {
                    const bool inside = x < v.resolution[0] && y < v.resolution[1];
                    // The grid is indexed by its own width and height, not the atlas's. Without
                    // the inside test, x = 20 in the 16-wide grid would read from the next row.
                    const float want = inside ? grid[x + v.resolution[0] * (y + v.resolution[1] * z)] : 0.0f;
                    ASSERT_EQ(texel(x, y, z0 + z), want) << i << " at " << x << "," << y << "," << z;
                }
    }
    // The upload: one little-endian half a texel, rounded to nearest even.
    const std::vector<std::uint8_t> bytes = density_atlas_upload_bytes(texels);
    ASSERT_EQ(bytes.size(), 65536u);
    // 97 is 3 x 32 + 1, so each step moves one column and three rows on, and the samples do not
    // stay in one column.
    for (std::size_t i = 0; i < texels.size(); i += 97) {
        const std::uint16_t half = static_cast<std::uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
        EXPECT_EQ(half, foundation::util::float_to_half(texels[i]));
    }
    // 1 + 2^-11 is halfway between two halves: the even one (1.0) wins.
    const float tie = 1.0f + std::ldexp(1.0f, -11);
    // 1.0 is 0x3C00 as a half, stored low byte first. Rounding the tie up would give 0x3C01, so
    // the first byte would be 0x01.
    EXPECT_EQ(density_atlas_upload_bytes(std::span<const float>(&tie, 1)), (std::vector<std::uint8_t>{0x00, 0x3C}));
}

// Shifting instead of copying memory keeps the bytes little-endian on any host.
void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void put_f32(std::vector<std::uint8_t>& out, float v) { put_u32(out, std::bit_cast<std::uint32_t>(v)); }

TEST(DensityAtlas, KeyIsSipHashOfTheTerrainAndTheVolumes) {
    // The sample values never enter the stream below, only the grid's dimensions and height
    // mapping do. New heights of the same shape and range therefore need a new generation to
    // change the key.
    const std::vector<float> heights = {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f};
    const DensityTerrain terrain{heights, 3, 2, 1.0f, 2.0f};
    // Three different resolutions, so that swapped axes would change the hash.
    commands::ViewerDensityVolumeConfig v = volume({8, 9, 10}, "plume");
    v.center = {1.5f, 2.0f, 0.5f};
    v.seed = 77;
    const std::vector<commands::ViewerDensityVolumeConfig> volumes = {v};
    // The stream by hand: generation, grid, its height mapping, then the volume.
    std::vector<std::uint8_t> bytes;
    // The low word goes first, which gives the same eight bytes as one little-endian 64-bit value.
    put_u32(bytes, 5), put_u32(bytes, 0);  // u64 generation 5
    put_u32(bytes, 3), put_u32(bytes, 2);
    put_f32(bytes, 3.0f), put_f32(bytes, 2.0f);
    // The range argument is hashed as a maximum, not as itself: minimum 1, maximum 1 + 5 = 6, then
    // the scale 2.
    put_f32(bytes, 1.0f), put_f32(bytes, 1.0f + 5.0f), put_f32(bytes, 2.0f);
    for (char c : std::string("plume")) bytes.push_back(static_cast<std::uint8_t>(c));
    // 0xFF cannot occur in UTF-8 text, so it marks where the name ends and the centre's floats
    // begin.
    bytes.push_back(0xFF);
    for (float c : v.center) put_f32(bytes, c);
    for (float s : v.size) put_f32(bytes, s);
    for (std::uint32_t r : v.resolution) put_u32(bytes, r);
    for (float f : {v.density_scale, v.edge_softness, v.noise_strength, v.floor_offset, v.ceiling, v.plume_spread})
        put_f32(bytes, f);
    for (float w : v.wind) put_f32(bytes, w);
    put_u32(bytes, 77);
    const std::uint64_t key = density_atlas_key(5, terrain, 5.0f, volumes);
    EXPECT_EQ(key, foundation::crypto::siphash13(bytes));

    // Every input changes it.
    using Change = std::function<std::uint64_t()>;
    // Each case alters one input against the same base key. The grid case swaps 3 and 2, which
    // keeps six samples, so only the order of the dimensions tells it apart.
    const std::vector<std::pair<const char*, Change>> changes = {
        {"generation", [&] { return density_atlas_key(6, terrain, 5.0f, volumes); }},
        {"height range", [&] { return density_atlas_key(5, terrain, 6.0f, volumes); }},
        {"height scale",
         [&] { return density_atlas_key(5, DensityTerrain{heights, 3, 2, 1.0f, 3.0f}, 5.0f, volumes); }},
        {"grid", [&] { return density_atlas_key(5, DensityTerrain{heights, 2, 3, 1.0f, 2.0f}, 5.0f, volumes); }},
        {"seed",
         [&] {
             // A copy is edited so that the shared list still matches the base key for the cases
             // that follow.
             auto w = volumes;
             w[0].seed = 78;
             return density_atlas_key(5, terrain, 5.0f, w);
         }},
        {"preset",
         [&] {
             auto w = volumes;
             w[0].preset = "valley_fog";
             return density_atlas_key(5, terrain, 5.0f, w);
         }},
        {"centre",
         [&] {
             auto w = volumes;
             w[0].center[2] = 0.75f;
             return density_atlas_key(5, terrain, 5.0f, w);
         }},
        {"second volume",
         [&] {
             auto w = volumes;
             // The added volume is identical to the first, so duplicates must count too.
             w.push_back(v);
             return density_atlas_key(5, terrain, 5.0f, w);
         }},
    };
    for (const auto& [what, change] : changes) EXPECT_NE(change(), key) << what;
}

TEST(DensityAtlas, GpuParamsPlaceTheVolumesOnTheFootprint) {
    // A 101 x 51 grid spread over 200 x 100 world units from (-50, 10).
    commands::ViewerDensityVolumeConfig a = volume({16, 32, 8});
    // x and z are in grid samples, y is in world units. 50.5 / 101 and 25.5 / 51 are both 0.5, the
    // middle of the footprint.
    a.center = {50.5f, 30.0f, 25.5f};
    a.size = {20.2f, 40.0f, 10.2f};
    commands::ViewerDensityVolumeConfig b = volume({32, 16, 24});
    b.center = {0.0f, 0.0f, 0.0f};
    b.size = {1.0f, 0.0f, 1.0f};  // y raised to 1 by the normalisation
    const DensityAtlasLayout layout = plan_density_atlas(std::vector{a, b}, 32, false);
    const std::vector<DensityVolumeGpuParams> p = density_volume_gpu_params(layout, 101, 51, {-50.0f, 10.0f, 200.0f, 100.0f});
    ASSERT_EQ(p.size(), 2u);
    // World size 20.2 / 101 x 200 = 40 by 10.2 / 51 x 100 = 20, centred on (50, 60).
    EXPECT_NEAR(p[0].min[0], 200.0f * 50.5f / 101.0f - 50.0f - 20.0f, 1e-4f);
    // Height takes neither the span nor the origin: 30 - 40 / 2 = 10. The 10 in the origin belongs
    // to z.
    EXPECT_FLOAT_EQ(p[0].min[1], 10.0f);
    EXPECT_NEAR(p[0].min[2], 100.0f * 25.5f / 51.0f + 10.0f - 10.0f, 1e-4f);
    EXPECT_NEAR(p[0].inv_size[0], 1.0f / 40.0f, 1e-7f);
    EXPECT_FLOAT_EQ(p[0].inv_size[1], 1.0f / 40.0f);
    EXPECT_NEAR(p[0].inv_size[2], 1.0f / 20.0f, 1e-7f);
    EXPECT_EQ(p[0].atlas_offset, (std::array<float, 3>{0.0f, 0.0f, 0.0f}));
    // Scale is the volume's resolution over the atlas's 32 x 32 x 32: 16 / 32, 32 / 32 and 8 / 32.
    EXPECT_EQ(p[0].atlas_scale, (std::array<float, 3>{0.5f, 1.0f, 0.25f}));
    // The second grid starts at slice 8 of 32, and its z scale of 24 / 32 takes it exactly to the
    // end of the atlas.
    EXPECT_EQ(p[1].atlas_offset, (std::array<float, 3>{0.0f, 0.0f, 0.25f}));
    EXPECT_EQ(p[1].atlas_scale, (std::array<float, 3>{1.0f, 0.5f, 0.75f}));
    EXPECT_FLOAT_EQ(p[1].min[1], -0.5f);
    // A degenerate span keeps the reciprocal finite.
    const auto flat = density_volume_gpu_params(layout, 101, 51, {0.0f, 0.0f, 0.0f, 0.0f});
    // A zero span gives a zero world size; the result equals the reciprocal of 0.001 instead of
    // infinity.
    EXPECT_FLOAT_EQ(flat[1].inv_size[0], 1000.0f);
    // The render origin moves the boxes, never the atlas coordinates.
    const auto moved = density_volume_gpu_params(layout, 101, 51, {-40.0f, 15.0f, 200.0f, 100.0f});
    // The origin goes from (-50, 10) to (-40, 15) with the span unchanged, so the box shifts by
    // exactly 10 in x and 5 in z.
    EXPECT_NEAR(moved[0].min[0] - p[0].min[0], 10.0f, 1e-4f);
    EXPECT_NEAR(moved[0].min[2] - p[0].min[2], 5.0f, 1e-4f);
    EXPECT_EQ(moved[0].atlas_offset, p[0].atlas_offset);
}

}  // namespace
}  // namespace qv::viewer::terrain::volumetrics
