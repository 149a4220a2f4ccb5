#include "geo/cog/fd_read.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace qv::geo::cog {
namespace {

// The writer hands over its bytes in two writes, so that a reader which
// stopped at the first short read would see only half of them.
TEST(ReadWhole, FillsTheBufferAcrossShortReadsAndReportsAnEarlyEnd) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const std::vector<std::uint8_t> first{1, 2, 3}, second{4, 5, 6, 7};
    ASSERT_EQ(::write(ends[1], first.data(), first.size()), 3);
    ASSERT_EQ(::write(ends[1], second.data(), second.size()), 4);
    ::close(ends[1]);

    std::vector<std::uint8_t> bytes(5);
    EXPECT_EQ(read_whole(ends[0], bytes), 0);
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{1, 2, 3, 4, 5}));
    std::vector<std::uint8_t> rest(4);
    EXPECT_EQ(read_whole(ends[0], rest), kEndedEarly);  // only two bytes were left
    ::close(ends[0]);
}

TEST(ReadWhole, ReturnsTheErrorOfAFailedRead) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    std::vector<std::uint8_t> bytes(1);
    EXPECT_EQ(read_whole(ends[1], bytes), EBADF);  // the write end cannot be read
    ::close(ends[0]);
    ::close(ends[1]);
}

}  // namespace
}  // namespace qv::geo::cog
