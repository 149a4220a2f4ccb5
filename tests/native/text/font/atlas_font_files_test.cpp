#include "text/font/atlas_font_files.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "font_test_data.hpp"
#include "support/temp_dir.hpp"

namespace qv::text::font {
namespace {

namespace fs = std::filesystem;

void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

TEST(AtlasFontFiles, CandidatesAreTriedInOrder) {
    qv::testing::TempDir dir("atlas-font-files");
    ASSERT_TRUE(dir.ok());
    const fs::path root = dir.path();
    const fs::path base = root / "atlas";
    write(root / "written.ttf", "W");
    write(base / "sub" / "joined.ttf", "J");
    write(base / "name.ttf", "N");
    write(base / "both.ttf", "B-joined");
    write(root / "both.ttf", "B-written");
    fs::create_directories(base / "folder.ttf");

    struct Case {
        std::string source;
        std::string read_path;  // empty: unavailable
        std::string bytes;
    };
    const Case cases[] = {
        // as written (absolute: the join leaves it alone)
        {(root / "written.ttf").string(), (root / "written.ttf").string(), "W"},
        // the base directory joined with the source
        {"sub/joined.ttf", (base / "sub" / "joined.ttf").string(), "J"},
        // only the last component, beside the document
        {"elsewhere/deep/name.ttf", (base / "name.ttf").string(), "N"},
        // the source as written wins over the joined path
        {(root / "both.ttf").string(), (root / "both.ttf").string(), "B-written"},
        // a directory is no candidate, and nothing else matches
        {"folder.ttf", "", ""},
        {"missing.ttf", "", ""},
        // ".." as the last component is not a file name
        {"sub/..", "", ""},
    };
    for (const Case& c : cases) {
        auto got = atlas_font_requests({c.source}, base.string());
        if (c.read_path.empty()) {
            ASSERT_FALSE(got) << c.source;
            EXPECT_EQ(got.error(), "Atlas font source is unavailable: " + c.source);
            continue;
        }
        ASSERT_TRUE(got) << c.source << ": " << got.error();
        ASSERT_EQ(got->size(), 1u);
        EXPECT_EQ((*got)[0].name, c.read_path);
        EXPECT_EQ((*got)[0].face_index, 0u);
        EXPECT_EQ(std::string((*got)[0].data->begin(), (*got)[0].data->end()), c.bytes) << c.source;
    }
}

TEST(AtlasFontFiles, OversizedFileIsRefusedBeforeReading) {
    qv::testing::TempDir dir("atlas-font-big");
    ASSERT_TRUE(dir.ok());
    const fs::path big = dir.path() / "big.ttf";
    write(big, "");
    fs::resize_file(big, kMaxAtlasFontBytes + 1);  // sparse: costs no disk
    auto got = atlas_font_requests({big.string()}, dir.path().string());
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), "Failed to read atlas font " + big.string() + ": file exceeds 268435456 bytes");
}

TEST(AtlasFontFiles, LoadsTheChainOrSaysWhyNot) {
    qv::testing::TempDir dir("atlas-font-load");
    ASSERT_TRUE(dir.ok());
    const fs::path root = dir.path();
    fs::copy_file(testing::font_data_path("chain_first.ttf"), root / "first.ttf");
    fs::copy_file(testing::font_data_path("chain_second.ttf"), root / "second.ttf");
    write(root / "junk.ttf", "secret contents");

    auto chain = font_collection_from_metrics({"first.ttf", "second.ttf"}, root.string());
    ASSERT_TRUE(chain) << chain.error();
    ASSERT_EQ(chain->fonts().size(), 2u);
    EXPECT_EQ(chain->glyph_for(0x44)->first, 1u);

    // The text names the file, never what is in it.
    auto junk = font_collection_from_metrics({"first.ttf", "junk.ttf"}, root.string());
    ASSERT_FALSE(junk);
    EXPECT_EQ(junk.error(), "invalid font " + (root / "junk.ttf").string() + " face index 0");
    // The first failing source ends the conversion.
    EXPECT_EQ(font_collection_from_metrics({"gone.ttf", "junk.ttf"}, root.string()).error(),
              "Atlas font source is unavailable: gone.ttf");
}

}  // namespace
}  // namespace qv::text::font
