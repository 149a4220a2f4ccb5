/*
 * Runs whole fetches against small local servers and checks what reaches the caller and what is
 * left in the cache folder. Failures must leave no entry behind, and a second request for a stored
 * URL must be answered from disk. The size cap applies to downloads and to cached files alike.
 * Request counts and handshake counts on the server side show whether the network was used. The
 * last test covers the conversion of a timeout in seconds to milliseconds.
 */
#include "geo/remote/remote_fetch.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

#include "geo/remote/remote_cache.hpp"
#include "range_server.hpp"
#include "support/temp_dir.hpp"
#include "test_bytes.hpp"
#include "tls_server.hpp"

namespace qv::geo::remote {
namespace {

namespace fs = std::filesystem;
using geo::cog::testing::patterned_bytes;
using geo::cog::testing::RangeServer;
using geo::cog::testing::ServerMode;

class RemoteFetch : public qv::testing::TempDirTest {
protected:
    RemoteFetch() : TempDirTest("remote-fetch") {}
    fs::path cache() const { return dir_ / "cache"; }
    // A directory iterator throws on a folder that does not exist, so a cache that was never
    // created counts as empty.
    std::size_t entries() const {
        if (!fs::exists(cache())) return 0;
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(cache()), fs::directory_iterator()));
    }
};

TEST_F(RemoteFetch, AnHttpsPeerWithoutATrustedCertificateIsANetworkError) {
    geo::cog::testing::SelfSignedTlsServer server;
    ASSERT_TRUE(server.ok());
    auto fetched = fetch_remote_geodata_inner(server.url(), cache(), 5.0, std::nullopt, true);
    ASSERT_FALSE(fetched);
    // Oversized payloads also come under this kind in the caching tests' messages, so the
    // "network_error: " prefix is what tells the failures apart.
    EXPECT_EQ(fetched.error().kind(), gis::GisError::Kind::InvalidRaster);
    EXPECT_EQ(fetched.error().message().rfind("network_error: ", 0), 0u) << fetched.error().message();
    EXPECT_NE(fetched.error().message().find("certificate"), std::string::npos) << fetched.error().message();
    // The peer was reached; the handshake was what failed.
    EXPECT_EQ(server.connections(), 1);
    EXPECT_EQ(server.completed_handshakes(), 0);
    EXPECT_EQ(entries(), 0u);
}

TEST_F(RemoteFetch, ABodyLongerThanTheCapStopsThereAndIsNotStored) {
    // The cap is inclusive: 1000 bytes are stored, 1001 are refused.
    const FetchLimits limits{1000};
    {
        RangeServer server(patterned_bytes(1000), ServerMode::WholeFile);
        auto fetched = fetch_remote_geodata_inner(server.url(), cache(), std::nullopt, std::nullopt, true, limits);
        ASSERT_TRUE(fetched) << fetched.error().display();
        EXPECT_EQ(fetched->byte_size, 1000u);
    }
    // Drops the entry of the first fetch, so that the count of 0 below speaks for the refused one
    // alone.
    fs::remove_all(cache());
    {
        RangeServer server(patterned_bytes(1001), ServerMode::WholeFile);
        auto fetched = fetch_remote_geodata_inner(server.url(), cache(), std::nullopt, std::nullopt, true, limits);
        ASSERT_FALSE(fetched);
        EXPECT_EQ(fetched.error().display(), "InvalidRaster: malformed_payload: remote payload exceeds 1000 bytes");
        EXPECT_EQ(entries(), 0u);
    }
}

