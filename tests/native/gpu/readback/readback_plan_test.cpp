// The row arithmetic and the checks of a readback, which all run before any
// GPU work, and the names formats are reported under.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

#include "gpu/readback/texture_formats.hpp"
#include "gpu/readback/texture_readback.hpp"

namespace qv::gpu::readback {
namespace {

// Passed as the buffer limit by cases about something else, so that the limit check cannot be what
// refuses them.
constexpr std::uint64_t kNoLimit = std::numeric_limits<std::uint64_t>::max();

// Describes a texture without a device. The defaults, single-sampled with COPY_SRC, pass those two
// checks, so a case spells out only what it breaks. The aggregate is filled by position and starts
// with three 32-bit integers, so swapping width, height or samples would still compile.
TextureFacts facts(WGPUTextureFormat format, std::uint32_t width, std::uint32_t height,
                   WGPUTextureUsage usage = WGPUTextureUsage_CopySrc, std::uint32_t samples = 1) {
    return TextureFacts{width, height, samples, format, usage};
}

TEST(AlignCopyBpr, RoundsUpToWholeCopyRows) {
    EXPECT_EQ(align_copy_bpr(0), 0u);
    EXPECT_EQ(align_copy_bpr(1), 256u);
    EXPECT_EQ(align_copy_bpr(256), 256u);
    EXPECT_EQ(align_copy_bpr(257), 512u);
    // 4294967040 is 2^32 - 256, the largest multiple of 256 that fits in 32 bits, so it maps to
    // itself. One more would have to round up to 2^32, which does not fit, and that is answered
    // with an exception rather than a wrap to 0.
    EXPECT_EQ(align_copy_bpr(4294967040u), 4294967040u);
    EXPECT_THROW(align_copy_bpr(4294967041u), std::logic_error);
}

TEST(ReadbackPlan, CountsRowsInTheFormatsOwnBlocks) {
    // For each row, unpadded is blocks across times bytes per block, padded is that rounded up to
    // 256, and staging and result are the two multiplied by the number of block rows. For 33 x 2
    // Rgba16Float: 33 * 8 = 264, padded to 512, so 1024 bytes of staging and 528 of result. The
    // last row is counted with its padding too: 65 x 1 Rgba8Unorm stages 512 bytes, not 260.
    struct Case {
        WGPUTextureFormat format;
        std::uint32_t width, height;
        std::uint32_t unpadded, padded;
        std::uint64_t staging, result;
    };
    const Case cases[] = {
        {WGPUTextureFormat_RGBA8Unorm, 1, 1, 4, 256, 256, 4},
        {WGPUTextureFormat_RGBA8Unorm, 64, 2, 256, 256, 512, 512},
        {WGPUTextureFormat_RGBA8Unorm, 65, 1, 260, 512, 512, 260},
        {WGPUTextureFormat_RGBA16Float, 33, 2, 264, 512, 1024, 528},
        {WGPUTextureFormat_RGBA32Float, 16, 3, 256, 256, 768, 768},
        {WGPUTextureFormat_R32Uint, 3, 3, 12, 256, 768, 36},
        {WGPUTextureFormat_Depth16Unorm, 7, 1, 14, 256, 256, 14},
        {WGPUTextureFormat_Depth32Float, 5, 2, 20, 256, 512, 40},
        // 6 x 6 texels are 2 x 2 blocks of 16 bytes.
        {WGPUTextureFormat_BC7RGBAUnorm, 6, 6, 32, 256, 512, 64},
    };
    for (const Case& c : cases) {
        // Texture and request agree in size and format and no limit applies, so a failure here can
        // only come from the row arithmetic.
        auto plan = plan_texture_readback(facts(c.format, c.width, c.height), c.width, c.height, c.format, kNoLimit);
        ASSERT_TRUE(plan.ok()) << texture_format_name(c.format) << ": " << plan.error().display();
        EXPECT_EQ(plan->unpadded_bytes_per_row, c.unpadded) << texture_format_name(c.format);
        EXPECT_EQ(plan->padded_bytes_per_row, c.padded) << texture_format_name(c.format);
        EXPECT_EQ(plan->staging_size, c.staging) << texture_format_name(c.format);
        EXPECT_EQ(plan->result_size, c.result) << texture_format_name(c.format);
    }
}

TEST(ReadbackPlan, RefusesInTheOrderOfItsChecks) {
    // Several cases break more than one rule on purpose, and the expected message then fixes which
    // check comes first. The zero-width case also has the wrong format, four samples, no COPY_SRC
    // and a limit of 0. The two oversized rows also mismatch the format and exceed the 4 x 4
    // texture, yet the row arithmetic speaks first. Moving a check in the planner changes the
    // messages here.
    struct Case {
        const char* why;
        TextureFacts texture;
        std::uint32_t width, height;
        // The format the caller asks for, which may differ from the texture's own. Its layout is
        // what the early checks look at: a Depth24Plus texture read as Rgba8Unorm reports a
        // mismatch, while a request for Depth24Plus itself reports that it has no copy size.
        WGPUTextureFormat expected;
        std::uint64_t max_buffer;
        const char* message;
    };
    const auto rgba8 = WGPUTextureFormat_RGBA8Unorm;
    // The numbers sit just past their limits. 2^29 texels of 16 bytes make a row of 2^33 bytes.
    // 0xFFFFFFFF one-byte texels fit in 32 bits but cannot be rounded up to 256. One Rgba8Unorm
    // texel needs a 256-byte staging row, one byte more than the limit of 255.
    const Case cases[] = {
        {"zero width, whatever else is wrong", facts(WGPUTextureFormat_R8Unorm, 4, 4, WGPUTextureUsage_None, 4), 0, 1,
         rgba8, 0, "Texture transfer dimensions must be > 0"},
        {"zero height", facts(rgba8, 4, 4), 1, 0, rgba8, kNoLimit, "Texture transfer dimensions must be > 0"},
        {"multi-planar format", facts(rgba8, 4, 4), 1, 1, static_cast<WGPUTextureFormat>(WGPUNativeTextureFormat_NV12),
         kNoLimit, "Texture aspect does not belong to this format"},
        {"combined depth-stencil", facts(WGPUTextureFormat_Depth24PlusStencil8, 4, 4), 1, 1,
         WGPUTextureFormat_Depth24PlusStencil8, kNoLimit, "Texture aspect has no defined copy size"},
        {"depth without a fixed layout", facts(WGPUTextureFormat_Depth24Plus, 4, 4), 1, 1,
         WGPUTextureFormat_Depth24Plus, kNoLimit, "Texture aspect has no defined copy size"},
        {"2^29 texels of 16 bytes", facts(rgba8, 4, 4), 1u << 29, 1, WGPUTextureFormat_RGBA32Float, kNoLimit,
         "Texture row exceeds u32"},
        {"a row that fits but cannot be padded", facts(rgba8, 4, 4), 0xFFFFFFFFu, 1, WGPUTextureFormat_R8Unorm,
         kNoLimit, "Padded texture row exceeds u32"},
        {"plain texture read as sRGB", facts(rgba8, 4, 4), 1, 1,
         WGPUTextureFormat_RGBA8UnormSrgb, kNoLimit, "Texture readback format mismatch"},
        {"8-byte texels read as Rgba8Unorm", facts(WGPUTextureFormat_RGBA16Float, 4, 4), 1, 1, rgba8, kNoLimit,
         "Texture readback format mismatch"},
        {"depth without a layout read as Rgba8Unorm", facts(WGPUTextureFormat_Depth24Plus, 4, 4), 1, 1, rgba8,
         kNoLimit, "Texture readback format mismatch"},
        {"wider than the texture", facts(rgba8, 4, 4), 5, 1, rgba8, kNoLimit, "Readback exceeds texture dimensions"},
        {"taller than the texture", facts(rgba8, 4, 4), 1, 5, rgba8, kNoLimit, "Readback exceeds texture dimensions"},
        {"multisampled, also without COPY_SRC", facts(rgba8, 4, 4, WGPUTextureUsage_RenderAttachment, 4), 1, 1, rgba8,
         kNoLimit, "Readback requires a resolved texture"},
        {"without COPY_SRC", facts(rgba8, 4, 4, WGPUTextureUsage_TextureBinding), 1, 1, rgba8, kNoLimit,
         "Texture requires COPY_SRC for readback"},
        {"staging over the device limit", facts(rgba8, 4, 4), 1, 1, rgba8, 255, "Readback exceeds device buffer limit"},
    };
    for (const Case& c : cases) {
        auto plan = plan_texture_readback(c.texture, c.width, c.height, c.expected, c.max_buffer);
        ASSERT_FALSE(plan.ok()) << c.why;
        // All refusals share one kind, so only the message tells them apart.
        EXPECT_EQ(plan.error().kind(), ErrorKind::Readback) << c.why;
        EXPECT_EQ(plan.error().message(), c.message) << c.why;
    }
}

TEST(ReadbackPlan, Rgba8UnormTakesAnyTextureOfSingleFourByteTexels) {
    // These formats differ from the requested one but store four bytes per texel in a single
    // block, so their bytes can be returned as they are. The tolerance goes one way: the refusal
    // table above has Rgba8Unorm read as sRGB, and 8-byte texels read as Rgba8Unorm, both failing
    // as mismatches.
    for (WGPUTextureFormat stored : {WGPUTextureFormat_RGBA8UnormSrgb, WGPUTextureFormat_BGRA8Unorm,
                                     WGPUTextureFormat_R32Float, WGPUTextureFormat_Depth32Float}) {
        auto plan = plan_texture_readback(facts(stored, 2, 2), 2, 2, WGPUTextureFormat_RGBA8Unorm, kNoLimit);
        ASSERT_TRUE(plan.ok()) << texture_format_name(stored);
        // 2 x 2 texels of 4 bytes, without the padding of the staging rows.
        EXPECT_EQ(plan->result_size, 16u);
    }
    // The staging buffer may fill the device limit exactly.
    EXPECT_TRUE(plan_texture_readback(facts(WGPUTextureFormat_RGBA8Unorm, 1, 1), 1, 1, WGPUTextureFormat_RGBA8Unorm, 256)
                    .ok());
}

TEST(TextureFormatName, SpellsFormatsAsTheWebGpuLayerDoes) {
    struct Case {
        // A plain integer, because the table mixes values of two enums with 0x12345, which has no
        // name. The unnamed value must still give a text, its number as eight hexadecimal digits,
        // rather than fail.
        std::uint32_t format;
        const char* name;
    };
    const Case cases[] = {
        {WGPUTextureFormat_RGBA8Unorm, "Rgba8Unorm"},
        {WGPUTextureFormat_RGBA8UnormSrgb, "Rgba8UnormSrgb"},
        {WGPUTextureFormat_RGBA16Float, "Rgba16Float"},
        {WGPUTextureFormat_BGRA8UnormSrgb, "Bgra8UnormSrgb"},
        {WGPUTextureFormat_RG11B10Ufloat, "Rg11b10Ufloat"},
        {WGPUTextureFormat_Depth32FloatStencil8, "Depth32FloatStencil8"},
        {WGPUTextureFormat_BC6HRGBUfloat, "Bc6hRgbUfloat"},
        {WGPUTextureFormat_ASTC4x4Unorm, "Astc { block: B4x4, channel: Unorm }"},
        {WGPUTextureFormat_ASTC12x12UnormSrgb, "Astc { block: B12x12, channel: UnormSrgb }"},
        {WGPUNativeTextureFormat_NV12, "NV12"},
        {0x12345, "Unknown(0x00012345)"},
    };
    for (const Case& c : cases) EXPECT_EQ(texture_format_name(static_cast<WGPUTextureFormat>(c.format)), c.name);
}

}  // namespace
}  // namespace qv::gpu::readback
