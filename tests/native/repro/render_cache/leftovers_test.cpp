// What writers leave behind: staging folders of live and dead writers, and
// fan-out folders emptied by eviction.
#include <gtest/gtest.h>

#include <regex>

#include "repro/render_cache/fs_ops.hpp"
#include "repro/render_cache/store.hpp"
#include "support.hpp"

namespace qv::repro::render_cache {
namespace {

using test_support::lstat_walk;
using test_support::hold;
using test_support::put_leaf;
using test_support::write_text;
namespace fsys = std::filesystem;

class LeftoversTest : public test_support::TempDirTest {
protected:
    fsys::path root() const { return dir_ / "store"; }
    ContentStore open(std::uint64_t max_bytes) {
        auto store = ContentStore::open(root(), max_bytes, true);
        EXPECT_TRUE(store.ok());
        return std::move(store).value();
    }
    std::uint64_t footprint() { return *tree_bytes(root()); }
    fsys::path entry_of(const ContentStore& store, std::string_view content) {
        return store.entry_dir(leaf_key(bytes_of(content)));
    }
    // A staging folder as a writer leaves it in the middle of writing: part
    // of a blob and no metadata.
    fsys::path half_written(const ContentStore& store, std::string_view content, std::size_t blob_bytes) {
        fsys::path staging = entry_of(store, content);
        fsys::create_directories(staging.parent_path());
        staging += ".tmp-17";
        fsys::create_directory(staging);
        write_text(staging / "blob", std::string(blob_bytes, 'h'));
        return staging;
    }
};

// Every folder here lives in one fan-out folder, so that evicting one frees
// exactly its own footprint.
std::string in_fan_out(std::string_view salt) { return test_support::content_with_key_prefix("5a", salt); }

TEST_F(LeftoversTest, CollectionReclaimsDeadWritersFoldersFirstAndNeverALiveWriters) {
    auto store = open(test_support::kRoomy);
    const std::string e1 = in_fan_out("e1");
    const std::string e2 = in_fan_out("e2");
    put_leaf(store, e1);
    put_leaf(store, e2);
    const fsys::path dead = half_written(store, in_fan_out("dead"), 20000);
    const fsys::path live = half_written(store, in_fan_out("live"), 20000);
    std::optional<fs::DirLock> writer = hold(live);

    const std::uint64_t dead_bytes = lstat_walk(dead);
    auto freed = store.gc_to(footprint() - dead_bytes);
    ASSERT_TRUE(freed.ok()) << freed.error().message();
    EXPECT_EQ(freed->freed_bytes, dead_bytes);
    EXPECT_TRUE(freed->reached);
    EXPECT_FALSE(fsys::exists(dead));
    EXPECT_TRUE(fsys::exists(entry_of(store, e1)) && fsys::exists(entry_of(store, e2)));

    // With the entries gone, only the live writer's folder stands in the
    // way: it stays, and the call says that the target was missed.
    const std::uint64_t target = footprint() - lstat_walk(live);
    auto missed = store.gc_to(target);
    ASSERT_TRUE(missed.ok()) << missed.error().message();
    EXPECT_FALSE(missed->reached);
    EXPECT_GT(missed->freed_bytes, 0u);
    EXPECT_EQ(missed->footprint_bytes, footprint());
    EXPECT_TRUE(std::regex_match(missed->shortfall_text(target),
                                 std::regex("DIZUVIZUZ on-disk footprint of [0-9]+ bytes still exceeds the target "
                                            "of " + std::to_string(target) + " bytes after freeing [0-9]+ bytes")))
        << missed->shortfall_text(target);
    EXPECT_EQ(fsys::file_size(live / "blob"), 20000u);
    EXPECT_FALSE(fsys::exists(entry_of(store, e1)) || fsys::exists(entry_of(store, e2)));

    // Once its writer has died, it goes, and its emptied fan-out folder too.
    writer.reset();
    auto reached = store.gc_to(target);
    ASSERT_TRUE(reached.ok());
    EXPECT_TRUE(reached->reached);
    EXPECT_FALSE(fsys::exists(live.parent_path()));
}

TEST_F(LeftoversTest, WritesPassOverALiveWritersFolderAndReclaimADeadOnesFirst) {
    auto store = open(test_support::kRoomy);
    const std::string older = in_fan_out("older");
    const std::string newer = in_fan_out("newer");
    put_leaf(store, older);
    put_leaf(store, newer);
    test_support::set_last_access(store, leaf_key(bytes_of(older)), 1);
    test_support::set_last_access(store, leaf_key(bytes_of(newer)), 2);
    const fsys::path live = half_written(store, in_fan_out("live"), 20000);
    std::optional<fs::DirLock> writer = hold(live);

    // Room for one more entry once one has gone: the oldest entry goes, not
    // the folder without metadata that a live writer is still filling.
    const std::string fresh = in_fan_out("fresh");
    auto tight = open(footprint() + lstat_walk(entry_of(store, older)) - 100);
    put_leaf(tight, fresh);
    EXPECT_FALSE(fsys::exists(entry_of(store, older)));
    EXPECT_TRUE(fsys::exists(entry_of(store, newer)) && fsys::exists(entry_of(store, fresh)));
    EXPECT_EQ(fsys::file_size(live / "blob"), 20000u);

    // Only removing the live writer's folder would make room: refused, and
    // nothing is evicted.
    const std::uint64_t entries = lstat_walk(entry_of(store, newer)) + lstat_walk(entry_of(store, fresh));
    auto tighter = open(footprint() - entries + 100);
    const std::string another = in_fan_out("another");
    const auto blob = bytes_of(another);
    auto refused =
        tighter.put_derivation(leaf_key(blob), blob, "x", 0, {}, LeafDerivation{PassKey(foundation::crypto::sha256(blob))});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message().rfind("DIZUVIZUZ store overhead plus entry requires ", 0), 0u)
        << refused.error().message();
    EXPECT_TRUE(fsys::exists(entry_of(store, newer)) && fsys::exists(entry_of(store, fresh)));
    EXPECT_EQ(fsys::file_size(live / "blob"), 20000u);

