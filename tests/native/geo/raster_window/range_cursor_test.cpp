/*
 * Reads patterned content from a range server through a RangeCursor and checks both the bytes
 * returned and the Range headers the server logged. The cursor fetches whole 16384-byte blocks and
 * keeps the last one, so the log shows which reads cost a request. Seek followed by a buffer read
 * may return fewer bytes than asked for, while the ByteSource read used by the decoder takes an
 * offset and an exact length. A failed fetch fails either read and leaves its cause in the
 * RangeErrorSlot that the test shares with the cursor.
 */
#include <gtest/gtest.h>

#include "geo/raster_window/range_cursor.hpp"
#include "../cog/range_server.hpp"
#include "../cog/test_bytes.hpp"

namespace qv::geo::raster_window {
namespace {

using cog::testing::patterned_bytes;
using cog::testing::RangeServer;
using cog::testing::ServerMode;
using cog::testing::slice;

// Without the reader's byte cache every block fetch is a request the server
// logs.
std::shared_ptr<cog::RangeReader> uncached_reader(const RangeServer& server) {
    cog::RangeCacheOptions caches;
    caches.byte_cache_budget = 0;
    auto reader = cog::RangeReader::open_http(server.url(), caches);
    EXPECT_TRUE(reader) << reader.error().text();
    return reader ? reader.value() : nullptr;
}

struct Cursor {
    explicit Cursor(const RangeServer& server)
        : slot(std::make_shared<RangeErrorSlot>()), cursor(uncached_reader(server), slot) {}
    // Must stay declared before the cursor: members are initialised in declaration order, and the
    // cursor is built from this pointer.
    std::shared_ptr<RangeErrorSlot> slot;
    RangeCursor cursor;
};

// Returns how many bytes arrived, at most the size of the buffer. The buffer keeps its size, so
// after a short read only the first count bytes belong to it. A failure is recorded and comes back
// as 0.
std::size_t read_at(RangeCursor& cursor, std::uint64_t offset, std::vector<std::uint8_t>& out) {
    cursor.seek(offset);
    auto count = cursor.read(out);
    EXPECT_TRUE(count) << count.error().display();
    return count ? *count : 0;
}

TEST(RangeCursor, ReadsStopAtTheEndOfTheirBlock) {
    const auto content = patterned_bytes(40000);
    RangeServer server(content, ServerMode::Ranges);
    Cursor c(server);
    EXPECT_EQ(c.cursor.length(), 40000u);
    // Larger than the whole file, so the short counts below come from the block and file ends and
    // not from the buffer.
    std::vector<std::uint8_t> out(100000);

    ASSERT_EQ(read_at(c.cursor, 0, out), 16384u);
    EXPECT_EQ(slice(out, 0, 16384), slice(content, 0, 16384));
    EXPECT_EQ(c.cursor.position(), 16384u);
    // The last block is short: 40000 - 32768 = 7232 bytes.
    ASSERT_EQ(read_at(c.cursor, 32768, out), 7232u);
    EXPECT_EQ(slice(out, 0, 7232), slice(content, 32768, 7232));
    EXPECT_EQ(server.ranges(), (std::vector<std::string>{"bytes=0-16383", "bytes=32768-39999"}));

    // At and past the end, and into an empty buffer: nothing, no request.
    EXPECT_EQ(read_at(c.cursor, 40000, out), 0u);
    EXPECT_EQ(read_at(c.cursor, 1u << 20, out), 0u);
    std::vector<std::uint8_t> none;
    EXPECT_EQ(read_at(c.cursor, 5, none), 0u);
    EXPECT_EQ(server.ranges().size(), 2u);
}

TEST(RangeCursor, KeepsOneBlockAndRefetchesAnEarlierOne) {
    const auto content = patterned_bytes(40000);
    RangeServer server(content, ServerMode::Ranges);
    Cursor c(server);
    std::vector<std::uint8_t> out(16);

    // Byte 20000 lies in block 1, bytes 16384 to 32767. The read at 20010 stays inside it and adds
    // no request.
    EXPECT_EQ(read_at(c.cursor, 20000, out), 16u);
    EXPECT_EQ(out, slice(content, 20000, 16));
    EXPECT_EQ(read_at(c.cursor, 20010, out), 16u);
    EXPECT_EQ(out, slice(content, 20010, 16));
    EXPECT_EQ(server.ranges(), (std::vector<std::string>{"bytes=16384-32767"}));

    // One byte before the block: block 0 replaces it, and going back costs
    // the block again.
    EXPECT_EQ(read_at(c.cursor, 16383, out), 1u);
    EXPECT_EQ(out[0], content[16383]);
    EXPECT_EQ(read_at(c.cursor, 20000, out), 16u);
    EXPECT_EQ(server.ranges(),
              (std::vector<std::string>{"bytes=16384-32767", "bytes=0-16383", "bytes=16384-32767"}));
}

TEST(RangeCursor, AnEmptyBufferFetchesNothingEvenWithoutABlock) {
    RangeServer server(patterned_bytes(40000), ServerMode::Ranges);
    Cursor c(server);
    std::vector<std::uint8_t> none;
    EXPECT_EQ(read_at(c.cursor, 0, none), 0u);
    EXPECT_TRUE(server.ranges().empty());
}

TEST(RangeCursor, ExactReadsGatherTheBlocksTheySpanInOneRequest) {
    const auto content = patterned_bytes(80000);
    RangeServer server(content, ServerMode::Ranges);
    Cursor c(server);
    // Through the base type, read takes an offset and a length instead of a buffer.
    formats::tiff::ByteSource& source = c.cursor;
    // Bytes 16000 to 35999 touch blocks 0, 1 and 2, which end at 3 * 16384 - 1 = 49151.
    auto bytes = source.read(16000, 20000);
    ASSERT_TRUE(bytes) << bytes.error().text();
    EXPECT_EQ(*bytes, slice(content, 16000, 20000));
    EXPECT_EQ(server.ranges(), (std::vector<std::string>{"bytes=0-49151"}));
    // The last block is kept: a read inside it asks for nothing, one that
    // starts in it asks only for the blocks after it.
    bytes = source.read(40000, 100);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, slice(content, 40000, 100));
    EXPECT_EQ(server.ranges().size(), 1u);
    // The first 152 bytes, 49000 to 49151, come from the kept block; the request starts at the
    // next one and stops at the file's end.
    bytes = source.read(49000, 31000);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, slice(content, 49000, 31000));
    EXPECT_EQ(server.ranges(), (std::vector<std::string>{"bytes=0-49151", "bytes=49152-79999"}));
    EXPECT_EQ(c.cursor.position(), 80000u);
    // Past the end is refused before any request.
    EXPECT_FALSE(source.read(79990, 11));
    EXPECT_EQ(server.ranges().size(), 2u);
}

