/*
 * Tests the steps that turn tile results into finished view outputs. Image planes are sized first,
 * then tiles are added one by one at their rectangles, while counters and variance are combined
 * along the way. The other tests cover the checks around that work: whether the planes fit in the
 * memory left, whether reservoir reuse gave valid reservoirs, and whether the memory peaks kept to
 * the budget. The last one covers the pass list that is recorded when no timing is available.
 */
#include "trace/hybrid/fused_render_output.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "repro/certificate/capture.hpp"
#include "trace/hybrid/fused_tiling.hpp"

namespace qv::trace::hybrid {
namespace {

// A tile's planes where every element holds the global pixel index of its
// pixel (the byte planes: that index modulo 251), so the image shows any
// pixel that lands in the wrong place.
FusedTileOutput indexed_tile(const TileRect& rect, std::uint32_t image_width, bool aovs) {
    // Pixels are pushed row by row in the tile's own order, but their value is the index in the
    // whole image. In an image 40 wide, the tile at x 16, y 16 starts with 16 x 40 + 16 = 656, and
    // its byte value is 656 % 251 = 154.
    FusedTileOutput tile;
    FusedPlanes& p = tile.planes;
    for (std::uint32_t y = 0; y < rect.height; ++y)
        for (std::uint32_t x = 0; x < rect.width; ++x) {
            const std::uint32_t index = (rect.y + y) * image_width + rect.x + x;
            const auto value = static_cast<float>(index);
            // Two indices share a byte value only when they are a multiple of 251 apart, so a
            // shift by a tile's 16 columns or an image row of 40 still shows.
            const auto byte = static_cast<std::uint8_t>(index % 251);
            for (int c = 0; c < 4; ++c) p.rgba.push_back(byte);
            for (int c = 0; c < 3; ++c) p.radiance.push_back(value);
            // Without AOVs the extra planes stay empty, as in the image made for that case. With
            // them only three are filled; the others stay empty in the tile on purpose of no check
            // but the depth size below.
            if (!aovs) continue;
            p.hit_kind.push_back(byte);
            p.reservoir_visibility.push_back(value);
            for (int c = 0; c < 4; ++c) p.transmittance.push_back(value);
        }
    // The four counters have different values, so a total built from the wrong one comes out
    // wrong.
    tile.frames = 3;
    tile.restarts = 1;
    tile.stale_frames = 2;
    tile.reservoir_valid_count = aovs ? 5 : 0;
    return tile;
}

TEST(FusedRenderOutput, TilesOfA40x20ImageLandInTheirPlaces) {
    for (const bool aovs : {false, true}) {
        FusedRenderOutput out;
        out.width = 40;
        out.height = 20;
        out.planes = render_fused::fused_image_planes(40, 20, aovs);
        // 40 splits into 16, 16 and 8 and 20 into 16 and 4, which gives 3 x 2 = 6 tiles. Those at
        // the right and bottom edges are smaller, so a copy that took each tile to be 16 x 16
        // would put pixels in the wrong place.
        const std::vector<TileRect> tiles = render_fused::fused_tiles(40, 20, 16, 16);
        ASSERT_EQ(tiles.size(), 6u);
        for (const TileRect& rect : tiles) render_fused::add_fused_tile(out, indexed_tile(rect, 40, aovs), rect);
        ASSERT_EQ(out.planes.radiance.size(), 40u * 20u * 3u);
        for (std::uint32_t i = 0; i < 800; ++i) {
            // Element 3 * i + 2 is the last channel of pixel i, so a slip in the channel stride
            // shows too. Floats hold whole numbers up to 799 exactly, so comparing for equality is
            // sound.
            ASSERT_EQ(out.planes.radiance[3 * i + 2], static_cast<float>(i)) << i;
            ASSERT_EQ(out.planes.rgba[4 * i], i % 251) << i;
        }
        // Restarts and stale frames add up over the tiles, 6 x 1 and 6 x 2, and so do the valid
        // reservoirs, 6 x 5 = 30. The frame count does not: it stays at the 3 that each tile
        // reports.
        EXPECT_EQ(out.restarts, 6u);
        EXPECT_EQ(out.stale_frames, 12u);
        EXPECT_EQ(out.frames, 3u);
        if (aovs) {
            EXPECT_EQ(out.reservoir_valid_count, 30u);
            for (std::uint32_t i = 0; i < 800; ++i) {
                ASSERT_EQ(out.planes.reservoir_visibility[i], static_cast<float>(i)) << i;
                ASSERT_EQ(out.planes.transmittance[4 * i + 3], static_cast<float>(i)) << i;
                ASSERT_EQ(out.planes.hit_kind[i], i % 251) << i;
            }
            // The tiles bring no depth, yet the image keeps its 800 elements. An empty tile plane
            // must neither shrink the image's plane nor be read.
            EXPECT_EQ(out.planes.depth.size(), 800u);
        } else {
            EXPECT_EQ(out.reservoir_valid_count, 0u);
            for (const auto* plane : {&out.planes.albedo, &out.planes.normal, &out.planes.depth, &out.planes.direct,
                                      &out.planes.transmittance, &out.planes.sun_cosine, &out.planes.self_bias,
                                      &out.planes.position, &out.planes.reservoir_visibility})
                EXPECT_TRUE(plane->empty());
            EXPECT_TRUE(out.planes.hit_kind.empty());
        }
    }
}

TEST(FusedRenderOutput, VarianceIsTheLargestMeanVarianceOverTilesWithTwoOrMoreFrames) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        std::vector<std::pair<std::uint32_t, float>> tiles;  // frames, max M2
        // A tile counts as its M2 / (frames x (frames - 1)), and the largest is kept. With 1 frame
        // the divisor is 0, so that tile has to be left out. In the last row the NaN tile comes
        // first: were it taken as the running maximum, 3 / (3 x 2) = 0.5 would never compare
        // greater.
        float expected;
    } cases[] = {
        {{{1, 100.0f}}, 0.0f},                       // one frame: no estimate
        {{{4, 12.0f}}, 1.0f},                        // 12 / (3 x 4)
        {{{4, 12.0f}, {2, 4.0f}, {4, 6.0f}}, 2.0f},  // 4 / (1 x 2) is the largest
        {{{2, nan}, {3, 3.0f}}, 0.5f},               // NaN ignored
    };
    for (const Case& c : cases) {
        FusedRenderOutput out;
        out.width = 1;
        out.height = 1;
        for (const auto& [frames, m2] : c.tiles) {
            FusedTileOutput tile;
            tile.frames = frames;
            tile.max_m2 = m2;
            // The tiles of a case all cover the same single pixel. Their planes are empty, as are
            // the image's, so only the scalar figures are combined.
            render_fused::add_fused_tile(out, tile, TileRect{0, 0, 1, 1});
        }
        EXPECT_EQ(out.variance, c.expected) << c.tiles.size();
    }
}

