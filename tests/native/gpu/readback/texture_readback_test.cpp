// Readbacks on a real device: rows of every texel size come back tight and
// in order, the wrappers convert as they promise, refusals happen before any
// GPU work, and the staging buffer is booked and given back.
#include "gpu/readback/texture_readback.hpp"

#include <bit>
#include <cstring>
#include <numeric>
#include <vector>

#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/sync.hpp"
#include "support/gpu_fixture.hpp"
#include "foundation/memory/ledger.hpp"
#include "foundation/memory/registry.hpp"
#include "gpu/readback/texture_formats.hpp"

namespace qv::gpu::readback {
namespace {

using gpu::testing::GpuTest;

// Takes a snapshot of the process-wide registry. Other resources may already be booked there, so
// tests compare against a snapshot of their own instead of fixed numbers.
foundation::memory::MemoryMetrics metrics() { return foundation::memory::ResourceRegistry::global().get_metrics(); }

class ReadbackTest : public GpuTest {
protected:
    // The default usages suit a test that uploads and then reads. Tests of refusals pass their
    // own, and a texture made without CopyDst cannot be filled through upload().
    gpu::resources::TrackedTexture texture(WGPUTextureFormat format, std::uint32_t width, std::uint32_t height,
                                      WGPUTextureUsage usage = WGPUTextureUsage_CopySrc | WGPUTextureUsage_CopyDst,
                                      std::uint32_t samples = 1) {
        gpu::TextureSpec spec = gpu::texture_2d("readback test texture", width, height, format, usage);
        spec.samples = samples;
        return gpu::resources::tracked_create_texture(device(), spec).value();
    }

    // Fills the whole texture with tightly packed rows.
    void upload(const gpu::resources::TrackedTexture& target, const std::vector<std::uint8_t>& bytes,
                std::uint32_t bytes_per_row) {
        // The stride is the tight row size, so bytes_per_row has to be the width times the texel
        // size. The source holds no padding, and any found in a result was left there by the
        // readback.
        gpu::write_texture(queue(), {.texture = target.texture()}, bytes, {0, bytes_per_row, target.size().height},
                           target.size());
    }

    std::vector<std::uint8_t> counting_bytes(std::size_t count) {
        std::vector<std::uint8_t> bytes(count);
        // i * 7 alone repeats every 256 bytes, which is also the row alignment, so rows mixed up
        // by a multiple of it could look right. Adding i / 251 breaks the repetition: byte 0 is 0,
        // while byte 256 is 1792 + 1, which is 1 after the cast.
        for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
        return bytes;
    }

