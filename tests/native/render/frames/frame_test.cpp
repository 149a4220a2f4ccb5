// Frame and HdrFrame on a real device: what save writes for each format and
// extension, what to_rgba8 returns, and the refusals that cost no readback.
#include "render/frames/frame.hpp"

#include <cmath>
#include <memory>
#include <optional>

#include "render/frames/frame_files.hpp"
#include "support/frame_fixture.hpp"

namespace qv::render::frames {
namespace {

using testing::FrameTest;
using testing::decode_png;
using testing::read_exr;

// Uploads tiny textures with known texels, wraps them in a Frame or HdrFrame and compares the
// files and arrays that come out. The format picks the path: 8-bit RGBA becomes an opaque PNG,
// half float an EXR or, in deterministic mode, a quantised PNG, and R32Float is refused. A Frame
// may also carry HostTexels, the image bytes in host memory, which replace the readback, and with
// them a PNG encoded ahead. Tests that must prove no readback took place leave COPY_SRC off the
// texture, so that any attempt fails.
class FrameSaveTest : public FrameTest {
protected:
    Frame frame(WGPUTextureFormat format, std::uint32_t width, std::uint32_t height,
                const std::vector<std::uint8_t>& bytes) {
        return Frame(device(), queue(), texture(format, width, height, bytes), width, height, format);
    }
    // 2 x 1 half-float texels (0.5, 1.0, 0.25, 0.0) and (2.0, 0.0, 1.0, 1.0).
    Frame half_frame() {
        return Frame(device(), queue(), half_texture(2, 1, {0.5f, 1.0f, 0.25f, 0.0f, 2.0f, 0.0f, 1.0f, 1.0f}), 2, 1,
                     WGPUTextureFormat_RGBA16Float);
    }
};

// Both texels have colour but an alpha of 0, so forcing alpha to opaque, or multiplying colour by
// it, would be visible.
const std::vector<std::uint8_t> kTransparent = {10, 20, 30, 0, 40, 50, 60, 0};

TEST_P(FrameSaveTest, NamesItsFormatInItsRepr) {
    const Frame srgb = frame(WGPUTextureFormat_RGBA8UnormSrgb, 2, 1, kTransparent);
    EXPECT_EQ(srgb.format_name(), "Rgba8UnormSrgb");
    EXPECT_EQ(srgb.repr(), "Frame(width=2, height=1, format=Rgba8UnormSrgb)");
    EXPECT_EQ(half_frame().repr(), "Frame(width=2, height=1, format=Rgba16Float)");
}

TEST_P(FrameSaveTest, Rgba8SavesOpaquePngsWhateverTheNameButArraysKeepAlpha) {
    const Frame f = frame(WGPUTextureFormat_RGBA8Unorm, 2, 1, kTransparent);
    const std::vector<std::uint8_t> opaque = {10, 20, 30, 255, 40, 50, 60, 255};
    // Case does not matter, a missing extension is accepted, and ".png" counts as a hidden name
    // without an extension.
    for (const char* name : {"shot.png", "SHOT.PNG", "no_extension", ".png"}) {
        ASSERT_TRUE(f.save(path(name), false).ok()) << name;
        const auto png = decode_png(path(name));
        EXPECT_EQ(png.width, 2u) << name;
        EXPECT_EQ(png.rgba, opaque) << name;
    }
    auto array = f.to_rgba8(false);
    ASSERT_TRUE(array.ok()) << array.error().full_text();
    // Only the PNG is made opaque; the array returns the stored alpha of 0.
    EXPECT_EQ(*array, kTransparent);
}

TEST_P(FrameSaveTest, ExtensionRefusalsComeBeforeAnyReadback) {
    // Without COPY_SRC any readback would fail: these refusals never get there.
    const Frame rgba8 = Frame(device(), queue(),
                              texture(WGPUTextureFormat_RGBA8Unorm, 2, 1, kTransparent, WGPUTextureUsage_TextureBinding),
                              2, 1, WGPUTextureFormat_RGBA8Unorm);
    // One texel of four halves takes 8 bytes.
    const Frame half = Frame(device(), queue(),
                             texture(WGPUTextureFormat_RGBA16Float, 1, 1, std::vector<std::uint8_t>(8),
                                     WGPUTextureUsage_TextureBinding),
                             1, 1, WGPUTextureFormat_RGBA16Float);
    struct Case {
        const Frame* frame;
        const char* name;
        bool deterministic;
        const char* message;
    };
    // The texts repeat the extension as typed, and "shot." has an empty extension, which is
    // refused, unlike a missing one. Deterministic mode does not let a half-float frame take other
    // extensions: .tif still gets the text that asks for .exr.
    const Case cases[] = {
        {&rgba8, "shot.jpg", false, "expected .png extension for RGBA8 frame save, got .jpg"},
        {&rgba8, "shot.Exr", true, "expected .png extension for RGBA8 frame save, got .Exr"},
        {&rgba8, "shot.", false, "expected .png extension for RGBA8 frame save, got ."},
        {&half, "shot.png", false, "expected .exr extension for RGBA16F frame save, got .png"},
        {&half, "shot.tif", true, "expected .exr extension for RGBA16F frame save, got .tif"},
    };
    for (const Case& c : cases) {
        auto saved = c.frame->save(path(c.name), c.deterministic);
        ASSERT_FALSE(saved.ok()) << c.name;
        EXPECT_EQ(saved.error().kind(), ErrorKind::InvalidArgument) << c.name;
        EXPECT_EQ(saved.error().full_text(), c.message);
        // A refused save must not create the file.
        EXPECT_FALSE(std::filesystem::exists(path(c.name)));
    }
    // The readback itself reports through the frame's texts.
    auto unreadable = rgba8.save(path("shot.png"), false);
    ASSERT_FALSE(unreadable.ok());
    EXPECT_EQ(unreadable.error().full_text(), "readback failed: Texture requires COPY_SRC for readback");
    // The .exr name passes the extension check, so this save gets as far as the readback and fails
    // there, with the HDR wording.
    auto unreadable_half = half.save(path("shot.exr"), false);
    ASSERT_FALSE(unreadable_half.ok());
    EXPECT_EQ(unreadable_half.error().full_text(),
              "HDR readback failed: Texture requires COPY_SRC for readback");
}

TEST_P(FrameSaveTest, HalfFloatFramesSaveExrOrInDeterministicModeQuantisedPng) {
    const Frame f = half_frame();
    // Without an extension a half-float frame falls back to EXR, as an 8-bit one does to PNG.
    for (const char* name : {"beauty.exr", "beauty_no_extension"}) {
        ASSERT_TRUE(f.save(path(name), false).ok()) << name;
        const auto exr = read_exr(path(name));
        ASSERT_EQ(exr.size(), 4u);
        // EXR keeps values above 1, so 2.0 is not clamped.
        EXPECT_EQ(exr.at("beauty.R").samples, (std::vector<float>{0.5f, 2.0f}));
        EXPECT_EQ(exr.at("beauty.G").samples, (std::vector<float>{1.0f, 0.0f}));
        EXPECT_EQ(exr.at("beauty.B").samples, (std::vector<float>{0.25f, 1.0f}));
        EXPECT_EQ(exr.at("beauty.A").samples, (std::vector<float>{0.0f, 1.0f}));
    }
    ASSERT_TRUE(f.save(path("beauty.png"), true).ok());
    // 0.5 · 255 = 127.5 gives 127 and 63.75 gives 63, where plain rounding would give 128 and 64:
    // this mode keeps only odd codes and 0. 2.0 is clamped to 255, and alpha is opaque.
    const std::vector<std::uint8_t> quantised = {127, 255, 63, 255, 255, 0, 255, 255};
    EXPECT_EQ(decode_png(path("beauty.png")).rgba, quantised);
    auto array = f.to_rgba8(true);
    ASSERT_TRUE(array.ok()) << array.error().full_text();
    EXPECT_EQ(*array, quantised);

    // Outside deterministic mode there is no 8-bit array for half floats. The kind is Unsupported,
    // not InvalidArgument, because the frame itself is valid.
    auto refused = f.to_rgba8(false);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind(), ErrorKind::Unsupported);
    EXPECT_EQ(refused.error().full_text(), "to_numpy for RGBA16F frames is not implemented yet");
}

TEST_P(FrameSaveTest, OtherFormatsAreRefusedByName) {
    const Frame f = frame(WGPUTextureFormat_R32Float, 1, 1, std::vector<std::uint8_t>(4));
    // The .png name would suit an 8-bit frame, so the refusal is about the format.
    auto saved = f.save(path("x.png"), false);
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error().kind(), ErrorKind::InvalidArgument);
    EXPECT_EQ(saved.error().full_text(), "unsupported texture format for save: R32Float");
    auto array = f.to_rgba8(true);
    ASSERT_FALSE(array.ok());
    EXPECT_EQ(array.error().full_text(), "unsupported texture format for numpy conversion: R32Float");
    // Having no PNG form is not an error here: the call succeeds with an empty optional, so a
    // caller has to check both the result and the optional.
    auto png = f.png_bytes(true);
    ASSERT_TRUE(png.ok());
    EXPECT_FALSE(png->has_value());
}

