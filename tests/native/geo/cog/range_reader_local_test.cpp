#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "geo/cog/range_reader.hpp"
#include "support/files.hpp"
#include "support/special_files.hpp"
#include "support/temp_dir.hpp"
#include "test_bytes.hpp"

namespace qv::geo::cog {
namespace {

using testing::patterned_bytes;
using testing::slice;

namespace fs = std::filesystem;
using qv::testing::write_file;


class RangeReaderLocal : public qv::testing::TempDirTest {
protected:
    RangeReaderLocal() : TempDirTest("cog-local") {}

    std::shared_ptr<RangeReader> open(std::size_t size, const RangeCacheOptions& caches = {}) {
        content_ = patterned_bytes(size);
        write_file(dir_ / "dem.tif", content_);
        auto reader = RangeReader::open_local(dir_ / "dem.tif", caches);
        EXPECT_TRUE(reader) << reader.error().text();
        return reader ? reader.value() : nullptr;
    }

    std::vector<std::uint8_t> content_;
};

TEST_F(RangeReaderLocal, ReadsExactRangesAndRefusesRangesPastTheEnd) {
    auto reader = open(1000);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->url(), "file://" + (dir_ / "dem.tif").string());
    EXPECT_EQ(reader->file_length(), 1000u);
    auto last = reader->read_range(999, 1);
    ASSERT_TRUE(last);
    EXPECT_EQ(*last, std::vector<std::uint8_t>{content_[999]});

    struct Refused {
        std::uint64_t offset;
        std::uint64_t length;
        std::string text;
    };
    for (const Refused& c : std::vector<Refused>{
             {1000, 1, "Invalid byte range: offset=1000, length=1, file_size=1000"},
             {990, 16, "Invalid byte range: offset=990, length=16, file_size=1000"},
             {UINT64_MAX, 2, "Invalid byte range: offset=18446744073709551615, length=2, file_size=1000"},
         }) {
        auto read = reader->read_range(c.offset, c.length);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().kind(), CogError::Kind::InvalidRange);
        EXPECT_EQ(read.error().text(), c.text);
    }
}

TEST_F(RangeReaderLocal, AnEmptyReadReturnsNothingAnywhereAndCountsNothing) {
    auto reader = open(10);
    ASSERT_TRUE(reader);
    auto read = reader->read_range(1u << 30, 0);
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->empty());
    EXPECT_EQ(reader->stats().fetch_count, 0u);
    EXPECT_EQ(reader->stats().range_cache_hits, 0u);
}

TEST_F(RangeReaderLocal, TheByteCacheAnswersRepeatsWithinItsBudget) {
    auto reader = open(1000, RangeCacheOptions{100, std::nullopt, 0});
    ASSERT_TRUE(reader);
    ASSERT_TRUE(reader->read_range(0, 60));
    ASSERT_TRUE(reader->read_range(100, 50));  // evicts the first
    ASSERT_TRUE(reader->read_range(100, 50));  // hit
    ASSERT_TRUE(reader->read_range(0, 60));    // fetched again
    auto large = reader->read_range(200, 101);  // over budget: returned, never cached
    ASSERT_TRUE(large);
    EXPECT_EQ(large->size(), 101u);
    ASSERT_TRUE(reader->read_range(200, 101));
    const auto& stats = reader->stats();
    EXPECT_EQ(stats.range_cache_hits, 1u);
    EXPECT_EQ(stats.fetch_count, 5u);
    EXPECT_EQ(stats.fetched_bytes, 60u + 50u + 60u + 101u + 101u);
    EXPECT_EQ(stats.byte_cache_used_bytes, 60u);
}

TEST_F(RangeReaderLocal, ThreadsSharingOneReaderEachGetTheirExactBytes) {
    auto reader = open(64 * 1024, RangeCacheOptions{4096, dir_ / "cache", 8192});
    ASSERT_TRUE(reader);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                const std::uint64_t offset = static_cast<std::uint64_t>((i * 977 + t * 131) % 60000);
                const std::uint64_t length = 1 + static_cast<std::uint64_t>((i * 37 + t) % 900);
                auto read = reader->read_range(offset, length);
                if (!read || *read != slice(content_, offset, length)) ++wrong;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_LE(reader->stats().byte_cache_used_bytes, 4096u);
    EXPECT_LE(reader->disk_cache_used_bytes(), 8192u);
    EXPECT_EQ(reader->stats().fetch_count + reader->stats().range_cache_hits, 800u);
}

// A header range left cut to five bytes by an earlier failed write, or kept
// at its size with one byte flipped on the disk: a later reader fetches the
// range again instead of serving the damage, and rewrites the file.
TEST_F(RangeReaderLocal, ADamagedDiskCacheFileIsFetchedAgainAndRewritten) {
    const RangeCacheOptions caches{1 << 20, dir_ / "cache", 1 << 20};
    for (const bool cut_short : {true, false}) {
        SCOPED_TRACE(cut_short ? "cut short" : "one byte flipped");
        fs::remove_all(dir_ / "cache");
        auto reader = open(1000, caches);
        ASSERT_TRUE(reader);
        ASSERT_TRUE(reader->read_range(0, 16));
        auto cache = DiskCache::open(dir_ / "cache", reader->url(), 1 << 20);
        ASSERT_TRUE(cache);
        const fs::path file = cache->path_for(0, 16);
        auto damaged = qv::testing::read_file(file);
        ASSERT_EQ(damaged.size(), 16u + DiskCache::kDigestBytes);
        if (cut_short) {
            damaged.resize(5);
        } else {
            damaged[3] ^= 0x20;
        }
        write_file(file, damaged);

        auto fresh = RangeReader::open_local(dir_ / "dem.tif", caches);
        ASSERT_TRUE(fresh);
        auto read = fresh.value()->read_range(0, 16);
        ASSERT_TRUE(read);
        EXPECT_EQ(*read, std::vector<std::uint8_t>(content_.begin(), content_.begin() + 16));
        EXPECT_EQ(fresh.value()->stats().fetch_count, 1u);
        EXPECT_EQ(cache->get(0, 16), *read);
        EXPECT_EQ(fresh.value()->disk_cache_used_bytes(), 16u + DiskCache::kDigestBytes);
    }
}

