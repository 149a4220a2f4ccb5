// A read meeting an entry that another process is removing, and eviction
// moving an entry out of its name among writers' staging folders.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <atomic>
#include <thread>

#include "repro/render_cache/fs_ops.hpp"
#include "repro/render_cache/store.hpp"
#include "support.hpp"

namespace qv::repro::render_cache {
namespace {

using test_support::names_in;
using test_support::hold;
using test_support::put_leaf;
namespace fsys = std::filesystem;

class RacesTest : public test_support::TempDirTest {
protected:
    fsys::path root() const { return dir_ / "store"; }
    ContentStore open(std::uint64_t max_bytes = test_support::kRoomy) {
        auto store = ContentStore::open(root(), max_bytes, true);
        EXPECT_TRUE(store.ok());
        return std::move(store).value();
    }
};

struct Removal {
    std::string name;
    std::vector<std::string> removed;  // the entry's files already gone
};

void PrintTo(const Removal& r, std::ostream* out) { *out << r.name; }

class EntryBeingRemoved : public RacesTest, public ::testing::WithParamInterface<Removal> {};

// What a read sees while another process empties the entry folder it holds:
// the entry is going, so the read misses and leaves it to that process,
// instead of taking it for a broken entry and moving it to quarantine.
TEST_P(EntryBeingRemoved, IsAMissAndStaysWithItsRemover) {
    const auto store = open();
    put_leaf(store, "evicted");
    const PassKey key = leaf_key(bytes_of("evicted"));
    const fsys::path entry = store.entry_dir(key);
    const fs::DirLock remover = hold(entry);
    for (const auto& name : GetParam().removed) fsys::remove(entry / name);

    auto got = store.get(key);
    ASSERT_TRUE(got.ok()) << got.error().message();
    EXPECT_FALSE(got->has_value());
    EXPECT_TRUE(remover.is_at(entry));
    EXPECT_TRUE(names_in(store.quarantine_dir()).empty());
    auto report = verify_store(store);
    ASSERT_TRUE(report.ok()) << report.error().message();
    EXPECT_EQ(report->valid + report->quarantined, 0u);
    EXPECT_TRUE(remover.is_at(entry));
}

INSTANTIATE_TEST_SUITE_P(Cases, EntryBeingRemoved,
                         ::testing::Values(Removal{"blob_gone", {"blob"}}, Removal{"metadata_gone", {"meta.json"}},
                                           Removal{"both_gone", {"blob", "meta.json"}}),
                         [](const auto& info) { return info.param.name; });

TEST_F(RacesTest, EvictionMovesAnEntryAsideWithoutTakingAWritersStagingName) {
    const auto store = open();
    const std::string victim = test_support::content_with_key_prefix("5a", "victim");
    const std::string kept = test_support::content_with_key_prefix("5a", "kept");
    put_leaf(store, victim);
    put_leaf(store, kept);
    const PassKey key = leaf_key(bytes_of(victim));
    test_support::set_last_access(store, key, 1);
    const fsys::path entry = store.entry_dir(key);

    // Empty staging folders of live writers under every name the victim
    // could be moved to around now: a rename that replaced an empty folder
    // would take one of them.
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch()).count();
    const long long held_until = now + 400;
    std::vector<std::pair<fsys::path, fs::DirLock>> writers;
    for (long long t = now - 5; t < held_until; ++t) {
        const fsys::path staging = staging_dir_of(entry, static_cast<std::uint64_t>(t));
        fsys::create_directory(staging);
        writers.emplace_back(staging, hold(staging));
    }

    const auto evicting = std::chrono::system_clock::now();
    ASSERT_TRUE(open(*tree_bytes(root()) - 1).enforce_bound(std::nullopt).ok());
    ASSERT_LT(evicting, std::chrono::system_clock::time_point(std::chrono::milliseconds(held_until)))
        << "the eviction started too late to meet a held name";
    EXPECT_FALSE(fsys::exists(entry));
    EXPECT_TRUE(fsys::exists(store.entry_dir(leaf_key(bytes_of(kept)))));
    for (const auto& [path, lock] : writers) {
        EXPECT_TRUE(lock.is_at(path)) << path;
        EXPECT_TRUE(fsys::is_empty(path)) << path;
    }
    // Nothing is left of the victim under any name.
    EXPECT_EQ(names_in(entry.parent_path()).size(), writers.size() + 1);
}

// A folder another process removes again right after our mkdir found it
// (gc empties and removes fan-out folders) is made anew, not reported as
// something that is not a folder.
TEST_F(RacesTest, AFolderRemovedWhileItIsEnsuredIsMadeAgain) {
    const fsys::path fan_out = dir_ / "09";
    std::atomic<bool> stop{false};
    std::vector<std::thread> removers;
    for (int i = 0; i < 3; ++i) {
        removers.emplace_back([&] {
            while (!stop.load()) ::rmdir(fan_out.c_str());
        });
    }
    int failures = 0;
    std::string first_failure;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    while (failures == 0 && std::chrono::steady_clock::now() < end) {
        auto made = fs::ensure_dir(fan_out);
        if (!made.ok() && failures++ == 0) first_failure = made.error().message();
    }
    stop = true;
    for (auto& remover : removers) remover.join();
    EXPECT_EQ(failures, 0) << first_failure;
}

}  // namespace
}  // namespace qv::repro::render_cache
