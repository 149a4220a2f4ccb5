// OpenEXR environment maps: which channels are taken, how tiled and
// compressed files decode, and what is refused, on files the OpenEXR
// library writes here.
#include "formats/files/exr_reader.hpp"

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfOutputFile.h>
#include <ImfTiledOutputFile.h>
#include <gtest/gtest.h>
#include <half.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "support/special_files.hpp"
#include "support/temp_dir.hpp"

namespace qv::formats::files {
namespace {

namespace fs = std::filesystem;

class ExrReaderTest : public ::qv::testing::TempDirTest {
protected:
    ExrReaderTest() : ::qv::testing::TempDirTest("exr") {}

    // Channel name to samples (row-major); halves when `half` is set.
    std::string write(const std::string& name, int width, int height,
                      const std::map<std::string, std::vector<float>>& channels, Imf::Compression compression,
                      bool half, int tile = 0) {
        // The header must hold its channels before an output file is made from it, because the
        // constructor writes the header. That is why the loop fills the header and the frame
        // buffer together and the file is opened last.
        const std::string path = (dir_ / name).string();
        Imf::Header header(width, height, 1.0f, Imath::V2f(0, 0), 1.0f, Imf::INCREASING_Y, compression);
        // A tile size of 0 means a scanline file. Any other value gives square tiles at a single
        // resolution level.
        if (tile) header.setTileDescription(Imf::TileDescription(tile, tile, Imf::ONE_LEVEL));
        Imf::FrameBuffer frame;
        // Slices keep raw pointers, so the converted samples have to live until the pixels are
        // written. Reserving up front also keeps the outer vector from reallocating while pointers
        // into its elements are in use.
        std::vector<std::vector<Imath::half>> halves;
        halves.reserve(channels.size());
        for (const auto& [channel, values] : channels) {
            header.channels().insert(channel, Imf::Channel(half ? Imf::HALF : Imf::FLOAT));
            if (half) {
                halves.emplace_back(values.begin(), values.end());
                // The slice base is the address of pixel (0, 0) and the strides are in bytes. The
                // plain data pointer works because this header's data window starts at the origin.
                frame.insert(channel, Imf::Slice(Imf::HALF, reinterpret_cast<char*>(halves.back().data()),
                                                 sizeof(Imath::half), sizeof(Imath::half) * width));
            } else {
                // Slice takes a mutable pointer because the same type serves reading. Writing a
                // file only reads through it, so the const_cast changes nothing in the caller's
                // map.
                frame.insert(channel, Imf::Slice(Imf::FLOAT, const_cast<char*>(reinterpret_cast<const char*>(values.data())),
                                                 sizeof(float), sizeof(float) * width));
            }
        }
        // Each output object lives in its own block, so its destructor has finished the file by
        // the time the path is returned.
        if (tile) {
            Imf::TiledOutputFile out(path.c_str(), header);
            out.setFrameBuffer(frame);
            // Tile ranges include both ends. An image of 5 x 3 with tiles of 2 has 3 x 2 tiles, so
            // the call covers 0 to 2 and 0 to 1.
            out.writeTiles(0, out.numXTiles() - 1, 0, out.numYTiles() - 1);
        } else {
            Imf::OutputFile out(path.c_str(), header);
            out.setFrameBuffer(frame);
            out.writePixels(height);
        }
        return path;
    }
};

// Rewrites the file's data window to claim `side` x `side` pixels.
void claim_square(const std::string& path, std::int32_t side) {
    // The file is patched in place with its length kept, so the offsets stored after the window
    // still hold and only the claimed size changes. The input stream closes with its block before
    // the same path is truncated for writing.
    std::vector<char> bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The length is given because the pattern contains NULs: 10 letters, a NUL, 5 letters and a
    // NUL make 17 bytes.
    const std::string attribute("dataWindow\0box2i\0", 17);
    const auto at = std::search(bytes.begin(), bytes.end(), attribute.begin(), attribute.end());
    // An ASSERT macro returns from the function it stands in, so this helper has to return void.
    ASSERT_NE(at, bytes.end());
    const std::int32_t corner[2] = {side - 1, side - 1};  // xMax, yMax after xMin, yMin
    // The 17 name and type bytes are followed by a 4-byte value size and by xMin and yMin at 4
    // bytes each, so xMax starts at offset 29. For a side of 60000 both corners become 59999, as
    // the window includes its last pixel.
    std::memcpy(&*(at + 17 + 4 + 8), corner, sizeof corner);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Steps of a quarter are exact in binary, even as halves at the small values used here, so the
// tests can compare with == after a round trip.
std::vector<float> ramp(int n, float start) {
    std::vector<float> out;
    for (int i = 0; i < n; ++i) out.push_back(start + 0.25f * static_cast<float>(i));
    return out;
}

TEST_F(ExrReaderTest, TakesRgbOfARgbaFileInterleavedPerPixel) {
    // Each channel starts at its own multiple of ten, so a sample's value tells both its channel
    // and its pixel. Values of 30 and more would show that alpha had leaked in.
    const std::string path = write("rgba.exr", 3, 2,
                                   {{"R", ramp(6, 0.0f)}, {"G", ramp(6, 10.0f)}, {"B", ramp(6, 20.0f)},
                                    {"A", ramp(6, 30.0f)}},
                                   Imf::ZIP_COMPRESSION, true);
    auto image = load_exr(path);
    ASSERT_TRUE(image.ok()) << image.error().display();
    EXPECT_EQ(image->width, 3u);
    EXPECT_EQ(image->height, 2u);
    // 3 x 2 pixels with three floats each make 18. Had alpha been kept there would be 24.
    ASSERT_EQ(image->data.size(), 18u);
    EXPECT_EQ((std::vector<float>(image->data.begin(), image->data.begin() + 6)),
              (std::vector<float>{0.0f, 10.0f, 20.0f, 0.25f, 10.25f, 20.25f}));
    // Index 15 is the red of pixel 5, the last one: 5 x 0.25 = 1.25.
    EXPECT_EQ(image->data[15], 1.25f);
}

TEST_F(ExrReaderTest, DecodesTiledFloatFilesWithPartialEdgeTiles) {
    // Tiles of 2 over 5 x 3 pixels leave a last column one pixel wide and a last row one pixel
    // high. Those samples must land in the image without the unused part of the tile.
    const std::string path = write("tiled.exr", 5, 3,
                                   {{"R", ramp(15, 0.0f)}, {"G", ramp(15, 100.0f)}, {"B", ramp(15, 200.0f)}},
                                   Imf::PIZ_COMPRESSION, false, 2);
    auto image = load_exr(path);
    ASSERT_TRUE(image.ok()) << image.error().display();
    ASSERT_EQ(image->data.size(), 45u);
    for (int p = 0; p < 15; ++p) {
        ASSERT_EQ(image->data[p * 3], 0.25f * p) << p;
        ASSERT_EQ(image->data[p * 3 + 2], 200.0f + 0.25f * p) << p;
    }
}

TEST_F(ExrReaderTest, RefusesFilesWithoutColourChannels) {
    // A luminance-only file is valid EXR, so the refusal comes from the channel check and not from
    // the library.
    const std::string path = write("luma.exr", 2, 2, {{"Y", ramp(4, 0.0f)}}, Imf::NO_COMPRESSION, true);
    auto image = load_exr(path);
    ASSERT_FALSE(image.ok());
    EXPECT_EQ(image.error().kind(), ErrorKind::Upload);
    EXPECT_EQ(image.error().message(), "EXR file '" + path + "' is missing one of the required R, G, B channels");
}

TEST_F(ExrReaderTest, RefusesDimensionsTheFileCannotHoldBeforeReadingPixels) {
    const std::string path =
        write("claims.exr", 2, 2, {{"R", ramp(4, 0)}, {"G", ramp(4, 0)}, {"B", ramp(4, 0)}}, Imf::NO_COMPRESSION, true);
    claim_square(path, 60000);
    auto image = load_exr(path);
    ASSERT_FALSE(image.ok());
    EXPECT_EQ(image.error().kind(), ErrorKind::Upload);
    // The size is read from disk after the load. It matches what the loader saw because
    // claim_square keeps the file's length.
    EXPECT_EQ(image.error().message(), "EXR file '" + path + "' dimensions 60000x60000 exceed what its " +
                                           std::to_string(fs::file_size(path)) + " bytes can hold");
}

TEST_F(ExrReaderTest, RefusesDimensionsOverTheDecodingBudgetThoughTheFileCouldHoldThem) {
    // A 100 MB (sparse) file could hold 60000 x 60000 deflated pixels, but
    // their floats would take 43 GB.
    const std::string path =
        write("sparse.exr", 2, 2, {{"R", ramp(4, 0)}, {"G", ramp(4, 0)}, {"B", ramp(4, 0)}}, Imf::ZIP_COMPRESSION, true);
    claim_square(path, 60000);
    // Growing the file is what gets it past the size check of the previous test. 60000 x 60000
    // pixels of three halves are 21.6 GB, and deflate shrinks by at most about 1032 to 1, so some
    // 21 MB could hold them. Uncompressed data would need the full 21.6 GB and fail that earlier
    // check instead.
    fs::resize_file(path, 100u << 20);
    auto image = load_exr(path);
    ASSERT_FALSE(image.ok());
    EXPECT_EQ(image.error().kind(), ErrorKind::Upload);
    EXPECT_EQ(image.error().message(),
              "EXR file '" + path + "' dimensions 60000x60000 exceed the decoding limit of 2147483648 bytes");
}

TEST_F(ExrReaderTest, ScanlineFilesOfSeveralChunksKeepEveryRowInPlace) {
    // One, sixteen and thirty-two rows a chunk; 37 rows end in a partial one.
    for (const Imf::Compression compression : {Imf::NO_COMPRESSION, Imf::ZIP_COMPRESSION, Imf::PIZ_COMPRESSION}) {
        // Each round overwrites the same file with another compression. The 111 samples per
        // channel are 3 x 37 pixels.
        const std::string path = write("rows.exr", 3, 37,
                                       {{"R", ramp(111, 0.0f)}, {"G", ramp(111, 1000.0f)}, {"B", ramp(111, 2000.0f)}},
                                       compression, false);
        auto image = load_exr(path);
        ASSERT_TRUE(image.ok()) << image.error().display();
        ASSERT_EQ(image->data.size(), 111u * 3);
        // Neighbouring rows differ by 3 x 0.25 = 0.75, so a chunk put one row too high or low
        // fails at its first pixel.
        for (int p = 0; p < 111; ++p) {
            ASSERT_EQ(image->data[p * 3], 0.25f * p) << compression << " pixel " << p;
            ASSERT_EQ(image->data[p * 3 + 1], 1000.0f + 0.25f * p) << compression << " pixel " << p;
        }
    }
}

TEST_F(ExrReaderTest, WhatIsNotARegularFileIsRefusedBeforeAByteIsRead) {
    const qv::testing::NonRegularEntries entries(dir_, ".exr");
    ASSERT_TRUE(entries.ok());
    for (const std::string& entry : entries.paths()) {
        auto image = load_exr(entry);
        ASSERT_FALSE(image.ok()) << entry;
        EXPECT_EQ(image.error().kind(), ErrorKind::Io);
        // The entry appears twice: once quoted by the EXR reader's own text and once in the reason
        // it passes on.
        EXPECT_EQ(image.error().message(),
                  "Failed to read EXR file '" + entry + "': " + entry + " is not a regular file");
    }
}

TEST_F(ExrReaderTest, UnreadableFilesAreIoErrors) {
    const std::string missing = (dir_ / "missing.exr").string();
    auto absent = load_exr(missing);
    ASSERT_FALSE(absent.ok());
    EXPECT_EQ(absent.error().kind(), ErrorKind::Io);
    EXPECT_EQ(absent.error().display(),
              "IO error: Failed to read EXR file '" + missing + "': No such file or directory (os error 2)");

    const std::string text = (dir_ / "text.exr").string();
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is loaded.
    std::ofstream(text) << "not an image";
    auto garbage = load_exr(text);
    ASSERT_FALSE(garbage.ok());
    EXPECT_EQ(garbage.error().kind(), ErrorKind::Io);
    // Only the start is compared, since the rest is the reason for the failed read. Content that
    // is not EXR counts as an Io error, unlike the Upload errors for well-formed files that are
    // refused.
    EXPECT_TRUE(garbage.error().message().starts_with("Failed to read EXR file '" + text + "': "));
}

}  // namespace
}  // namespace qv::formats::files
