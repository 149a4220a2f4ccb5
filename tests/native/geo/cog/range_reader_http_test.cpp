#include <gtest/gtest.h>

#include <chrono>
#include <new>
#include <stdexcept>

#include "geo/cog/range_reader.hpp"
#include "range_server.hpp"
#include "tls_server.hpp"
#include "support/temp_dir.hpp"
#include "test_bytes.hpp"

namespace qv::geo::cog {
namespace {

using testing::patterned_bytes;
using testing::slice;

using testing::RangeServer;
using testing::ServerMode;


std::shared_ptr<RangeReader> open_reader(const std::string& url, const RangeCacheOptions& caches = {},
                                         HttpOptions http = {}) {
    auto reader = RangeReader::open_http(url, caches, http);
    EXPECT_TRUE(reader) << reader.error().text();
    return reader ? reader.value() : nullptr;
}

TEST(RangeReaderHttp, ReadsExactRangesWithOneRangeRequestEach) {
    const auto content = patterned_bytes(5000);
    RangeServer server(content, ServerMode::Ranges);
    auto reader = open_reader(server.url());
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->file_length(), 5000u);
    auto first = reader->read_range(1000, 100);
    ASSERT_TRUE(first) << first.error().text();
    EXPECT_EQ(*first, slice(content, 1000, 100));
    auto last = reader->read_range(4999, 1);
    ASSERT_TRUE(last) << last.error().text();
    EXPECT_EQ(*last, slice(content, 4999, 1));
    EXPECT_EQ(server.ranges(), (std::vector<std::string>{"bytes=1000-1099", "bytes=4999-4999"}));

    // The same range again comes from memory.
    ASSERT_TRUE(reader->read_range(1000, 100));
    EXPECT_EQ(server.ranges().size(), 2u);
    EXPECT_EQ(reader->stats().fetch_count, 2u);
    EXPECT_EQ(reader->stats().fetched_bytes, 101u);
    EXPECT_EQ(reader->stats().range_cache_hits, 1u);
    EXPECT_EQ(reader->stats().byte_cache_used_bytes, 101u);
}

TEST(RangeReaderHttp, OneReaderKeepsItsConnectionOpenAcrossRequests) {
    const auto content = patterned_bytes(3000);
    RangeServer server(content, ServerMode::Ranges);
    server.keep_alive = true;
    auto reader = open_reader(server.url());
    ASSERT_TRUE(reader);
    for (std::uint64_t offset : {0u, 500u, 1000u}) {
        auto read = reader->read_range(offset, 100);
        ASSERT_TRUE(read) << read.error().text();
        EXPECT_EQ(*read, slice(content, offset, 100));
    }
    EXPECT_EQ(server.requests().size(), 4u);  // HEAD and three ranges
    EXPECT_EQ(server.connections(), 1);
}

TEST(RangeReaderHttp, AServerIgnoringRangesFailsTheFirstRead) {
    RangeServer server(patterned_bytes(3000), ServerMode::WholeFile);
    auto reader = open_reader(server.url());
    ASSERT_TRUE(reader);
    auto read = reader->read_range(0, 100);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().kind(), CogError::Kind::HttpError);
    EXPECT_EQ(read.error().detail(),
              "server did not honor the HTTP range request (status 200 OK); range streaming requires 206 Partial "
              "Content");
    EXPECT_EQ(reader->stats().fetch_count, 0u);
    EXPECT_EQ(reader->stats().byte_cache_used_bytes, 0u);
}

TEST(RangeReaderHttp, ContentRangeHeadersThatDoNotNameTheAskedBytesAreRefused) {
    struct Case {
        std::string header;
        std::string message;
    };
    const std::vector<Case> cases{
        {"", "206 Partial Content response is missing a Content-Range header"},
        {"bytes 0-99/*", "206 response has an unparseable Content-Range header: \"bytes 0-99/*\""},
        {"bytes  0-99/1000", "206 response has an unparseable Content-Range header: \"bytes  0-99/1000\""},
        {"bytes 0-99/+1000", "206 response has an unparseable Content-Range header: \"bytes 0-99/+1000\""},
        {"bytes 0-99/5000",
         "206 Content-Range bytes 0-99/5000 does not match the requested bytes 0-99/1000"},
        {"bytes 1-100/1000",
         "206 Content-Range bytes 1-100/1000 does not match the requested bytes 0-99/1000"},
    };
    for (const Case& c : cases) {
        RangeServer server(patterned_bytes(1000), ServerMode::FixedContentRange);
        server.content_range = c.header;
        auto reader = open_reader(server.url());
        ASSERT_TRUE(reader);
        auto read = reader->read_range(0, 100);
        ASSERT_FALSE(read) << c.header;
        EXPECT_EQ(read.error().kind(), CogError::Kind::InvalidRangeResponse) << c.header;
        EXPECT_EQ(read.error().detail(), c.message);
    }
    // The unit in capitals is the same unit.
    RangeServer server(patterned_bytes(1000), ServerMode::FixedContentRange);
    server.content_range = "BYTES 0-99/1000";
    auto reader = open_reader(server.url());
    ASSERT_TRUE(reader);
    EXPECT_TRUE(reader->read_range(0, 100));
}

