// The page table uploaded to the GPU and read back: each mip of each layer
// at its place in the packed level, resident entries where the host put
// them, cleared entries gone after the next upload, and large levels cut
// into writes of whole rows.
#include "terrain/material_vt/gpu/page_table_upload.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "formats/files/png_writer.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/mapping.hpp"
#include "gpu/webgpu/texture_readback.hpp"
#include "gpu/webgpu/textures.hpp"
#include "terrain/material_vt/page_table_layout.hpp"
#include "support/gpu_fixture.hpp"

namespace qv::terrain::material_vt {
namespace {

using Texel = std::array<float, 4>;

class PageTableUploadTest : public gpu::testing::GpuTest {
protected:
    // One layer's texels in a rectangle, tight rows of RGBA32F.
    std::vector<Texel> read_region(const gpu::Texture& texture, std::uint32_t layer, std::uint32_t x, std::uint32_t y,
                                   std::uint32_t width, std::uint32_t height) {
        const std::uint64_t pitch = gpu::padded_bytes_per_row(width, 16);
        auto buffer = gpu::create_buffer(device(), gpu::readback_buffer("page table readback", pitch * height));
        EXPECT_TRUE(buffer.ok());
        run_commands([&](const gpu::CommandEncoder& encoder) {
            gpu::copy_texture_to_buffer(encoder, gpu::TextureRegion{texture, 0, x, y, layer},
                                        gpu::BufferImage{*buffer, {0, static_cast<std::uint32_t>(pitch), height}},
                                        gpu::Extent3D{width, height, 1});
        });
        auto mapping = gpu::BufferMapping::request(device(), *buffer, gpu::MapMode::Read, 0, pitch * height);
        EXPECT_TRUE(mapping.ok());
        const auto outcome = mapping->wait(device());
        EXPECT_TRUE(outcome && outcome->status == gpu::MapStatus::Success);
        auto tight = gpu::tight_rows_from_padded(mapping->bytes(), width, height, 16);
        EXPECT_TRUE(tight.ok());
        std::vector<Texel> texels(std::size_t{width} * height);
        std::memcpy(texels.data(), tight->data(), tight->size());
        return texels;
    }