struct ChainCase {
    const char* name;
    std::function<void(FusedRenderDesc&, FusedRenderOutput&)> change;
    bool refused;
};

class FusedRestirChain : public ::testing::TestWithParam<ChainCase> {};

TEST_P(FusedRestirChain, FailsOnlyASunLitHitViewWithoutValidReservoirs) {
    // The starting state is the one that must be refused: AOVs on, sun above the horizon, two
    // frames, a hit, and no valid reservoir counted. Most rows take away one of these conditions
    // and expect the check to pass.
    FusedRenderDesc view;
    view.aovs = true;
    view.sun_elevation_deg = 30.0f;
    FusedRenderOutput out;
    out.frames = 2;
    // Only the middle pixel is a hit, so its albedo is elements 3 to 5 of the albedo plane. That
    // plane is empty unless a row fills it, and the hit then counts as one the sun can light.
    out.planes.hit_kind = {0, 3, 0};
    GetParam().change(view, out);
    auto checked = render_fused::check_fused_restir_chain(view, out);
    if (GetParam().refused) {
        ASSERT_FALSE(checked.ok());
        EXPECT_EQ(checked.error().kind(), ErrorKind::Render);
        EXPECT_EQ(checked.error().message(),
                  "fused render ReSTIR reuse chain produced no valid reservoirs for a sun-lit scene; temporal reuse "
                  "is broken");
    } else {
        EXPECT_TRUE(checked.ok());
    }
}

