/*
 * Exercises the cache folder on a real file system: storing entries, finding them by URL, reading
 * them and resolving keys given by a caller. Entries are named by the digest of their URL plus an
 * extension, so a lookup has to search the folder for the digest. Links, FIFOs and folders are
 * planted under such names to show that only regular files count. Writes go to a temporary that is
 * then renamed, which is what the concurrency and link tests rely on.
 */
#include "geo/remote/remote_cache.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "geo/remote/payload_checksum.hpp"
#include "support/temp_dir.hpp"

namespace qv::geo::remote {
namespace {

namespace fs = std::filesystem;

// The .invalid domain is reserved and never resolves, so the URL serves only to derive a key. Its
// path has no extension, which leaves the tests free to choose one.
const std::string kUrl = "https://example.invalid/items";

class RemoteCache : public qv::testing::TempDirTest {
protected:
    RemoteCache() : TempDirTest("remote-cache") {}
    void SetUp() override {
        TempDirTest::SetUp();
        fs::create_directories(dir_ / "cache");
    }
    fs::path cache() const { return dir_ / "cache"; }
    fs::path entry(const std::string& extension) const { return cache() / (cache_key(kUrl) + "." + extension); }
    // A file that cannot be opened reads as an empty string, so comparisons with the expected text
    // still fail.
    static std::string text_of(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    static void write_text(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }
};

TEST_F(RemoteCache, WritersOfOneEntryAtOnceNeverShareATemporary) {
    // Each writer stores a payload of its own, 64 KiB long: with a shared
    // temporary one writer's truncation or rename would tear another's file.
    constexpr int kWriters = 8;
    std::vector<std::vector<std::uint8_t>> payloads;
    // Each payload repeats one letter, 'a' to 'h', so a file mixed from two writers shows a second
    // letter.
    for (int i = 0; i < kWriters; ++i) payloads.emplace_back(64 << 10, static_cast<std::uint8_t>('a' + i));
    const fs::path path = entry("json");
    std::vector<std::thread> writers;
    // Each thread counts in its own element, so no lock is needed; the counts are read only after
    // the joins.
    std::vector<int> failures(kWriters, 0);
    for (int i = 0; i < kWriters; ++i) {
        writers.emplace_back([&, i] {
            for (int round = 0; round < 20; ++round) failures[i] += atomic_write(path, payloads[i]).ok() ? 0 : 1;
        });
    }
    for (auto& writer : writers) writer.join();
    for (int i = 0; i < kWriters; ++i) EXPECT_EQ(failures[i], 0) << i;
    const std::string stored = text_of(path);
    ASSERT_EQ(stored.size(), 64u << 10);
    // Which writer came last is left open; only a byte unlike the first would prove a torn file.
    EXPECT_EQ(stored.find_first_not_of(stored.front()), std::string::npos);
    // Only the entry: every temporary was renamed away.
    EXPECT_EQ(std::distance(fs::directory_iterator(cache()), fs::directory_iterator()), 1);
}

TEST_F(RemoteCache, OnlyRegularFilesAreFoundAsEntries) {
    const fs::path outside = dir_ / "outside.json";
    write_text(outside, "{}");
    fs::create_symlink(outside, entry("bin"));      // the URL-derived name, a link
    ASSERT_EQ(::mkfifo(entry("json").c_str(), 0600), 0);  // a FIFO with the key
    fs::create_directory(entry("geojson"));         // a folder with the key
    // The link is refused although it leads to a regular file: the entry itself is judged, not its
    // target.
    EXPECT_EQ(existing_cache_path_for_url(cache(), kUrl), std::nullopt);
    // A file whose extension came from a content type, in capitals.
    write_text(entry("TIF"), "II*");
    // The three unusable entries are still in the folder, so the search has to pass over them to
    // reach this one.
    EXPECT_EQ(existing_cache_path_for_url(cache(), kUrl), entry("TIF"));
    auto info = info_from_cache(kUrl, entry("TIF"), "hit", {}, std::nullopt);
    ASSERT_TRUE(info) << info.error().display();
    EXPECT_EQ(info->content_type, "image/tiff");
    EXPECT_EQ(info->byte_size, 3u);
    // A folder that does not exist is a plain miss, not an error.
    EXPECT_EQ(existing_cache_path_for_url(dir_ / "missing", kUrl), std::nullopt);
}

TEST_F(RemoteCache, ALinkOrAFifoIsNeverReadAsAnEntry) {
    const fs::path outside = dir_ / "outside.json";
    write_text(outside, "{}");
    fs::create_symlink(outside, entry("json"));
    ASSERT_EQ(::mkfifo(entry("tif").c_str(), 0600), 0);
    // Opening a FIFO for reading normally waits for a writer, and none ever comes here. The time
    // limit at the end shows that the read gave up at once.
    const auto start = std::chrono::steady_clock::now();
    for (const fs::path& path : {entry("json"), entry("tif")}) {
        auto read = read_cache_file(path);
        ASSERT_FALSE(read) << path;
        EXPECT_EQ(read.error().kind(), gis::GisError::Kind::Io);
        EXPECT_NE(read.error().message().find("not a regular file"), std::string::npos) << read.error().message();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

TEST_F(RemoteCache, ALinkAtTheEntryNameIsReplacedAndItsTargetKept) {
    const fs::path outside = dir_ / "outside.json";
    write_text(outside, "precious");
    fs::create_symlink(outside, entry("json"));
    const std::vector<std::uint8_t> bytes{'{', '}'};
    // A rename replaces the link itself, whereas opening the name for writing would follow it and
    // overwrite "precious".
    ASSERT_TRUE(atomic_write(entry("json"), bytes));
    EXPECT_EQ(text_of(outside), "precious");
    EXPECT_FALSE(fs::is_symlink(entry("json")));
    EXPECT_EQ(text_of(entry("json")), "{}");
    struct stat st {};
    ASSERT_EQ(::stat(entry("json").c_str(), &st), 0);
    // Masking with 0777 drops the file type bits; what remains gives read and write to the owner
    // alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(RemoteCache, KeysResolveOnlyInsideTheFolder) {
    fs::create_directories(cache() / "sub");
    write_text(cache() / "sub" / "k.json", "{}");
    write_text(dir_ / "outside.json", "{}");
    // A relative target is resolved from the link's own folder, so near/k.json reaches sub/k.json.
    fs::create_symlink("sub", cache() / "near");                  // relative, stays inside
    fs::create_symlink(cache() / "sub", cache() / "absolute");   // absolute, even to inside
    fs::create_symlink("../outside.json", cache() / "out.json");  // leaves the folder
    const std::string outside_message = "invalid_argument: cache key must be relative and stay inside cache_dir";
    for (const std::string key : {"sub/k.json", "./sub/k.json", "near/k.json"}) {
        auto info = info_for_cache_key(cache(), key);
        ASSERT_TRUE(info) << key << ": " << info.error().display();
        EXPECT_EQ(info->url, key);
        // The path keeps the key's spelling: "near/k.json" is not rewritten to the link's target.
        EXPECT_EQ(info->cache_path, cache() / key);
    }
    for (const std::string key : {"absolute/k.json", "out.json", "../outside.json", "/etc/hostname"}) {
        auto info = info_for_cache_key(cache(), key);
        ASSERT_FALSE(info) << key;
        EXPECT_EQ(info.error().message(), outside_message) << key;
    }
    // A missing folder reports a miss and not a key that leaves the folder, since the key itself
    // is well formed.
    auto missing = info_for_cache_key(dir_ / "no-such-folder", "k.json");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "cache_miss: cached geodata key \"k.json\" was not found");
}

}  // namespace
}  // namespace qv::geo::remote