TEST_P(FrameSaveTest, PngBytesAreTheImageSaveWrites) {
    const Frame f = frame(WGPUTextureFormat_RGBA8UnormSrgb, 2, 1, kTransparent);
    auto png = f.png_bytes(false);
    ASSERT_TRUE(png.ok()) << png.error().full_text();
    ASSERT_TRUE(png->has_value());
    ASSERT_TRUE(f.save(path("same.png"), false).ok());
    // The two agree byte for byte, not merely in their decoded pixels.
    EXPECT_EQ(**png, testing::file_bytes(path("same.png")));
    // A half-float frame has an 8-bit form only in deterministic mode.
    EXPECT_FALSE(half_frame().png_bytes(false)->has_value());
    EXPECT_TRUE(half_frame().png_bytes(true)->has_value());
}

// A frame that holds the texels the host wrote into its texture reads
// nothing back: its texture here cannot be copied from, so any readback
// would fail. Texels of another size than the image are not used.
TEST_P(FrameSaveTest, AFrameWithTheHostsTexelsReadsThemWithoutAReadback) {
    auto host = [](std::vector<std::uint8_t> bytes) {
        // The size is taken before the header goes in, so it counts the image bytes alone.
        const std::size_t size = bytes.size();
        // Behind a header, as a restored blob holds them.
        bytes.insert(bytes.begin(), 3, 0xEE);
        // The texels start at offset 3 of the shared buffer; reading from 0 would bring the 0xEE
        // bytes into the image.
        return HostTexels{std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes)), 3, size};
    };
    auto unreadable = [&](WGPUTextureFormat format, std::uint32_t width, const std::vector<std::uint8_t>& bytes,
                          std::optional<HostTexels> texels) {
        // The usage is TextureBinding alone, without COPY_SRC, so a result can only come from the
        // host's texels.
        auto made = std::make_shared<const gpu::resources::TrackedTexture>(
            texture(format, width, 1, bytes, WGPUTextureUsage_TextureBinding));
        return Frame(device(), queue(), std::move(made), width, 1, format, std::move(texels));
    };
    const Frame rgba8 = unreadable(WGPUTextureFormat_RGBA8Unorm, 2, kTransparent, host(kTransparent));
    ASSERT_TRUE(rgba8.save(path("host.png"), false).ok());
    EXPECT_EQ(decode_png(path("host.png")).rgba, (std::vector<std::uint8_t>{10, 20, 30, 255, 40, 50, 60, 255}));
    auto png = rgba8.png_bytes(false);
    ASSERT_TRUE(png.ok()) << png.error().full_text();
    EXPECT_EQ(**png, testing::file_bytes(path("host.png")));
    // Host texels follow the same rule as a readback: opaque in the PNG, stored alpha in the
    // array.
    EXPECT_EQ(*rgba8.to_rgba8(false), kTransparent);
    auto floats = rgba8.read_rgba_f32();
    ASSERT_TRUE(floats.ok()) << floats.error().full_text();
    // Index 4 is the red of the second texel, the byte 40 scaled by 1 / 255.
    EXPECT_FLOAT_EQ((*floats)[4], 40.0f / 255.0f);

    const std::vector<float> halves = {0.5f, 1.0f, 0.25f, 0.0f, 2.0f, 0.0f, 1.0f, 1.0f};
    // Two half-float texels take 16 bytes, so the size check depends on the format as well as the
    // dimensions.
    const Frame half = unreadable(WGPUTextureFormat_RGBA16Float, 2, testing::half_bytes(halves),
                                  host(testing::half_bytes(halves)));
    auto values = half.read_rgba_f32();
    ASSERT_TRUE(values.ok()) << values.error().full_text();
    EXPECT_EQ(*values, halves);
    ASSERT_TRUE(half.save(path("host.exr"), false).ok());

    // Only 4 of the 8 bytes are given. The frame can still be built with them, but it ignores them
    // and tries a readback.
    const Frame short_texels = unreadable(WGPUTextureFormat_RGBA8Unorm, 2, kTransparent,
                                          host(std::vector<std::uint8_t>(kTransparent.begin(), kTransparent.end() - 4)));
    auto refused = short_texels.to_rgba8(false);
    ASSERT_FALSE(refused.ok()) << "texels of another size are not the image";
    // The same error as from a frame without host texels shows that the short ones were passed
    // over, not read in part.
    EXPECT_EQ(refused.error().full_text(), unreadable(WGPUTextureFormat_RGBA8Unorm, 2, kTransparent, std::nullopt)
                                               .to_rgba8(false)
                                               .error()
                                               .full_text());
}

