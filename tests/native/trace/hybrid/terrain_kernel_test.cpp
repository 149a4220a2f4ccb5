// The terrain estimator and publish entries on the set-up of a render:
// one frame over a flat heightfield, where sun and environment light give
// radiance that can be written down exactly, and the history clamp.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <optional>
#include <vector>

#include "gpu/context/gpu_context.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/commands.hpp"
#include "trace/hybrid/readbacks.hpp"
#include "trace/hybrid/render_terrain.hpp"
#include "hybrid_test_fixtures.hpp"

namespace qv::trace::hybrid {
namespace {

struct ReservoirRecord {
    std::array<float, 3> position;
    std::uint32_t light_index;
    std::array<float, 3> direction;
    float intensity;
    std::uint32_t light_type;
    std::array<std::uint32_t, 3> pad_type;
    std::array<float, 3> params;
    float pad_tail;
    float w_sum;
    std::uint32_t m;
    float weight;
    float target_pdf;
};
static_assert(sizeof(ReservoirRecord) == 80);
static_assert(offsetof(ReservoirRecord, params) == 48);

// Looking straight down from 6 over a flat 4 x 4 unit DEM.
TerrainReferenceDesc overhead(float fov_y) {
    TerrainReferenceDesc d;
    d.width = d.height = d.full_width = d.full_height = 8;
    d.dem_width = d.dem_height = 5;
    d.heights.assign(25, 0.0f);
    d.origin = {0.0f, 6.0f, 0.0f};
    d.look_at = {0.0f, 0.0f, 0.0f};
    d.up = {0.0f, 0.0f, -1.0f};
    d.fov_y = fov_y;
    d.albedo = {0.6f, 0.5f, 0.4f};
    d.sun_elevation_deg = 90.0f;
    d.sun_intensity = 2.0f;
    d.sun_color = {1.0f, 0.5f, 0.25f};
    d.env_intensity = 0.0f;
    d.max_frames = 4;
    return d;
}

using fixtures::read_records;

class TerrainKernel : public fixtures::SharedTracerTest {
protected:
    // One dispatch of an entry over the set-up's groups 0 to 3.
    static void dispatch(const TerrainRenderSetup& setup, const LabeledPipeline& entry) {
        auto context = gpu::context::try_ctx();
        const gpu::Device& device = (*context)->device();
        auto pipeline = entry.usable();
        ASSERT_TRUE(pipeline.ok());
        const gpu::CommandEncoder encoder = gpu::create_command_encoder(device, "terrain kernel test");
        {
            gpu::ComputePass compute = gpu::begin_compute_pass(encoder, "terrain kernel test pass");
            compute.set_pipeline(**pipeline);
            for (std::uint32_t g = 0; g < 4; ++g) compute.set_bind_group(g, setup.groups[g]);
            compute.dispatch(setup.pixel_dispatch[0], setup.pixel_dispatch[1], 1);
        }
        auto commands = gpu::finish_commands(device, encoder);
        ASSERT_TRUE(commands.ok());
        gpu::submit((*context)->queue(), {&*commands});
    }
};

TEST_F(TerrainKernel, TheOverheadSunAloneGivesAlbedoTimesItsColourAndIntensity) {
    const TerrainReferenceDesc desc = overhead(30.0f);
    auto setup = render_terrain_reference(*tracer_, desc);
    ASSERT_TRUE(setup.ok()) << setup.error().full_text();
    dispatch(*setup, tracer_->terrain_pipeline());
    const auto accum = read_records<std::array<float, 4>>(setup->buffers[kAccum], 64);
    const auto candidates = read_records<ReservoirRecord>(setup->buffers[kReservoirsCurrent], 64);
    const std::array<float, 4> expected{0.6f * (1.0f * 2.0f), 0.5f * (0.5f * 2.0f), 0.4f * (0.25f * 2.0f), 1.0f};
    for (std::size_t p = 0; p < 64; ++p) {
        EXPECT_EQ(accum[p], expected) << p;
        EXPECT_EQ(candidates[p].m, 1u) << p;
        EXPECT_EQ(candidates[p].target_pdf, 1.0f) << p;
        EXPECT_EQ(candidates[p].weight, 1.0f) << p;
        EXPECT_EQ(candidates[p].w_sum, 1.0f) << p;
        EXPECT_EQ(candidates[p].light_type, 1u) << p;
        EXPECT_EQ(candidates[p].direction[1], 1.0f) << p;
    }
    const auto stats = read_records<std::array<float, 12>>(setup->buffers[kWelford], 64);
    const float luminance = 0.2126f * expected[0] + 0.7152f * expected[1] + 0.0722f * expected[2];
    EXPECT_NEAR(stats[0][0], luminance, 1e-6f);
    EXPECT_EQ(stats[0][1], 0.0f);  // one frame: no spread yet
    std::uint32_t rays = 0;
    std::memcpy(&rays, &stats[0][7], 4);
    EXPECT_EQ(rays, 1u);  // one camera ray traced against the terrain in the primary lane
}

TEST_F(TerrainKernel, TheEnvironmentAloneGivesAlbedoTimesItsIntensityAndMissesSeeTheSky) {
    TerrainReferenceDesc desc = overhead(90.0f);
    desc.sun_intensity = 0.0f;
    desc.env_intensity = 0.75f;
    auto setup = render_terrain_reference(*tracer_, desc);
    ASSERT_TRUE(setup.ok()) << setup.error().full_text();
    dispatch(*setup, tracer_->terrain_pipeline());
    const auto accum = read_records<std::array<float, 4>>(setup->buffers[kAccum], 64);
    const auto candidates = read_records<ReservoirRecord>(setup->buffers[kReservoirsCurrent], 64);
    // The view is 2 * 6 * tan(45 deg) = 12 units wide, 1.5 a pixel: the
    // corner pixels (centres 5.25 units out in x and z) look past the DEM's
    // +-2 whatever their half-pixel jitter, the centre ones (0.75 out) at it.
    for (const std::size_t corner : {0, 7, 56, 63}) {
        EXPECT_EQ(accum[corner], (std::array<float, 4>{0.75f, 0.75f, 0.75f, 1.0f})) << corner;
        const std::array<std::uint8_t, 80> zero{};
        EXPECT_EQ(std::memcmp(&candidates[corner], zero.data(), 80), 0) << corner;
    }
    for (const std::size_t centre : {27, 28, 35, 36}) {
        EXPECT_EQ(accum[centre], (std::array<float, 4>{0.6f * 0.75f, 0.5f * 0.75f, 0.4f * 0.75f, 1.0f})) << centre;
        EXPECT_EQ(candidates[centre].m, 0u) << centre;  // a sun of intensity 0 is no candidate
    }
}

TEST_F(TerrainKernel, AnAlbedoMapDrawsOneSpectralChannelPerPixel) {
    TerrainReferenceDesc desc = overhead(30.0f);
    desc.albedo_map = std::vector<float>(25 * 4, 1.0f);
    auto setup = render_terrain_reference(*tracer_, desc);
    ASSERT_TRUE(setup.ok()) << setup.error().full_text();
    EXPECT_EQ(setup->terrain_uniforms.mips[1], 7u);
    dispatch(*setup, tracer_->terrain_pipeline());
    const auto candidates = read_records<ReservoirRecord>(setup->buffers[kReservoirsCurrent], 64);
    // Sun light (2, 1, 0.5) in clean air: above the shared 0.5, luminance
    // weights give (0.3189, 0.3576, 0); a quarter of the mass follows them.
    const double excess[3] = {0.2126 * 1.5, 0.7152 * 0.5, 0.0};
    const double total = excess[0] + excess[1] + excess[2];
    int drawn[3] = {0, 0, 0};
    for (std::size_t p = 0; p < 64; ++p) {
        const ReservoirRecord& c = candidates[p];
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(c.params[k], 0.25 + 0.25 * excess[k] / total, 1e-6) << p;
        ASSERT_LT(c.light_index, 3u) << p;
        ++drawn[c.light_index];
        EXPECT_EQ(c.m, 1u);
        EXPECT_EQ(c.w_sum, 1.0f);
        EXPECT_EQ(c.target_pdf, c.params[c.light_index]) << p;
        EXPECT_FLOAT_EQ(c.weight, 1.0f / c.target_pdf) << p;
        EXPECT_GE(c.target_pdf, 0.25f);
        EXPECT_LE(c.target_pdf, 0.5f);
    }
    // 64 draws with probabilities near (0.37, 0.38, 0.25): every channel comes up.
    EXPECT_GT(drawn[0], 5);
    EXPECT_GT(drawn[1], 5);
    EXPECT_GT(drawn[2], 3);
}

// A steep valley seen at a slant under a low sun and a bright sky, with an
// albedo map: samples depend on their ray and on their random numbers (the
// jitter, the sky directions its walls occlude, the spectral channel), so
// equal values mean equal draws.
TerrainReferenceDesc slanted_valley() {
    TerrainReferenceDesc d;
    d.width = d.height = d.full_width = d.full_height = 16;
    d.dem_width = d.dem_height = 9;
    d.heights.resize(81);
    for (std::uint32_t z = 0; z < 9; ++z) {
        for (std::uint32_t x = 0; x < 9; ++x) {
            d.heights[z * 9 + x] = 1.5f * std::abs(static_cast<float>(x) - 4.0f) + 0.1f * static_cast<float>(z);
        }
    }
    d.origin = {1.0f, 12.0f, 6.0f};
    d.look_at = {0.0f, 0.0f, 0.0f};
    d.fov_y = 50.0f;
    d.sun_elevation_deg = 70.0f;
    d.sun_azimuth_deg = 60.0f;
    d.env_intensity = 0.5f;
    d.seed = 7;
    d.max_frames = 4;
    d.camera_flags = 1;
    d.albedo_map = std::vector<float>(81 * 4, 1.0f);
    return d;
}

TEST_F(TerrainKernel, ATileOfAPosterDrawsTheFullFramesSamplesAtItsSensorPixels) {
    const TerrainReferenceDesc full = slanted_valley();
    TerrainReferenceDesc tile = full;
    tile.width = tile.height = 8;
    tile.pixel_offset = {8, 8};
    tile.sensor_rect = {0.5f, 0.5f, 1.0f, 1.0f};
    auto full_setup = render_terrain_reference(*tracer_, full);
    ASSERT_TRUE(full_setup.ok()) << full_setup.error().full_text();
    dispatch(*full_setup, tracer_->terrain_pipeline());
    const auto full_accum = read_records<std::array<float, 4>>(full_setup->buffers[kAccum], 256);
    const auto full_candidates = read_records<ReservoirRecord>(full_setup->buffers[kReservoirsCurrent], 256);
    auto tile_setup = render_terrain_reference(*tracer_, tile);
    ASSERT_TRUE(tile_setup.ok()) << tile_setup.error().full_text();
    dispatch(*tile_setup, tracer_->terrain_pipeline());
    const auto tile_accum = read_records<std::array<float, 4>>(tile_setup->buffers[kAccum], 64);
    const auto tile_candidates = read_records<ReservoirRecord>(tile_setup->buffers[kReservoirsCurrent], 64);
    std::vector<std::array<float, 4>> distinct;
    for (std::uint32_t y = 0; y < 8; ++y) {
        for (std::uint32_t x = 0; x < 8; ++x) {
            const std::array<float, 4>& want = full_accum[(y + 8) * 16 + (x + 8)];
            EXPECT_EQ(tile_accum[y * 8 + x], want) << x << "," << y;
            EXPECT_EQ(std::memcmp(&tile_candidates[y * 8 + x], &full_candidates[(y + 8) * 16 + (x + 8)], 80), 0)
                << x << "," << y;
            if (std::find(distinct.begin(), distinct.end(), want) == distinct.end()) distinct.push_back(want);
        }
    }
    // The quarter is not uniform (sunlit and shaded walls, sky samples the
    // walls block by chance): the comparison sees rays and draws.
    EXPECT_GE(distinct.size(), 4u);
}

TEST_F(TerrainKernel, PublishingCapsTheHistoryAndRescalesTheWeight) {
    auto setup = render_terrain_reference(*tracer_, overhead(30.0f));
    ASSERT_TRUE(setup.ok()) << setup.error().full_text();
    std::vector<ReservoirRecord> records(64);
    records[9].m = 1024;
    records[9].w_sum = 8.0f;
    records[9].target_pdf = 0.5f;
    records[9].weight = 3.0f;
    records[10].m = 512;
    records[10].w_sum = 8.0f;
    records[10].weight = 3.0f;
    auto context = gpu::context::try_ctx();
    gpu::write_buffer((*context)->queue(), setup->buffers[kReservoirsPrevious].buffer(), 0,
                      gpu::bytes_of(std::span<const ReservoirRecord>(records)));
    dispatch(*setup, tracer_->terrain_publish_pipeline());
    const auto published = read_records<ReservoirRecord>(setup->buffers[kReservoirsPrevious], 64);
    EXPECT_EQ(published[9].m, 512u);
    EXPECT_EQ(published[9].w_sum, 4.0f);
    EXPECT_EQ(published[9].weight, 4.0f / (512.0f * 0.5f));
    EXPECT_EQ(published[10].m, 512u);  // at the cap: unchanged
    EXPECT_EQ(published[10].w_sum, 8.0f);
    EXPECT_EQ(published[10].weight, 3.0f);
}

}  // namespace
}  // namespace qv::trace::hybrid
