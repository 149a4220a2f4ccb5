// The access log read as a stream: the same records whatever the chunks it
// arrives in, lines longer than any record skipped as they pass, and only
// the wanted keys kept.
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "repro/render_cache/access_log.hpp"
#include "support.hpp"

namespace qv::repro::render_cache {
namespace {

namespace fsys = std::filesystem;
using Times = std::map<PassKey, std::uint64_t>;

PassKey key_of(std::string_view content) { return leaf_key(bytes_of(content)); }

Times scan(std::string_view log, std::size_t chunk) {
    Times times;
    AccessLogScanner scanner([&](const PassKey& key, std::uint64_t t) {
        auto [it, inserted] = times.emplace(key, t);
        if (!inserted) it->second = std::max(it->second, t);
    });
    for (std::size_t at = 0; at < log.size(); at += chunk) scanner.feed(log.substr(at, chunk));
    scanner.finish();
    return times;
}

TEST(AccessLogScanner, FindsTheSameRecordsWhereverTheLogIsCut) {
    const std::string a = key_of("a").to_hex();
    const std::string b = key_of("b").to_hex();
    const std::string c = key_of("c").to_hex();
    const std::string d = key_of("d").to_hex();
    const std::string log = "100\t" + a + "\r\n" +
                            std::string(300, '0') + "7\t" + b + "\n" +  // leading zeros still fit 64 bits
                            "5\t" + d + std::string(500, 'f') + "\n" +  // a key and more: not a record
                            "9\t" + a.substr(0, 40) + "\n" +            // a short key
                            "18446744073709551615\t" + c;               // the largest time, last line, no LF
    const Times expected{{key_of("a"), 100}, {key_of("b"), 7}, {key_of("c"), 18446744073709551615u}};
    for (std::size_t chunk : {std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{64}, log.size()}) {
        EXPECT_EQ(scan(log, chunk), expected) << "chunks of " << chunk;
    }
}

class AccessLogFile : public test_support::TempDirTest {
protected:
    ContentStore open() {
        auto store = ContentStore::open(dir_ / "store", test_support::kRoomy, true);
        EXPECT_TRUE(store.ok());
        return std::move(store).value();
    }
};

TEST_F(AccessLogFile, RecordsAroundAHugeLineOfHolesAreRead) {
    const auto store = open();
    const fsys::path log = store.root() / "access.log";
    const std::string first = "10\t" + key_of("first").to_hex() + "\n";
    const std::string last = "\n20\t" + key_of("last").to_hex() + "\n";
    const std::uint64_t hole = std::uint64_t{64} << 20;
    test_support::write_text(log, first);
    fsys::resize_file(log, first.size() + hole);  // one line of NUL bytes, never gathered
    {
        std::ofstream out(log, std::ios::binary | std::ios::app);
        out << last;
    }
    auto times = store.access_times();
    ASSERT_TRUE(times.ok()) << times.error().message();
    EXPECT_EQ(*times, (Times{{key_of("first"), 10}, {key_of("last"), 20}}));
}

TEST_F(AccessLogFile, OnlyTheWantedKeysAreKept) {
    const auto store = open();
    test_support::write_text(store.root() / "access.log", "1\t" + key_of("a").to_hex() + "\n3\t" +
                                                              key_of("b").to_hex() + "\n2\t" + key_of("a").to_hex());
    auto times = store.access_times_of({key_of("a"), key_of("absent")});
    ASSERT_TRUE(times.ok());
    EXPECT_EQ(*times, (Times{{key_of("a"), 2}}));
}

}  // namespace
}  // namespace qv::repro::render_cache
