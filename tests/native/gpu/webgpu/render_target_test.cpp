// Render passes into small colour targets, read back through rows padded to
// 256 bytes: 65 RGBA8 texels make 260-byte rows, so a reader that ignored
// the padding would shear every row after the first.
#include "gpu/webgpu/texture_readback.hpp"
#include "support/gpu_fixture.hpp"

namespace qv::gpu::testing {
namespace {

// Covers the target with one triangle and writes each pixel's own
// coordinates: red = x, green = 50 * y + 7, blue = 200.
constexpr std::string_view kCoordinates = R"(
@vertex
fn vs(@builtin(vertex_index) i: u32) -> @builtin(position) vec4<f32> {
    var corners = array<vec2<f32>, 3>(vec2(-1.0, -1.0), vec2(3.0, -1.0), vec2(-1.0, 3.0));
    return vec4(corners[i], 0.0, 1.0);
}

@fragment
fn fs(@builtin(position) position: vec4<f32>) -> @location(0) vec4<f32> {
    let x = floor(position.x);
    let y = floor(position.y);
    return vec4(x / 255.0, (50.0 * y + 7.0) / 255.0, 200.0 / 255.0, 1.0);
}
)";

using RenderTargetTest = GpuTest;

// A 65 x 3 target yields 65 * 3 * 4 = 780 tight bytes, while each 260-byte row takes 512 bytes
// once padded to a multiple of 256. Comparing the whole vector therefore checks both the drawn
// values and that the 252 padding bytes per row were dropped.
TEST_P(RenderTargetTest, DrawnPixelsComeBackInTightRows) {
    constexpr std::uint32_t kWidth = 65, kHeight = 3;
    // The render pass needs RenderAttachment and read_texture needs CopySrc. Without either usage,
    // WebGPU validation refuses that step.
    Texture target = make_texture(kWidth, kHeight, WGPUTextureFormat_RGBA8Unorm,
                                  WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopySrc);
    TextureView view = make_view(target);
    ShaderModule shader = make_shader(kCoordinates);
    RenderPipeline pipeline = make_render_pipeline(shader, WGPUTextureFormat_RGBA8Unorm);

    run_commands([&](const CommandEncoder& encoder) {
        render_pass(encoder, view, {0, 0, 0, 0}, nullptr, [&](RenderPass& pass) {
            pass.set_pipeline(pipeline);
            // Three vertices and no vertex buffer: the shader picks its corners by vertex_index.
            // The long edge of the triangle runs through (1, 1) in clip space, so the whole square
            // from -1 to 1 is covered.
            pass.draw(3, 1, 0, 0);
        });
    });
    auto pixels = read_texture(device(), queue(), target, 4);
    ASSERT_TRUE(pixels.ok()) << pixels.error().display();

    // Green takes the values 7, 57 and 107 and red stops at 64, so nothing overflows a byte. The
    // last pixel, (64, 2), is 64, 107, 200, 255. The shader divides by 255 and the Unorm target
    // multiplies by it again, which gives back the same whole numbers.
    std::vector<std::uint8_t> expected;
    for (std::uint32_t y = 0; y < kHeight; ++y)
        for (std::uint32_t x = 0; x < kWidth; ++x)
            expected.insert(expected.end(), {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(50 * y + 7),
                                             200, 255});
    EXPECT_EQ(*pixels, expected);
}

// Half-float bits of a small whole number (exact below 2048).
std::uint16_t half_of(std::uint32_t n) {
    // Zero has no leading one bit to normalise, and __builtin_clz(0) is undefined, so it must be
    // answered before the next line.
    if (n == 0) return 0;
    // Index of the highest set bit, which is the power of two of the number: 5 is binary 101 and
    // gives 2.
    std::uint32_t exponent = 31 - __builtin_clz(n);
    // The exponent is stored with a bias of 15, and the mask drops the leading one that the format
    // implies. For 5: (2 + 15) << 10 is 0x4400, (5 << 8) & 0x3FF is 0x100, together 0x4500. From
    // 2048 on, 10 - exponent would be negative, hence the limit on n.
    return static_cast<std::uint16_t>(((exponent + 15) << 10) | ((n << (10 - exponent)) & 0x3FF));
}

struct TexelFormat {
    const char* name;
    WGPUTextureFormat format;
    // Must agree with both format and encode: it sets the upload's bytesPerRow and is the texel
    // size that read_texture is told to expect.
    std::uint32_t texel_size;
    // The stored bytes of a texel whose channels are the small numbers c[0..3].
    std::vector<std::uint8_t> (*encode)(const std::uint32_t (&c)[4]);
};

// Taking the array by reference keeps its length in the type, so sizeof covers all four channels.
// A pointer parameter would give the size of the pointer. The bytes come out in the host's order.
template <class T>
std::vector<std::uint8_t> bytes_of(const T (&values)[4]) {
    const auto* begin = reinterpret_cast<const std::uint8_t*>(values);
    return {begin, begin + sizeof values};
}

const TexelFormat kTexelFormats[] = {
    {"RGBA8Unorm (4 bytes)", WGPUTextureFormat_RGBA8Unorm, 4,
     [](const std::uint32_t(&c)[4]) {
         // The numbers go in as raw bytes, with no scaling by 255: an upload copies stored texels
         // and converts nothing.
         const std::uint8_t v[4] = {std::uint8_t(c[0]), std::uint8_t(c[1]), std::uint8_t(c[2]), std::uint8_t(c[3])};
         return bytes_of(v);
     }},
    {"RGBA16Float (8 bytes)", WGPUTextureFormat_RGBA16Float, 8,
     [](const std::uint32_t(&c)[4]) {
         const std::uint16_t v[4] = {half_of(c[0]), half_of(c[1]), half_of(c[2]), half_of(c[3])};
         return bytes_of(v);
     }},
    {"RGBA32Float (16 bytes)", WGPUTextureFormat_RGBA32Float, 16,
     [](const std::uint32_t(&c)[4]) {
         const float v[4] = {float(c[0]), float(c[1]), float(c[2]), float(c[3])};
         return bytes_of(v);
     }},
};

// No shader takes part here, so a mismatch can only come from the upload or the readback, not from
// drawing or colour conversion.
TEST_P(RenderTargetTest, UploadedTexelsOfEveryTexelSizeReadBackExactly) {
    // 33 texels: rows of 132, 264 and 528 bytes, each padded differently.
    constexpr std::uint32_t kWidth = 33, kHeight = 3;
    for (const TexelFormat& f : kTexelFormats) {
        SCOPED_TRACE(f.name);
        std::vector<std::uint8_t> texels;
        for (std::uint32_t y = 0; y < kHeight; ++y)
            for (std::uint32_t x = 0; x < kWidth; ++x) {
                // The third channel differs for every texel, because a row is 33 wide and the step
                // between rows is 40. Its largest value is 32 + 40 * 2 = 112, which fits a byte
                // and is exact as a half float.
                const std::uint32_t channels[4] = {x, y, x + 40 * y, 1};
                auto texel = f.encode(channels);
                texels.insert(texels.end(), texel.begin(), texel.end());
            }
        Texture texture = make_texture(kWidth, kHeight, f.format, WGPUTextureUsage_CopyDst | WGPUTextureUsage_CopySrc);
        WGPUTexelCopyTextureInfo destination = WGPU_TEXEL_COPY_TEXTURE_INFO_INIT;
        destination.texture = texture.get();
        WGPUTexelCopyBufferLayout layout = WGPU_TEXEL_COPY_BUFFER_LAYOUT_INIT;
        // Queue writes are free of the 256-byte row rule that binds encoder copies, so the tight
        // rows can be uploaded as they are.
        layout.bytesPerRow = kWidth * f.texel_size;
        layout.rowsPerImage = kHeight;
        const WGPUExtent3D size{kWidth, kHeight, 1};
        a().wgpuQueueWriteTexture(queue().get(), &destination, texels.data(), texels.size(), &layout, &size);

        auto read = read_texture(device(), queue(), texture, f.texel_size);
        ASSERT_TRUE(read.ok()) << read.error().display();
        // The same vector serves as upload source and expected result, so the readback has to be
        // tight as well.
        EXPECT_EQ(*read, texels);
    }
}

TEST_P(RenderTargetTest, ReadingATextureWithoutCopySourceUsageIsAReadbackError) {
    Texture target = make_texture(4, 4, WGPUTextureFormat_RGBA8Unorm, WGPUTextureUsage_RenderAttachment);
    auto pixels = read_texture(device(), queue(), target, 4);
    // Must stop the test here, since the lines below read error(), which only a failed result
    // holds.
    ASSERT_FALSE(pixels.ok());
    EXPECT_EQ(pixels.error().kind(), ErrorKind::Readback);
    EXPECT_NE(pixels.error().message().find("copying the texture for readback failed"), std::string::npos)
        << pixels.error().message();
}

QV_GPU_TEST_ON_BACKENDS(RenderTargetTest);

}  // namespace
}  // namespace qv::gpu::testing
