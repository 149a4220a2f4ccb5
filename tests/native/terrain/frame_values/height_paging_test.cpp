#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "terrain/frame_values/height_paging.hpp"

namespace {

using qv::terrain::frame_values::frame_height_pages;
using qv::terrain::frame_values::HeightPagingBinding;

TEST(FrameHeightPages, OnlyAFrameThatDrawsClipmapGeometrySamplesTheStreamedHeights) {
    struct Case {
        std::string camera_mode;
        bool samples;
    };
    const Case cases[] = {
        {"clipmap:4:64", true},
        {"mesh:zup:north", false},
        {"screen", false},
        {"not a mode", false},
    };
    for (const Case& c : cases) {
        qv::terrain::params::TerrainParams params;
        params.camera_mode = c.camera_mode;
        const HeightPagingBinding streamed{};
        EXPECT_EQ(frame_height_pages(params, streamed).has_value(), c.samples) << c.camera_mode;
        // Without a streaming runtime no frame samples anything.
        EXPECT_FALSE(frame_height_pages(params, std::nullopt).has_value()) << c.camera_mode;
    }
}

}  // namespace
