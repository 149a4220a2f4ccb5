/*
 * Checks the readers that take height and overlay tiles from image files, by writing small PNGs
 * into a temporary directory and reading them through a path template. Both readers turn the tile
 * id into a path and resample the image to the requested size. They part on failure: the height
 * reader returns an error naming the path, while the overlay reader returns transparent black of
 * the full size. SetUp creates only folders, so a tile is missing until a test writes it.
 */
#include <gtest/gtest.h>

#include <vector>

#include "geo/height_tiles/file_height_reader.hpp"
#include "geo/height_tiles/file_overlay_reader.hpp"
#include "formats/image/image_fixtures.hpp"
#include "support/files.hpp"
#include "support/special_files.hpp"
#include "support/temp_dir.hpp"

namespace qv::geo::height_tiles {
namespace {

using formats::image::testing::png_header_only;
using formats::image::testing::write_test_png;

// Prepares the folder that tile_file() lies in, so a test can write that tile at once. The extents
// given to the readers do not affect these results, which is why several tests pass 0 for them.
class FileTileReadersTest : public qv::testing::TempDirTest {
protected:
    void SetUp() override {
        // The base class supplies dir_, so its SetUp has to run before folders are made below it.
        TempDirTest::SetUp();
        std::filesystem::create_directories(dir_ / "tiles" / "3" / "5");
    }
    // The file of tile (3, 5, 2) under the template below.
    std::string tile_file() const { return path("tiles/3/5/2.png"); }
    std::string tile_template() const { return path("tiles/{lod}/{x}/{y}.png"); }