TEST(RangeReaderHttp, CutOrShortAnswersAreErrorsAndLeaveNothingCached) {
    {
        RangeServer server(patterned_bytes(1000), ServerMode::CutShort);
        auto reader = open_reader(server.url());
        ASSERT_TRUE(reader);
        auto read = reader->read_range(0, 400);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().kind(), CogError::Kind::HttpError);
        EXPECT_NE(read.error().detail().find("error sending request for url (" + server.url() + "): "),
                  std::string_view::npos)
            << read.error().text();
        EXPECT_EQ(reader->stats().byte_cache_used_bytes, 0u);
    }
    {
        RangeServer server(patterned_bytes(1000), ServerMode::ShortBody);
        auto reader = open_reader(server.url());
        ASSERT_TRUE(reader);
        auto read = reader->read_range(0, 400);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().text(), "Invalid range response: 206 response body is 200 bytes, expected 400");
        EXPECT_EQ(reader->stats().fetch_count, 0u);
    }
}

TEST(RangeReaderHttp, ABodyRunningPastTheAskedBytesIsCutOffAtOnce) {
    // The server streams zeros after the 100 bytes without end: the read
    // stops where the body runs past them instead of waiting for its end
    // or holding what follows.
    RangeServer server(patterned_bytes(1000), ServerMode::Endless);
    auto reader = open_reader(server.url());
    ASSERT_TRUE(reader);
    const auto start = std::chrono::steady_clock::now();
    auto read = reader->read_range(0, 100);
    ASSERT_FALSE(read);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(read.error().text(), "Invalid range response: response body runs past the 100 bytes asked for");
    EXPECT_EQ(reader->stats().byte_cache_used_bytes, 0u);
}

TEST(RangeReaderHttp, AnExceptionInsideTheTransferIsThrownOnlyOnceLibcurlHasReturned) {
    // Thrown while libcurl's frames are on the stack (here by the check of
    // the answer's headers, as a failed allocation for the body would be):
    // the transfer stops and the exception reaches the caller, the handle
    // going back to the pool for the next request.
    RangeServer server(patterned_bytes(1000), ServerMode::Ranges);
    server.keep_alive = true;
    const HttpClient client;
    const http::HeadCheck out_of_memory = [](const http::HttpHead&) -> bool { throw std::bad_alloc(); };
    EXPECT_THROW((void)client.get(server.url(), {"Range: bytes=0-99"}, out_of_memory, 100), std::bad_alloc);
    const http::HeadCheck broken = [](const http::HttpHead&) -> bool { throw std::logic_error("broken"); };
    EXPECT_THROW((void)client.get(server.url(), {"Range: bytes=0-99"}, broken, 100), std::logic_error);
    auto body = client.get(server.url(), {"Range: bytes=0-99"}, http::HeadCheck{}, 100);
    ASSERT_TRUE(body) << body.error().text;
    EXPECT_EQ(body->bytes, slice(patterned_bytes(1000), 0, 100));
}

TEST(RangeReaderHttp, ASlowServerRunsIntoTheTimeOut) {
    RangeServer server(patterned_bytes(1000), ServerMode::Slow);
    server.delay = std::chrono::milliseconds(3000);
    const auto start = std::chrono::steady_clock::now();
    auto reader = RangeReader::open_http(server.url(), {}, HttpOptions{std::chrono::milliseconds(300)});
    const auto elapsed = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(reader);
    EXPECT_EQ(reader.error().kind(), CogError::Kind::HttpError);
    EXPECT_NE(reader.error().detail().find("timed out"), std::string_view::npos) << reader.error().text();
    EXPECT_LT(elapsed, std::chrono::milliseconds(2500));
}

TEST(RangeReaderHttp, TheOpeningHeadRequestMustSucceedWithALength) {
    {
        RangeServer server({}, ServerMode::NotFound);
        auto reader = RangeReader::open(server.url());
        ASSERT_FALSE(reader);
        EXPECT_EQ(reader.error().text(), "HTTP request failed: HEAD request failed with status: 404 Not Found");
    }
    {
        RangeServer server(patterned_bytes(10), ServerMode::NoContentLength);
        auto reader = RangeReader::open(server.url());
        ASSERT_FALSE(reader);
        EXPECT_EQ(reader.error().text(), "HTTP request failed: Missing Content-Length header");
    }
}