// A zero count is excused when it has another cause. One frame has no earlier one to reuse, and a
// sun that is at 0 degrees, without intensity or black lights nothing. In the black albedo row the
// pixels around the hit are bright, which must not count because they are misses.
INSTANTIATE_TEST_SUITE_P(
    Cases, FusedRestirChain,
    ::testing::Values(
        ChainCase{"Broken", [](FusedRenderDesc&, FusedRenderOutput&) {}, true},
        ChainCase{"SomeValid", [](FusedRenderDesc&, FusedRenderOutput& o) { o.reservoir_valid_count = 1; }, false},
        ChainCase{"NoAovs",
                  [](FusedRenderDesc& v, FusedRenderOutput& o) {
                      v.aovs = false;
                      // The plane goes together with the flag, since a view without AOVs has no
                      // record of what was hit.
                      o.planes.hit_kind.clear();
                  },
                  false},
        ChainCase{"OneFrame", [](FusedRenderDesc&, FusedRenderOutput& o) { o.frames = 1; }, false},
        ChainCase{"NothingHit", [](FusedRenderDesc&, FusedRenderOutput& o) { o.planes.hit_kind = {0, 0, 0}; }, false},
        ChainCase{"SunAtHorizon", [](FusedRenderDesc& v, FusedRenderOutput&) { v.sun_elevation_deg = 0.0f; }, false},
        ChainCase{"SunDark", [](FusedRenderDesc& v, FusedRenderOutput&) { v.sun_intensity = 0.0f; }, false},
        ChainCase{"SunBlack", [](FusedRenderDesc& v, FusedRenderOutput&) { v.sun_color = {0.0f, 0.0f, 0.0f}; },
                  false},
        // The albedo plane decides which hits the sun can light.
        ChainCase{"LitAlbedoAtTheHit",
                  [](FusedRenderDesc&, FusedRenderOutput& o) { o.planes.albedo = {0, 0, 0, 0.5f, 0.5f, 0.5f, 0, 0, 0}; },
                  true},
        ChainCase{"BlackAlbedoAtTheHit",
                  [](FusedRenderDesc&, FusedRenderOutput& o) { o.planes.albedo = {0.5f, 0.5f, 0.5f, 0, 0, 0, 1, 1, 1}; },
                  false},
        ChainCase{"AlbedoTheSunLacks",
                  [](FusedRenderDesc& v, FusedRenderOutput& o) {
                      v.sun_color = {0.0f, 1.0f, 1.0f};
                      // Red is 0.8 x 0 and the two channels the sun has meet an albedo of 0, so
                      // each product is 0 and the hit reflects no sunlight. Testing albedo and sun
                      // colour apart would wrongly call it lit.
                      o.planes.albedo = {0, 0, 0, 0.8f, 0, 0, 0, 0, 0};
                  },
                  false},
        ChainCase{"OneChannelTheSunHas",
                  [](FusedRenderDesc& v, FusedRenderOutput& o) {
                      v.sun_color = {0.0f, 0.0f, 1.0f};
                      // Blue gives 1e-3 x 1, which is small but above 0, so one shared channel is
                      // enough for the hit to count as lit.
                      o.planes.albedo = {0, 0, 0, 0.8f, 0, 1e-3f, 0, 0, 0};
                  },
                  true}),
    [](const ::testing::TestParamInfo<ChainCase>& info) { return std::string(info.param.name); });

TEST(FusedRenderOutput, EveryViewGetsTheSameMemoryFiguresAndAPeakOverTheLimitIsRefused) {
    // In order: the render's host-visible, device-local and total peaks, then the tracker's
    // host-visible bytes, its peak and its limit. The values all differ, so a swapped field shows
    // in the checks below.
    const render_fused::FusedSequenceMemory within{100, 200, 300, 40, 500, 1000};
    std::vector<FusedRenderOutput> outputs(3);
    ASSERT_TRUE(render_fused::finish_fused_sequence(outputs, within).ok());
    for (const FusedRenderOutput& out : outputs) {
        EXPECT_EQ(out.peak_host_visible_bytes, 100u);
        EXPECT_EQ(out.peak_device_local_bytes, 200u);
        EXPECT_EQ(out.peak_total_bytes, 300u);
        EXPECT_EQ(out.tracker_host_visible_bytes, 40u);
        EXPECT_EQ(out.tracker_peak_host_visible_bytes, 500u);
        EXPECT_EQ(out.tracker_limit_bytes, 1000u);
    }
    // Either peak over the limit is enough for a refusal: the render's 300 against 299, or the
    // process's 301 against 300. Reaching the limit exactly, 300 of 300, passes.
    const render_fused::FusedSequenceMemory over_render{100, 200, 300, 40, 250, 299};
    const render_fused::FusedSequenceMemory over_process{100, 200, 300, 40, 301, 300};
    const render_fused::FusedSequenceMemory at_limit{100, 200, 300, 40, 300, 300};
    EXPECT_TRUE(render_fused::finish_fused_sequence(outputs, at_limit).ok());
    auto refused = render_fused::finish_fused_sequence(outputs, over_render);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind(), ErrorKind::Budget);
    EXPECT_EQ(refused.error().message(),
              "fused render exceeded the 299 byte budget: render peak 300 (host-visible 100), process host-visible "
              "peak 250");
    auto process = render_fused::finish_fused_sequence(outputs, over_process);
    ASSERT_FALSE(process.ok());
    EXPECT_EQ(process.error().message(),
              "fused render exceeded the 300 byte budget: render peak 300 (host-visible 100), process host-visible "
              "peak 301");
}