    // Has to agree with the folder made in SetUp and with tile_file(), which both spell out the
    // numbers by hand.
    static constexpr TileId kTile{3, 5, 2};
    static constexpr WorldBounds kBounds{0, 0, 1000, 1000};
};

TEST_F(FileTileReadersTest, SixteenBitSamplesScaleAndOffset) {
    const std::vector<std::uint16_t> samples = {65535, 0, 32768, 13107};
    ASSERT_TRUE(write_test_png(tile_file(), 2, 2, PNG_FORMAT_LINEAR_Y, samples.data()));
    // A height is sample / 65535 * 1000 - 10. So 65535 gives 990, 0 gives -10, 32768 gives
    // 500.0076 - 10, and 13107, a fifth of the range, gives 200 - 10.
    const FileHeightReader reader(tile_template(), 1000.0f, -10.0f);
    const auto heights = reader.read_result(kBounds, kTile, 2, 2, 1000, 1000);
    ASSERT_TRUE(heights.ok()) << heights.error().message();
    ASSERT_EQ(heights->size(), 4u);
    // Both ends of the sample range have to come out exact; values in between are allowed some
    // float rounding.
    EXPECT_EQ((*heights)[0], 990.0f);
    EXPECT_EQ((*heights)[1], -10.0f);
    EXPECT_NEAR((*heights)[2], 490.0076f, 1e-3f);
    EXPECT_NEAR((*heights)[3], 190.0f, 1e-3f);

    const auto covered = reader.read_covered_result(kBounds, kTile, 2, 2, 1000, 1000);
    ASSERT_TRUE(covered.ok());
    // The covered read has to return the same heights as the plain one, with each of the four
    // samples marked as backed.
    EXPECT_EQ(covered->heights, *heights);
    EXPECT_EQ(covered->coverage, std::vector<std::uint8_t>(4, 255));
}

TEST_F(FileTileReadersTest, EightBitSamplesWidenBeforeScaling) {
    const std::vector<std::uint8_t> samples = {255, 0};
    ASSERT_TRUE(write_test_png(tile_file(), 2, 1, PNG_FORMAT_GRAY, samples.data()));
    // 255 has to reach the full 50 + 5 = 55, so 8-bit samples must spread over the whole 16-bit
    // range (255 * 257 = 65535). Shifting by eight bits would stop at 65280 and give about 54.8.
    const auto heights = FileHeightReader(tile_template(), 50.0f, 5.0f).read_result(kBounds, kTile, 2, 1, 0, 0);
    ASSERT_TRUE(heights.ok());
    EXPECT_EQ(*heights, (std::vector<float>{55.0f, 5.0f}));
    // Default scale and offset map the samples onto 0..1.
    EXPECT_EQ(*FileHeightReader(tile_template()).read_result(kBounds, kTile, 2, 1, 0, 0),
              (std::vector<float>{1.0f, 0.0f}));
}

TEST_F(FileTileReadersTest, AnImageOfAnotherSizeIsResampled) {
    // 2 x 2 read at 4 x 4: the triangle filter puts the outer samples on the
    // corner pixels and mixes 3:1 between them.
    const std::vector<std::uint16_t> samples = {0, 4000, 8000, 12000};
    ASSERT_TRUE(write_test_png(tile_file(), 2, 2, PNG_FORMAT_LINEAR_Y, samples.data()));
    // A scale of 65535 cancels the division by the sample range, so the heights equal the raw
    // samples.
    const auto heights = FileHeightReader(tile_template(), 65535.0f, 0.0f).read_result(kBounds, kTile, 4, 4, 0, 0);
    ASSERT_TRUE(heights.ok());
    // In the first row the second value is (3 * 0 + 4000) / 4 = 1000. Rows mix the same way, so
    // the second row starts at (3 * 0 + 8000) / 4 = 2000.
    const std::vector<float> expected = {0,    1000, 3000, 4000,  2000, 3000, 5000,  6000,
                                         6000, 7000, 9000, 10000, 8000, 9000, 11000, 12000};
    ASSERT_EQ(heights->size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR((*heights)[i], expected[i], 0.01f) << i;
}

TEST_F(FileTileReadersTest, UnreadableHeightTilesAreErrorsNamingThePath) {
    const FileHeightReader reader(tile_template(), 1000.0f, -10.0f);
    const std::string missing = path("tiles/4/0/0.png");
    const auto absent = reader.read_result(kBounds, TileId{4, 0, 0}, 8, 8, 0, 0);
    ASSERT_FALSE(absent.ok());
    EXPECT_EQ(absent.error().kind(), ErrorKind::Io);
    // The end of the message is the system's own text and number for a missing file, so the whole
    // message can be compared.
    EXPECT_EQ(absent.error().message(),
              "failed to read height tile " + missing + ": No such file or directory (os error 2)");
    const auto covered = reader.read_covered_result(kBounds, TileId{4, 0, 0}, 8, 8, 0, 0);
    ASSERT_FALSE(covered.ok());
    // The covered read must report the failure in the same words, not hide it behind zero
    // coverage.
    EXPECT_EQ(covered.error().message(), absent.error().message());

    // Now the file exists, so the failure moves from opening to decoding and its kind from Io to
    // InvalidData.
    qv::testing::write_text(tile_file(), "not a png");
    const auto broken = reader.read_result(kBounds, kTile, 8, 8, 0, 0);
    ASSERT_FALSE(broken.ok());
    EXPECT_EQ(broken.error().kind(), ErrorKind::InvalidData);
    // Searching backwards from position 0 can only match at the start, so this tests for a prefix
    // and leaves the decoder's own wording open.
    EXPECT_EQ(broken.error().message().rfind("failed to read height tile " + tile_file() + ": ", 0), 0u)
        << broken.error().message();
}

TEST_F(FileTileReadersTest, AnOversizedHeaderIsRefusedBeforeItsPixels) {
    // One pixel of data behind a header claiming 100000 x 100000.
    qv::testing::write_file(tile_file(), png_header_only(100000, 100000));
    // The limit applies to the size stored in the file, not to the 4 x 4 requested. Even at one
    // byte per pixel, 100000 x 100000 would need 10 GB, so the refusal has to come from the header
    // alone.
    const auto read = FileHeightReader(tile_template()).read_result(kBounds, kTile, 4, 4, 0, 0);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().kind(), ErrorKind::Unsupported);
    EXPECT_EQ(read.error().message(), "failed to read height tile " + tile_file() +
                                          ": image is 100000x100000 pixels, over the limit of 4096 per side");
    // The same file gives the overlay reader's fallback: 2 * 2 pixels of 4 channels are 16 zero
    // bytes.
    EXPECT_EQ(FileOverlayReader(tile_template()).read(kBounds, kTile, 2, 2, 0, 0), std::vector<std::uint8_t>(16, 0));
}

TEST_F(FileTileReadersTest, OnlyRegularFilesAreOpenedAndNothingWaits) {
    // Opening a FIFO for reading can block until a writer appears, so a regression here may show
    // as a hang instead of a failed check.
    const qv::testing::NonRegularEntries entries(dir_, ".png");
    ASSERT_TRUE(entries.ok());
    for (const std::string& entry : entries.paths()) {
        // The entry's path is used as the template itself; without placeholders it expands to
        // itself.
        const auto read = FileHeightReader(entry).read_result(kBounds, kTile, 2, 2, 0, 0);
        ASSERT_FALSE(read.ok()) << entry;
        EXPECT_EQ(read.error().message(), "failed to read height tile " + entry + ": " + entry +
                                              " is not a regular file");
        EXPECT_EQ(FileOverlayReader(entry).read(kBounds, kTile, 1, 1, 0, 0), std::vector<std::uint8_t>(4, 0));
    }
}

TEST_F(FileTileReadersTest, OverlayTilesComeAsRgbaAtTheRequestedSize) {
    // Opaque red beside blue with alpha 0. When enlarged, each channel mixes 3:1 on its own, alpha
    // included: 255 * 3 / 4 rounds to 191 and 255 / 4 to 64.
    const std::vector<std::uint8_t> rgba = {255, 0, 0, 255, 0, 0, 255, 0};
    ASSERT_TRUE(write_test_png(tile_file(), 2, 1, PNG_FORMAT_RGBA, rgba.data()));
    const FileOverlayReader reader(tile_template());
    // At the stored size the bytes come back unchanged. The blue survives under alpha 0, so
    // colours are not multiplied by alpha.
    EXPECT_EQ(reader.read(kBounds, kTile, 2, 1, 0, 0), rgba);
    // Enlarged to 4 x 1: red fades into transparent blue.
    EXPECT_EQ(reader.read(kBounds, kTile, 4, 1, 0, 0),
              (std::vector<std::uint8_t>{255, 0, 0, 255, 191, 0, 64, 191, 64, 0, 191, 64, 0, 0, 255, 0}));
    // A grey file comes out opaque grey.
    const std::vector<std::uint8_t> grey = {77};
    // Tile (3, 5, 3) shares the folder made in SetUp and differs from kTile only in the file name.
    ASSERT_TRUE(write_test_png(path("tiles/3/5/3.png"), 1, 1, PNG_FORMAT_GRAY, grey.data()));
    EXPECT_EQ(reader.read(kBounds, TileId{3, 5, 3}, 1, 1, 0, 0), (std::vector<std::uint8_t>{77, 77, 77, 255}));
    // A missing tile is transparent black of the full size.
    EXPECT_EQ(reader.read(kBounds, TileId{3, 5, 4}, 3, 2, 0, 0), std::vector<std::uint8_t>(24, 0));
}

}  // namespace
}  // namespace qv::geo::height_tiles
