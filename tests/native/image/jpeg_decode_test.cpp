/*
 * Checks that JPEG files decode to RGBA pixels and that unusable files come back as errors. Each
 * test writes its own files into a temporary folder and reads them by path; the oversized one is a
 * small valid JPEG with a patched header.
 */
#include "image/jpeg_decode.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "image/image_fixtures.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace qv::image {
namespace {

class JpegDecodeTest : public qv::testing::TempDirTest {};

// Offset of the first baseline frame header's height field.
std::size_t sof0_height_offset(const std::vector<std::uint8_t>& bytes) {
    // After the marker FF C0 come two length bytes and one precision byte, so the height is at i +
    // 5 and the width at i + 7, both high byte first. The bound keeps all of them inside the data.
    // A result of 0 means not found, as a real offset is at least 5.
    for (std::size_t i = 0; i + 9 < bytes.size(); ++i)
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xC0) return i + 5;
    return 0;
}

TEST_F(JpegDecodeTest, DecodesToRgbaWithOpaqueAlpha) {
    ASSERT_TRUE(testing::write_test_jpeg(path("flat.jpg"), 24, 8, 200, 100, 50));
    auto image = read_jpeg_file(path("flat.jpg"));
    ASSERT_TRUE(image.ok()) << image.error().display();
    EXPECT_EQ(image->width, 24u);
    EXPECT_EQ(image->height, 8u);
    ASSERT_EQ(image->pixels.size(), 24u * 8 * 4);
    for (std::size_t i = 0; i < image->pixels.size(); i += 4) {
        // Lossy: a flat colour comes back within a step or two.
        EXPECT_NEAR(image->pixels[i], 200, 2);
        EXPECT_NEAR(image->pixels[i + 1], 100, 2);
        EXPECT_NEAR(image->pixels[i + 2], 50, 2);
        EXPECT_EQ(image->pixels[i + 3], 255);
    }
}

TEST_F(JpegDecodeTest, AFrameOverTheLimitIsRefusedFromItsHeader) {
    ASSERT_TRUE(testing::write_test_jpeg(path("small.jpg"), 8, 8, 1, 2, 3));
    std::vector<std::uint8_t> bytes = qv::testing::read_file(path("small.jpg"));
    const std::size_t at = sof0_height_offset(bytes);
    ASSERT_NE(at, 0u);
    // 20000 x 20000 (0x4E20) claimed by the frame header.
    bytes[at] = 0x4E, bytes[at + 1] = 0x20, bytes[at + 2] = 0x4E, bytes[at + 3] = 0x20;
    qv::testing::write_file(path("huge.jpg"), bytes);
    // Only the header changed and the picture data is still that of 8 x 8 pixels. Decoded to RGBA,
    // the claimed size would take 1,600,000,000 bytes.
    auto image = read_jpeg_file(path("huge.jpg"));
    ASSERT_FALSE(image.ok());
    EXPECT_EQ(image.error().message(), "image is 20000x20000 pixels, over the limit of 16384 per side");
}

TEST_F(JpegDecodeTest, BrokenStreamsAndMissingFilesAreErrors) {
    qv::testing::write_text(path("text.jpg"), "not a jpeg at all");
    auto broken = read_jpeg_file(path("text.jpg"));
    ASSERT_FALSE(broken.ok());
    EXPECT_EQ(broken.error().kind(), ErrorKind::InvalidData);
    EXPECT_NE(broken.error().message().find("JPEG"), std::string::npos) << broken.error().message();

    auto missing = read_jpeg_file(path("missing.jpg"));
    ASSERT_FALSE(missing.ok());
    // Fatal, because the next line dereferences the pointer. A missing file carries an I/O error,
    // unlike the broken stream above.
    ASSERT_NE(missing.error().io_error(), nullptr);
    EXPECT_EQ(missing.error().io_error()->kind_name(), "NotFound");
}

}  // namespace
}  // namespace qv::image