TEST(RangeReaderHttp, OnlyHttpAndHttpsAreEverContacted) {
    RangeServer server(patterned_bytes(100), ServerMode::Ranges);
    const std::string port = std::to_string(server.port());
    for (const std::string& url : std::vector<std::string>{"file:///etc/passwd", "ftp://127.0.0.1:" + port + "/dem.tif",
                                  "gopher://127.0.0.1:" + port + "/dem.tif", "dict://127.0.0.1:" + port + "/x",
                                  "/etc/passwd"}) {
        auto reader = RangeReader::open(url);
        ASSERT_FALSE(reader) << url;
        EXPECT_EQ(reader.error().kind(), CogError::Kind::HttpError) << url;
    }
    EXPECT_EQ(RangeReader::open("FTP://127.0.0.1:" + port + "/x").error().text(),
              "HTTP request failed: URL scheme \"ftp\" is not allowed for url (FTP://127.0.0.1:" + port +
                  "/x); only http and https are read");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(server.connections(), 0);
}

TEST(RangeReaderHttp, RedirectsAreFollowedOnlyToHttpAndOnlySoFar) {
    const auto content = patterned_bytes(500);
    RangeServer target(content, ServerMode::Ranges);
    RangeServer hop({}, ServerMode::Redirect);
    hop.location = target.url();
    auto reader = open_reader(hop.url());
    ASSERT_TRUE(reader);
    auto read = reader->read_range(10, 20);
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_EQ(*read, slice(content, 10, 20));

    RangeServer to_file({}, ServerMode::Redirect);
    to_file.location = "file:///etc/passwd";
    auto refused = RangeReader::open(to_file.url());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), CogError::Kind::HttpError);

    RangeServer loop({}, ServerMode::Redirect);
    loop.location = loop.url();
    auto looped = RangeReader::open_http(loop.url(), {}, HttpOptions{std::chrono::milliseconds(5000), 3});
    ASSERT_FALSE(looped);
    EXPECT_NE(looped.error().detail().find("redirects"), std::string_view::npos) << looped.error().text();
    EXPECT_EQ(loop.connections(), 4);
}

TEST(RangeReaderHttp, MessagesNeverShowCredentialsOrQueries) {
    // A port nobody listens on any more: the transport error names the URL.
    std::string dead_port;
    {
        RangeServer gone({}, ServerMode::Ranges);
        dead_port = std::to_string(gone.port());
    }
    const std::string secret_url = "http://alice:hunter2@127.0.0.1:" + dead_port + "/dem.tif?X-Signature=s3cr3t";
    auto reader = RangeReader::open(secret_url);
    ASSERT_FALSE(reader);
    const std::string text = reader.error().text() + reader.error().structured();
    EXPECT_EQ(text.find("hunter2"), std::string::npos) << text;
    EXPECT_EQ(text.find("s3cr3t"), std::string::npos) << text;
    EXPECT_NE(text.find("http://<redacted>@127.0.0.1:" + dead_port + "/dem.tif?<redacted>"), std::string::npos)
        << text;
}

TEST(RangeReaderHttp, AnHttpsPeerWithoutATrustedCertificateIsRefused) {
    testing::SelfSignedTlsServer server;
    ASSERT_TRUE(server.ok());
    auto reader = RangeReader::open(server.url());
    ASSERT_FALSE(reader);
    EXPECT_EQ(reader.error().kind(), CogError::Kind::HttpError);
    EXPECT_NE(reader.error().detail().find("certificate"), std::string_view::npos) << reader.error().text();
    // The peer was reached; the handshake was what failed.
    EXPECT_EQ(server.connections(), 1);
    EXPECT_EQ(server.completed_handshakes(), 0);
}

class RangeReaderHttpDisk : public qv::testing::TempDirTest {
protected:
    RangeReaderHttpDisk() : TempDirTest("cog-http-disk") {}
};

TEST_F(RangeReaderHttpDisk, ALaterReaderTakesRangesFromTheDiskWithoutTheNetwork) {
    const auto content = patterned_bytes(2000);
    RangeServer server(content, ServerMode::Ranges);
    const RangeCacheOptions caches{1 << 20, dir_ / "cache", 1 << 20};
    {
        auto reader = open_reader(server.url(), caches);
        ASSERT_TRUE(reader);
        ASSERT_TRUE(reader->read_range(100, 300));
        // The range and its digest.
        EXPECT_EQ(reader->stats().disk_cache_used_bytes, 300u + DiskCache::kDigestBytes);
    }
    EXPECT_EQ(server.ranges().size(), 1u);
    auto later = open_reader(server.url(), caches);
    ASSERT_TRUE(later);
    EXPECT_EQ(later->disk_cache_used_bytes(), 300u + DiskCache::kDigestBytes);
    for (int i = 0; i < 2; ++i) {
        auto read = later->read_range(100, 300);
        ASSERT_TRUE(read);
        EXPECT_EQ(*read, slice(content, 100, 300));
    }
    // Both were disk hits: a disk hit is not copied into memory.
    EXPECT_EQ(later->stats().range_cache_hits, 2u);
    EXPECT_EQ(later->stats().fetch_count, 0u);
    EXPECT_EQ(later->stats().byte_cache_used_bytes, 0u);
    EXPECT_EQ(server.ranges().size(), 1u);
}

}  // namespace
}  // namespace qv::geo::cog
