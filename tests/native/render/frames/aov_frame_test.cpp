// AovFrame on a real device: arrays as stored, PNGs as mapped for viewing,
// one multi-layer EXR with the beauty, and the texts of absent AOVs.
#include "render/frames/aov_frame.hpp"

#include "support/frame_fixture.hpp"
#include "render/frames/frame_files.hpp"

namespace qv::render::frames {
namespace {

using testing::FrameTest;
using testing::decode_png;
using testing::read_exr;

// Uploads hand-made textures of a few texels, wraps them in an AovFrame and checks what comes back
// as arrays, PNG files, a saved folder and a multi-layer EXR. The fixture builds a frame with all
// four AOVs, one with depth only, and a one-row beauty whose format and width the test picks.
// Files are judged by decoding them again, refusals by their full text. The stored values are
// exact in half float, so arrays and EXR samples can be compared for equality.
class AovFrameTest : public FrameTest {
protected:
    // 2 x 1 frames: albedo (0.25, 0.5, 1), (0, 1, 0.5); normal (0, 0, 1),
    // (-1, 1, 0); depth 0.25 and 5; source ids 7 and 0.
    AovFrame full_frame() {
        AovTextures textures;
        // Each texel has four halves; the fourth is filler that must not reach the arrays, which
        // hold three floats per pixel.
        textures.albedo = half_texture(2, 1, {0.25f, 0.5f, 1.0f, 0.0f, 0.0f, 1.0f, 0.5f, 0.0f});
        textures.normal = half_texture(2, 1, {0.0f, 0.0f, 1.0f, 0.0f, -1.0f, 1.0f, 0.0f, 0.0f});
        textures.depth = depth_texture();
        // Each id takes four bytes, the lowest first, so 7, 0, 0, 0 reads as 7.
        textures.source_id = texture(WGPUTextureFormat_R32Uint, 2, 1, {7, 0, 0, 0, 0, 0, 0, 0});
        return AovFrame(device(), queue(), std::move(textures), 2, 1);
    }
    AovFrame depth_only() {
        AovTextures textures;
        textures.depth = depth_texture();
        return AovFrame(device(), queue(), std::move(textures), 2, 1);
    }
    gpu::resources::TrackedTexture depth_texture() {
        // Depth sits in the first channel. The 9s fill the other three, so reading a wrong channel
        // would give 9 instead of 0.25 or 5.
        return half_texture(2, 1, {0.25f, 9.0f, 9.0f, 9.0f, 5.0f, 9.0f, 9.0f, 9.0f});
    }
    Frame beauty(WGPUTextureFormat format, std::uint32_t width, const std::vector<std::uint8_t>& bytes) {
        return Frame(device(), queue(), texture(format, width, 1, bytes), width, 1, format);
    }
};

TEST_P(AovFrameTest, ArraysHoldTheValuesAsStored) {
    const AovFrame aov = full_frame();
    EXPECT_EQ(aov.repr(), "AovFrame(width=2, height=1, albedo=true, normal=true, depth=true, source_id=true)");
    EXPECT_EQ(*aov.albedo(), (std::vector<float>{0.25f, 0.5f, 1.0f, 0.0f, 1.0f, 0.5f}));
    EXPECT_EQ(*aov.normal(), (std::vector<float>{0.0f, 0.0f, 1.0f, -1.0f, 1.0f, 0.0f}));
    EXPECT_EQ(*aov.depth(), (std::vector<float>{0.25f, 5.0f}));
    EXPECT_EQ(*aov.source_id(), (std::vector<std::uint32_t>{7, 0}));
}

TEST_P(AovFrameTest, PngsMapNormalsAndClampDepth) {
    const AovFrame aov = full_frame();
    ASSERT_TRUE(aov.save_albedo(path("a.png")).ok());
    ASSERT_TRUE(aov.save_normal(path("n")).ok());  // no extension needed
    ASSERT_TRUE(aov.save_depth(path("d.png")).ok());
    // 0.25 · 255 = 63.75 rounds to 64 and 127.5 to 128. Alpha is written as 255 although the
    // texture stores 0 there.
    EXPECT_EQ(decode_png(path("a.png")).rgba, (std::vector<std::uint8_t>{64, 128, 255, 255, 0, 255, 128, 255}));
    // (0, 0, 1) -> 127.5 rounds to 128; -1 -> 0, +1 -> 255.
    EXPECT_EQ(decode_png(path("n")).rgba, (std::vector<std::uint8_t>{128, 128, 255, 255, 0, 255, 128, 255}));
    // Depth is written as grey without scaling to the frame's range: 0.25 becomes 64, and 5 is
    // clamped to 1 and becomes 255.
    EXPECT_EQ(decode_png(path("d.png")).rgba, (std::vector<std::uint8_t>{64, 64, 64, 255, 255, 255, 255, 255}));
}

TEST_P(AovFrameTest, SaveAllCreatesTheFolderAndWritesThePresentAovs) {
    ASSERT_TRUE(full_frame().save_all(path("out/nested"), "shot").ok());
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path("out/nested")))
        names.push_back(entry.path().filename());
    // A directory iterator lists entries in no fixed order, so the names are sorted before the
    // comparison.
    std::sort(names.begin(), names.end());
    // The frame also holds source ids, yet save_all writes no image for them.
    EXPECT_EQ(names, (std::vector<std::string>{"shot_albedo.png", "shot_depth.png", "shot_normal.png"}));

