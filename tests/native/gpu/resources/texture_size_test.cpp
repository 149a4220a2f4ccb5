/*
 * Checks the byte size worked out for a texture description, and that registering a texture books
 * that size in the memory ledger under the calling line. The sizes come from a table run through
 * one parameterized test, with no device involved. The last test reads its entry back from the
 * global ledger by the handle's id while the handle is still alive.
 */
#include "gpu/resources/texture_size.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "foundation/memory/ledger.hpp"
#include "gpu/resources/tracked.hpp"

namespace qv::gpu::resources {
namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint32_t kMax32 = std::numeric_limits<std::uint32_t>::max();

// The name becomes part of the gtest name, so it must be unique in the table and use only letters,
// digits and underscores.
struct SizeCase {
    const char* name;
    WGPUTextureFormat format;
    WGPUTextureDimension dimension;
    gpu::Extent3D size;
    std::uint32_t mips;
    std::uint32_t samples;
    std::uint64_t bytes;
};

// gtest finds this by argument lookup and prints the case name on failure instead of the struct's
// raw bytes.
void PrintTo(const SizeCase& c, std::ostream* out) { *out << c.name; }

class TextureBytes : public ::testing::TestWithParam<SizeCase> {};

// Blocks are rounded up per level. ASTC 10x8 at 100 by 100 takes 10 by 13 blocks of 16 bytes, 2080
// in all. Array layers stay the same at every level, while a volume's depth halves with it. A sum
// too large for 64 bits becomes the maximum instead of wrapping to a small number.
TEST_P(TextureBytes, SumWholeBlocksOverLevelsLayersAndSamples) {
    const SizeCase& c = GetParam();
    const gpu::TextureSpec spec{.size = c.size, .dimension = c.dimension, .format = c.format, .mip_levels = c.mips,
                                .samples = c.samples};
    EXPECT_EQ(texture_byte_size(spec), c.bytes);
}

constexpr auto k2D = WGPUTextureDimension_2D;

INSTANTIATE_TEST_SUITE_P(
    Cases, TextureBytes,
    ::testing::Values(
        SizeCase{"rgba16f_4x_msaa", WGPUTextureFormat_RGBA16Float, k2D, {1024, 512, 1}, 1, 4, 16777216},
        SizeCase{"depth24_stencil8", WGPUTextureFormat_Depth24PlusStencil8, k2D, {1920, 1080, 1}, 1, 1,
                 1920 * 1080 * 4},
        SizeCase{"depth32f_stencil8", WGPUTextureFormat_Depth32FloatStencil8, k2D, {1920, 1080, 1}, 1, 1,
                 1920 * 1080 * 8},
        SizeCase{"bc7_one_level", WGPUTextureFormat_BC7RGBAUnorm, k2D, {1000, 1000, 1}, 1, 1, 1000000},
        // 250, 125, 63, 32, 16, 8, 4, 2, 1, 1 blocks a side.
        SizeCase{"bc7_full_chain", WGPUTextureFormat_BC7RGBAUnorm, k2D, {1000, 1000, 1}, 10, 1, 83460 * 16},
        SizeCase{"astc_10x8_blocks", WGPUTextureFormat_ASTC10x8Unorm, k2D, {100, 100, 1}, 1, 1, 10 * 13 * 16},
        SizeCase{"array_layers_at_every_level", WGPUTextureFormat_R8Unorm, k2D, {16, 16, 6}, 2, 1, (256 + 64) * 6},
        SizeCase{"volume_halves_its_depth", WGPUTextureFormat_R8Unorm, WGPUTextureDimension_3D, {8, 8, 8}, 4, 1,
                 512 + 64 + 8 + 1},
        SizeCase{"one_d_ignores_height_and_depth", WGPUTextureFormat_RGBA8Unorm, WGPUTextureDimension_1D,
                 {64, 7, 3}, 1, 1, 256},
        SizeCase{"undefined_dimension_is_2d", WGPUTextureFormat_R32Float, WGPUTextureDimension_Undefined,
                 {4, 4, 2}, 1, 1, 128},
        SizeCase{"nv12", static_cast<WGPUTextureFormat>(WGPUNativeTextureFormat_NV12), k2D, {16, 16, 1}, 1, 1, 1024},
        SizeCase{"no_levels", WGPUTextureFormat_RGBA8Unorm, k2D, {64, 64, 1}, 0, 1, 0},
        SizeCase{"overflow_saturates", WGPUTextureFormat_RGBA32Float, k2D, {kMax32, kMax32, kMax32}, 1, 1, kMax},
        // Past level 31 every level is one texel; the count alone decides.
        SizeCase{"huge_level_count", WGPUTextureFormat_R8Unorm, k2D, {1, 1, 1}, kMax32, 1, kMax32}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RegisterTexture, BooksOneLevelUnderTheCallingLine) {
    // The call must stay on the very next line; anything inserted between them breaks the expected
    // caller.
    const auto line = std::source_location::current().line() + 1;
    foundation::memory::ResourceHandle handle = register_texture(1000, 1000, WGPUTextureFormat_BC7RGBAUnorm);
    // 250 by 250 blocks of 16 bytes make 1000000.
    EXPECT_EQ(handle.size(), 1000000u);
    EXPECT_EQ(handle.kind(), foundation::memory::ResourceKind::Texture);
    const auto entry = foundation::memory::AllocationLedger::global().entry(handle.id());
    ASSERT_TRUE(entry.has_value());
    const std::string caller = "tests/native/gpu/resources/texture_size_test.cpp:" + std::to_string(line);
    // No label can be passed here, so the caller's path and line serve as the label too.
    EXPECT_EQ(entry->caller, caller);
    EXPECT_EQ(entry->label, caller);
}

}  // namespace
}  // namespace qv::gpu::resources
