#include "formats/image/image_file.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "formats/image/image_fixtures.hpp"
#include "formats/image/luminance.hpp"
#include "support/special_files.hpp"
#include "support/temp_dir.hpp"

namespace qv::image {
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
        }
    }
}

}  // namespace
}  // namespace qv::image