// A PNG of the host's texels encoded ahead is what save writes when it is
// the one save would encode (the image's size, the frames' opaque
// settings); any other is passed over and the texels are encoded. Here the
// one ahead holds other pixels, to tell which was written.
TEST_P(FrameSaveTest, APngOfTheHostsTexelsEncodedAheadIsWrittenWhenItIsTheSaveOne) {
    // Alpha is already 255 here, so opaque encoding leaves these pixels unchanged and they stay
    // easy to tell from the frame's own.
    const std::vector<std::uint8_t> marker = {1, 2, 3, 255, 4, 5, 6, 255};
    const std::vector<std::uint8_t> opaque = {10, 20, 30, 255, 40, 50, 60, 255};
    struct Case {
        const char* name;
        std::uint32_t width, height;
        formats::files::PngWriteSettings settings;
        const std::vector<std::uint8_t>* written;
    };
    // Each of the last three rows must be passed over for one difference. A 1 x 2 image has the
    // same 8 bytes as a 2 x 1 one, so "other_size" is caught only if width and height are
    // compared, not the byte count.
    const Case cases[] = {
        {"the_save_one", 2, 1, frame_png_settings(true), &marker},
        {"not_opaque", 2, 1, frame_png_settings(false), &opaque},
        {"filtered", 2, 1, {true, formats::files::PngFilter::Sub, true}, &opaque},
        {"other_size", 1, 2, frame_png_settings(true), &opaque},
    };
    for (const Case& c : cases) {
        // The marker pixels are encoded with the row's size and settings, while the frame below
        // stays 2 x 1 with its own texels.
        auto ahead = formats::files::encode_png_rgba8(marker, c.width, c.height, c.settings);
        ASSERT_TRUE(ahead.ok()) << ahead.error().full_text();
        HostTexels texels{std::make_shared<const std::vector<std::uint8_t>>(kTransparent), 0, kTransparent.size(),
                          std::make_shared<const formats::files::EncodedPng>(std::move(*ahead))};
        // The texture cannot be read back, so when the PNG is passed over the image has to come
        // from the host texels.
        const Frame f(device(), queue(),
                      std::make_shared<const gpu::resources::TrackedTexture>(texture(
                          WGPUTextureFormat_RGBA8Unorm, 2, 1, kTransparent, WGPUTextureUsage_TextureBinding)),
                      2, 1, WGPUTextureFormat_RGBA8Unorm, std::move(texels));
        const std::string file = path(std::string(c.name) + ".png");
        ASSERT_TRUE(f.save(file, false).ok()) << c.name;
        const auto png = decode_png(file);
        // Holds for "other_size" too, where writing the PNG encoded ahead would give a width of 1.
        EXPECT_EQ(png.width, 2u) << c.name;
        EXPECT_EQ(png.rgba, *c.written) << c.name;
        // The bytes a frame shows itself with are that same file.
        auto bytes = f.png_bytes(false);
        ASSERT_TRUE(bytes.ok()) << c.name << ": " << bytes.error().full_text();
        ASSERT_TRUE(bytes->has_value()) << c.name;
        // save and png_bytes must choose the same source, or a frame would be shown with other
        // pixels than its file holds.
        EXPECT_EQ(**bytes, testing::file_bytes(file)) << c.name;
    }
}

