#include "formats/image/image_file.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/image/image_fixtures.hpp"
#include "formats/image/luminance.hpp"
#include "support/files.hpp"
#include "support/special_files.hpp"
#include "support/temp_dir.hpp"

namespace qv::formats::image {
namespace {

class ImageFileTest : public qv::testing::TempDirTest {};

TEST_F(ImageFileTest, TheExtensionChoosesTheDecoderInAnyLetterCase) {
    const std::vector<std::uint8_t> rgba = {9, 8, 7, 6};
    ASSERT_TRUE(testing::write_test_png(path("a.PNG"), 1, 1, PNG_FORMAT_RGBA, rgba.data()));
    ASSERT_TRUE(testing::write_test_jpeg(path("b.Jpeg"), 2, 2, 0, 0, 0));
    ASSERT_TRUE(testing::write_test_jpeg(path("c.jpg"), 3, 1, 0, 0, 0));
    EXPECT_EQ(read_image_file(path("a.PNG"))->pixels, rgba);
    EXPECT_EQ(read_image_file(path("b.Jpeg"))->width, 2u);
    EXPECT_EQ(read_image_file(path("c.jpg"))->width, 3u);
}

TEST_F(ImageFileTest, ContentUnderTheWrongExtensionIsNotGuessed) {
    ASSERT_TRUE(testing::write_test_jpeg(path("photo.png"), 2, 2, 0, 0, 0));
    EXPECT_EQ(read_image_file(path("photo.png")).error().message(), "Not a PNG file");
    EXPECT_EQ(read_image_file(path("photo.bmp")).error().message(),
              "unsupported image format '.bmp': expected .png, .jpg or .jpeg");
    EXPECT_EQ(read_image_file(path("photo")).error().message(),
              "image file name has no extension: expected .png, .jpg or .jpeg");
}

TEST_F(ImageFileTest, GreyReadsKeepPngDepthAndWidenJpegAlike) {
    const std::vector<std::uint16_t> deep = {1, 40000};
    ASSERT_TRUE(testing::write_test_png(path("deep.png"), 2, 1, PNG_FORMAT_LINEAR_Y, deep.data()));
    EXPECT_EQ(read_grey16_image_file(path("deep.png"))->samples, deep);

    // A JPEG of one grey colour (quality 100) comes back within a step of it,
    // widened to 16 bits; pure red weighs what it weighs in a PNG.
    ASSERT_TRUE(testing::write_test_jpeg(path("grey.JPG"), 4, 2, 200, 200, 200));
    const auto grey = read_grey16_image_file(path("grey.JPG"));
    ASSERT_TRUE(grey.ok()) << grey.error().message();
    EXPECT_EQ(grey->width, 4u);
    EXPECT_EQ(grey->height, 2u);
    for (const std::uint16_t v : grey->samples) EXPECT_NEAR(v, 200 * 257, 257);
    const std::vector<std::uint8_t> red_rgb = {255, 0, 0};
    ASSERT_TRUE(testing::write_test_png(path("red.png"), 1, 1, PNG_FORMAT_RGB, red_rgb.data()));
    const std::uint8_t red_rgba[4] = {255, 0, 0, 255};
    EXPECT_EQ(read_grey16_image_file(path("red.png"))->samples, std::vector<std::uint16_t>{luminance16(red_rgba)});

    EXPECT_EQ(read_grey16_image_file(path("heights.tif")).error().message(),
              "unsupported image format '.tif': expected .png, .jpg or .jpeg");
    EXPECT_EQ(read_grey16_image_file(path("missing.png")).error().kind(), ErrorKind::Io);
}

TEST_F(ImageFileTest, OnlyRegularFilesAreOpened) {
    // A FIFO would keep the decoder waiting for a writer, /dev/zero would
    // feed it without end.
    for (const std::string extension : {".png", ".jpg"}) {
        const qv::testing::NonRegularEntries entries(dir_, extension);
        ASSERT_TRUE(entries.ok());
        for (const std::string& entry : entries.paths()) {
            const auto whole = read_image_file(entry);
            ASSERT_FALSE(whole.ok()) << entry;
            EXPECT_EQ(whole.error().kind(), ErrorKind::Io);
            EXPECT_EQ(whole.error().message(), entry + " is not a regular file");
            const auto rows = open_image_rows(entry);
            ASSERT_FALSE(rows.ok()) << entry;
            EXPECT_EQ(rows.error().message(), entry + " is not a regular file");
            EXPECT_EQ(read_grey16_image_file(entry).error().message(), entry + " is not a regular file");
            EXPECT_EQ(read_image_size(entry).error().message(), entry + " is not a regular file");
        }
    }
}

// A copy of a small JPEG whose frame header (of the given marker) claims
// side x side pixels.
bool write_jpeg_claiming(const std::string& small, const std::string& out, std::uint16_t side, std::uint8_t marker) {
    std::vector<std::uint8_t> bytes = qv::testing::read_file(small);
    if (!testing::claim_jpeg_side(bytes, side, marker)) return false;
    qv::testing::write_file(out, bytes);
    return true;
}

TEST_F(ImageFileTest, TheSizeComesFromTheHeaderWithoutDecodingAPixel) {
    // The PNG headers claim far more pixels than their data holds: decoding
    // them fails, so a size read from them was read from the header alone.
    // An interlaced one would be decoded whole if its rows were opened.
    qv::testing::write_file(path("plain.png"), testing::png_header_only(8192, 4096));
    qv::testing::write_file(path("adam7.PNG"), testing::png_header_only(6000, 8192, true));
    ASSERT_TRUE(testing::write_test_jpeg(path("photo.jpg"), 24, 8, 1, 2, 3));
    ASSERT_TRUE(testing::write_test_jpeg(path("progressive.jpeg"), 16, 8, 1, 2, 3, true));
    // A progressive JPEG is decoded whole when its rows are opened: one with
    // a second frame header after its scans fails then, while its first
    // header still holds the size.
    std::vector<std::uint8_t> twice = qv::testing::read_file(path("progressive.jpeg"));
    ASSERT_TRUE(testing::repeat_jpeg_frame_header_at_end(twice, 0xC2));
    qv::testing::write_file(path("two_frames.jpeg"), twice);
    const struct {
        const char* name;
        std::uint32_t width, height;
        bool decodes;
    } cases[] = {
        {"plain.png", 8192, 4096, false}, {"adam7.PNG", 6000, 8192, false}, {"photo.jpg", 24, 8, true},
        {"progressive.jpeg", 16, 8, true}, {"two_frames.jpeg", 16, 8, false},
    };
    for (const auto& c : cases) {
        const auto size = read_image_size(path(c.name));
        ASSERT_TRUE(size.ok()) << c.name << ": " << size.error().display();
        EXPECT_EQ(size->width, c.width) << c.name;
        EXPECT_EQ(size->height, c.height) << c.name;
        EXPECT_EQ(read_image_file(path(c.name)).ok(), c.decodes) << c.name;
    }
}

TEST_F(ImageFileTest, TheSizeIsRefusedAsTheReadersRefuseTheImage) {
    qv::testing::write_file(path("wide.png"), testing::png_header_only(8193, 1));
    qv::testing::write_file(path("adam7.png"), testing::png_header_only(20000, 20000, true));
    ASSERT_TRUE(testing::write_test_jpeg(path("small.jpg"), 8, 8, 1, 2, 3, true));
    ASSERT_TRUE(write_jpeg_claiming(path("small.jpg"), path("progressive.jpg"), 16384, 0xC2));
    qv::testing::write_text(path("text.png"), "not a png");
    const struct {
        const char* name;
        std::uint32_t max_dimension;
        ErrorKind kind;
        const char* message;  // empty: only the kind is checked
    } cases[] = {
        {"wide.png", 8192, ErrorKind::Unsupported, "image is 8193x1 pixels, over the limit of 8192 per side"},
        {"adam7.png", 20000, ErrorKind::Unsupported,
         "interlaced image is 20000x20000 pixels, over the limit of 1073741824 bytes for images decoded whole"},
        {"progressive.jpg", 16384, ErrorKind::Unsupported,
         "progressive image is 16384x16384 pixels, over the limit of 1073741824 bytes for images decoded whole"},
        {"text.png", 8192, ErrorKind::InvalidData, "Not a PNG file"},
        {"missing.jpg", 8192, ErrorKind::Io, ""},
        {"image.gif", 8192, ErrorKind::Unsupported, "unsupported image format '.gif': expected .png, .jpg or .jpeg"},
    };
    for (const auto& c : cases) {
        const auto size = read_image_size(path(c.name), c.max_dimension);
        ASSERT_FALSE(size.ok()) << c.name;
        EXPECT_EQ(size.error().kind(), c.kind) << c.name;
        if (*c.message) {
            EXPECT_EQ(size.error().message(), c.message) << c.name;
        }
        // Word for word what opening the image's rows says.
        EXPECT_EQ(size.error().full_text(), open_image_rows(path(c.name), c.max_dimension).error().full_text())
            << c.name;
    }
}

}  // namespace
}  // namespace qv::formats::image