// The process's peak never falls: one that earlier work raised past the
// limit would otherwise refuse every later sequence.
TEST(FusedRenderOutput, AProcessPeakOverTheLimitIsRefusedOnlyWhenTheSequenceRaisedIt) {
    std::vector<FusedRenderOutput> outputs(1);
    // The seventh value is the process's peak from before the sequence. Here 400 is over the limit
    // of 350 but was 400 already, so it passes; at 401 the sequence has raised it and is refused.
    // The render's total of 300 is within the limit both times.
    const render_fused::FusedSequenceMemory earlier{100, 200, 300, 40, 400, 350, 400};
    EXPECT_TRUE(render_fused::finish_fused_sequence(outputs, earlier).ok());
    const render_fused::FusedSequenceMemory raised{100, 200, 300, 40, 401, 350, 400};
    auto refused = render_fused::finish_fused_sequence(outputs, raised);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message(),
              "fused render exceeded the 350 byte budget: render peak 300 (host-visible 100), process host-visible "
              "peak 401");
    // The sequence's own peak is refused whatever the process did before.
    const render_fused::FusedSequenceMemory own{100, 200, 351, 40, 400, 350, 400};
    // The process peak is still excused at 400, so the render's 351 against 350 is what causes the
    // refusal.
    EXPECT_FALSE(render_fused::finish_fused_sequence(outputs, own).ok());
}

TEST(FusedRenderOutput, PlanesPassingWhatTheProcessCanObtainAreRefusedUpFront) {
    // Each of the 20 pixels takes 4 rgba bytes and 3 radiance floats, 16 bytes in all. With AOVs
    // it is 97, of which hit_kind is a single byte.
    EXPECT_EQ(render_fused::fused_plane_bytes(10, 2, false), 20u * 16);
    EXPECT_EQ(render_fused::fused_plane_bytes(10, 2, true), 20u * 97);
    // The pixel count alone still fits in 64 bits, but 97 times it does not. A wrapped product
    // could come out small and pass the headroom check.
    EXPECT_EQ(render_fused::fused_plane_bytes(0xFFFFFFFFu, 0xFFFFFFFFu, true), UINT64_MAX);  // saturates
    std::vector<FusedRenderDesc> views(2);
    views[0].width = views[1].width = 10;
    views[0].height = views[1].height = 2;
    views[1].aovs = true;
    // The planes of all views are added up, 320 + 1940 = 2260 bytes. A headroom of exactly that
    // passes and 2259 does not.
    const std::uint64_t both = 20u * 16 + 20u * 97;
    EXPECT_TRUE(render_fused::check_fused_plane_headroom(views, both).ok());
    EXPECT_TRUE(render_fused::check_fused_plane_headroom(views, std::nullopt).ok());  // unknown headroom
    auto refused = render_fused::check_fused_plane_headroom(views, both - 1);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind(), ErrorKind::Io);
    EXPECT_NE(refused.error().full_text().find("fused render planes of " + std::to_string(both) +
                                               " bytes exceed the " + std::to_string(both - 1) +
                                               " bytes this process can still obtain"),
              std::string::npos)
        << refused.error().full_text();
}

TEST(FusedRenderOutput, WithoutTimingTheCertificateListsTheGBufferOnceAndTheFramePassesPerFrame) {
    auto capture = repro::certificate::begin_render_capture_with_resources("fused-untimed-passes");
    // Passes may already be on record at this point, so only the entries added after it are
    // compared.
    const std::size_t before = repro::certificate::recorded_passes().size();
    render_fused::record_untimed_fused_passes(3);
    const std::vector<repro::certificate::PassRecord> passes = repro::certificate::recorded_passes();
    // One G-buffer pass and four frame passes make 5 entries whatever the frame count, which goes
    // into the last field instead. Asserting the size first keeps the iterator arithmetic below
    // inside the vector.
    ASSERT_EQ(passes.size(), before + 5);
    const std::vector<repro::certificate::PassRecord> expected{{"hybrid_pt.fused_gbuffer", 0.0, 1},
                                                        {"hybrid_pt.fused", 0.0, 3},
                                                        {"hybrid_pt.restir_temporal", 0.0, 3},
                                                        {"hybrid_pt.restir_spatial", 0.0, 3},
                                                        {"hybrid_pt.fused_publish", 0.0, 3}};
    EXPECT_EQ(std::vector(passes.begin() + static_cast<std::ptrdiff_t>(before), passes.end()), expected);
}

}  // namespace
}  // namespace qv::trace::hybrid
