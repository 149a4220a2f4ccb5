// The decoded-page cache: a byte budget, strict least-recently-used
// eviction, and pages too large to keep.
#include "terrain/material_vt/page_cache.hpp"

#include <gtest/gtest.h>

namespace qv::terrain::material_vt {
namespace {

PageBytes page_of(std::size_t bytes, std::uint8_t fill) {
    // R32Float pages of 1 x n texels: any multiple of 4 bytes.
    auto page = PageBytes::create(PageFormat::R32Float, 1, static_cast<std::uint32_t>(bytes / 4),
                                  std::vector<std::uint8_t>(bytes, fill));
    EXPECT_TRUE(page.ok());
    return std::move(page).value();
}

PageKey key(std::uint32_t x) { return {0, 0, x, 0}; }

TEST(PageCacheTest, AFullCacheEvictsTheLeastRecentlyUsedPage) {
    constexpr std::size_t kMiB = 1 << 20;
    PageCache cache(kDefaultPageCacheBytes);
    for (std::uint32_t x = 0; x < 64; ++x) cache.insert(key(x), page_of(kMiB, 1));
    EXPECT_EQ(cache.size(), 64u);
    EXPECT_EQ(cache.bytes(), 64 * kMiB);
    // Page 0 is used again, so page 1 is now the oldest.
    ASSERT_TRUE(cache.get(key(0)).has_value());
    cache.insert(key(64), page_of(kMiB, 2));
    EXPECT_EQ(cache.size(), 64u);
    EXPECT_TRUE(cache.holds(key(0)));
    EXPECT_FALSE(cache.holds(key(1)));
    EXPECT_TRUE(cache.holds(key(2)));
    EXPECT_TRUE(cache.holds(key(64)));
}

TEST(PageCacheTest, APageLargerThanTheBudgetIsNotKept) {
    PageCache cache(100);
    cache.insert(key(0), page_of(64, 1));
    cache.insert(key(1), page_of(104, 2));
    EXPECT_FALSE(cache.holds(key(1)));
    EXPECT_TRUE(cache.holds(key(0)));
    EXPECT_EQ(cache.bytes(), 64u);
}

TEST(PageCacheTest, ReinsertingAPageReplacesItsCopyAndBytes) {
    PageCache cache(256);
    cache.insert(key(0), page_of(64, 1));
    cache.insert(key(1), page_of(64, 1));
    cache.insert(key(0), page_of(128, 3));
    EXPECT_EQ(cache.size(), 2u);
    EXPECT_EQ(cache.bytes(), 192u);
    const auto got = cache.get(key(0));
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->bytes, std::vector<std::uint8_t>(128, 3));
    // Making room for 128 bytes evicts key 1, the older of the two.
    cache.insert(key(2), page_of(128, 4));
    EXPECT_FALSE(cache.holds(key(1)));
    EXPECT_TRUE(cache.holds(key(0)));
    EXPECT_EQ(cache.bytes(), 256u);
}

TEST(PageBytesTest, PayloadLengthMustFitFormatAndSize) {
    struct Case {
        PageFormat format;
        std::uint32_t w, h;
        std::size_t given;
        const char* message;  // nullptr: accepted
    };
    const Case cases[] = {
        {PageFormat::Bc7Srgb, 8, 8, 100, "Bc7Srgb page payload mismatch: got 100 bytes, expected 64"},
        {PageFormat::Bc5Unorm, 5, 5, 64, nullptr},  // partial blocks round up: 2 x 2 blocks
        {PageFormat::Bc7Unorm, 4, 4, 17, "Bc7Unorm page payload mismatch: got 17 bytes, expected 16"},
        {PageFormat::Rgba8Srgb, 3, 2, 24, nullptr},
        {PageFormat::R32Float, 3, 2, 23, "R32Float page payload mismatch: got 23 bytes, expected 24"},
    };
    for (const Case& c : cases) {
        auto page = PageBytes::create(c.format, c.w, c.h, std::vector<std::uint8_t>(c.given, 5));
        if (c.message) {
            ASSERT_FALSE(page.ok()) << c.message;
            EXPECT_EQ(page.error().message(), c.message);
        } else {
            ASSERT_TRUE(page.ok()) << debug_name(c.format);
            EXPECT_EQ(page->content_hash, foundation::crypto::sha256(std::vector<std::uint8_t>(c.given, 5)));
        }
    }
}

TEST(PageKeyTest, MortonCodeInterleavesTheLowSixteenBits) {
    EXPECT_EQ(morton2(1, 0), 1u);
    EXPECT_EQ(morton2(0, 1), 2u);
    EXPECT_EQ(morton2(3, 5), 0b100111u);
    EXPECT_EQ(morton2(0xFFFF, 0), 0x5555'5555u);
    EXPECT_EQ(morton2(0x1'0000, 0x1'0000), 0u);  // bits past 16 do not take part
    EXPECT_EQ(debug_text(PageKey{2, 3, 4, 5}), "PageKey { family: 2, mip: 3, x: 4, y: 5 }");
}

}  // namespace
}  // namespace qv::terrain::material_vt