    ASSERT_TRUE(depth_only().save_all(path("depth"), "only").ok());
    EXPECT_TRUE(std::filesystem::exists(path("depth/only_depth.png")));
    // A count of one shows that absent AOVs are skipped without an error and leave no file behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path("depth")), {}), 1);

    // A plain file stands where a parent folder is needed, so creating the folder must fail.
    std::ofstream(path("a_file")) << "x";
    auto refused = depth_only().save_all(path("a_file/sub"), "x");
    ASSERT_FALSE(refused.ok());
    // rfind from position 0 tests only the start of the text, leaving whatever follows it open.
    EXPECT_EQ(refused.error().full_text().rfind("failed to create directory: Not a directory (os error 20)", 0), 0u)
        << refused.error().full_text();
}

TEST_P(AovFrameTest, AbsentAovsAreNamedInTheirErrors) {
    const AovFrame aov = depth_only();
    EXPECT_EQ(aov.repr(), "AovFrame(width=2, height=1, albedo=false, normal=false, depth=true, source_id=false)");
    EXPECT_EQ(aov.albedo().error().full_text(), "readback failed: Albedo AOV not available");
    EXPECT_EQ(aov.save_normal(path("n.png")).error().full_text(), "readback failed: Normal AOV not available");
    // This text differs from the others: it has no readback prefix and names the setting that
    // turns the AOV on.
    EXPECT_EQ(aov.source_id().error().full_text(),
              "Source-id AOV not available (enable AovSettings.source_id before rendering)");
    // A frame without any textures can still be built, since its size is passed separately; the
    // error comes only when an AOV is asked for.
    AovFrame none(device(), queue(), AovTextures{}, 2, 1);
    EXPECT_EQ(none.depth().error().full_text(), "readback failed: Depth AOV not available");
    EXPECT_EQ(none.save_depth(path("d.png")).error().full_text(), "readback failed: Depth AOV not available");
    EXPECT_FALSE(std::filesystem::exists(path("n.png")));
}

TEST_P(AovFrameTest, SaveExrWritesTheBeautyAndThePresentLayers) {
    const Frame half = Frame(device(), queue(), half_texture(2, 1, {1, 2, 3, 1, 0.5f, 0.25f, 0, 0.75f}), 2, 1,
                             WGPUTextureFormat_RGBA16Float);
    ASSERT_TRUE(full_frame().save_exr(path("all.exr"), half).ok());
    const auto all = read_exr(path("all.exr"));
    std::vector<std::string> names;
    // A star marks the channels the reader reports as linear: alpha, depth and normals carry it,
    // colours do not.
    for (const auto& [name, channel] : all) names.push_back(name + (channel.linear ? "*" : ""));
    // The names come in alphabetical order. Source ids are present in this frame but get no layer.
    EXPECT_EQ(names, (std::vector<std::string>{"albedo.B", "albedo.G", "albedo.R", "beauty.A*", "beauty.B", "beauty.G",
                                               "beauty.R", "depth.Z*", "normal.X*", "normal.Y*", "normal.Z*"}));
    // Interleaved texels are split by channel: red takes the first value of each texel, 1 and 0.5.
    EXPECT_EQ(all.at("beauty.R").samples, (std::vector<float>{1.0f, 0.5f}));
    EXPECT_EQ(all.at("beauty.A").samples, (std::vector<float>{1.0f, 0.75f}));
    EXPECT_EQ(all.at("albedo.G").samples, (std::vector<float>{0.5f, 1.0f}));
    EXPECT_EQ(all.at("normal.X").samples, (std::vector<float>{0.0f, -1.0f}));
    EXPECT_EQ(all.at("depth.Z").samples, (std::vector<float>{0.25f, 5.0f}));

    ASSERT_TRUE(depth_only().save_exr(path("depth.exr"), half).ok());
    // Four beauty channels and depth.Z make five; absent AOVs add no empty layers.
    EXPECT_EQ(read_exr(path("depth.exr")).size(), 5u);
}

