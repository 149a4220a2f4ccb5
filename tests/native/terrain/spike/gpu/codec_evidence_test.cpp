// What a spike render reports about the compressed height tiles it drew
// from: the codec figures of the height mosaic's resident tiles.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "repro/certificate/capture.hpp"
#include "terrain/spike/gpu/spike_renderer.hpp"
#include "terrain/spike/spike_tiling.hpp"

namespace qv::terrain::spike {
namespace {

using geo::height_tiles::TileId;

// A 16 x 16 renderer whose height mosaic holds the four level-1 wave tiles.
std::unique_ptr<SpikeRenderer> renderer_with_four_tiles() {
    auto made = SpikeRenderer::create(16, 16, 2, "viridis");
    EXPECT_TRUE(made.ok()) << made.error().display();
    auto r = std::move(made).value();
    auto tiling = make_spike_tiling(0.0f, 0.0f, 8, 4);
    EXPECT_TRUE(tiling.ok());
    r->tiling().emplace(std::move(tiling).value());
    EXPECT_TRUE(r->enable_height_mosaic({std::nullopt, 64, 2, 2}, false).ok());
    geo::height_tiles::TileCamera camera;
    camera.position = {500.0f, 10.0f, 500.0f};
    camera.far = 1000.0f;
    auto streamed = r->stream_height_tiles(camera, 1, 8);
    EXPECT_TRUE(streamed.ok());
    EXPECT_EQ(r->height_mosaic()->residency().resident_count(), 4u);
    return r;
}

TEST(SpikeCodecEvidence, ARenderReportsTheFiguresOfTheMosaicsTiles) {
    auto r = renderer_with_four_tiles();
    terrain::height_streaming::HeightMosaicState& state = r->height_mosaic()->state();
    state.set_codec_usage(TileId{1, 0, 0}, {0.5f, 7, true});
    state.set_codec_usage(TileId{1, 1, 0}, {2.0f, 3, false});
    // Not a usable bound: recorded as nothing.
    state.set_codec_usage(TileId{1, 0, 1}, {std::nanf(""), 100, true});

    auto guard = repro::certificate::begin_render_capture_with_resources("terrain_spike.render_png");
    ASSERT_TRUE(r->render_rgba().ok());
    const std::optional<std::string> json = std::move(guard).finish();
    ASSERT_TRUE(json);
    EXPECT_NE(json->find("\"codec\":{\"codec\":\"qvxz/1\",\"eps\":2,\"pages_base_quality\":7}"), std::string::npos)
        << *json;
}

TEST(SpikeCodecEvidence, TilesWithoutFiguresReportNoCodec) {
    auto r = renderer_with_four_tiles();
    auto guard = repro::certificate::begin_render_capture_with_resources("terrain_spike.render_png");
    ASSERT_TRUE(r->render_rgba().ok());
    const std::optional<std::string> json = std::move(guard).finish();
    ASSERT_TRUE(json);
    EXPECT_EQ(json->find("qvxz/1"), std::string::npos) << *json;
}

}  // namespace
}  // namespace qv::terrain::spike
