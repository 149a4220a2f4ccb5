// The byte helpers of the IBL code: padding removal, resampling, cube
// payload lengths and the cache file's blobs.
#include "render/ibl/image_io.hpp"

#include <cmath>
#include <limits>
#include <unistd.h>

#include "support.hpp"

namespace qv::render::ibl::testing {
namespace {

TEST(ResizeHdrData, PicksSourcePixelsByTruncatingDivision) {
    std::vector<float> source;
    for (int p = 0; p < 8; ++p)
        for (int c = 0; c < 3; ++c) source.push_back(static_cast<float>(p * 10 + c));
    // Halving the width maps target column x to source column x * 4 / 2, so columns 0 and 1 read
    // pixels 0 and 2. The single target row reads source row 0, which leaves pixels 4 to 7 unused.
    EXPECT_EQ(resize_hdr_data(source, 4, 2, 2, 1, 3), (std::vector<float>{0, 1, 2, 20, 21, 22}));
    // A zero target width yields an empty result.
    EXPECT_TRUE(resize_hdr_data(source, 4, 2, 0, 1, 3).empty());
}

TEST(CubemapDataLen, SumsSixFacesPerLevelDownToOneTexel) {
    EXPECT_EQ(cubemap_data_len(4, 3, 8), 8u * 6 * (16 + 4 + 1));
    // The edge stops at 1 instead of reaching 0, so levels past the 1x1 one still add a texel per
    // face: 48 * 7 = 336 bytes.
    EXPECT_EQ(cubemap_data_len(2, 4, 8), 8u * 6 * (4 + 1 + 1 + 1));
    EXPECT_EQ(cubemap_data_len(128, 5, 8), 1047552u);
}

TEST(Blob, RoundTripsAndReportsWhereAShortFileEnds) {
    // The process id keeps test runs going on at the same time out of each other's directory.
    const auto dir = std::filesystem::temp_directory_path() / ("quarvex-blob-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto path = (dir / "blob").string();
    {
        auto file = formats::files::OutputFile::create(path);
        ASSERT_TRUE(file.ok());
        formats::files::BufferedWriter writer(*file, 8192);
        ASSERT_TRUE(write_blob(writer, std::vector<std::uint8_t>{1, 2, 3}).ok());
        // Eleven bytes fit easily in the 8192-byte buffer, so the flush has to come before the
        // close for them to reach the file.
        ASSERT_TRUE(writer.flush().ok());
        ASSERT_TRUE(file->close().ok());
    }
    // A blob is an 8-byte little-endian length followed by the payload.
    EXPECT_EQ(read_file(path), (std::vector<std::uint8_t>{3, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3}));
    auto reader = formats::files::BufferedReader::open(path);
    ASSERT_TRUE(reader.ok());
    EXPECT_EQ(*read_blob(*reader), (std::vector<std::uint8_t>{1, 2, 3}));

    struct Case {
        std::vector<std::uint8_t> bytes;
        const char* message;
    };
    const std::vector<std::uint8_t> ten_then_four = {10, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4};
    // The length decodes to 2^63 - 1 with one byte behind it. It must end in the same short-read
    // error as a modest overrun, not in a failed allocation.
    const std::vector<std::uint8_t> huge_length = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f, 1};
    for (const Case& c : {Case{{1, 2, 3, 4, 5}, "Failed to read blob length: failed to fill whole buffer"},
                          Case{ten_then_four, "Failed to read blob: failed to fill whole buffer"},
                          Case{huge_length, "Failed to read blob: failed to fill whole buffer"}}) {
        write_file(path, c.bytes);
        auto short_reader = formats::files::BufferedReader::open(path);
        ASSERT_TRUE(short_reader.ok());
        auto blob = read_blob(*short_reader);
        ASSERT_FALSE(blob.ok());
        EXPECT_EQ(blob.error().full_text(), c.message);
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace qv::render::ibl::testing