TEST_P(FrameSaveTest, HdrFramesSaveOnlyExr) {
    // Values above 1 and below 0 show that nothing is clamped on the way to the file or the array.
    const HdrFrame hdr(device(), queue(), half_texture(1, 1, {1.5f, -2.0f, 0.0f, 1.0f}), 1, 1);
    EXPECT_EQ(hdr.repr(), "HdrFrame(width=1, height=1)");
    struct Case {
        const char* name;
        const char* message;
    };
    // Stricter than Frame: a missing extension is refused as well. ".exr" is a hidden name without
    // an extension, so its text has no "got" part.
    for (const Case& c : {Case{"hdr", "expected .exr extension for HDR frame save"},
                          Case{".exr", "expected .exr extension for HDR frame save"},
                          Case{"hdr.png", "expected .exr extension for HDR frame save, got .png"}}) {
        auto saved = hdr.save(path(c.name));
        ASSERT_FALSE(saved.ok()) << c.name;
        EXPECT_EQ(saved.error().kind(), ErrorKind::InvalidArgument);
        EXPECT_EQ(saved.error().full_text(), c.message);
    }
    // The extension is compared without case here too.
    ASSERT_TRUE(hdr.save(path("hdr.EXR")).ok());
    EXPECT_EQ(read_exr(path("hdr.EXR")).at("beauty.G").samples, std::vector<float>{-2.0f});
    auto floats = hdr.to_f32();
    ASSERT_TRUE(floats.ok()) << floats.error().full_text();
    EXPECT_EQ(*floats, (std::vector<float>{1.5f, -2.0f, 0.0f, 1.0f}));

    // The extension is right but the folder does not exist, and save does not create it. The error
    // puts the frame's words before the writer's.
    auto unwritable = hdr.save(path("missing/dir/hdr.exr"));
    ASSERT_FALSE(unwritable.ok());
    EXPECT_EQ(unwritable.error().full_text(), "failed to save EXR: failed to write EXR to " + path("missing/dir/hdr.exr") +
                                              ": No such file or directory (os error 2)");
}

// TEST_P only defines the tests; gtest runs them for the parameters they are instantiated with, so
// this line has to name the fixture.
QV_GPU_TEST_ON_BACKENDS(FrameSaveTest);

}  // namespace
}  // namespace qv::render::frames