struct FailingServer {
    ServerMode mode;
    const char* content_range;
    cog::CogError::Kind kind;
};

TEST(RangeCursor, AFailedFetchFailsTheReadAndFillsTheSlot) {
    const auto content = patterned_bytes(40000);
    for (const FailingServer& failing :
         {FailingServer{ServerMode::WholeFile, "", cog::CogError::Kind::HttpError},
          FailingServer{ServerMode::FixedContentRange, "", cog::CogError::Kind::InvalidRangeResponse}}) {
        SCOPED_TRACE(static_cast<int>(failing.mode));
        RangeServer server(content, failing.mode);
        server.content_range = failing.content_range;
        Cursor c(server);
        std::vector<std::uint8_t> out(10);
        c.cursor.seek(100);
        auto count = c.cursor.read(out);
        ASSERT_FALSE(count);
        const auto stored = c.slot->get();
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->kind(), failing.kind);
        // The read's own error has lost the kind of the range failure; only the slot still tells
        // an HttpError from an InvalidRangeResponse.
        EXPECT_EQ(count.error().kind_name(), "Other");
        EXPECT_EQ(count.error().display(), stored->text());
        // A failed read does not advance, so the position is still that of the seek.
        EXPECT_EQ(c.cursor.position(), 100u);
        // The decoder's reads fail with the same text.
        auto exact = static_cast<formats::tiff::ByteSource&>(c.cursor).read(0, 4);
        ASSERT_FALSE(exact);
        EXPECT_EQ(exact.error().kind(), formats::tiff::TiffError::Kind::Source);
        EXPECT_EQ(exact.error().text(), stored->text());
    }
}

TEST(RangeCursor, TheSlotKeepsTheLastFailureAcrossSuccesses) {
    const auto content = patterned_bytes(40000);
    RangeServer server(content, ServerMode::Ranges);
    // Only a request whose range includes this byte fails: block 1 does, while the read at 0
    // fetches block 0 and succeeds.
    server.fail_range_covering = 20000;
    Cursor c(server);
    std::vector<std::uint8_t> out(10);
    c.cursor.seek(20000);
    ASSERT_FALSE(c.cursor.read(out));
    EXPECT_EQ(read_at(c.cursor, 0, out), 10u);
    const auto stored = c.slot->get();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->kind(), cog::CogError::Kind::HttpError);
    EXPECT_NE(stored->text().find("503"), std::string::npos) << stored->text();
}

}  // namespace
}  // namespace qv::geo::raster_window
