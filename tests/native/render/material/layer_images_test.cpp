/*
 * Checks the planning step that turns a material set into the sizes, flat colours and decoded
 * images of a texture array, without any GPU. Each test writes its PNG files first, starts the log
 * capture and then plans, because the plan's warnings and notes are part of what is checked. The
 * first layer that decodes sets the size for all, clamped per side, and 512 x 512 is used when
 * none does. Layers without a usable image keep their flat colour. for_each_material_level then
 * hands out the levels of one layer, largest first.
 */
#include "render/material/layer_images.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "render/material/material_fixtures.hpp"
#include "support/files.hpp"
#include "support/log_capture.hpp"
#include "support/special_files.hpp"
#include "support/temp_dir.hpp"

namespace qv::render::material {
namespace {

using qv::testing::LogCapture;
using qv::testing::LogRecord;
using testing::ScopedMaterialDir;
using testing::write_flat_png;

class MaterialLayerImagesTest : public qv::testing::TempDirTest {
protected:
    // The folder variable is set only while the set is made. Planning happens after it has been
    // restored.
    MaterialSet terrain_set() {
        ScopedMaterialDir dir(dir_.string());
        return *MaterialSet::terrain_default();
    }
};

// Returns the messages of one target and level in the order they were logged, which lets the tests
// below match warnings to layers by index.
std::vector<std::string> messages_of(LogCapture& log, std::string_view target, foundation::util::log::Level level) {
    std::vector<std::string> out;
    for (const LogRecord& r : log.records())
        if (r.target == target && r.level == level) out.push_back(r.message);
    return out;
}

TEST(MaterialArrayShape, MipCountsCentresAndFlatTexels) {
    const struct {
        // The count is one more than the number of times the longer side can be halved, rounding
        // down. For 3 x 5 that is 5, 2, 1, so 3 levels, and for 1024 x 256 it is 11.
        std::uint32_t w, h, mips;
    } sizes[] = {{1, 1, 1}, {2, 1, 2}, {512, 512, 10}, {4096, 2048, 13}, {1024, 256, 11}, {3, 5, 3}};
    for (const auto& s : sizes) EXPECT_EQ(material_mip_count(s.w, s.h), s.mips) << s.w << "x" << s.h;

    // Layer i of n sits at i / (n - 1) and unused entries stay 0. A single layer would divide by
    // zero under that rule and is simply at 0.
    EXPECT_EQ(material_layer_centers(1), (std::array<float, 4>{0, 0, 0, 0}));
    EXPECT_EQ(material_layer_centers(2), (std::array<float, 4>{0, 1, 0, 0}));
    EXPECT_EQ(material_layer_centers(3), (std::array<float, 4>{0, 0.5f, 1, 0}));
    EXPECT_EQ(material_layer_centers(4), (std::array<float, 4>{0, 1.0f / 3, 2.0f / 3, 1}));

    PbrMaterial m;
    // The channels are scaled and rounded without any sRGB conversion: 0.18 * 255 = 45.9 gives 46.
    // The alpha of 0.2 is ignored and the texel is opaque.
    m.base_color = {0.18f, 0.38f, 0.10f, 0.2f};
    EXPECT_EQ(flat_texel(m), (std::array<std::uint8_t, 4>{46, 97, 26, 255}));
    // Out-of-range channels are clamped to 255 and 0, and NaN has to end up as 0 too, since
    // converting it straight to an integer is undefined.
    m.base_color = {1.5f, -0.5f, std::nanf(""), 1.0f};
    EXPECT_EQ(flat_texel(m), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
}

TEST_F(MaterialLayerImagesTest, WithoutImagesTheArrayIsFlatAt512) {
    LogCapture log;
    const MaterialArrayPlan plan = plan_material_array(terrain_set());
    EXPECT_EQ(plan.width, 512u);
    EXPECT_EQ(plan.height, 512u);
    EXPECT_EQ(plan.mip_count, 10u);
    EXPECT_EQ(plan.layer_count, 4u);
    ASSERT_EQ(plan.layers.size(), 4u);
    EXPECT_FALSE(plan.layers[1].image);
    EXPECT_EQ(plan.layers[1].flat, (std::array<std::uint8_t, 4>{46, 97, 26, 255}));
    // All levels of four layers: 4 * 4 * (512^2 + 256^2 + ... + 1).
    EXPECT_EQ(plan.byte_estimate, 4u * 4 * 349525);
    // 5592400 bytes / 1048576 = 5.33 MiB, the same amount as the estimate above.
    EXPECT_EQ(messages_of(log, "quarvex::util::memory_budget", foundation::util::log::Level::Info).front(),
              "Memory usage: 5.33 MiB / 512 MiB (tier: Materials::Ultra)");
    // A texture that is simply absent is a normal case and is not warned about, unlike one that
    // exists but fails to load.
    EXPECT_TRUE(messages_of(log, kMaterialLogTarget, foundation::util::log::Level::Warn).empty());
    EXPECT_TRUE(messages_of(log, kMaterialLogTarget, foundation::util::log::Level::Info).empty());

    std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes;
    // The size and level count come from the arguments, not from the plan, so a flat layer can be
    // produced at any size. Here it is 8 x 2 with four levels.
    for_each_material_level(plan.layers[1], 8, 2, 4, [&](std::uint32_t level, const formats::image::RgbaImage& pixels) {
        // sizes holds one entry per earlier call, so this checks that levels arrive in order from
        // 0 with none left out.
        EXPECT_EQ(level, sizes.size());
        sizes.emplace_back(pixels.width, pixels.height);
        for (std::size_t i = 0; i < pixels.pixels.size(); i += 4)
            EXPECT_EQ((std::array<std::uint8_t, 4>{pixels.pixels[i], pixels.pixels[i + 1], pixels.pixels[i + 2],
                                                   pixels.pixels[i + 3]}),
                      (std::array<std::uint8_t, 4>{46, 97, 26, 255}));
    });
    // The height reaches 1 before the width does and then stays there, never dropping to 0.
    EXPECT_EQ(sizes, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{8, 2}, {4, 1}, {2, 1}, {1, 1}}));
}

TEST_F(MaterialLayerImagesTest, TheFirstLayerThatLoadsSetsTheSizeForAll) {
    // Grass is layer 1 and dirt layer 2. Rock, layer 0, has no file, so the size comes from the
    // first layer that loads and not from layer 0.
    ASSERT_TRUE(write_flat_png((dir_ / "grass_albedo.png").string(), 1024, 256, {10, 200, 30, 255}));
    ASSERT_TRUE(write_flat_png((dir_ / "dirt_albedo.png").string(), 16, 16, {90, 60, 30, 255}));
    LogCapture log;
    const MaterialArrayPlan plan = plan_material_array(terrain_set());
    EXPECT_EQ(plan.width, 1024u);
    EXPECT_EQ(plan.height, 256u);
    EXPECT_EQ(plan.mip_count, 11u);
    EXPECT_FALSE(plan.layers[0].image);
    ASSERT_TRUE(plan.layers[1].image);
    ASSERT_TRUE(plan.layers[2].image);
    EXPECT_EQ(plan.layers[2].image->width, 1024u);  // resampled up to the array size
    EXPECT_EQ(plan.layers[2].image->height, 256u);
    // Resampling one colour must return that colour, so the bytes still match the small source
    // exactly.
    EXPECT_EQ((std::vector<std::uint8_t>(plan.layers[2].image->pixels.begin(), plan.layers[2].image->pixels.begin() + 4)),
              (std::vector<std::uint8_t>{90, 60, 30, 255}));
    EXPECT_TRUE(messages_of(log, kMaterialLogTarget, foundation::util::log::Level::Info).empty());  // size unchanged

    std::vector<std::uint32_t> widths;
    for_each_material_level(plan.layers[1], plan.width,
                            plan.height, plan.mip_count, [&](std::uint32_t, const formats::image::RgbaImage& pixels) {
                                widths.push_back(pixels.width);
                                EXPECT_EQ(pixels.pixels[0], 10);  // a flat image stays flat in every level
                            });
    EXPECT_EQ(widths, (std::vector<std::uint32_t>{1024, 512, 256, 128, 64, 32, 16, 8, 4, 2, 1}));
}

TEST_F(MaterialLayerImagesTest, ImagesThatDoNotLoadAreWarnedAboutAndLeftFlat) {
    // A header claiming 100000 x 100000 pixels is refused before its pixels
    // are reserved; a broken file fails in the decoder.
    const std::vector<std::uint8_t> huge_header = {
        0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n',
        // IHDR: 100000 x 100000, 8-bit RGBA
        0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 1, 0x86, 0xA0, 0, 1, 0x86, 0xA0, 8, 6, 0, 0, 0, 0xA8, 0x52, 0x0B, 0xC8,
        // IDAT: one filtered pixel's worth of deflate data
        0, 0, 0, 13, 'I', 'D', 'A', 'T', 0x78, 0x9C, 0x63, 0x60, 0x64, 0x62, 0x66, 0x01, 0x00, 0x00, 0x19, 0x00, 0x0B,
        0xE7, 0x5A, 0x46, 0xA4,
        0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
    qv::testing::write_file(dir_ / "rock_albedo.png", huge_header);
    qv::testing::write_text(dir_ / "snow_albedo.png", "not an image");
    LogCapture log;
    const MaterialArrayPlan plan = plan_material_array(terrain_set());
    // No layer loads, so the size falls back to 512 and does not follow the refused header.
    EXPECT_EQ(plan.width, 512u);
    EXPECT_FALSE(plan.layers[0].image);
    EXPECT_FALSE(plan.layers[3].image);
    EXPECT_EQ(plan.layers[0].flat, (std::array<std::uint8_t, 4>{71, 66, 61, 255}));
    const auto warnings = messages_of(log, kMaterialLogTarget, foundation::util::log::Level::Warn);
    // One warning for each failing file, in layer order: rock is layer 0 and snow layer 3. Grass
    // and dirt have no files and add none.
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(warnings[0], "Failed to load terrain material texture '" + (dir_ / "rock_albedo.png").string() +
                               "': image is 100000x100000 pixels, over the limit of 16384 per side");
    EXPECT_EQ(warnings[1], "Failed to load terrain material texture '" + (dir_ / "snow_albedo.png").string() +
                               "': Not a PNG file");
}

TEST_F(MaterialLayerImagesTest, WhatIsNotARegularFileIsWarnedAboutWithoutWaitingOnIt) {
    // Reading the FIFO would wait for a writer forever, /dev/zero would
    // never end.
    ASSERT_TRUE(qv::testing::make_fifo(dir_ / "rock_albedo.png"));
    std::filesystem::create_symlink("/dev/zero", dir_ / "grass_albedo.png");
    LogCapture log;
    const MaterialArrayPlan plan = plan_material_array(terrain_set());
    EXPECT_EQ(plan.width, 512u);
    EXPECT_FALSE(plan.layers[0].image);
    EXPECT_FALSE(plan.layers[1].image);
    const auto warnings = messages_of(log, kMaterialLogTarget, foundation::util::log::Level::Warn);
    ASSERT_EQ(warnings.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        const std::string file = (dir_ / (i == 0 ? "rock_albedo.png" : "grass_albedo.png")).string();
        // The path appears twice, once from the warning's own text and once from the error it
        // quotes.
        EXPECT_EQ(warnings[i], "Failed to load terrain material texture '" + file + "': " + file +
                                   " is not a regular file");
    }
}

TEST_F(MaterialLayerImagesTest, AnImageThatBreaksAfterItsHeaderDoesNotSizeTheArray) {
    // The first layer's header promises 64 x 32, but its pixel data is cut
    // short: the next layer that loads sets the size.
    ASSERT_TRUE(write_flat_png((dir_ / "rock_albedo.png").string(), 64, 32, {1, 2, 3, 255}));
    // Cutting the file in half keeps its beginning, where the size is stated, and loses the end of
    // the pixel data.
    std::filesystem::resize_file(dir_ / "rock_albedo.png", std::filesystem::file_size(dir_ / "rock_albedo.png") / 2);
    ASSERT_TRUE(write_flat_png((dir_ / "grass_albedo.png").string(), 16, 8, {10, 200, 30, 255}));
    LogCapture log;
    const MaterialArrayPlan plan = plan_material_array(terrain_set());
    // The source size is the size before any clamping. It must come from the grass image as well,
    // not from the broken rock header.
    EXPECT_EQ(plan.source_width, 16u);
    EXPECT_EQ(plan.width, 16u);
    EXPECT_EQ(plan.height, 8u);
    EXPECT_FALSE(plan.layers[0].image);
    ASSERT_TRUE(plan.layers[1].image);
    EXPECT_EQ(messages_of(log, kMaterialLogTarget, foundation::util::log::Level::Warn).size(), 1u);
}

TEST_F(MaterialLayerImagesTest, ASourceOverTheLimitIsClampedPerSide) {
    ASSERT_TRUE(write_flat_png((dir_ / "rock_albedo.png").string(), 8192, 2048, {200, 100, 50, 255}));
    LogCapture log;
    const MaterialArrayPlan plan = plan_material_array(terrain_set());
    // Each side is limited on its own: 8192 becomes 4096 while 2048 stays, so the shape changes
    // from 4:1 to 2:1.
    EXPECT_EQ(plan.width, 4096u);
    EXPECT_EQ(plan.height, 2048u);
    // 4096 is 2^12, which gives 12 halvings and 13 levels.
    EXPECT_EQ(plan.mip_count, 13u);
    ASSERT_TRUE(plan.layers[0].image);
    EXPECT_EQ(plan.layers[0].image->width, 4096u);
    // The image is resampled to the clamped size, and its single colour survives that unchanged.
    EXPECT_EQ(plan.layers[0].image->pixels[0], 200);
    EXPECT_EQ(messages_of(log, kMaterialLogTarget, foundation::util::log::Level::Warn),
              (std::vector<std::string>{
                  "Material textures exceed memory budget: 8192x2048 -> 4096x2048 (max dim: 4096, tier Ultra)"}));
    // This note appears only when the final size differs from the source. The 1024 x 256 case
    // above, which keeps its size, expects none.
    EXPECT_EQ(messages_of(log, kMaterialLogTarget, foundation::util::log::Level::Info),
              (std::vector<std::string>{"Material textures resolved to 4096x2048 (tier Ultra) from 8192x2048"}));
}

}  // namespace
}  // namespace qv::render::material
