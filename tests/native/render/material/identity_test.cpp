/*
 * Checks the byte string that identifies a material set, and its digest, against a layout worked
 * out by hand. The string is a 32-byte label, four materials of 64 bytes, 12 bytes of floats and
 * then one slot per texture, which is a single 0 when empty. Tests place files in a temporary
 * folder, make the set from it and only then ask for the bytes or the digest. Both read the
 * texture files at that moment, so a file that has vanished or is not a regular file makes both
 * fail.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "foundation/crypto/sha256.hpp"
#include "render/material/material_fixtures.hpp"
#include "render/material/material_set.hpp"
#include "support/files.hpp"
#include "support/special_files.hpp"
#include "support/temp_dir.hpp"

namespace qv::render::material {
namespace {

using testing::ScopedMaterialDir;

// Each test gets an empty folder as dir_, so the only textures a set can find there are those the
// test wrote.
class MaterialIdentityTest : public qv::testing::TempDirTest {
protected:
    MaterialSet default_set_in(const std::filesystem::path& folder) {
        ScopedMaterialDir dir(folder.string());
        return *MaterialSet::terrain_default();
    }
};

// Reads a little-endian u64 by starting at the highest byte and shifting down to the lowest: 3
// followed by seven zero bytes gives 3. The eight bytes from `at` must exist, as the index is not
// checked.
std::uint64_t identity_u64_at(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    std::uint64_t v = 0;
    for (int b = 7; b >= 0; --b) v = v << 8 | bytes[at + b];
    return v;
}

TEST_F(MaterialIdentityTest, WithoutTexturesTheBytesAre304Long) {
    const MaterialSet set = default_set_in(dir_);
    auto bytes = set.dizuvizuz_bytes();
    ASSERT_TRUE(bytes.ok());
    ASSERT_EQ(bytes->size(), 32u + 4 * 64 + 12 + 4);
    // The label has 31 characters, and the added zero byte fills it to 32.
    EXPECT_EQ(std::string(bytes->begin(), bytes->begin() + 32), std::string("quarvex.terrain.material-set/v1") + '\0');
    const auto grass = to_bytes(set.materials()[1]);
    // Material 1 starts after the label and one 64-byte material, at offset 96.
    EXPECT_TRUE(std::equal(grass.begin(), grass.end(), bytes->begin() + 32 + 64));
    // The three floats follow the materials at 32 + 4 * 64 = 288 and are stored little-endian: 0,
    // 0, 0xC0, 0x40 is 0x40C00000, which is 6.
    EXPECT_EQ((std::vector<std::uint8_t>(bytes->begin() + 288, bytes->begin() + 300)),
              (std::vector<std::uint8_t>{0, 0, 0xC0, 0x40, 0, 0, 0x80, 0x3F, 0, 0, 0x80, 0x40}));  // 6, 1, 4
    EXPECT_EQ((std::vector<std::uint8_t>(bytes->end() - 4, bytes->end())), (std::vector<std::uint8_t>(4, 0)));
}

TEST_F(MaterialIdentityTest, ATextureAddsItsExtensionAndWholeContent) {
    qv::testing::write_text(dir_ / "grass_albedo.png", "GRASS");
    const MaterialSet set = default_set_in(dir_);
    auto bytes = set.dizuvizuz_bytes();
    ASSERT_TRUE(bytes.ok());
    // slots: 0 empty, 1 present (1, u64 3, "png", u64 5, "GRASS"), 2 and 3 empty
    std::size_t at = 300;
    EXPECT_EQ((*bytes)[at++], 0);
    EXPECT_EQ((*bytes)[at++], 1);
    EXPECT_EQ(identity_u64_at(*bytes, at), 3u);
    // The text follows its eight-byte length, so "png" takes 8 + 3 = 11 bytes and "GRASS" 8 + 5 =
    // 13. `at` moves on by those amounts.
    EXPECT_EQ(std::string(bytes->begin() + at + 8, bytes->begin() + at + 11), "png");
    at += 11;
    EXPECT_EQ(identity_u64_at(*bytes, at), 5u);
    EXPECT_EQ(std::string(bytes->begin() + at + 8, bytes->begin() + at + 13), "GRASS");
    at += 13;
    // Comparing everything up to the end also proves that nothing follows the last two slots.
    EXPECT_EQ((std::vector<std::uint8_t>(bytes->begin() + at, bytes->end())), (std::vector<std::uint8_t>{0, 0}));
}

TEST_F(MaterialIdentityTest, TheDigestStreamsTheSameBytes) {
    // Larger than one read piece, so the file is hashed in several.
    std::string content(200000, 'r');
    // One differing byte deep inside the file makes the hash depend on the position of the pieces,
    // not just on their number.
    content[123456] = 'x';
    qv::testing::write_text(dir_ / "rock_albedo.png", content);
    const MaterialSet set = default_set_in(dir_);
    auto bytes = set.dizuvizuz_bytes();
    auto digest = set.identity_digest();
    ASSERT_TRUE(bytes.ok());
    ASSERT_TRUE(digest.ok());
    // The digest reports the length of what it hashed, which must match the full string including
    // the slot headers.
    EXPECT_EQ(digest->byte_length, bytes->size());
    EXPECT_EQ(digest->sha256, foundation::crypto::sha256(*bytes));
}

TEST_F(MaterialIdentityTest, OnlyContentAndExtensionCountNotTheFolder) {
    const auto a = dir_ / "a";
    const auto b = dir_ / "b";
    std::filesystem::create_directories(a);
    std::filesystem::create_directories(b);
    qv::testing::write_text(a / "snow_albedo.png", "same");
    qv::testing::write_text(b / "snow_albedo.png", "same");
    EXPECT_EQ(*default_set_in(a).dizuvizuz_bytes(), *default_set_in(b).dizuvizuz_bytes());
    // Only the content changes here, not the name or the folder, so the difference must come from
    // the file's bytes.
    qv::testing::write_text(b / "snow_albedo.png", "different");
    EXPECT_NE(*default_set_in(a).dizuvizuz_bytes(), *default_set_in(b).dizuvizuz_bytes());
}

TEST_F(MaterialIdentityTest, AFileGoneSinceTheSetWasMadeIsTheSystemsError) {
    qv::testing::write_text(dir_ / "dirt_albedo.png", "dirt");
    // The set is made while the file exists, which gives its slot a path. The content is read only
    // when the bytes or the digest are requested, and by then the file is gone.
    const MaterialSet set = default_set_in(dir_);
    std::filesystem::remove(dir_ / "dirt_albedo.png");
    for (const Error& error : {set.dizuvizuz_bytes().error(), set.identity_digest().error()}) {
        EXPECT_EQ(error.kind(), ErrorKind::Io);
        ASSERT_NE(error.io_error(), nullptr);
        EXPECT_EQ(error.io_error()->kind_name(), "NotFound");
    }
}

// A texture name taken by something that is not a file (a FIFO would stall
// the open, /dev/zero would never end) is refused, never read.
TEST_F(MaterialIdentityTest, ATextureThatIsNotARegularFileIsRefused) {
    const std::filesystem::path texture = "dirt_albedo.png";
    // Puts something other than a regular file at the path and returns whether that worked.
    // create_symlink returns nothing and throws on failure, hence the plain true after it.
    const auto plant = [](const std::filesystem::path& at, const std::string& kind) {
        if (kind == "fifo") return qv::testing::make_fifo(at);
        if (kind == "folder") return std::filesystem::create_directory(at);
        std::filesystem::create_symlink("/dev/zero", at);
        return true;
    };
    for (const std::string kind : {"fifo", "folder", "zero"}) {
        SCOPED_TRACE(kind);
        // Each kind gets its own folder, because all of them use the same file name.
        const std::filesystem::path folder = dir_ / kind;
        std::filesystem::create_directories(folder);
        ASSERT_TRUE(plant(folder / texture, kind));
        const MaterialSet set = default_set_in(folder);
        for (const Error& error : {set.dizuvizuz_bytes().error(), set.identity_digest().error()}) {
            EXPECT_EQ(error.kind(), ErrorKind::Io);
            EXPECT_EQ(error.message(), (folder / texture).string() + " is not a regular file");
        }
    }
}

// The extension comes back in lower case and without its dot. A name that merely starts with a dot
// has none, but "..png" does, as its last dot is not the first character. A trailing "/" or "/."
// is ignored, so "dir/x.jpg/" still gives "jpg", while the dot in "a.b/c" belongs to a folder and
// does not count.
TEST(TextureExtension, FollowsTheLastComponentsLastDot) {
    const struct {
        const char* path;
        const char* extension;
    } cases[] = {
        {"dir/Rock.PNG", "png"}, {"dir/.png", ""},        {"dir/noext", ""},      {"dir/a.tar.GZ", "gz"},
        {"dir/..png", "png"},    {"dir/name.", ""},       {"dir/x.jpg/", "jpg"},  {"dir/x.jpg/.", "jpg"},
        {"dir/..", ""},          {"/", ""},               {".", ""},              {"a.b/c", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(texture_extension(c.path), c.extension) << c.path;
}

}  // namespace
}  // namespace qv::render::material