    // A layer as a picture, 16 pixels a texel, saved in
    // QV_TERRAIN_TEST_PNG_DIR for a look: red and green the atlas corner,
    // blue where resident, dark grid lines between texels.
    void save_picture(const std::vector<Texel>& texels, std::uint32_t width, std::uint32_t height,
                      const std::string& name) {
        const char* folder = std::getenv("QV_TERRAIN_TEST_PNG_DIR");
        if (!folder) return;
        const std::filesystem::path dir(folder);
        constexpr std::uint32_t kScale = 16;
        std::vector<std::uint8_t> rgba(std::size_t{width} * height * kScale * kScale * 4);
        for (std::uint32_t py = 0; py < height * kScale; ++py)
            for (std::uint32_t px = 0; px < width * kScale; ++px) {
                const Texel& t = texels[(py / kScale) * width + px / kScale];
                std::uint8_t* out = &rgba[(std::size_t{py} * width * kScale + px) * 4];
                const bool edge = px % kScale == 0 || py % kScale == 0;
                out[0] = static_cast<std::uint8_t>(t[0] * 255);
                out[1] = static_cast<std::uint8_t>(t[1] * 255);
                out[2] = t[2] > 0 ? 255 : (edge ? 60 : 30);
                out[3] = 255;
            }
        (void)formats::files::write_png_rgba8_with_settings((dir / name).string(), rgba, width * kScale, height * kScale, {});
    }
};

RuntimeConfig ten_by_six() {
    RuntimeConfig c;
    c.virtual_size_px = {40, 24};
    c.tile_size = 4;
    c.atlas_size = 16;
    c.material_count = 1;
    c.mip_count = 3;
    c.tiles_x = 10;
    c.tiles_y = 6;
    c.capacity_pages = 16;
    c.family_mask = 0b111;
    return c;
}

void set_entry(TerrainMaterialVTRuntime& rt, const TileKey& key, const PageTableEntry& entry) {
    const std::uint32_t nx = tiles_at_mip(rt.tiles_x, key.mip_level);
    rt.page_tables[rt.level_index(key.family_slot, key.material_index, key.mip_level)][key.x + nx * key.y] = entry;
    rt.dirty_levels.insert(rt.level_index(key.family_slot, key.material_index, key.mip_level));
}

TEST_P(PageTableUploadTest, EachMipLandsBelowMipZeroAtItsOrigin) {
    auto created = TerrainMaterialVTRuntime::create(ten_by_six());
    ASSERT_TRUE(created.ok());
    TerrainMaterialVTRuntime& rt = **created;
    EXPECT_EQ(rt.page_table_base_size, std::make_pair(16u, 8u));
    auto table = create_page_table_texture(device(), rt, WGPUTextureUsage_CopySrc);
    ASSERT_TRUE(table.ok()) << table.error().display();
    EXPECT_EQ(gpu::texture_facts(table->texture()).size, (gpu::Extent3D{16, 12, 3}));
    EXPECT_EQ(table->spec().label, "terrain.material_vt.page_table");

    // One resident tile in each mip of the albedo layer, at its far corner,
    // and one in the mask layer; the resident word 7 still reads as 1.
    set_entry(rt, {0, 0, 9, 5, 0}, {0.5f, 0.25f, 1, 0.0f});
    set_entry(rt, {0, 0, 4, 2, 1}, {0.25f, 0.75f, 7, 0.5f});
    set_entry(rt, {0, 0, 2, 1, 2}, {0.75f, 0.5f, 1, 1.0f});
    set_entry(rt, {2, 0, 0, 0, 2}, {0.125f, 0.375f, 1, 1.0f});
    EXPECT_EQ(upload_page_tables(rt, device(), queue(), table->texture()), 9u);
    EXPECT_TRUE(rt.dirty_levels.empty());

    const std::vector<Texel> albedo = read_region(table->texture(), 0, 0, 0, 16, 12);
    save_picture(albedo, 16, 12, "page_table_albedo.png");
    auto at = [&](std::uint32_t x, std::uint32_t y) { return albedo[y * 16 + x]; };
    EXPECT_EQ(at(9, 5), (Texel{0.5f, 0.25f, 1.0f, 0.0f}));         // mip 0 at (0, 0)
    EXPECT_EQ(at(0 + 4, 8 + 2), (Texel{0.25f, 0.75f, 1.0f, 0.5f}));  // mip 1 (5 x 3) at (0, 8)
    EXPECT_EQ(at(8 + 2, 8 + 1), (Texel{0.75f, 0.5f, 1.0f, 1.0f}));   // mip 2 (3 x 2) at (8, 8)
    std::uint32_t resident = 0;
    for (const Texel& t : albedo) resident += t[2] == 1.0f ? 1 : 0;
    EXPECT_EQ(resident, 3u);
    const std::vector<Texel> mask = read_region(table->texture(), 2, 8, 8, 3, 2);
    EXPECT_EQ(mask[0], (Texel{0.125f, 0.375f, 1.0f, 1.0f}));

    // Clearing one entry re-uploads its level alone.
    rt.clear_page_entry({0, 0, 4, 2, 1});
    EXPECT_EQ(upload_page_tables(rt, device(), queue(), table->texture()), 1u);
    EXPECT_EQ(read_region(table->texture(), 0, 4, 10, 1, 1)[0], (Texel{0, 0, 0, 0}));
    EXPECT_EQ(read_region(table->texture(), 0, 10, 9, 1, 1)[0], (Texel{0.75f, 0.5f, 1.0f, 1.0f}));
    EXPECT_EQ(upload_page_tables(rt, device(), queue(), table->texture()), 0u);
}

TEST_P(PageTableUploadTest, WideLevelsAreWrittenInWholeRowChunks) {
    // 4096 tiles a row are 64 KiB of texels: 128 rows fill one 8 MiB write,
    // so each 256-row level goes in two writes.
    RuntimeConfig c = ten_by_six();
    c.tiles_x = 4096;
    c.tiles_y = 256;
    c.mip_count = 1;
    auto created = TerrainMaterialVTRuntime::create(c);
    ASSERT_TRUE(created.ok());
    TerrainMaterialVTRuntime& rt = **created;
    auto table = create_page_table_texture(device(), rt, WGPUTextureUsage_CopySrc);
    ASSERT_TRUE(table.ok()) << table.error().display();
    set_entry(rt, {1, 0, 4095, 127, 0}, {0.5f, 0.5f, 1, 0.0f});
    set_entry(rt, {1, 0, 4095, 128, 0}, {0.25f, 0.25f, 1, 0.0f});
    EXPECT_EQ(upload_page_tables(rt, device(), queue(), table->texture()), 6u);
    const std::vector<Texel> seam = read_region(table->texture(), 1, 4094, 127, 2, 2);
    EXPECT_EQ(seam, (std::vector<Texel>{{0, 0, 0, 0}, {0.5f, 0.5f, 1, 0}, {0, 0, 0, 0}, {0.25f, 0.25f, 1, 0}}));
}

QV_GPU_TEST_ON_BACKENDS(PageTableUploadTest);

}  // namespace
}  // namespace qv::terrain::material_vt
