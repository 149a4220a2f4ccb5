// Host images widened to the RGBA8 texels the scene uploads.
#include "scene/rgba_upload.hpp"

#include <gtest/gtest.h>

namespace qv::scene {
namespace {

TEST(RgbaUploadTest, ChannelsWidenToOpaqueRgba) {
    struct Case {
        std::uint32_t channels;
        std::vector<std::uint8_t> in, out;
    };
    const Case cases[] = {
        {1, {7, 9}, {7, 7, 7, 255, 9, 9, 9, 255}},
        {3, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 255, 4, 5, 6, 255}},
        {4, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}},
        {2, {1, 2, 3, 4}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(expand_to_rgba8(c.in, 2, 1, c.channels), c.out) << c.channels;
}

}  // namespace
}  // namespace qv::scene