TEST_F(RemoteFetch, ACacheEntryLongerThanTheCapIsRefusedUnread) {
    const std::string url = "https://example.invalid/dem.tif";
    // Puts the entry in place without a server. The host cannot resolve, so the later success can
    // only come from this file.
    ASSERT_TRUE(atomic_write(cache_path_for_url(cache(), url, std::nullopt), patterned_bytes(2000)));
    auto hit = fetch_remote_geodata_payload(url, cache(), std::nullopt, FetchLimits{1999});
    ASSERT_FALSE(hit);
    EXPECT_EQ(hit.error().message(), "malformed_payload: remote payload exceeds 1999 bytes");
    // The cap belongs to the call, not to the entry: the refusal at 1999 leaves the file in place,
    // and 2000 admits it.
    auto whole = fetch_remote_geodata_payload(url, cache(), std::nullopt, FetchLimits{2000});
    ASSERT_TRUE(whole) << whole.error().display();
    EXPECT_EQ(whole->bytes, patterned_bytes(2000));
    EXPECT_EQ(whole->info.status, "hit");
}

TEST_F(RemoteFetch, ThePayloadComesFromOneDownloadThenFromTheCache) {
    RangeServer server(patterned_bytes(300), ServerMode::WholeFile);
    auto first = fetch_remote_geodata_payload(server.url(), cache(), std::nullopt);
    ASSERT_TRUE(first) << first.error().display();
    EXPECT_EQ(first->info.status, "fetched");
    auto second = fetch_remote_geodata_payload(server.url(), cache(), std::nullopt);
    ASSERT_TRUE(second) << second.error().display();
    EXPECT_EQ(second->info.status, "hit");
    EXPECT_EQ(second->bytes, patterned_bytes(300));
    EXPECT_EQ(second->info.checksum, first->info.checksum);
    // Still one request after two calls, so the second did not even ask the server whether the
    // payload had changed.
    EXPECT_EQ(server.requests().size(), 1u);
    // Without a cache folder every call downloads.
    ASSERT_TRUE(fetch_remote_geodata_payload(server.url(), std::nullopt, std::nullopt));
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(RemoteFetch, ACacheFolderThatCannotBeMadeIsAnIoError) {
    // A regular file cannot hold a folder, so creating "file/cache" fails whatever permissions the
    // test runs with.
    std::ofstream(dir_ / "file") << "x";
    RangeServer server(patterned_bytes(10), ServerMode::WholeFile);
    auto fetched = fetch_remote_geodata_inner(server.url(), dir_ / "file" / "cache", std::nullopt, std::nullopt, true);
    ASSERT_FALSE(fetched);
    EXPECT_EQ(fetched.error().kind(), gis::GisError::Kind::Io);
    EXPECT_NE(fetched.error().message().find("cannot create the cache folder"), std::string::npos)
        << fetched.error().message();
}

TEST(RequestTimeout, IsRaisedToAMillisecondAndBoundedAbove) {
    using std::chrono::milliseconds;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // No value means 30 seconds. Zero, negative numbers and NaN become 1 ms, so the result is
    // never zero. A fraction of a millisecond is not cut off: 0.0015 s is 1.5 ms and gives 2. The
    // top value, 1e6 s, is 1e9 ms and still allowed.
    const std::vector<std::pair<std::optional<double>, milliseconds>> allowed{
        {std::nullopt, milliseconds(30000)}, {0.0, milliseconds(1)},      {-5.0, milliseconds(1)},
        {nan, milliseconds(1)},              {0.2, milliseconds(200)},    {0.0015, milliseconds(2)},
        {1e6, milliseconds(1000000000)},
    };
    for (const auto& [seconds, expected] : allowed) {
        auto timeout = request_timeout(seconds);
        ASSERT_TRUE(timeout) << seconds.value_or(-1);
        EXPECT_EQ(*timeout, expected) << seconds.value_or(-1);
    }
    // Minus infinity is refused although -5.0 is raised to 1 ms, so infinities have to be caught
    // before the lower bound is applied. Half a second above 1e6 is already too much.
    for (double seconds : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                           1e6 + 0.5, 1e300}) {
        auto timeout = request_timeout(seconds);
        ASSERT_FALSE(timeout) << seconds;
        EXPECT_EQ(timeout.error().display(),
                  "InvalidArgument: invalid_argument: timeout must be a finite number of seconds");
    }
}

}  // namespace
}  // namespace qv::geo::remote
