// The material virtual texture's owner: what a configuration must pass,
// registering images, the test schedule and the forced not-ready window.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "terrain/material_vt/owner.hpp"

namespace qv::terrain::material_vt {
namespace {

using terrain::params::TerrainVTLayerNative;
using terrain::params::TerrainVTSettingsNative;

TerrainVTLayerNative layer(const char* family, std::uint32_t size, std::uint32_t tile, std::uint32_t border) {
    TerrainVTLayerNative l;
    l.family = family;
    l.virtual_size_px = {size, size};
    l.tile_size = tile;
    l.tile_border = border;
    return l;
}

TEST(MaterialVtConfigTest, AtlasAndBudgetChecks) {
    struct Case {
        std::uint32_t atlas, tile, border;
        float budget_mb;
        std::uint32_t families;
        const char* message;  // nullptr: accepted
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const char* positive = "terrain VT residency budget must be a positive finite value";
    for (const Case& c : {
             Case{4096, 128, 4, 64.0f, 1, "terrain VT atlas_size 4096 must be divisible by non-zero slot_size 136"},
             Case{4096, 128, 0, 64.0f, 1, nullptr},
             Case{100, 128, 0, 64.0f, 1, "terrain VT atlas_size 100 must be divisible by non-zero slot_size 128"},
             Case{128, 128, 0, 64.0f, 3,
                  "terrain VT atlas must provide at least one physical slot per enabled family (3 required, 1 "
                  "available)"},
             Case{4096, 128, 0, 512.5f, 1, "terrain VT residency budget 537395200 bytes exceeds the 512 MiB memory limit"},
             Case{4096, 128, 0, 512.0f, 1, nullptr},
             Case{4096, 128, 0, 0.0f, 1, positive},
             Case{4096, 128, 0, -0.0f, 1, positive},
             Case{4096, 128, 0, -1.0f, 1, positive},
             Case{4096, 128, 0, nan, 1, positive},
             Case{4096, 128, 0, inf, 1, positive},
             Case{4224, 128, 2, 0.19f, 3,
                  "terrain VT residency budget must hold at least one logical tile per enabled family (209088 bytes "
                  "required)"},
         }) {
        TerrainVTSettingsNative section;
        section.enabled = true;
        section.atlas_size = c.atlas;
        section.residency_budget_mb = c.budget_mb;
        const char* names[] = {"albedo", "normal", "mask"};
        for (std::uint32_t i = 0; i < c.families; ++i) section.layers.push_back(layer(names[i], 1024, c.tile, c.border));
        auto config = derive_runtime_config(section, section.layers, 1, 0);
        if (c.message == nullptr) {
            EXPECT_TRUE(config.ok()) << config.error().message();
        } else {
            ASSERT_FALSE(config.ok()) << c.atlas << " " << c.budget_mb;
            EXPECT_EQ(config.error().message(), c.message);
        }
    }
}

TEST(MaterialVtConfigTest, GeometryOfAConfiguration) {
    TerrainVTSettingsNative section;
    section.enabled = true;
    section.atlas_size = 4096;
    section.residency_budget_mb = 1.0f;
    section.layers = {layer("albedo", 384, 128, 0), layer("mask", 384, 128, 0)};
    section.layers[1].fallback = {0.25f, 0.5f, 0.75f, 1.0f};
    auto config = derive_runtime_config(section, section.layers, 2, 7);
    ASSERT_TRUE(config.ok()) << config.error().message();
    EXPECT_EQ(config->tiles_x, 3u);
    EXPECT_EQ(config->mip_count, 3u);  // 3 -> 2 -> 1 tiles, the rule store files follow too
    EXPECT_EQ(config->family_mask, kAlbedoBit | kMaskBit);
    EXPECT_EQ(config->capacity_pages, 16u);  // 1 MiB of 64 KiB pages
    EXPECT_EQ(config->fallback_colors[1], (std::array<float, 4>{0.5f, 0.5f, 1.0f, 1.0f}));
    EXPECT_EQ(config->fallback_colors[2], (std::array<float, 4>{0.25f, 0.5f, 0.75f, 1.0f}));

    section.layers[1].tile_border = 2;
    auto mixed = derive_runtime_config(section, section.layers, 1, 0);
    ASSERT_FALSE(mixed.ok());
    EXPECT_EQ(mixed.error().message(),
              "terrain VT families must share virtual_size_px/tile_size/tile_border; 'albedo' has (384, 384)/128.0, "
              "'mask' has (384, 384)/128.2");
    EXPECT_EQ(material_mip_count(3, 1, 2), 2u);
    EXPECT_EQ(material_mip_count(1, 1, 0), 1u);
}

std::vector<std::uint8_t> solid(std::uint32_t w, std::uint32_t h) { return std::vector<std::uint8_t>(w * h * 4, 90); }

TEST(MaterialVtOwnerTest, RegisteringSources) {
    TerrainMaterialVT vt;
    const std::array<float, 4> grey{0.5f, 0.5f, 0.5f, 1.0f};
    auto short_bytes = vt.register_source(0, "albedo", std::vector<std::uint8_t>(63), 4, 4, grey);
    ASSERT_FALSE(short_bytes.ok());
    EXPECT_EQ(short_bytes.error().message(),
              "VT source 'albedo': VT ingest size mismatch: expected 64 RGBA8 bytes for 4x4, got 63");
    auto zero = vt.register_source(0, "albedo", {}, 0, 4, grey);
    ASSERT_FALSE(zero.ok());
    EXPECT_EQ(zero.error().message(), "virtual_size_px must be > 0 in both dimensions");
    EXPECT_EQ(vt.sources_generation, 0u);

    ASSERT_TRUE(vt.register_source(1, "mask", solid(4, 4), 4, 4, grey).ok());
    ASSERT_TRUE(vt.register_source(0, "roughness", solid(2, 2), 2, 2, grey).ok());
    EXPECT_EQ(vt.sources.at({1, "mask"}).source_id, 10u);
    EXPECT_EQ(vt.sources.at({0, "roughness"}).source_id, 0u);
    EXPECT_EQ(vt.sources_generation, 2u);

    auto resized = vt.register_source(1, "mask", solid(8, 4), 8, 4, grey);
    ASSERT_FALSE(resized.ok());
    EXPECT_EQ(resized.error().message(), "Virtual size mismatch: existing (4, 4), new (8, 4)");
    EXPECT_EQ(vt.sources.at({1, "mask"}).width, 4u);
    EXPECT_EQ(vt.sources_generation, 2u);

    vt.clear_sources();
    EXPECT_TRUE(vt.sources.empty());
    EXPECT_EQ(vt.sources_generation, 3u);
    EXPECT_EQ(vt.get_stats().at("resident_pages"), 0.0f);
}

TEST(MaterialVtOwnerTest, ScheduleEntriesNeedAKnownFamilyWithASource) {
    TerrainMaterialVT vt;
    ASSERT_TRUE(vt.register_source(0, "albedo", solid(4, 4), 4, 4, {0.5f, 0.5f, 0.5f, 1.0f}).ok());
    struct Case {
        std::vector<ScheduleEntry> schedule;
        const char* message;
    };
    for (const Case& c : {
             Case{{{"albedo", 0, 0, 0, 0}, {"Albedo", 0, 0, 0, 0}},
                  "terrain VT residency schedule entry 1: unsupported family 'Albedo'"},
             Case{{{"normal", 0, 0, 0, 0}},
                  "terrain VT residency schedule entry 0: no source registered for family 'normal' material 0"},
         }) {
        auto result = vt.set_residency_schedule(c.schedule);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().message(), c.message);
        EXPECT_FALSE(vt.residency_schedule.has_value());
    }
    ASSERT_TRUE(vt.set_residency_schedule(std::vector<ScheduleEntry>{{"albedo", 0, 5, 6, 1}}).ok());
    EXPECT_EQ(*vt.residency_schedule, (std::vector<TileKey>{{0, 0, 5, 6, 1}}));
}

terrain::params::TerrainParams albedo_params(std::uint32_t size, std::uint32_t tile) {
    terrain::params::TerrainParams params;
    params.decoded.vt.enabled = true;
    params.decoded.vt.atlas_size = 4 * tile;
    params.decoded.vt.residency_budget_mb = 1.0f;
    params.decoded.vt.layers = {layer("albedo", size, tile, 0)};
    return params;
}

TEST(MaterialVtOwnerTest, ForcedNotReadySeedsTheFarCornerOfEachSource) {
    TerrainMaterialVT vt;
    auto none = vt.force_feedback_not_ready(2);
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error().message(), "material VT runtime is not initialized");

