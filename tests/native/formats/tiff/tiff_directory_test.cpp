/*
 * Builds small TIFF files in memory and reads their directories back, either along the chain with
 * next() or one at a time with read_directory. The header is parsed from the same source first,
 * because it supplies the byte order and the first directory's offset that the later calls need.
 * The cases cover how a chain ends, a chain that links back on itself, and a tag whose claimed
 * count far exceeds its data.
 */
#include "formats/tiff/tiff_directory.hpp"

#include <gtest/gtest.h>

#include "support/tiff_builder.hpp"

namespace qv::formats::tiff {
namespace {

using testing::TiffBuilder;
namespace tags = testing::tiff_tags;

TiffHeader header_of(MemoryByteSource& source) {
    auto head = source.read(0, kHeaderBytes);
    EXPECT_TRUE(head);
    auto header = parse_header(*head);
    EXPECT_TRUE(header) << header.error().text();
    return *header;
}

TEST(TiffDirectoryChainTest, TheChainEndsAtAZeroOffsetAndALoopIsRefused) {
    TiffBuilder b(true, true);
    b.ifd().longs(tags::kWidth, {8}).ifd().longs(tags::kWidth, {4}).ifd().longs(tags::kWidth, {2});
    MemoryByteSource source(b.build());
    TiffDirectoryChain chain(source, header_of(source));
    std::vector<std::uint64_t> widths;
    for (;;) {
        auto directory = chain.next();
        ASSERT_TRUE(directory) << directory.error().text();
        // There are two layers to test: the outer result says whether reading worked, and the
        // inner value is empty once the chain has ended.
        if (!*directory) break;
        widths.push_back((*directory)->find(tags::kWidth)->first_value);
    }
    EXPECT_EQ(widths, (std::vector<std::uint64_t>{8, 4, 2}));
    // Asking again after the end gives the same empty success, not an error.
    auto after_end = chain.next();
    ASSERT_TRUE(after_end);
    EXPECT_FALSE(*after_end);

    // A first offset of 0: no directory at all.
    MemoryByteSource none(std::vector<std::uint8_t>{'I', 'I', 42, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    TiffDirectoryChain empty(none, header_of(none));
    auto first = empty.next();
    ASSERT_TRUE(first);
    EXPECT_FALSE(*first);

    TiffBuilder looped(false, false);
    // link(1, 1) makes the second directory, index 1, its own successor. Two calls succeed and the
    // third meets offsets[1] again, which is the offset the error must name.
    looped.ifd().longs(tags::kWidth, {8}).ifd().longs(tags::kWidth, {4}).link(1, 1);
    std::vector<std::uint64_t> offsets;
    MemoryByteSource loop_source(looped.build(&offsets));
    TiffDirectoryChain loop(loop_source, header_of(loop_source));
    ASSERT_TRUE(loop.next());
    ASSERT_TRUE(loop.next());
    auto refused = loop.next();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), "IFD chain loops back to offset " + std::to_string(offsets[1]));
}

TEST(TiffDirectoryTest, LeadingValuesReadOnlyWhatIsAskedFor) {
    // A tie point tag claiming 2^62 doubles over the 48 bytes at offset 8
    // (the directory itself, read as doubles).
    TiffBuilder b(false, true);
    // At 8 bytes each, 2^62 values come to 2^65 bytes, which wraps to 0 in 64-bit arithmetic, so
    // the count has to be judged before it is multiplied.
    b.ifd().longs(tags::kWidth, {4}).claimed(tags::kTiepoint, 12, 1ull << 62, 8).shorts(tags::kBits, {8, 8, 8});
    MemoryByteSource source(b.build());
    const TiffHeader header = header_of(source);
    auto directory = read_directory(source, header, header.first_directory);
    ASSERT_TRUE(directory) << directory.error().text();
    const TiffEntry& tiepoint = *directory->find(tags::kTiepoint);
    auto whole = read_value(source, tiepoint, header.big_endian);
    ASSERT_FALSE(whole);
    EXPECT_EQ(whole.error().text(), "TIFF tag 33922 claims 4611686018427387904 values, more than a tag value may hold");
    // Six doubles take 48 bytes, so this read succeeds on the same entry that was refused as a
    // whole.
    auto leading = read_leading_values(source, tiepoint, header.big_endian, 6);
    ASSERT_TRUE(leading) << leading.error().text();
    EXPECT_EQ(leading->count, 6u);
    EXPECT_EQ(leading->bytes.size(), 48u);
    // Fewer values than asked for: all of them.
    auto bits = read_leading_values(source, *directory->find(tags::kBits), header.big_endian, 64);
    ASSERT_TRUE(bits) << bits.error().text();
    EXPECT_EQ(*bits->u16_list(), (std::vector<std::uint16_t>{8, 8, 8}));
}

}  // namespace
}  // namespace qv::formats::tiff
