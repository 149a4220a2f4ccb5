#include "terrain/height_streaming/row_padding.hpp"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace qv::terrain::height_streaming {
namespace {

std::vector<std::uint8_t> counting(std::size_t n) {
    std::vector<std::uint8_t> bytes(n);
    std::iota(bytes.begin(), bytes.end(), std::uint8_t{1});
    return bytes;
}

TEST(RowPadding, RowsStartAtThePaddedPitchAndThePaddingIsZero) {
    const auto source = counting(24);
    const auto padded = copy_rows_with_padding(source, 12, 256, 2);
    ASSERT_EQ(padded.size(), 512u);
    for (std::size_t i = 0; i < 512; ++i) {
        std::uint8_t expected = 0;
        if (i < 12) expected = source[i];
        if (i >= 256 && i < 268) expected = source[12 + (i - 256)];
        ASSERT_EQ(padded[i], expected) << "byte " << i;
    }
}

TEST(RowPadding, EqualPitchCopiesTheRowsTheSourceHolds) {
    const auto source = counting(10);
    const auto padded = copy_rows_with_padding(source, 4, 4, 3);
    EXPECT_EQ(padded, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0}))
        << "the half row at the end is not read";
    EXPECT_EQ(copy_rows_with_padding(counting(8), 4, 4, 0).size(), 0u);
}

TEST(RowPadding, AShortSourceLeavesItsMissingRowsZero) {
    const auto padded = copy_rows_with_padding(counting(12), 12, 16, 3);
    ASSERT_EQ(padded.size(), 48u);
    EXPECT_EQ(padded[0], 1);
    EXPECT_EQ(padded[11], 12);
    for (std::size_t i = 12; i < 48; ++i) EXPECT_EQ(padded[i], 0) << "byte " << i;
}

}  // namespace
}  // namespace qv::terrain::height_streaming
