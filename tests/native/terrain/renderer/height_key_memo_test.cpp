// The height input's key is the leaf key of its record's bytes, whether
// worked out or remembered from the last record: equal bytes give the
// remembered key, bytes that differ anywhere give their own, and records
// too large to keep still get theirs.
#include "terrain/renderer/cache/height_key_memo.hpp"

#include <gtest/gtest.h>

namespace qv::terrain::renderer {
namespace {

std::shared_ptr<const terrain::cache::Bytes> record_of(std::size_t size, std::uint8_t salt, std::size_t changed_at = 0,
                                                      std::uint8_t change = 0) {
    terrain::cache::Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 31 + salt);
    if (size > 0) bytes[changed_at] ^= change;
    return std::make_shared<const terrain::cache::Bytes>(std::move(bytes));
}

TEST(HeightKeyMemo, EveryRecordGetsTheLeafKeyOfItsOwnBytes) {
    constexpr std::size_t kSize = 1 << 16;
    struct Case {
        const char* what;
        std::shared_ptr<const terrain::cache::Bytes> record;
    };
    // In this order: each case follows the one whose record is remembered.
    const Case cases[] = {
        {"first", record_of(kSize, 1)},
        {"equal bytes in another buffer", record_of(kSize, 1)},
        {"last byte changed", record_of(kSize, 1, kSize - 1, 0x01)},
        {"first byte changed", record_of(kSize, 1, 0, 0x80)},
        {"one byte shorter", record_of(kSize - 1, 1)},
        {"empty", record_of(0, 1)},
        {"too large to keep", record_of(kRememberedHeightRecordBytes + 1, 2)},
        {"the one before it again", record_of(0, 1)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(height_leaf_key(c.record).get(), repro::render_cache::leaf_key(*c.record)) << c.what;
    }
}

}  // namespace
}  // namespace qv::terrain::renderer
