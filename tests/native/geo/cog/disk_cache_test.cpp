#include "geo/cog/disk_cache.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "support/files.hpp"
#include "support/special_files.hpp"
#include "support/temp_dir.hpp"

namespace qv::geo::cog {
namespace {

namespace fs = std::filesystem;
using qv::testing::read_file;
using qv::testing::write_file;

std::vector<std::uint8_t> pattern(std::size_t n, std::uint8_t seed) {
    std::vector<std::uint8_t> bytes(n);
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
    return bytes;
}

void set_mtime(const fs::path& path, time_t seconds) {
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

std::vector<std::string> listing_order(const fs::path& dir) {
    std::vector<std::string> names;
    DIR* handle = ::opendir(dir.c_str());
    while (const dirent* entry = ::readdir(handle)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(handle);
    return names;
}

class DiskCacheTest : public qv::testing::TempDirTest {
protected:
    DiskCacheTest() : TempDirTest("cog-disk") {}
};

TEST_F(DiskCacheTest, StoresARangeUnderItsKeyOffsetAndLengthAndReadsItBack) {
    auto cache = DiskCache::open_with_key(dir_ / "cache", 1, 1 << 20);
    ASSERT_TRUE(cache) << cache.error().text();
    const auto bytes = pattern(256, 3);
    ASSERT_TRUE(cache->store(4096, bytes));
    const fs::path expected = dir_ / "cache" / "0000000000000001_0000000000001000_0000000000000100.bin";
    EXPECT_EQ(cache->path_for(4096, 256), expected);
    // The range's bytes, then their digest.
    const auto file = read_file(expected);
    ASSERT_EQ(file.size(), 256u + DiskCache::kDigestBytes);
    EXPECT_EQ(std::vector<std::uint8_t>(file.begin(), file.begin() + 256), bytes);
    EXPECT_EQ(cache->get(4096, 256), bytes);
    EXPECT_EQ(cache->used_bytes(), 256u + DiskCache::kDigestBytes);
    // Nothing but range files: the temporary name is gone.
    EXPECT_EQ(listing_order(dir_ / "cache").size(), 1u);
}

TEST_F(DiskCacheTest, TheSourceKeyIsTheSipHashOfTheUrlAndATerminator) {
    // The same URL always gives the same key; a URL and its extension differ.
    EXPECT_EQ(DiskCache::source_key_of("https://h/a.tif"), DiskCache::source_key_of("https://h/a.tif"));
    EXPECT_NE(DiskCache::source_key_of("https://h/a.tif"), DiskCache::source_key_of("https://h/a.tiff"));
    auto cache = DiskCache::open(dir_, "file:///data/a.tif", 100);
    ASSERT_TRUE(cache);
    EXPECT_EQ(cache->source_key(), DiskCache::source_key_of("file:///data/a.tif"));
}

TEST_F(DiskCacheTest, MissingFoldersAreCreatedPrivate) {
    const fs::path dir = dir_ / "a" / "b" / "cache";
    ASSERT_TRUE(DiskCache::open_with_key(dir, 1, 100));
    for (const fs::path& made : {dir_ / "a", dir_ / "a" / "b", dir}) {
        struct stat st {};
        ASSERT_EQ(::stat(made.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u) << made;
    }
    ASSERT_TRUE(DiskCache::open_with_key(dir, 1, 100).value().store(0, pattern(10, 1)));
    struct stat st {};
    ASSERT_EQ(::stat((dir / "0000000000000001_0000000000000000_000000000000000a.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(DiskCacheTest, AFolderPathThatIsAFileFailsWithAnIoError) {
    write_file(dir_ / "plain", {1});
    auto cache = DiskCache::open_with_key(dir_ / "plain", 1, 100);
    ASSERT_FALSE(cache);
    EXPECT_EQ(cache.error().kind(), CogError::Kind::IoError);
    EXPECT_EQ(cache.error().text(), "IO error: cannot create the cache folder \"" + (dir_ / "plain").string() +
                                        "\": Not a directory (os error 20)");
}

TEST_F(DiskCacheTest, ABudgetOfZeroDeletesTheSourcesFilesAtOnceAndStoresNothing) {
    write_file(dir_ / "0000000000000001_0000000000000000_0000000000000004.bin", pattern(4, 1));
    write_file(dir_ / "0000000000000001_0000000000000010_0000000000000004.bin", pattern(4, 2));
    write_file(dir_ / "0000000000000002_0000000000000000_0000000000000004.bin", pattern(4, 3));
    write_file(dir_ / "notes.txt", pattern(4, 4));
    auto cache = DiskCache::open_with_key(dir_, 1, 0);
    ASSERT_TRUE(cache);
    EXPECT_EQ(cache->used_bytes(), 0u);
    auto left = listing_order(dir_);
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"0000000000000002_0000000000000000_0000000000000004.bin", "notes.txt"}));
    ASSERT_TRUE(cache->store(0, pattern(1, 1)));
    EXPECT_FALSE(cache->get(0, 1));
    EXPECT_EQ(listing_order(dir_).size(), 2u);
}

TEST_F(DiskCacheTest, EvictionDeletesOldestFirstAndEqualTimesInListingOrder) {
    const std::vector<std::string> names{"0000000000000001_0000000000000000_000000000000000a.bin",
                                         "0000000000000001_0000000000000010_000000000000000a.bin",
                                         "0000000000000001_0000000000000020_000000000000000a.bin"};
    for (const auto& name : names) write_file(dir_ / name, pattern(10, 1));
    set_mtime(dir_ / names[0], 2000);  // newest
    set_mtime(dir_ / names[1], 1000);
    set_mtime(dir_ / names[2], 1000);
    // Another source's older file must neither count nor go.
    write_file(dir_ / "00000000000000ff_0000000000000000_000000000000000a.bin", pattern(10, 1));
    set_mtime(dir_ / "00000000000000ff_0000000000000000_000000000000000a.bin", 10);

    std::vector<std::string> equal_times;
    for (const auto& name : listing_order(dir_)) {
        if (name == names[1] || name == names[2]) equal_times.push_back(name);
    }
    ASSERT_EQ(equal_times.size(), 2u);

    auto cache = DiskCache::open_with_key(dir_, 1, 1000);
    ASSERT_TRUE(cache);
    EXPECT_EQ(cache->used_bytes(), 30u);
    // A 953-byte range makes a 985-byte file; 30 + 985 > 1000: two old files go.
    ASSERT_TRUE(cache->store(0x100, pattern(953, 5)));
    EXPECT_FALSE(fs::exists(dir_ / equal_times[0]));
    EXPECT_FALSE(fs::exists(dir_ / equal_times[1]));
    EXPECT_TRUE(fs::exists(dir_ / names[0]));
    EXPECT_TRUE(fs::exists(dir_ / "00000000000000ff_0000000000000000_000000000000000a.bin"));
    EXPECT_EQ(cache->used_bytes(), 995u);
}

TEST_F(DiskCacheTest, AnEntryThatCannotBeDeletedIsSkippedAndStillCounted) {
    // A folder under a range-like name: unlink refuses it.
    fs::create_directory(dir_ / "0000000000000001_stuck");
    set_mtime(dir_ / "0000000000000001_stuck", 10);  // the oldest: tried first
    write_file(dir_ / "0000000000000001_0000000000000000_0000000000000040.bin", pattern(64, 1));
    struct stat st {};
    ASSERT_EQ(::lstat((dir_ / "0000000000000001_stuck").c_str(), &st), 0);
    const auto folder_size = static_cast<std::uint64_t>(st.st_size);

    auto cache = DiskCache::open_with_key(dir_, 1, 0);
    ASSERT_TRUE(cache) << cache.error().text();
    EXPECT_TRUE(fs::exists(dir_ / "0000000000000001_stuck"));
    EXPECT_FALSE(fs::exists(dir_ / "0000000000000001_0000000000000000_0000000000000040.bin"));
    EXPECT_EQ(cache->used_bytes(), folder_size);
}

// Another process's range file being written: neither counted nor evicted,
// as long as its writer runs; a dead writer's is removed at the next open.
TEST_F(DiskCacheTest, TemporariesOfOtherWritersAreNoEntries) {
    const std::string range = "0000000000000001_0000000000000000_0000000000000040.bin";
    const pid_t dead = ::fork();
    ASSERT_GE(dead, 0);
    if (dead == 0) ::_exit(0);
    ASSERT_EQ(::waitpid(dead, nullptr, 0), dead);
    const fs::path running = dir_ / DiskCache::temporary_name(::getppid(), 3, range);
    const fs::path stale = dir_ / DiskCache::temporary_name(dead, 0, range);
    const fs::path foreign = dir_ / DiskCache::temporary_name(dead, 0, "0000000000000002_" + range.substr(17));
    for (const fs::path& p : {running, stale, foreign}) write_file(p, pattern(64, 1));
    EXPECT_EQ(running.filename().string(), ".tmp_" + std::to_string(::getppid()) + "_3_" + range);

    auto cache = DiskCache::open_with_key(dir_, 1, 0);
    ASSERT_TRUE(cache) << cache.error().text();
    EXPECT_EQ(cache->used_bytes(), 0u);
    EXPECT_TRUE(fs::exists(running));
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(foreign));  // another source's
    // A store's own temporary is gone once the range is in place.
    auto roomy = DiskCache::open_with_key(dir_, 1, 1000);
    ASSERT_TRUE(roomy);
    ASSERT_TRUE(roomy->store(0, pattern(64, 2)));
    EXPECT_EQ(roomy->get(0, 64), pattern(64, 2));
    EXPECT_EQ(roomy->used_bytes(), 64u + DiskCache::kDigestBytes);
    EXPECT_TRUE(fs::exists(running));
}

// An earlier process that had this one's pid (a container's, run again)
// died between writing a temporary and renaming it: the name this store
// takes is left over, and the store writes the range all the same. The
// leftovers cover every number this process can have used by now.
TEST_F(DiskCacheTest, ATemporaryLeftByAnEarlierProcessOfThisPidIsNoObstacle) {
    const std::string range = "0000000000000001_0000000000000000_0000000000000040.bin";
    constexpr int kLeftovers = 4096;
    for (int n = 0; n < kLeftovers; ++n) write_file(dir_ / DiskCache::temporary_name(::getpid(), n, range), {});
    auto cache = DiskCache::open_with_key(dir_, 1, 1000);
    ASSERT_TRUE(cache) << cache.error().text();
    const auto stored = cache->store(0, pattern(64, 5));
    ASSERT_TRUE(stored) << stored.error().text();
    EXPECT_EQ(cache->get(0, 64), pattern(64, 5));
    EXPECT_EQ(cache->used_bytes(), 64u + DiskCache::kDigestBytes);
    // The one in the way became the range; the others stay, this pid's.
    EXPECT_EQ(listing_order(dir_).size(), std::size_t{kLeftovers});
}

TEST_F(DiskCacheTest, ANewInstanceCountsTheFilesAnEarlierOneWrote) {
    {
        auto first = DiskCache::open_with_key(dir_, 7, 1000);
        ASSERT_TRUE(first);
        ASSERT_TRUE(first->store(0, pattern(100, 1)));
        ASSERT_TRUE(first->store(100, pattern(50, 2)));
    }
    auto second = DiskCache::open_with_key(dir_, 7, 1000);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->used_bytes(), 150u + 2 * DiskCache::kDigestBytes);
    EXPECT_EQ(second->get(100, 50), pattern(50, 2));
    // Rewriting a range replaces its count instead of adding to it.
    ASSERT_TRUE(second->store(100, pattern(50, 3)));
    EXPECT_EQ(second->used_bytes(), 150u + 2 * DiskCache::kDigestBytes);
    EXPECT_EQ(second->get(100, 50), pattern(50, 3));
}

TEST_F(DiskCacheTest, FilesThatCannotHoldTheRangeAreMisses) {
    auto cache = DiskCache::open_with_key(dir_, 1, 1 << 20);
    ASSERT_TRUE(cache);
    // Cut short, grown, a link, a folder, a FIFO, another user's file.
    write_file(cache->path_for(0, 16), pattern(5, 1));
    write_file(cache->path_for(16, 4), pattern(8, 1));
    write_file(dir_ / "target", pattern(4, 1));
    fs::create_symlink(dir_ / "target", cache->path_for(32, 4));
    fs::create_directory(cache->path_for(48, 4));
    ASSERT_TRUE(qv::testing::make_fifo(cache->path_for(96, 4)));  // opening must not wait for a writer
    ASSERT_TRUE(cache->store(64, pattern(4, 1)));
    // Only a privileged run can give a file away; elsewhere the entry is
    // this user's and must be a hit.
    const bool given_away = ::chown(cache->path_for(64, 4).c_str(), ::geteuid() + 1, static_cast<gid_t>(-1)) == 0;
    EXPECT_FALSE(cache->get(0, 16));
    EXPECT_FALSE(cache->get(16, 4));
    EXPECT_FALSE(cache->get(32, 4));
    EXPECT_FALSE(cache->get(48, 4));
    EXPECT_EQ(cache->get(64, 4).has_value(), !given_away);
    EXPECT_FALSE(cache->get(96, 4));
    EXPECT_FALSE(cache->get(80, 4));  // absent
}

// A file of the right size whose content no longer matches its digest: one
// byte flipped in the range or in the digest, the file of another range of
// the same length under this range's name, or a zeroed digest. Each is a miss for a later instance, which keeps no memory of
// what an earlier one wrote.
struct Damage {
    const char* name;
    void (*apply)(const DiskCache& cache);
};

void flip_byte(const fs::path& path, std::size_t index) {
    auto bytes = read_file(path);
    ASSERT_LT(index, bytes.size());
    bytes[index] ^= 0x01;
    write_file(path, bytes);
}

class DamagedDiskCacheFile : public DiskCacheTest, public ::testing::WithParamInterface<Damage> {};

TEST_P(DamagedDiskCacheFile, IsAMissForALaterInstanceAndIsRewrittenByTheNextStore) {
    {
        auto writer = DiskCache::open_with_key(dir_, 1, 1 << 20);
        ASSERT_TRUE(writer);
        ASSERT_TRUE(writer->store(0, pattern(32, 1)));
        ASSERT_TRUE(writer->store(64, pattern(32, 9)));
        GetParam().apply(*writer);
    }
    auto later = DiskCache::open_with_key(dir_, 1, 1 << 20);
    ASSERT_TRUE(later);
    EXPECT_FALSE(later->get(0, 32));
    EXPECT_EQ(later->get(64, 32), pattern(32, 9));
    ASSERT_TRUE(later->store(0, pattern(32, 1)));
    EXPECT_EQ(later->get(0, 32), pattern(32, 1));
    EXPECT_EQ(later->used_bytes(), 2 * (32u + DiskCache::kDigestBytes));
}

INSTANTIATE_TEST_SUITE_P(
    Damages, DamagedDiskCacheFile,
    ::testing::Values(
        Damage{"RangeByte", [](const DiskCache& c) { flip_byte(c.path_for(0, 32), 17); }},
        Damage{"DigestByte", [](const DiskCache& c) { flip_byte(c.path_for(0, 32), 32 + 5); }},
        Damage{"AnotherRangesFile",
               [](const DiskCache& c) {
                   fs::copy_file(c.path_for(64, 32), c.path_for(0, 32), fs::copy_options::overwrite_existing);
               }},
        // A crash can leave a file's last block zeroed at full size.
        Damage{"DigestZeroed",
               [](const DiskCache& c) {
                   auto kept = read_file(c.path_for(0, 32));
                   std::fill(kept.begin() + 32, kept.end(), 0);
                   write_file(c.path_for(0, 32), kept);
               }}),
    [](const ::testing::TestParamInfo<Damage>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qv::geo::cog
