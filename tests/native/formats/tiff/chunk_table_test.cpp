/*
 * Checks the two steps of reading a chunk table: locate_chunk_table judges a directory entry
 * against the file length, and chunk_table_value then fetches single values through a ByteSource.
 * The first test works on numbers alone and needs no source. The second wraps a buffer in a
 * recording source, so that it can compare the byte ranges requested as well as the values
 * returned.
 */
#include "formats/tiff/chunk_table.hpp"

#include <gtest/gtest.h>

#include <utility>

namespace qv::formats::tiff {
namespace {

// Memory that records the ranges asked of it.
class RecordingSource final : public ByteSource {
public:
    explicit RecordingSource(std::vector<std::uint8_t> bytes) : memory_(std::move(bytes)) {}
    std::uint64_t length() const override { return memory_.length(); }
    TiffResult<std::vector<std::uint8_t>> read(std::uint64_t offset, std::uint64_t length) override {
        // Noted before the read is forwarded, so a refused range is recorded too.
        reads.emplace_back(offset, length);
        return memory_.read(offset, length);
    }
    std::vector<std::pair<std::uint64_t, std::uint64_t>> reads;

private:
    MemoryByteSource memory_;
};

TEST(ChunkTableTest, ATableIsLocatedOnlyAsFarAsItIsUsed) {
    struct Case {
        std::uint16_t type;
        std::uint64_t offset;
        std::uint64_t used;
        std::optional<ChunkTableFault> fault;
    };
    using enum ChunkTableFault;
    // The file is 1024 bytes and a LONG takes 4: 24 + 250 * 4 = 1024 just fits, 251 would end at
    // 1028. 2^62 LONG8 values would need 2^65 bytes, more than 64 bits can count.
    for (const Case& c : std::vector<Case>{
             {field_type::kLong, 24, 250, std::nullopt},  // ends at the file's end
             {field_type::kLong, 24, 251, PastEnd},
             {field_type::kShort, 2000, 0, std::nullopt},  // nothing used: nothing must lie inside
             {field_type::kLong8, 1ull << 62, 1, PastEnd},
             {field_type::kLong8, 0, 1ull << 62, SizeOverflow},
             {field_type::kDouble, 0, 1, UnsupportedType},
         }) {
        // The entry claims seven values more than are used: 257 LONGs from 24 would end at 1052,
        // past the file, yet the first case must pass.
        const TiffEntry entry{324, c.type, c.used + 7, c.offset, 0};
        auto table = locate_chunk_table(entry, c.used, 1024);
        ASSERT_EQ(table.ok(), !c.fault) << c.type << " " << c.used;
        if (c.fault) {
            EXPECT_EQ(table.error(), *c.fault);
        } else {
            EXPECT_EQ(table->entries, c.used);
            EXPECT_EQ(table->offset, c.offset);
        }
    }
}

TEST(ChunkTableTest, AValueIsReadAloneOrWithTheAlignedBlockAroundIt) {
    // 600 big-endian LONG values i * 10 from offset 4.
    std::vector<std::uint8_t> bytes(4);
    for (std::uint32_t i = 0; i < 600; ++i) {
        const std::uint32_t v = i * 10;
        bytes.insert(bytes.end(), {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)});
    }
    RecordingSource source(bytes);
    const ChunkTable table{4, 600, field_type::kLong};
    auto first = chunk_table_value(source, table, 3, true, 512);
    ASSERT_TRUE(first) << first.error().text();
    EXPECT_EQ(*first, 30u);
    auto last = chunk_table_value(source, table, 599, true, 512);
    ASSERT_TRUE(last) << last.error().text();
    EXPECT_EQ(*last, 5990u);
    auto alone = chunk_table_value(source, table, 7, true, 1);
    ASSERT_TRUE(alone) << alone.error().text();
    EXPECT_EQ(*alone, 70u);
    // Index 3 fetches entries 0 to 511. Index 599 lies in the block starting at 512, which is cut
    // to the 88 entries left. A block of 1 fetches entry 7 alone, at byte 32.
    EXPECT_EQ(source.reads, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{
                                {4, 512 * 4}, {4 + 512 * 4, 88 * 4}, {4 + 7 * 4, 4}}));
    auto past = chunk_table_value(source, table, 600, true, 1);
    ASSERT_FALSE(past);
    EXPECT_EQ(past.error().text(), "TIFF chunk table holds 600 entries, chunk 600 has none");
}

}  // namespace
}  // namespace qv::formats::tiff