    ASSERT_TRUE(vt.register_source(0, "albedo", solid(16, 16), 16, 16, {0.5f, 0.5f, 0.5f, 1.0f}).ok());
    auto frame = vt.prepare_runtime(albedo_params(16, 4), 1, false);
    ASSERT_TRUE(frame.ok()) << frame.error().message();
    EXPECT_TRUE(frame->active && frame->rebuilt);
    ASSERT_EQ(vt.runtime->tiles_x, 4u);
    vt.runtime->has_feedback_buffer = true;
    ASSERT_TRUE(vt.force_feedback_not_ready(2).ok());
    EXPECT_EQ(vt.retained_requests(), (std::vector<TileKey>{{0, 0, 3, 3, 0}}));
    EXPECT_EQ(vt.runtime->not_ready_frames.load(), 2u);
    EXPECT_EQ(vt.get_stats().at("retained_requests"), 1.0f);

    // Without a feedback buffer the seeds stay but the window is refused.
    vt.runtime->has_feedback_buffer = false;
    auto disabled = vt.force_feedback_not_ready(5);
    ASSERT_FALSE(disabled.ok());
    EXPECT_EQ(disabled.error().message(), "material VT feedback buffer is disabled");
    EXPECT_EQ(vt.retained_requests().size(), 1u);
}

TEST(MaterialVtOwnerTest, TheRuntimeIsKeptUntilItsConfigurationChanges) {
    TerrainMaterialVT vt;
    ASSERT_TRUE(vt.register_source(0, "albedo", solid(16, 16), 16, 16, {0.5f, 0.5f, 0.5f, 1.0f}).ok());
    terrain::params::TerrainParams params = albedo_params(16, 4);
    ASSERT_TRUE(vt.prepare_runtime(params, 1, false).ok());
    const TerrainMaterialVTRuntime* first = vt.runtime.get();
    auto again = vt.prepare_runtime(params, 1, false);
    ASSERT_TRUE(again.ok());
    EXPECT_FALSE(again->rebuilt);
    EXPECT_EQ(vt.runtime.get(), first);
    params.decoded.vt.layers[0].fallback = {1.0f, 0.0f, 0.0f, 1.0f};
    auto changed = vt.prepare_runtime(params, 1, false);
    ASSERT_TRUE(changed.ok());
    EXPECT_TRUE(changed->rebuilt);

    params.decoded.vt.enabled = false;
    auto off = vt.prepare_runtime(params, 1, false);
    ASSERT_TRUE(off.ok());
    EXPECT_FALSE(off->active);
    EXPECT_EQ(vt.runtime, nullptr);

    // A failing configuration keeps the runtime it had.
    params.decoded.vt.enabled = true;
    ASSERT_TRUE(vt.prepare_runtime(params, 1, false).ok());
    const TerrainMaterialVTRuntime* kept = vt.runtime.get();
    params.decoded.vt.residency_budget_mb = -1.0f;
    ASSERT_FALSE(vt.prepare_runtime(params, 1, false).ok());
    EXPECT_EQ(vt.runtime.get(), kept);
}

}  // namespace
}  // namespace qv::terrain::material_vt

