/*
 * Checks how the material folder is chosen from QUARVEX_MATERIAL_DIR and how a texture name
 * resolves to a path inside it. The cases set the variable through ScopedMaterialDir and make
 * their lookup while that object lives, because its destructor puts the old value back.
 */
#include "render/material/material_dir.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "render/material/material_fixtures.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace qv::render::material {
namespace {

using testing::ScopedMaterialDir;

class MaterialDirTest : public qv::testing::TempDirTest {};

TEST_F(MaterialDirTest, TheVariableNamesTheFolderElseTheDefault) {
    {
        ScopedMaterialDir unset(std::nullopt);
        EXPECT_EQ(material_directory(), "assets/materials");
    }
    {
        // The bytes 0xFF and 0xFE cannot occur in UTF-8, so this value is expected to count as
        // unset.
        ScopedMaterialDir invalid(std::string("/tmp/\xFF\xFE"));
        EXPECT_EQ(material_directory(), "assets/materials");
    }
    ScopedMaterialDir set(dir_.string());
    EXPECT_EQ(material_directory(), dir_.string());
}

TEST_F(MaterialDirTest, OnlyExistingEntriesResolve) {
    ScopedMaterialDir set(dir_.string());
    qv::testing::write_text(dir_ / "rock_albedo.png", "anything");
    std::filesystem::create_directory(dir_ / "snow_albedo.png");  // any kind of entry counts
    EXPECT_EQ(resolve_default_texture("rock_albedo.png"), (dir_ / "rock_albedo.png").string());
    EXPECT_EQ(resolve_default_texture("snow_albedo.png"), (dir_ / "snow_albedo.png").string());
    EXPECT_EQ(resolve_default_texture("grass_albedo.png"), std::nullopt);
}

TEST_F(MaterialDirTest, AnEmptyValueLooksInTheWorkingDirectory) {
    const auto old = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    qv::testing::write_text(dir_ / "grass_albedo.png", "x");
    // Declared outside the block so that both the variable and the process-wide working directory
    // are restored before the check.
    std::optional<std::string> found;
    {
        ScopedMaterialDir empty(std::string{});
        found = resolve_default_texture("grass_albedo.png");
    }
    std::filesystem::current_path(old);
    // An empty folder adds no "./" or "/" in front of the name.
    EXPECT_EQ(found, "grass_albedo.png");
}

}  // namespace
}  // namespace qv::render::material
