// Pages cut from a registered image: the mip chain, borders that repeat the
// edge texels, and tile geometry bound after registration.
#include "terrain/material_vt/memory_page_store.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <utility>

#include "terrain/material_vt/page_key.hpp"

namespace qv::terrain::material_vt {
namespace {

std::shared_ptr<MemoryPageStore> image(std::vector<std::uint8_t> rgba, std::uint32_t w, std::uint32_t h) {
    auto store = MemoryPageStore::from_rgba8(rgba, w, h);
    EXPECT_TRUE(store.ok()) << store.error().message();
    return store.ok() ? *store : nullptr;
}

std::shared_ptr<VirtualTextureStore> bound(const MemoryPageStore& store, std::uint32_t tile, std::uint32_t border) {
    auto rebound = store.rebind_tile_geometry(tile, border);
    EXPECT_TRUE(rebound.ok() && rebound->has_value());
    return rebound.ok() && rebound->has_value() ? **rebound : nullptr;
}

TEST(MemoryPageStoreTest, OneTexelImageFillsABorderedPage) {
    auto store = image({10, 20, 30, 40}, 1, 1);
    auto tiled = bound(*store, 4, 2);
    auto page = tiled->page({0, 0, 0, 0});
    ASSERT_TRUE(page.ok()) << page.error().message();
    EXPECT_EQ(page->width, 8u);
    EXPECT_EQ(page->height, 8u);
    EXPECT_EQ(page->format, PageFormat::Rgba8Srgb);
    std::vector<std::uint8_t> expected;
    for (int i = 0; i < 64; ++i) expected.insert(expected.end(), {10, 20, 30, 40});
    EXPECT_EQ(page->bytes, expected);
}

TEST(MemoryPageStoreTest, BordersCopyNeighboursAndRepeatImageEdges) {
    // 4 x 1 image with texel values 0, 1, 2, 3 (all channels).
    std::vector<std::uint8_t> rgba;
    for (std::uint8_t v = 0; v < 4; ++v) rgba.insert(rgba.end(), {v, v, v, v});
    auto tiled = bound(*image(rgba, 4, 1), 2, 1);
    // Page 1 covers texels 2..3; its border reaches texel 1 on the left and
    // repeats texel 3 beyond the right edge.
    auto page = tiled->page({0, 0, 1, 0});
    ASSERT_TRUE(page.ok());
    ASSERT_EQ(page->width, 4u);
    for (std::uint32_t row = 0; row < 4; ++row) {
        std::vector<std::uint8_t> got;
        for (std::uint32_t col = 0; col < 4; ++col) got.push_back(page->bytes[(row * 4 + col) * 4]);
        EXPECT_EQ(got, (std::vector<std::uint8_t>{1, 2, 3, 3})) << row;
    }
}

TEST(MemoryPageStoreTest, MipChainAveragesTheFootprintTruncating) {
    // 3 x 1: (10, 11, 40) -> 2 x 1: (10, 40) since (10+11)/2 = 10 -> 1 x 1: 25.
    std::vector<std::uint8_t> rgba{10, 0, 0, 255, 11, 0, 0, 255, 40, 0, 0, 255};
    auto store = image(rgba, 3, 1);
    const auto& levels = store->levels();
    ASSERT_EQ(levels.size(), 3u);
    EXPECT_EQ(levels[1].width, 2u);
    EXPECT_EQ(levels[1].height, 1u);
    EXPECT_EQ(levels[1].texels, (std::vector<std::uint8_t>{10, 0, 0, 255, 40, 0, 0, 255}));
    EXPECT_EQ(levels[2].texels, (std::vector<std::uint8_t>{25, 0, 0, 255}));
    // A request coarser than the chain reads its last level.
    auto tiled = bound(*store, 1, 0);
    auto coarse = tiled->page({0, 5, 0, 0});
    ASSERT_TRUE(coarse.ok());
    EXPECT_EQ(coarse->bytes, (std::vector<std::uint8_t>{25, 0, 0, 255}));
    EXPECT_EQ(tiled->page_count(), 3u + 2u + 1u);
}

TEST(MemoryPageStoreTest, RefusalsSayWhatIsMissing) {
    auto store = image(std::vector<std::uint8_t>(4 * 4 * 4, 1), 4, 4);
    auto untiled = store->page({0, 0, 0, 0});
    ASSERT_FALSE(untiled.ok());
    EXPECT_EQ(untiled.error().message(),
              "in-RAM VT store has no committed tiling; rebind_tile_geometry must run first");
    EXPECT_FALSE(store->contains({0, 0, 0, 0}));

    auto tiled = bound(*store, 2, 1);
    EXPECT_TRUE(tiled->contains({2, 0, 1, 1}));  // the family is not checked
    EXPECT_FALSE(tiled->contains({0, 0, 2, 0}));
    auto outside = tiled->page({0, 1, 1, 0});
    ASSERT_FALSE(outside.ok());
    EXPECT_EQ(outside.error().message(), "in-RAM VT store has no page PageKey { family: 0, mip: 1, x: 1, y: 0 }");

    auto zero = store->rebind_tile_geometry(0, 1);
    ASSERT_FALSE(zero.ok());
    EXPECT_EQ(zero.error().message(), "VT atlas tile size must be > 0");
    auto same = tiled->rebind_tile_geometry(2, 1);
    ASSERT_TRUE(same.ok());
    EXPECT_FALSE(same->has_value());

    auto short_bytes = MemoryPageStore::from_rgba8(std::vector<std::uint8_t>(63), 4, 4);
    ASSERT_FALSE(short_bytes.ok());
    EXPECT_EQ(short_bytes.error().message(), "VT ingest size mismatch: expected 64 RGBA8 bytes for 4x4, got 63");
}

TEST(MemoryPageStoreTest, RebindingSharesTheChainAndKeepsTheIdentity) {
    auto store = image(std::vector<std::uint8_t>(2 * 2 * 4, 9), 2, 2);
    auto a = bound(*store, 1, 0);
    auto b = bound(*store, 2, 2);
    EXPECT_EQ(a->content_hash(), store->content_hash());
    EXPECT_EQ(b->content_hash(), store->content_hash());
    EXPECT_EQ(&dynamic_cast<MemoryPageStore&>(*a).levels(), &store->levels());
    EXPECT_EQ(store->metadata().tile_size, 0u);
    EXPECT_EQ(b->metadata().tile_border, 2u);
    EXPECT_EQ(b->metadata().family_count, 3u);
}

TEST(MemoryPageStoreTest, HostileTileGeometryIsRefusedNotAllocated) {
    auto store = image({1, 2, 3, 4}, 1, 1);
    auto huge = bound(*store, 4, 0x4000'0000u);
    auto page = huge->page({0, 0, 0, 0});
    ASSERT_FALSE(page.ok());
    EXPECT_EQ(page.error().message(), "in-RAM VT store page side 2147483652 exceeds 16384 texels");
}

}  // namespace
}  // namespace qv::terrain::material_vt

namespace qv::terrain::material_vt {
namespace {

// Two 32-bit sides times four bytes can pass 64 bits; a size that wrapped
// would let a short buffer stand for a huge image.
TEST(MemoryPageStoreTest, SizesWhoseByteCountPasses64BitsAreRefused) {
    for (const auto& [w, h] : {std::pair{1u << 31, 1u << 31}, std::pair{0xFFFF'FFFFu, 0xFFFF'FFFFu}}) {
        auto store = MemoryPageStore::from_rgba8({}, w, h);
        ASSERT_FALSE(store.ok());
        EXPECT_EQ(store.error().message(), "VT ingest of " + std::to_string(w) + "x" + std::to_string(h) +
                                               " RGBA8 texels exceeds 64-bit byte sizes");
    }
}

TEST(PagePayloadTest, ByteCountsThatPass64BitsMatchNoPayload) {
    EXPECT_EQ(page_payload_bytes(PageFormat::Rgba8Srgb, 4, 2), 32u);
    EXPECT_EQ(page_payload_bytes(PageFormat::Bc7Srgb, 5, 4), 32u);
    constexpr std::uint64_t kNone = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(page_payload_bytes(PageFormat::R32Float, 1u << 31, 1u << 31), kNone);
    EXPECT_EQ(page_payload_bytes(PageFormat::Bc5Unorm, 0xFFFF'FFFFu, 0xFFFF'FFFFu), kNone);
    // 2^31 x 2^31 RGBA8 is 2^64 bytes: wrapped, an empty payload would match.
    EXPECT_FALSE(PageBytes::create(PageFormat::Rgba8Srgb, 1u << 31, 1u << 31, {}).ok());
}

}  // namespace
}  // namespace qv::terrain::material_vt