namespace qv::terrain::material_vt {
namespace {

using Record = terrain::frame_compiler::VidovezResidencyRecord;

struct CountingUploader final : AtlasUploader {
    void upload(const TileKey& key, const AtlasSlot&, std::span<const std::uint8_t>) override { uploads.push_back(key); }
    Result<void> submit_batch() override { return {}; }
    std::vector<TileKey> uploads;
};

// One albedo image of 4 x 4 pages of 4 texels (3 mips), a budget of
// `pages` pages.
struct CompiledFrameTest : ::testing::Test {
    void SetUp() override { ASSERT_TRUE(prepare(16)); }
    bool prepare(std::uint32_t pages) {
        vt = TerrainMaterialVT{};
        if (!vt.register_source(0, "albedo", std::vector<std::uint8_t>(16 * 16 * 4, 7), 16, 16,
                                {0.5f, 0.5f, 0.5f, 1.0f})
                 .ok())
            return false;
        params.decoded.vt.enabled = true;
        params.decoded.vt.atlas_size = 16;
        params.decoded.vt.residency_budget_mb = static_cast<float>(pages * 64) / (1024.0f * 1024.0f);
        params.decoded.vt.layers = {layer("albedo", 16, 4, 0)};
        return vt.prepare_runtime(params, 1, false).ok();
    }
    Result<void> page(std::vector<Record> records) {
        return vt.page_frame_with(&records, params, 64, 64, {}, uploader);
    }
    TerrainMaterialVT vt;
    terrain::params::TerrainParams params;
    CountingUploader uploader;
};

TEST_F(CompiledFrameTest, ItsPagesBecomeTheResidentSet) {
    ASSERT_TRUE(page({{0, 0, 1, 1, 0}, {0, 0, 0, 0, 2}, {0, 0, 1, 1, 0}}).ok());
    // Named twice, uploaded once: the second is a hit.
    EXPECT_EQ(uploader.uploads.size(), 2u);
    EXPECT_EQ(vt.resident_pages(), (std::vector<TileKey>{{0, 0, 1, 1, 0}, {0, 0, 0, 0, 2}}));
    ASSERT_TRUE(page({{0, 0, 2, 3, 0}}).ok());
    EXPECT_EQ(vt.resident_pages(), (std::vector<TileKey>{{0, 0, 2, 3, 0}}));
    ASSERT_TRUE(page({}).ok());
    EXPECT_TRUE(vt.resident_pages().empty());
}

TEST_F(CompiledFrameTest, RecordsOutsideTheRuntimeAreRefusedInOrder) {
    struct Case {
        Record record;
        const char* message;
    };
    for (const Case& c : {
             Case{{3, 0, 0, 0, 0}, "vidovez residency[1]: family slot 3 out of range (3 families)"},
             Case{{0, 1, 0, 0, 0}, "vidovez residency[1]: material index 1 out of range (material_count 1)"},
             Case{{1, 0, 0, 0, 0}, "vidovez residency[1]: no prepared source for family slot 1 material 0"},
             Case{{0, 0, 0, 0, 3}, "vidovez residency[1]: mip 3 out of range (max_mip_levels 3)"},
             Case{{0, 0, 2, 0, 1}, "vidovez residency[1]: page (2, 0) outside 2x2 pages at mip 1"},
         }) {
        auto result = page({{0, 0, 0, 0, 0}, c.record});
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().message(), c.message);
    }
    EXPECT_TRUE(uploader.uploads.empty());
}

TEST_F(CompiledFrameTest, AnAtlasTooSmallForThePagesFailsAtTheFirstLost) {
    ASSERT_TRUE(prepare(2));
    // Handled last to first: records 1 and 0 keep the two slots.
    auto result = page({{0, 0, 0, 0, 0}, {0, 0, 1, 0, 0}, {0, 0, 2, 0, 0}});
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message(),
              "vidovez residency[2]: required page family 0 material 0 (2, 0) mip 0 is not resident after "
              "synchronous paging");
    EXPECT_EQ(vt.resident_pages(), (std::vector<TileKey>{{0, 0, 0, 0, 0}, {0, 0, 1, 0, 0}}));
}

}  // namespace
}  // namespace qv::terrain::material_vt