    // Calls the general reader directly, without the extra checks of the typed wrappers.
    Result<std::vector<std::uint8_t>> read(const gpu::resources::TrackedTexture& source, std::uint32_t width,
                                                 std::uint32_t height, WGPUTextureFormat expected) {
        return read_texture_sync(device(), queue(), source, width, height, expected, "readback.test");
    }
};

TEST_P(ReadbackTest, RowsOfEveryTexelSizeComeBackTightAndInOrder) {
    struct Case {
        WGPUTextureFormat format;
        // Written out in the table rather than asked of the format helpers, so that an error in
        // those cannot hide itself.
        std::uint32_t texel_bytes;
        std::uint32_t width, height;
    };
    // Widths whose rows need padding, so a wrong texel size would shift rows.
    const Case cases[] = {
        {WGPUTextureFormat_RGBA8Unorm, 4, 65, 3},   {WGPUTextureFormat_BGRA8Unorm, 4, 3, 2},
        {WGPUTextureFormat_RGBA16Float, 8, 33, 3},  {WGPUTextureFormat_RGBA32Float, 16, 17, 2},
        {WGPUTextureFormat_R32Float, 4, 65, 2},     {WGPUTextureFormat_R32Uint, 4, 5, 3},
        {WGPUTextureFormat_R8Unorm, 1, 257, 2},     {WGPUTextureFormat_RG16Float, 4, 70, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(texture_format_name(c.format));
        const auto source = texture(c.format, c.width, c.height);
        const std::uint32_t row = c.width * c.texel_bytes;
        // Whole floats only, so no NaN pattern is altered on the way.
        std::vector<std::uint8_t> bytes = counting_bytes(std::size_t{row} * c.height);
        if (c.texel_bytes >= 4 && c.format != WGPUTextureFormat_RGBA8Unorm && c.format != WGPUTextureFormat_BGRA8Unorm &&
            c.format != WGPUTextureFormat_R32Uint) {
            // In little-endian data the odd bytes include the top byte of each half or float. The
            // mask clears bits 0x40 and 0x04, both part of a half's exponent, and 0x40 is part of
            // a float's. The exponent can then never be all ones, which is what infinity and NaN
            // need. The integer and normalised formats are left out because any byte pattern is a
            // valid value for them.
            for (std::size_t i = 1; i < bytes.size(); i += 2) bytes[i] &= 0x3B;
        }
        upload(source, bytes, row);

        auto whole = read(source, c.width, c.height, c.format);
        ASSERT_TRUE(whole.ok()) << whole.error().display();
        EXPECT_EQ(*whole, bytes);

        // A smaller region is the top-left corner of the texture.
        auto corner = read(source, c.width - 1, c.height - 1, c.format);
        ASSERT_TRUE(corner.ok()) << corner.error().display();
        std::vector<std::uint8_t> expected;
        // Takes all rows but the last, each without its last texel. For the 3 x 2 Bgra8Unorm case
        // that is one row of 8 bytes out of 12.
        for (std::uint32_t y = 0; y + 1 < c.height; ++y)
            expected.insert(expected.end(), bytes.begin() + y * row, bytes.begin() + y * row + row - c.texel_bytes);
        EXPECT_EQ(*corner, expected);
    }
}

TEST_P(ReadbackTest, WrappersConvertToTheirElementTypes) {
    // Rgba16Float: 1.0, -2.0, 65504, +inf in one texel.
    const auto half = texture(WGPUTextureFormat_RGBA16Float, 1, 1);
    // Each half is written low byte first, so 0x00, 0x3C is 0x3C00, or 1.0, and 0xFF, 0x7B is
    // 0x7BFF, or 65504, the largest finite half. All four channels come back here, the last one
    // included.
    upload(half, {0x00, 0x3C, 0x00, 0xC0, 0xFF, 0x7B, 0x00, 0x7C}, 8);
    auto halves = read_hdr_texture(device(), queue(), half, 1, 1, WGPUTextureFormat_RGBA16Float);
    ASSERT_TRUE(halves.ok()) << halves.error().display();
    EXPECT_EQ(*halves, (std::vector<float>{1.0f, -2.0f, 65504.0f, INFINITY}));
    // The tight readback of the same texture keeps its 8 bytes per texel.
    auto tight = read_texture_tight(device(), queue(), half, 1, 1, WGPUTextureFormat_RGBA16Float);
    ASSERT_TRUE(tight.ok()) << tight.error().full_text();
    EXPECT_EQ(*tight, (std::vector<std::uint8_t>{0x00, 0x3C, 0x00, 0xC0, 0xFF, 0x7B, 0x00, 0x7C}));

    const std::vector<float> floats = {0.5f, -1.25f, 3.0e-8f, 1.0e30f, 7.0f, 8.0f, 9.0f, 10.0f};
    std::vector<std::uint8_t> float_bytes(floats.size() * 4);
    std::memcpy(float_bytes.data(), floats.data(), float_bytes.size());
    const auto full = texture(WGPUTextureFormat_RGBA32Float, 2, 1);
    upload(full, float_bytes, 32);
    auto read_full = read_hdr_texture(device(), queue(), full, 2, 1, WGPUTextureFormat_RGBA32Float);
    ASSERT_TRUE(read_full.ok()) << read_full.error().display();
    // Exact equality is right, since 32-bit floats are only copied and never converted.
    EXPECT_EQ(*read_full, floats);

    const auto r32f = texture(WGPUTextureFormat_R32Float, 2, 2);
    // The first four floats laid out as two rows of 8 bytes. The result must list the upper row
    // first and then the lower one.
    upload(r32f, std::vector<std::uint8_t>(float_bytes.begin(), float_bytes.begin() + 16), 8);
    auto singles = read_r32_float_texture(device(), queue(), r32f, 2, 2);
    ASSERT_TRUE(singles.ok()) << singles.error().display();
    EXPECT_EQ(*singles, (std::vector<float>{0.5f, -1.25f, 3.0e-8f, 1.0e30f}));

    const auto r32u = texture(WGPUTextureFormat_R32Uint, 3, 1);
    // Little-endian again: 78 56 34 12 is 0x12345678. Neither that value nor 0xFFFFFFFF would
    // survive a detour through a 32-bit float.
    upload(r32u, {1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x78, 0x56, 0x34, 0x12}, 12);
    auto ids = read_r32_uint_texture(device(), queue(), r32u, 3, 1);
    ASSERT_TRUE(ids.ok()) << ids.error().display();
    EXPECT_EQ(*ids, (std::vector<std::uint32_t>{1u, 0xFFFFFFFFu, 0x12345678u}));
}

TEST_P(ReadbackTest, DepthReadsWithItsOwnTexelSize) {
    // The depth texture has no CopyDst, so its content comes from a render pass that clears it. 70
    // texels of 4 bytes make rows of 280 bytes, padded to 512, so both the padding and the second
    // row are put to the test.
    const auto depth = texture(WGPUTextureFormat_Depth32Float, 70, 2,
                               WGPUTextureUsage_CopySrc | WGPUTextureUsage_RenderAttachment);
    const gpu::TextureView view = depth.create_view();
    run_commands([&](const gpu::CommandEncoder& encoder) {
        // The pass draws nothing and is ended at once, as its clear alone sets every texel to
        // 0.25.
        gpu::begin_render_pass(encoder, {.label = "depth clear",
                                         .depth = gpu::DepthAttachment{.view = view, .depth_clear = 0.25f}})
            .end();
    });
    auto bytes = read(depth, 70, 2, WGPUTextureFormat_Depth32Float);
    if (!can_copy_depth_to_buffer(WGPUTextureFormat_Depth32Float)) {
        // A back-end that cannot copy depth into buffers (wgpu's OpenGL ES):
        // the device's refusal has to come back as this call's error, not end
        // the process.
        ASSERT_FALSE(bytes.ok());
        // The refusal arrives from the device, hence Render, whereas a refusal by the checks
        // before any GPU work has the kind Readback. It is asserted before the skip, so that such
        // a back-end still tests its error path.
        EXPECT_EQ(bytes.error().kind(), ErrorKind::Render);
        GTEST_SKIP() << "the back-end cannot copy depth into buffers: " << bytes.error().display();
    }
    ASSERT_TRUE(bytes.ok()) << bytes.error().display();
    ASSERT_EQ(bytes->size(), 70u * 2 * 4);
    for (std::size_t i = 0; i < bytes->size(); i += 4) {
        float value;
        // Copied out, because a byte vector may not be read through a float pointer. 0.25 is exact
        // in binary, so the comparison needs no tolerance.
        std::memcpy(&value, bytes->data() + i, 4);
        ASSERT_EQ(value, 0.25f) << "texel " << i / 4;
    }
}

TEST_P(ReadbackTest, Rgba8UnormReadsAnSrgbTargetAsStoredButNotTheReverse) {
    const auto srgb = texture(WGPUTextureFormat_RGBA8UnormSrgb, 2, 1);
    upload(srgb, {1, 2, 3, 4, 250, 251, 252, 253}, 8);
    // Asking for Rgba8Unorm gives the stored bytes with no sRGB decoding, so the upload comes back
    // unchanged.
    auto stored = read(srgb, 2, 1, WGPUTextureFormat_RGBA8Unorm);
    ASSERT_TRUE(stored.ok()) << stored.error().display();
    EXPECT_EQ(*stored, (std::vector<std::uint8_t>{1, 2, 3, 4, 250, 251, 252, 253}));

    const auto plain = texture(WGPUTextureFormat_RGBA8Unorm, 2, 1);
    // Nothing is uploaded to this texture, as the request is refused on the formats alone.
    auto refused = read(plain, 2, 1, WGPUTextureFormat_RGBA8UnormSrgb);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().display(), "Readback error: Texture readback format mismatch");
}

TEST_P(ReadbackTest, WrapperRefusalsCarryTheirOwnTexts) {
    const auto srgb = texture(WGPUTextureFormat_RGBA8UnormSrgb, 2, 2);
    const auto r32 = texture(WGPUTextureFormat_R32Float, 2, 2);
    // Lacks COPY_SRC as well as being multisampled. The texts expected below name the samples, so
    // that check has to come before the one for usage.
    const auto msaa = texture(WGPUTextureFormat_RGBA8Unorm, 2, 2, WGPUTextureUsage_RenderAttachment, 4);
    const auto rgba8 = WGPUTextureFormat_RGBA8Unorm;

    // Turns a success into "ok", so a refusal that fails to happen shows up as a readable text
    // difference.
    auto tight_text = [&](const gpu::resources::TrackedTexture& t, std::uint32_t w, std::uint32_t h, WGPUTextureFormat f) {
        auto result = read_texture_tight(device(), queue(), t, w, h, f);
        return result.ok() ? std::string("ok") : result.error().full_text();
    };
    EXPECT_EQ(tight_text(srgb, 0, 2, rgba8), "readback size must be positive");
    EXPECT_EQ(tight_text(msaa, 2, 2, rgba8), "readback requires single-sample texture (sample_count=1), got 4");
    // The tight reader wants the exact format. It refuses the same sRGB-as-Rgba8Unorm request that
    // the general reader accepts in the test above.
    EXPECT_EQ(tight_text(srgb, 2, 2, rgba8), "texture format mismatch: texture=Rgba8UnormSrgb, requested=Rgba8Unorm");
    // Here the formats agree, so the reader gets as far as its list of supported ones.
    EXPECT_EQ(tight_text(r32, 2, 2, WGPUTextureFormat_R32Float),
              "read_texture_tight only supports RGBA8/BGRA8/RGBA16F formats, got R32Float");
    // This request passes the wrapper's own checks, and the text is the general reader's, handed
    // on without a prefix.
    EXPECT_EQ(tight_text(srgb, 3, 2, WGPUTextureFormat_RGBA8UnormSrgb), "Readback exceeds texture dimensions");

    auto msaa_sync = read(msaa, 2, 2, rgba8);
    ASSERT_FALSE(msaa_sync.ok());
    EXPECT_EQ(msaa_sync.error().message(), "Readback requires a resolved texture");

    // The HDR reader reports the unsupported format it was asked for.
    auto hdr = read_hdr_texture(device(), queue(), srgb, 2, 2, rgba8);
    ASSERT_FALSE(hdr.ok());
    EXPECT_EQ(hdr.error().display(), "Readback error: Unsupported HDR format for readback");
    // Float and integer texels are both 4 bytes, but equal size is not enough here: the integer
    // reader refuses float data.
    auto ids = read_r32_uint_texture(device(), queue(), r32, 2, 2);
    ASSERT_FALSE(ids.ok());
    EXPECT_EQ(ids.error().display(), "Readback error: Texture readback format mismatch");
}

TEST_P(ReadbackTest, ATextureWithoutCopySourceIsRefusedBeforeAnyGpuWork) {
    const auto sampled = texture(WGPUTextureFormat_RGBA8Unorm, 4, 4, WGPUTextureUsage_TextureBinding);
    // Two figures are compared because a buffer made and released again would leave the count as
    // it was, though it could still raise the peak.
    const foundation::memory::MemoryMetrics before = metrics();
    auto refused = read(sampled, 4, 4, WGPUTextureFormat_RGBA8Unorm);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message(), "Texture requires COPY_SRC for readback");
    // No staging buffer was booked, and TearDown finds no device error.
    EXPECT_EQ(metrics().peak_host_visible_bytes, before.peak_host_visible_bytes);
    EXPECT_EQ(metrics().buffer_count, before.buffer_count);
}

TEST_P(ReadbackTest, TheStagingBufferIsBookedUnderItsLabelAndGivenBack) {
    const auto source = texture(WGPUTextureFormat_RGBA8Unorm, 65, 3);
    const foundation::memory::MemoryMetrics before = metrics();
    auto read_once = read_texture_tight(device(), queue(), source, 65, 3, WGPUTextureFormat_RGBA8Unorm);
    ASSERT_TRUE(read_once.ok()) << read_once.error().full_text();
    const foundation::memory::MemoryMetrics after = metrics();
    EXPECT_EQ(after.host_visible_bytes, before.host_visible_bytes);
    EXPECT_EQ(after.buffer_count, before.buffer_count);
    // The buffer is gone when the call returns, so only the peak can show that it was booked. 65
    // texels make 260 bytes, padded to 512, for 3 rows: at least 1536 bytes on top of what was
    // already in use.
    EXPECT_GE(after.peak_host_visible_bytes, before.host_visible_bytes + 512 * 3);

    // With the budget all but spent, the 256-byte staging buffer is refused
    // through the tracked creator, under the wrapper's label.
    auto hog = foundation::memory::tracked_host_allocation(foundation::memory::kHostVisibleLimitBytes - after.host_visible_bytes - 100,
                                               "readback.test.hog");
    ASSERT_TRUE(hog.ok()) << hog.error().display();
    auto refused = read_texture_tight(device(), queue(), source, 1, 1, WGPUTextureFormat_RGBA8Unorm);
    ASSERT_FALSE(refused.ok());
    // Only the label and the size are looked for, which leaves the rest of the message free to
    // change.
    EXPECT_NE(refused.error().full_text().find("allocation 'quarvex-readback-staging' requesting 256 bytes"),
              std::string::npos)
        << refused.error().full_text();
    auto hdr_refused = read_r32_float_texture(device(), queue(), texture(WGPUTextureFormat_R32Float, 1, 1), 1, 1);
    ASSERT_FALSE(hdr_refused.ok());
    // The budget error keeps its own kind, so a caller can tell a lack of memory from a request
    // that can never work.
    EXPECT_EQ(hdr_refused.error().kind(), ErrorKind::Budget);
    EXPECT_NE(hdr_refused.error().message().find("'hdr_readback.r32_staging'"), std::string::npos)
        << hdr_refused.error().message();
}

QV_GPU_TEST_ON_BACKENDS(ReadbackTest);

}  // namespace
}  // namespace qv::gpu::readback