TEST_P(AovFrameTest, EightBitBeautiesAreLinearAndInRgbaOrder) {
    // The first texel has four different bytes, so a swapped channel shows. Its 188 is the byte
    // that tells sRGB decoding from plain division; 255 gives 1 either way.
    const std::vector<std::uint8_t> bytes = {255, 188, 0, 51, 10, 20, 30, 40};
    ASSERT_TRUE(depth_only().save_exr(path("plain.exr"), beauty(WGPUTextureFormat_RGBA8Unorm, 2, bytes)).ok());
    const auto plain = read_exr(path("plain.exr"));
    EXPECT_EQ(plain.at("beauty.R").samples, (std::vector<float>{1.0f, 10 / 255.0f}));
    EXPECT_EQ(plain.at("beauty.A").samples, (std::vector<float>{51 / 255.0f, 40 / 255.0f}));

    // sRGB bytes are decoded to the linear values an EXR holds; alpha is not.
    ASSERT_TRUE(depth_only().save_exr(path("srgb.exr"), beauty(WGPUTextureFormat_RGBA8UnormSrgb, 2, bytes)).ok());
    const auto srgb = read_exr(path("srgb.exr"));
    EXPECT_EQ(srgb.at("beauty.R").samples[0], 1.0f);
    EXPECT_EQ(srgb.at("beauty.G").samples[0], srgb_byte_to_linear(188));
    EXPECT_EQ(srgb.at("beauty.A").samples[0], 51 / 255.0f);

    // BGRA is written back into R, G, B order.
    ASSERT_TRUE(depth_only().save_exr(path("bgra.exr"), beauty(WGPUTextureFormat_BGRA8Unorm, 2, bytes)).ok());
    const auto bgra = read_exr(path("bgra.exr"));
    // The same bytes now mean blue, green, red, alpha, so red is the third byte, 0, and blue the
    // first, 255.
    EXPECT_EQ(bgra.at("beauty.R").samples[0], 0.0f);
    EXPECT_EQ(bgra.at("beauty.B").samples[0], 1.0f);
    EXPECT_EQ(bgra.at("beauty.G").samples[0], 188 / 255.0f);
}

TEST_P(AovFrameTest, SaveExrRefusals) {
    // Three RGBA8 texels, 12 bytes, against AOVs two texels wide.
    const Frame wide = beauty(WGPUTextureFormat_RGBA8Unorm, 3, std::vector<std::uint8_t>(12));
    auto size = depth_only().save_exr(path("x.exr"), wide);
    ASSERT_FALSE(size.ok());
    EXPECT_EQ(size.error().kind(), ErrorKind::InvalidArgument);
    EXPECT_EQ(size.error().full_text(), "beauty frame size (3, 1) does not match AOV size (2, 1)");

    // The size matches here, so the call gets past the size check and fails on the format.
    const Frame r32 = beauty(WGPUTextureFormat_R32Float, 2, std::vector<std::uint8_t>(8));
    auto format = depth_only().save_exr(path("x.exr"), r32);
    ASSERT_FALSE(format.ok());
    EXPECT_EQ(format.error().full_text(), "beauty readback failed: unsupported texture format for float readback: R32Float");

    // Size and format are both valid, which leaves the missing folder as the only cause of
    // failure.
    const Frame fine = beauty(WGPUTextureFormat_RGBA8Unorm, 2, std::vector<std::uint8_t>(8));
    auto unwritable = depth_only().save_exr(path("no/dir/x.exr"), fine);
    ASSERT_FALSE(unwritable.ok());
    EXPECT_EQ(unwritable.error().full_text(),
              "failed to write EXR: failed to write EXR to " + path("no/dir/x.exr") + ": No such file or directory (os error 2)");
    // The size and format refusals both used this path, and neither may leave a file behind.
    EXPECT_FALSE(std::filesystem::exists(path("x.exr")));
}

QV_GPU_TEST_ON_BACKENDS(AovFrameTest);

}  // namespace
}  // namespace qv::render::frames
