// Helpers of the render-cache tests: a private temporary folder per test,
// whole-file access, keys with a chosen first byte, entries with chosen
// access times, and folder locks held as a store process holds them.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "repro/render_cache/fs_ops.hpp"
#include "repro/render_cache/store.hpp"
#include "foundation/crypto/sha256.hpp"

#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace qv::repro::render_cache::test_support {

namespace fsys = std::filesystem;

// A bound no test comes near.
constexpr std::uint64_t kRoomy = 1u << 30;

class TempDirTest : public ::qv::testing::TempDirTest {
protected:
    TempDirTest() : ::qv::testing::TempDirTest("render-cache") {}
};

using ::qv::testing::read_text;
using ::qv::testing::write_text;

inline Bytes bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Content whose leaf key's text form starts with the given two digits.
inline std::string content_with_key_prefix(std::string_view prefix, std::string_view salt = "") {
    for (int i = 0;; ++i) {
        std::string content = std::string(salt) + "content-" + std::to_string(i);
        if (leaf_key(bytes_of(content)).to_hex().substr(0, 2) == prefix) return content;
    }
}

inline StoreMetadata put_leaf(const ContentStore& store, std::string_view content, std::string_view label = "leaf") {
    const auto blob = bytes_of(content);
    auto meta = store.put_derivation(leaf_key(blob), blob, label, 0.0, {},
                                     LeafDerivation{PassKey(foundation::crypto::sha256(blob))});
    EXPECT_TRUE(meta.ok()) << (meta.ok() ? "" : meta.error().display());
    return meta.ok() ? *meta : StoreMetadata{};
}

// Rewrites an entry's stored access time.
inline void set_last_access(const ContentStore& store, const PassKey& key, std::uint64_t ms) {
    auto meta = read_meta(store.entry_dir(key));
    ASSERT_TRUE(meta.ok());
    meta->last_access_unix_ms = ms;
    auto text = json_bytes(*meta);
    ASSERT_TRUE(text.ok());
    write_text(store.entry_dir(key) / "meta.json", *text);
}

// Holds a folder's lock as the process writing or removing it does.
inline fs::DirLock hold(const fsys::path& dir) {
    auto lock = fs::try_lock_dir(dir);
    EXPECT_TRUE(lock.ok() && lock->has_value()) << dir;
    return std::move(**lock);
}

// Footprint measured independently: lstat sizes of the path and everything
// below it, links not followed.
inline std::uint64_t lstat_walk(const fsys::path& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return 0;
    std::uint64_t total = static_cast<std::uint64_t>(st.st_size);
    if (S_ISDIR(st.st_mode)) {
        for (const auto& e : fsys::directory_iterator(path)) total += lstat_walk(e.path());
    }
    return total;
}

inline std::vector<std::string> names_in(const fsys::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fsys::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace qv::repro::render_cache::test_support
