/*
 * Checks reading a GeoJSON file chunk by chunk over repeated passes, with a size limit applied on
 * opening and an error once the file has changed. A pass starts with rewind and calls next until
 * an empty chunk marks the end.
 */
#include "geo/vector_read/geojson_file.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace qv::geo::vector_read {
namespace {

class GeoJsonFile : public testing::TempDirTest {
protected:
    GeoJsonFile() : TempDirTest("geojson-file") {}

    // The text one pass reads, chunk by chunk.
    static std::string one_pass(GeoJsonFileText& text) {
        std::string read;
        EXPECT_TRUE(text.rewind().ok());
        while (true) {
            auto chunk = text.next();
            // An error's text replaces whatever was read so far, so a test can compare content or
            // failure with one string.
            if (!chunk.ok()) return chunk.error().display();
            if (chunk.value().empty()) return read;
            read += chunk.value();
        }
    }
};

TEST_F(GeoJsonFile, EveryPassReadsTheWholeTextInChunks) {
    const std::string file = path("layer.geojson");
    std::string text;
    // The text runs at least 17 bytes past two full chunks, so a pass has to cross chunk borders.
    // Running numbers make a lost, repeated or swapped chunk show up.
    for (std::size_t k = 0; text.size() < 2 * GeoJsonFileText::kChunkBytes + 17; ++k) text += std::to_string(k) + ",";
    testing::write_text(file, text);
    auto opened = GeoJsonFileText::open(file, 1u << 30, "GeoJSON file");
    ASSERT_TRUE(opened.ok()) << opened.error().display();
    EXPECT_EQ(one_pass(opened.value()), text);
    EXPECT_EQ(one_pass(opened.value()), text);
    EXPECT_TRUE(opened.value().unchanged().ok());
}

TEST_F(GeoJsonFile, AFileThatChangesBetweenPassesIsRefused) {
    const std::string file = path("layer.geojson");
    testing::write_text(file, "{\"type\": \"FeatureCollection\", \"features\": []}");
    auto opened = GeoJsonFileText::open(file, 1u << 30, "GeoJSON file");
    ASSERT_TRUE(opened.ok());
    EXPECT_EQ(one_pass(opened.value()).size(), 45u);
    // The file shrinks from 45 bytes to 10 while it is open. Both a further pass and unchanged()
    // must report that.
    std::filesystem::resize_file(file, 10);
    EXPECT_EQ(one_pass(opened.value()), "Io: " + file + " changed while it was read");
    EXPECT_EQ(opened.value().unchanged().error().display(), "Io: " + file + " changed while it was read");
}

TEST_F(GeoJsonFile, ALongerFileThanAllowedIsRefusedBeforeItIsRead) {
    const std::string file = path("layer.geojson");
    testing::write_text(file, std::string(100, ' '));
    // The limit is one byte below the file's 100, and open itself fails, so no pass can begin.
    auto opened = GeoJsonFileText::open(file, 99, "GeoJSON file");
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error().display(), "Io: GeoJSON file is larger than 99 bytes: " + file);
}

}  // namespace
}  // namespace qv::geo::vector_read
