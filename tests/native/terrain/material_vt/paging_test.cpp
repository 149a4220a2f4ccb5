// Paging a frame's requests into the atlas: batch sizes, conversions to
// the atlas formats, eviction order under a small budget, and what a
// failing page leaves behind.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "terrain/material_vt/paging.hpp"
#include "runtime_fixture.hpp"
#include "formats/texture_codecs/bc5.hpp"

namespace qv::terrain::material_vt {
namespace {

using testing::add_source;
using testing::make_runtime;
using testing::small_config;

// Solid pages of one RGBA8 colour per tile; a page listed in `broken`
// fails to load.
class SolidStore final : public VirtualTextureStore {
public:
    SolidStore(std::uint32_t side, std::vector<PageKey> broken = {}) : side_(side), broken_(std::move(broken)) {}
    Result<PageBytes> page(const PageKey& key) const override {
        for (const PageKey& b : broken_)
            if (b == key) return unexpected(Error::io("page unreadable"));
        ++fetches;
        std::vector<std::uint8_t> bytes(std::size_t{side_} * side_ * 4);
        for (std::size_t i = 0; i < bytes.size(); i += 4) {
            bytes[i] = static_cast<std::uint8_t>(key.x * 16 + key.y);
            bytes[i + 1] = key.mip;
            bytes[i + 2] = key.family;
            bytes[i + 3] = 255;
        }
        return PageBytes::create(PageFormat::Rgba8Srgb, side_, side_, std::move(bytes));
    }
    const PageStoreMetadata& metadata() const override { return metadata_; }
    const foundation::crypto::Sha256Digest& content_hash() const override { return hash_; }
    std::uint64_t page_count() const override { return 0; }
    bool contains(const PageKey&) const override { return true; }
    mutable int fetches = 0;

private:
    std::uint32_t side_;
    std::vector<PageKey> broken_;
    PageStoreMetadata metadata_;
    foundation::crypto::Sha256Digest hash_{};
};

// Records what was uploaded and which uploads were submitted.
struct RecordingUploader final : AtlasUploader {
    void upload(const TileKey& key, const AtlasSlot&, std::span<const std::uint8_t> data) override {
        pending.push_back(key);
        bytes += data.size();
    }
    Result<void> submit_batch() override {
        submitted.insert(submitted.end(), pending.begin(), pending.end());
        pending.clear();
        ++batches;
        return {};
    }
    std::vector<TileKey> pending, submitted;
    std::size_t bytes = 0;
    int batches = 0;
};

bool resident_in_table(const TerrainMaterialVTRuntime& rt, const TileKey& k) {
    const auto& level = rt.page_tables[rt.level_index(k.family_slot, k.material_index, k.mip_level)];
    return level[k.y * tiles_at_mip(rt.tiles_x, k.mip_level) + k.x].resident != 0;
}

TEST(PagingTest, BatchSizeFollowsThePageUploadSize) {
    struct Case {
        std::uint32_t slot;
        bool bc;
        std::uint64_t bytes;
        std::uint32_t batch;
    };
    for (const Case& c : {Case{132, false, 69'696, 120}, Case{32, true, 1'024, 512}, Case{30, true, 1'024, 512},
                          Case{2048, false, 16'777'216, 1}}) {
        EXPECT_EQ(page_upload_bytes(c.slot, c.bc), c.bytes) << c.slot;
        EXPECT_EQ(paging_batch_size(c.bytes), c.batch) << c.slot;
    }
}

TEST(PagingTest, RgbaAtlasRebuildsTheZOfATwoChannelNormal) {
    // One 4 x 4 block: the first texel (128, 128), the others (255, 128).
    std::vector<std::uint8_t> rg(32);
    for (std::size_t i = 0; i < 16; ++i) {
        rg[2 * i] = i == 0 ? 128 : 255;
        rg[2 * i + 1] = 128;
    }
    auto blocks = formats::texture_codecs::bc5::encode_bc5_rg8(rg, 4, 4);
    ASSERT_TRUE(blocks.ok());
    auto page = PageBytes::create(PageFormat::Bc5Unorm, 4, 4, *blocks);
    ASSERT_TRUE(page.ok());
    auto rgba = build_tile_data(TileKey{1, 0, 0, 0, 0}, *page, 4, false);
    ASSERT_TRUE(rgba.ok()) << rgba.error().message();
    auto decoded = formats::texture_codecs::bc5::decode_bc5_rg8(*blocks, 4, 4);
    ASSERT_TRUE(decoded.ok());
    ASSERT_EQ((*decoded)[2], 255);  // the codec keeps the extremes exactly
    // Near-flat (128, 128) points up; (255, 128) lies on the rim, z 0.
    EXPECT_EQ(std::vector<std::uint8_t>(rgba->begin() + 4, rgba->begin() + 8),
              (std::vector<std::uint8_t>{255, 128, 128, 255}));
    const std::uint8_t r0 = (*decoded)[0], g0 = (*decoded)[1];
    EXPECT_EQ(std::vector<std::uint8_t>(rgba->begin(), rgba->begin() + 4),
              (std::vector<std::uint8_t>{r0, g0, 255, 255}));
}

TEST(PagingTest, ConversionsTheAtlasesRefuse) {
    auto rgba = PageBytes::create(PageFormat::Rgba8Srgb, 4, 4, std::vector<std::uint8_t>(64, 200));
    auto floats = PageBytes::create(PageFormat::R32Float, 4, 4, std::vector<std::uint8_t>(64, 0));
    auto bc7 = build_tile_data(TileKey{0, 0, 0, 0, 0}, *rgba, 4, true);
    ASSERT_TRUE(bc7.ok());
    ASSERT_TRUE(bc7.ok());
    auto mask_bc7 = PageBytes::create(PageFormat::Bc7Srgb, 4, 4, *bc7);
    struct Case {
        const PageBytes& page;
        TileKey key;
        bool bc;
        const char* message;
    };
    for (const Case& c : {
             Case{*floats, {0, 0, 1, 2, 0}, false,
                  "VT store page TileKey { family_slot: 0, material_index: 0, x: 1, y: 2, mip_level: 0 } is "
                  "R32Float; family 0 needs Rgba8Srgb and no conversion exists"},
             Case{*mask_bc7, {2, 0, 0, 0, 0}, true,
                  "VT store page TileKey { family_slot: 2, material_index: 0, x: 0, y: 0, mip_level: 0 } is "
                  "Bc7Srgb; family 2 needs Bc7Unorm and no conversion exists"},
             Case{*rgba, {3, 0, 0, 0, 0}, true, "unsupported material VT family 3"},
         }) {
        auto out = build_tile_data(c.key, c.page, 4, c.bc);
        ASSERT_FALSE(out.ok());
        EXPECT_EQ(out.error().message(), c.message);
    }
    // A normal in RGBA8 goes to BC5 from its red and green alone.
    auto normal = build_tile_data(TileKey{1, 0, 0, 0, 0}, *rgba, 4, true);
    ASSERT_TRUE(normal.ok());
    auto back = formats::texture_codecs::bc5::decode_bc5_rg8(*normal, 4, 4);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back->at(0), 200);
    EXPECT_EQ(back->at(1), 200);
}

TEST(PagingTest, ATwoPageBudgetKeepsTheTwoRequestsHandledLast) {
    RuntimeConfig config = small_config();
    config.family_mask = kAlbedoBit;
    config.capacity_pages = 2;
    auto rt = make_runtime(config);
    ASSERT_TRUE(rt);
    add_source(*rt, 0, 0, std::make_shared<SolidStore>(4));
    const TileKey a{0, 0, 0, 0, 0}, b{0, 0, 1, 0, 0}, c{0, 0, 2, 0, 0};
    RecordingUploader uploader;
    const std::vector<TileKey> requests{a, b, c};
    ASSERT_TRUE(page_in_requests(*rt, requests, {}, uploader).ok());
    EXPECT_EQ(uploader.submitted, (std::vector<TileKey>{c, b, a}));  // last request first
    std::vector<TileKey> resident = rt->resident_page_keys();
    std::sort(resident.begin(), resident.end(), tile_key_less);
    EXPECT_EQ(resident, (std::vector<TileKey>{a, b}));
    EXPECT_FALSE(resident_in_table(*rt, c));
    EXPECT_EQ(rt->stats.cache_misses, 3u);
    EXPECT_EQ(rt->stats.tiles_streamed, 3u);
    EXPECT_EQ(rt->stats.uploaded_bytes, 3u * 64);
    // Asking again hits the cache and fetches nothing.
    RecordingUploader again;
    ASSERT_TRUE(page_in_requests(*rt, std::vector<TileKey>{a, b}, {}, again).ok());
    EXPECT_TRUE(again.submitted.empty());
    EXPECT_EQ(rt->stats.cache_hits, 2u);
}

TEST(PagingTest, AFailingPageSubmitsTheCopiesOfThePagesBeforeIt) {
    auto rt = make_runtime(small_config());
    ASSERT_TRUE(rt);
    const PageKey broken{0, 0, 1, 0};
    add_source(*rt, 0, 0, std::make_shared<SolidStore>(4, std::vector<PageKey>{broken}));
    const TileKey first{0, 0, 2, 0, 0}, failing{0, 0, 1, 0, 0}, never{0, 0, 0, 0, 0};
    RecordingUploader uploader;
    auto result = page_in_requests(*rt, std::vector<TileKey>{never, failing, first}, {}, uploader);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message(), "page unreadable");
    // The page handled before the failure reached the atlas and is resident;
    // the failing one holds no slot and no entry.
    EXPECT_EQ(uploader.submitted, (std::vector<TileKey>{first}));
    EXPECT_TRUE(uploader.pending.empty());
    EXPECT_TRUE(resident_in_table(*rt, first));
    EXPECT_FALSE(resident_in_table(*rt, failing));
    EXPECT_FALSE(rt->tile_cache.contains(rt->tile_cache_id(failing)));
    EXPECT_EQ(rt->resident_page_keys(), (std::vector<TileKey>{first}));
}

TEST(PagingTest, APageOfTheWrongSizeEndsTheFrame) {
    RuntimeConfig config = small_config();
    auto rt = make_runtime(config);
    ASSERT_TRUE(rt);
    add_source(*rt, 0, 0, std::make_shared<SolidStore>(2));
    RecordingUploader uploader;
    auto result = page_in_requests(*rt, std::vector<TileKey>{{0, 0, 3, 1, 0}}, {}, uploader);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message(),
              "VT store page TileKey { family_slot: 0, material_index: 0, x: 3, y: 1, mip_level: 0 } is 2x2, "
              "expected 4x4");
    EXPECT_TRUE(rt->resident_page_keys().empty());
}

TEST(PagingTest, RetainedRequestsThatLandCountPerFamily) {
    auto rt = make_runtime(small_config());
    ASSERT_TRUE(rt);
    add_source(*rt, 0, 0, std::make_shared<SolidStore>(4));
    add_source(*rt, 2, 0, std::make_shared<SolidStore>(4));
    const TileKey albedo{0, 0, 1, 1, 0}, mask{2, 0, 0, 1, 0}, plain{0, 0, 0, 0, 1};
    rt->retained_requests[0].insert(albedo);
    rt->retained_requests[2].insert(mask);
    RecordingUploader uploader;
    ASSERT_TRUE(page_in_requests(*rt, std::vector<TileKey>{albedo, mask, plain}, {albedo, mask}, uploader).ok());
    EXPECT_EQ(rt->stats.feedback_tiles_streamed_family, (std::array<std::uint32_t, 3>{1, 0, 1}));
    EXPECT_TRUE(rt->retained_requests[0].empty());
    EXPECT_TRUE(rt->retained_requests[2].empty());
}

}  // namespace
}  // namespace qv::terrain::material_vt