    // Its writer died: the leftover is reclaimed first, and the entries stay.
    writer.reset();
    put_leaf(tighter, another);
    EXPECT_FALSE(fsys::exists(live));
    EXPECT_TRUE(fsys::exists(entry_of(store, newer)) && fsys::exists(entry_of(store, fresh)));
    EXPECT_TRUE(fsys::exists(entry_of(store, another)));
}

TEST_F(LeftoversTest, AnEntryItsWriterStillHoldsIsNotEvicted) {
    auto store = open(test_support::kRoomy);
    const std::string publishing = in_fan_out("publishing");
    const std::string other = in_fan_out("other");
    put_leaf(store, publishing);
    put_leaf(store, other);
    test_support::set_last_access(store, leaf_key(bytes_of(publishing)), 1);
    const fs::DirLock writer = hold(entry_of(store, publishing));

    ASSERT_TRUE(open(footprint() - 1).enforce_bound(std::nullopt).ok());
    EXPECT_TRUE(fsys::exists(entry_of(store, publishing) / "blob"));
    EXPECT_FALSE(fsys::exists(entry_of(store, other)));
}

TEST_F(LeftoversTest, EmptyFanOutFoldersDoNotCountAgainstNewEntries) {
    auto store = open(test_support::kRoomy);
    put_leaf(store, "first");
    const std::uint64_t bound = footprint() + 64;
    // Folders that entries left behind, more than the bound has room for.
    for (int i = 0; i < 16; ++i) {
        const char digits[] = "0123456789abcdef";
        fsys::create_directory(root() / (std::string("f") + digits[i]));
    }
    ASSERT_GT(footprint(), bound);
    auto tight = open(bound);
    put_leaf(tight, "second");  // room only once "first" has gone
    EXPECT_TRUE(fsys::exists(entry_of(tight, "second")));
    EXPECT_FALSE(fsys::exists(entry_of(tight, "first")));
    EXPECT_LE(footprint(), bound);
    for (const auto& e : fsys::directory_iterator(root())) {
        if (e.path() == tight.quarantine_dir()) continue;
        EXPECT_FALSE(fsys::is_empty(e.path())) << e.path();
    }
}

TEST_F(LeftoversTest, EverythingTheStoreCreatesIsPrivateToItsOwner) {
    const fsys::path existing = dir_ / "existing";
    fsys::create_directory(existing);
    fsys::permissions(existing, fsys::perms(0755));
    const mode_t saved = ::umask(0);  // the modes are the store's own, not the umask's
    auto created = ContentStore::open(dir_ / "new" / "root", test_support::kRoomy, true);
    auto inside = ContentStore::open(existing, test_support::kRoomy, true);
    ASSERT_TRUE(created.ok() && inside.ok());
    put_leaf(*created, "private");
    ASSERT_TRUE(created->get(leaf_key(bytes_of("private")))->has_value());  // rewrites meta.json
    ::umask(saved);

    auto mode = [](const fsys::path& p) { return static_cast<unsigned>(fsys::status(p).permissions()) & 0777u; };
    const fsys::path entry = entry_of(*created, "private");
    for (const auto& folder : {dir_ / "new", created->root(), created->quarantine_dir(), entry.parent_path(), entry}) {
        EXPECT_EQ(mode(folder), 0700u) << folder;
    }
    EXPECT_EQ(mode(entry / "blob"), 0600u);
    EXPECT_EQ(mode(entry / "meta.json"), 0600u);
    EXPECT_EQ(mode(existing), 0755u);  // the caller's folder keeps its mode
    EXPECT_EQ(mode(inside->quarantine_dir()), 0700u);
}

}  // namespace
}  // namespace qv::repro::render_cache
