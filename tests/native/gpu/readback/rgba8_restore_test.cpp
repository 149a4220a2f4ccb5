// Restoring bare RGBA8 pixels through a texture on the device: the bytes come
// back unchanged, and wrong sizes are refused before any GPU work.
#include "gpu/readback/rgba8_restore.hpp"

#include <vector>

#include "foundation/memory/registry.hpp"
#include "support/gpu_fixture.hpp"

namespace qv::gpu::readback {
namespace {

using gpu::testing::GpuTest;

class Rgba8RestoreTest : public GpuTest {};

TEST_P(Rgba8RestoreTest, PixelsComeBackUnchanged) {
    const std::vector<std::uint8_t> pixels = {1, 2, 3, 4, 250, 251, 252, 253, 9, 8, 7, 6};
    auto restored = restore_rgba8(device(), queue(), pixels, 3, 1);
    ASSERT_TRUE(restored.ok()) << restored.error().display();
    EXPECT_EQ(*restored, pixels);
}

TEST_P(Rgba8RestoreTest, WrongSizesAreRefusedBeforeAnyTextureIsMade) {
    const auto textures = [] { return foundation::memory::ResourceRegistry::global().get_metrics().texture_count; };
    const auto before = textures();
    const std::vector<std::uint8_t> four(4);
    struct Case {
        std::size_t bytes;
        std::uint32_t width, height;
    };
    for (const Case c : {Case{3, 1, 1}, Case{4, 0, 1}, Case{4, 1, 0}, Case{8, 1, 1}}) {
        const std::vector<std::uint8_t> pixels(c.bytes);
        auto restored = restore_rgba8(device(), queue(), pixels, c.width, c.height);
        ASSERT_FALSE(restored.ok());
        EXPECT_EQ(restored.error().kind(), ErrorKind::InvalidArgument);
        EXPECT_EQ(restored.error().message(), kRgba8RestoreSizeMessage);
    }
    EXPECT_EQ(textures(), before);
    EXPECT_TRUE(check_rgba8_restore_size(four.size(), 1, 1).ok());
    // The product is taken exactly: no wrap-around makes a huge size fit.
    EXPECT_FALSE(check_rgba8_restore_size(0, 65536, 65536).ok());
}

QV_GPU_TEST_ON_BACKENDS(Rgba8RestoreTest);

}  // namespace
}  // namespace qv::gpu::readback