TEST_F(RangeReaderLocal, AFailedDiskWriteFailsTheReadButKeepsTheMemoryCopy) {
    auto reader = open(1000, RangeCacheOptions{1 << 20, dir_ / "cache", 1 << 20});
    ASSERT_TRUE(reader);
    fs::remove_all(dir_ / "cache");
    write_file(dir_ / "cache", {1});  // the folder is now a file
    auto read = reader->read_range(0, 10);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().kind(), CogError::Kind::IoError);
    // The message names the file it could not write.
    const std::string text = read.error().text();
    EXPECT_TRUE(text.starts_with("IO error: cannot write the cache file \"" + (dir_ / "cache").string() + "/"))
        << text;
    EXPECT_TRUE(text.ends_with("_0000000000000000_000000000000000a.bin\": Not a directory (os error 20)")) << text;
    auto again = reader->read_range(0, 10);
    ASSERT_TRUE(again);
    EXPECT_EQ(reader->stats().range_cache_hits, 1u);
}

TEST_F(RangeReaderLocal, ANullCharacterInAPathOrUrlIsRefusedRatherThanCutShort) {
    // What lies before the null character exists: a reader that let the
    // system call stop there would open it.
    ASSERT_TRUE(open(100));
    const std::string cut = (dir_ / "dem.tif").string() + std::string("\0.png", 5);
    auto local = RangeReader::open_local(cut, {});
    ASSERT_FALSE(local);
    EXPECT_EQ(local.error().text(), "Invalid IFD: local COG path \"" + (dir_ / "dem.tif").string() +
                                        "\\0.png\" contains a null character");
    auto remote = RangeReader::open_http(std::string("http://127.0.0.1:9/dem.tif\0x", 28), {});
    ASSERT_FALSE(remote);
    EXPECT_EQ(remote.error().kind(), CogError::Kind::UrlError);
    const fs::path folder = dir_ / std::string("made\0x", 6);
    auto cached = RangeReader::open_local(dir_ / "dem.tif", RangeCacheOptions{1 << 20, folder, 1 << 20});
    ASSERT_FALSE(cached);
    EXPECT_EQ(cached.error().kind(), CogError::Kind::IoError);
    EXPECT_FALSE(fs::exists(dir_ / "made"));
}

TEST_F(RangeReaderLocal, LocalFailuresNameThePath) {
    const fs::path missing = dir_ / "missing.tif";
    auto absent = RangeReader::open_local(missing, {});
    ASSERT_FALSE(absent);
    EXPECT_EQ(absent.error().text(), "Invalid IFD: cannot stat local COG path \"" + missing.string() +
                                         "\": No such file or directory (os error 2)");

    ASSERT_TRUE(qv::testing::make_fifo(dir_ / "fifo.tif"));
    auto fifo = RangeReader::open_local(dir_ / "fifo.tif", {});
    ASSERT_FALSE(fifo);
    EXPECT_EQ(fifo.error().kind(), CogError::Kind::InvalidIfd);

    auto reader = open(100);
    ASSERT_TRUE(reader);
    write_file(dir_ / "dem.tif", patterned_bytes(40));  // the file shrank after opening
    auto read = reader->read_range(30, 20);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().text(), "Invalid IFD: cannot read 20 bytes at offset 30 from local COG path \"" +
                                       (dir_ / "dem.tif").string() + "\": failed to fill whole buffer");
    fs::remove(dir_ / "dem.tif");
    auto gone = reader->read_range(0, 20);
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().text(), "Invalid IFD: cannot open local COG path \"" + (dir_ / "dem.tif").string() +
                                       "\": No such file or directory (os error 2)");
}

TEST_F(RangeReaderLocal, RefusesAPathThatNoLongerNamesARegularFile) {
    auto reader = open(100);
    ASSERT_TRUE(reader);
    const fs::path path = dir_ / "dem.tif";
    const std::string refused = "Invalid IFD: local COG path \"" + path.string() + "\" is not a regular file";

    // A device put in the file's place would otherwise read as 20 zero bytes.
    fs::remove(path);
    fs::create_symlink("/dev/zero", path);
    auto device = reader->read_range(0, 20);
    ASSERT_FALSE(device);
    EXPECT_EQ(device.error().text(), refused);

    fs::remove(path);
    ASSERT_TRUE(qv::testing::make_fifo(path));
    auto fifo = reader->read_range(20, 20);
    ASSERT_FALSE(fifo);
    EXPECT_EQ(fifo.error().text(), refused);
}

}  // namespace
}  // namespace qv::geo::cog
