// Host images widened to the RGBA8 texels the scene uploads.
#include "scene/raster/gpu/rgba_upload.hpp"

#include <gtest/gtest.h>

#include "gpu/context/gpu_context.hpp"

namespace qv::scene {
namespace {

// Checks the widening of one, three and four channel images to four bytes a texel, where unusable
// input yields an empty result, and then the texture upload, which reports a short buffer as an
// error.
TEST(RgbaUploadTest, ChannelsWidenToOpaqueRgba) {
    struct Case {
        std::uint32_t channels;
        std::vector<std::uint8_t> in, out;
    };
    // Grey is repeated into three channels and gets alpha 255, RGB gets alpha 255, and RGBA passes
    // through as it is. Two channels are not supported and give an empty vector, although the four
    // bytes would be enough for two texels.
    const Case cases[] = {
        {1, {7, 9}, {7, 7, 7, 255, 9, 9, 9, 255}},
        {3, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 255, 4, 5, 6, 255}},
        {4, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}},
        {2, {1, 2, 3, 4}, {}},
        // A byte short of two texels: nothing is read past the end.
        {1, {7}, {}},
        {3, {1, 2, 3, 4, 5}, {}},
        {4, {1, 2, 3, 4, 5, 6, 7}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(expand_to_rgba8(c.in, 2, 1, c.channels), c.out) << c.channels;
}

TEST(RgbaUploadTest, TooFewBytesForTheImageAreRefusedBeforeAnyCopy) {
    auto ctx = gpu::context::try_ctx();
    ASSERT_TRUE(ctx.ok()) << ctx.error().display();
    // That is 23 bytes where 24 are needed, the smallest possible shortfall.
    const std::vector<std::uint8_t> rgba(2 * 3 * 4 - 1, 9);  // one byte short of 2 x 3 texels
    auto refused = upload_rgba8_texture((*ctx)->device(), (*ctx)->queue(), "short", WGPUTextureFormat_RGBA8Unorm,
                                        rgba, 2, 3);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), ErrorKind::InvalidArgument);
    EXPECT_EQ(refused.error().message(), "image holds fewer bytes than width x height x 4");
    // The span takes 16 of the 23 bytes, exactly what 2 x 2 texels need, so the size check must
    // accept equality.
    auto exact = upload_rgba8_texture((*ctx)->device(), (*ctx)->queue(), "exact", WGPUTextureFormat_RGBA8Unorm,
                                      std::span(rgba.data(), 2 * 2 * 4), 2, 2);
    EXPECT_TRUE(exact.ok()) << exact.error().display();
}

}  // namespace
}  // namespace qv::scene
