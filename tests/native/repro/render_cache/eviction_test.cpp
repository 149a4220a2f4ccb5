/*
 * Exercises how the store keeps its folder within a byte bound: measuring the footprint, ranking
 * entries by last use, and removing them on writes, in gc_to and in enforce_bound. Tests usually
 * fill the folder through a store with a roomy bound, measure it, then open a second store on the
 * same folder with a bound worked out from those sizes. Both stores see the same files, so what
 * one evicts is gone for the other. Bounds are often a single byte too small, so that the number
 * of entries that must go is known exactly.
 */
#include <gtest/gtest.h>

#include <regex>

#include "repro/render_cache/fs_ops.hpp"
#include "repro/render_cache/store.hpp"
#include "support.hpp"

namespace qv::repro::render_cache {
namespace {

using test_support::lstat_walk;
using test_support::names_in;
using test_support::put_leaf;
using test_support::read_text;
using test_support::set_last_access;
using test_support::write_text;
namespace fsys = std::filesystem;


class EvictionTest : public test_support::TempDirTest {
protected:
    // The path is the same for each open in a test, which is what lets a second store with another
    // bound take over the first one's entries.
    fsys::path root() const { return dir_ / "store"; }
    ContentStore open(std::uint64_t max_bytes) {
        auto store = ContentStore::open(root(), max_bytes, true);
        EXPECT_TRUE(store.ok());
        return std::move(store).value();
    }
    // Walks the disk anew at each call, so the value has to be taken before the step whose effect
    // is being measured.
    std::uint64_t footprint() { return *tree_bytes(root()); }
    PassKey key_of(std::string_view content) { return leaf_key(bytes_of(content)); }
    // Looks just for the entry's folder, so an entry that has lost its metadata still counts as
    // present.
    bool present(const ContentStore& store, std::string_view content) {
        return fsys::exists(store.entry_dir(key_of(content)));
    }
};

TEST_F(EvictionTest, FootprintCountsEveryPathsOwnSizeAndNeverFollowsLinks) {
    auto store = open(test_support::kRoomy);
    put_leaf(store, "one");
    put_leaf(store, std::string(5000, 'z'));
    write_text(root() / "access.log", "");
    const fsys::path big = dir_ / "big-outside";
    write_text(big, std::string(100000, 'b'));
    fsys::create_symlink(big, store.entry_dir(key_of("one")) / "link");
    // This link points at the folder that holds the store itself, so a walk that followed links
    // would come back into the store.
    fsys::create_directory_symlink(dir_, root() / "loop");

    EXPECT_EQ(footprint(), lstat_walk(root()));
    // The linked file alone has 100000 bytes, so a footprint below that shows that the link's own
    // size was counted and not its target's.
    EXPECT_LT(footprint(), 100000u);
    const fsys::path entry = store.entry_dir(key_of(std::string(5000, 'z')));
    // The excluded path takes its whole subtree with it, the folder's own size included.
    EXPECT_EQ(*tree_bytes_excluding(root(), entry), footprint() - lstat_walk(entry));
    auto missing = tree_bytes(root() / "nothing");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().os_code(), ENOENT);
}

TEST_F(EvictionTest, AccessLogKeepsTheLatestWellFormedTimePerKey) {
    auto store = open(test_support::kRoomy);
    const std::string a = key_of("a").to_hex();
    const std::string b = key_of("b").to_hex();
    std::string upper = key_of("c").to_hex();
    for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    write_text(root() / "access.log",
               "100\t" + a + "\n" +
               "+300\t" + a + "\r\n" +    // plus sign and CRLF accepted
               "200\t" + a + "\n" +       // smaller: no change
               "-5\t" + b + "\n" +        // minus sign
               "7 \t" + b + "\n" +        // blank before the tab
               "8\t" + b + "  \n" +       // blanks after the key
               "9 " + b + "\n" +          // no tab
               "\t" + b + "\n" +          // empty time
               "18446744073709551616\t" + b + "\n" +  // beyond 64 bits
               "42\t" + upper);           // last line without line feed
    auto times = store.access_times();
    ASSERT_TRUE(times.ok());
    // Key a sees 100, 300 and 200 and keeps 300. All the lines for b are malformed, so b is absent
    // instead of holding 0. The upper-case key is read as the same key as its lower-case form.
    EXPECT_EQ(*times, (std::map<PassKey, std::uint64_t>{{key_of("a"), 300}, {key_of("c"), 42}}));

    // A log that does not exist reads as no access times, not as an error.
    fsys::remove(root() / "access.log");
    EXPECT_TRUE(store.access_times()->empty());
}

TEST_F(EvictionTest, FootprintExactlyAtTheBoundEvictsNothing) {
    // The bound is measured from a real store holding the same two entries, so it includes the
    // folders around them and not just the blobs.
    const std::uint64_t bound = [&] {
        auto probe = open(test_support::kRoomy);
        put_leaf(probe, "kept-1");
        put_leaf(probe, "kept-2");
        return footprint();
    }();
    auto store = open(bound);
    // With std::nullopt no entry is protected, so both would be open to eviction if the footprint
    // counted as over the bound.
    ASSERT_TRUE(store.enforce_bound(std::nullopt).ok());
    EXPECT_EQ(store.gc_to(bound)->freed_bytes, 0u);
    EXPECT_TRUE(present(store, "kept-1") && present(store, "kept-2"));
    EXPECT_EQ(footprint(), bound);
}

TEST_F(EvictionTest, WriteEvictsTheLeastRecentlyUsedFirstAndTiesByPath) {
    auto store = open(test_support::kRoomy);
    const std::string in_0a = test_support::content_with_key_prefix("0a");
    const std::string in_0b = test_support::content_with_key_prefix("0b");
    const std::string recent = test_support::content_with_key_prefix("05");
    for (const auto& c : {in_0a, in_0b, recent}) put_leaf(store, c);
    // The two entries at 1000 tie for the oldest, and the path decides: the one under 0a goes
    // before the one under 0b.
    set_last_access(store, key_of(in_0a), 1000);
    set_last_access(store, key_of(in_0b), 1000);
    set_last_access(store, key_of(recent), 2000);
    const std::uint64_t entry_size = lstat_walk(store.entry_dir(key_of(recent)));

    // Room for the new entry only once one old entry has gone.
    const std::string fresh = test_support::content_with_key_prefix("0a", "fresh");
    // All four entries would be about one byte over this bound, so evicting one old entry is
    // enough and a second eviction would be a mistake. The new entry shares the 0a prefix, so it
    // needs no fan-out folder of its own.
    auto tight = open(footprint() + entry_size - 1);
    put_leaf(tight, fresh);
    EXPECT_FALSE(present(tight, in_0a));
    EXPECT_TRUE(present(tight, in_0b));
    EXPECT_TRUE(present(tight, recent));
    EXPECT_TRUE(present(tight, fresh));
}

// An entry's recency is the later of its recorded time and its time in the log: "old" has 1000 and
// 5000 and so ranks at 5000, above the 2000 of "new".
TEST_F(EvictionTest, AccessLogTimeRaisesAnEntrysRecency) {
    auto store = open(test_support::kRoomy);
    put_leaf(store, "old");
    put_leaf(store, "new");
    set_last_access(store, key_of("old"), 1000);
    set_last_access(store, key_of("new"), 2000);
    write_text(root() / "access.log", "5000\t" + key_of("old").to_hex() + "\n");
    // One byte below the footprint, so the first removal already reaches the target and shows
    // which entry ranks lowest.
    const std::uint64_t target = footprint() - 1;

    EXPECT_GT(store.gc_to(target)->freed_bytes, 0u);
    EXPECT_TRUE(present(store, "old"));
    EXPECT_FALSE(present(store, "new"));
}

TEST_F(EvictionTest, EntryWithoutMetadataGoesFirstOnWritesAndIsKeptByCollection) {
    auto store = open(test_support::kRoomy);
    put_leaf(store, "no-meta");
    put_leaf(store, "with-meta");
    set_last_access(store, key_of("with-meta"), 1);
    // Without meta.json the folder has no recorded time. A write ranks it before "with-meta", even
    // though that one has the very early time 1, while gc_to leaves it alone.
    fsys::remove(store.entry_dir(key_of("no-meta")) / "meta.json");

    // Out of reach (the kept folder remains): everything else goes, and the
    // call says that the target was missed.
    auto collected = store.gc_to(0);
    ASSERT_TRUE(collected.ok()) << collected.error().message();
    EXPECT_FALSE(collected->reached);
    EXPECT_TRUE(present(store, "no-meta"));
    EXPECT_FALSE(present(store, "with-meta"));

    // The collection above removed this entry, so it is stored again to stand beside the folder
    // without metadata.
    put_leaf(store, "with-meta");
    const std::uint64_t entry_size = lstat_walk(store.entry_dir(key_of("with-meta")));
    // Too tight for one more entry of about that size; evicting the folder
    // without metadata (in the same fan-out folder) makes room.
    auto tight = open(footprint() + entry_size - 100);
    const std::string third = test_support::content_with_key_prefix(key_of("with-meta").to_hex().substr(0, 2));
    put_leaf(tight, third);
    EXPECT_FALSE(present(tight, "no-meta"));
    EXPECT_TRUE(present(tight, "with-meta"));
}

TEST_F(EvictionTest, CollectionToZeroRemovesOnlyWhatTheStoreCreated) {
    auto store = open(test_support::kRoomy);
    put_leaf(store, "e1");
    put_leaf(store, "e2");
    put_leaf(store, "corrupt");
    // The damaged blob has the same length as the right one, so its size gives nothing away and
    // the digest has to.
    write_text(store.entry_dir(key_of("corrupt")) / "blob", "corrupT");
    // A corrupt entry reads as a miss, not as an error, and the read moves its folder into
    // quarantine.
    ASSERT_FALSE(store.get(key_of("corrupt"))->has_value());
    const auto quarantined = names_in(store.quarantine_dir());
    ASSERT_EQ(quarantined.size(), 1u);

    // What the caller keeps in the same folder.
    const std::string e1 = key_of("e1").to_hex();
    write_text(root() / "notes.txt", "mine");
    // The inner name is a well-formed key, but "zz" is not its first two digits, so the path is
    // not one the store would make.
    fsys::create_directories(root() / "zz" / e1);
    // Here the fan-out folder is real and the name inside it is not a key, so the collection has
    // to pass over it and leave the fan-out folder standing.
    fsys::create_directories(root() / e1.substr(0, 2) / "my-folder");
    write_text(root() / e1.substr(0, 2) / "my-folder" / "data", "mine");
    fsys::create_directories(root() / "quarantine" / "keep-me");
    write_text(root() / "access.log", "1\t" + e1 + "\n");
    // A link of the entry layout leading out of the store.
    const fsys::path outside = dir_ / "outside";
    fsys::create_directories(outside / "payload");
    write_text(outside / "payload" / "file", "mine");
    const std::string e2 = key_of("e2").to_hex();
    // The name has the full form of a key, two matching digits and 62 zeros, so it can be told
    // from an entry only by being a link.
    fsys::create_directory_symlink(outside, root() / e2.substr(0, 2) / (e2.substr(0, 2) + std::string(62, '0')));

    // The corrupt entry's fan-out folder is left empty by the quarantine
    // (unless it is one of the others'), and goes too.
    const fsys::path corrupt_fan_out = store.entry_dir(key_of("corrupt")).parent_path();
    // Has to be read before gc_to, which removes this folder if it is empty. The sizes below are
    // taken beforehand for the same reason.
    const bool fan_out_emptied = fsys::is_empty(corrupt_fan_out);
    // The fan-out folders of e1 and e2 are not in the sum, because my-folder and the link keep
    // them from becoming empty.
    const std::uint64_t expected = lstat_walk(store.entry_dir(key_of("e1"))) +
                                   lstat_walk(store.entry_dir(key_of("e2"))) +
                                   lstat_walk(store.quarantine_dir() / quarantined[0]) +
                                   (fan_out_emptied ? lstat_walk(corrupt_fan_out) : 0);
    // Zero is out of reach: the root, the quarantine folder and what the
    // caller keeps remain. The call frees what it can and says how far
    // above the target the store stayed; that is no failure.
    auto freed = store.gc_to(0);
    ASSERT_TRUE(freed.ok()) << freed.error().message();
    EXPECT_EQ(freed->freed_bytes, expected);
    // The reported footprint is the one after the removals, so it matches a fresh walk.
    EXPECT_EQ(freed->footprint_bytes, footprint());
    EXPECT_FALSE(freed->reached);
    EXPECT_EQ(freed->shortfall_text(0), "DIZUVIZUZ on-disk footprint of " + std::to_string(footprint()) +
                                            " bytes still exceeds the target of 0 bytes after freeing " +
                                            std::to_string(expected) + " bytes");
    EXPECT_EQ(fsys::exists(corrupt_fan_out), !fan_out_emptied);
    EXPECT_FALSE(present(store, "e1"));
    EXPECT_FALSE(present(store, "e2"));
    // The quarantined entry is gone, but a folder the store did not put there stays.
    EXPECT_EQ(names_in(store.quarantine_dir()), std::vector<std::string>{"keep-me"});
    EXPECT_EQ(read_text(root() / "notes.txt"), "mine");
    EXPECT_TRUE(fsys::exists(root() / "zz" / e1));
    EXPECT_EQ(read_text(root() / e1.substr(0, 2) / "my-folder" / "data"), "mine");
    EXPECT_TRUE(fsys::exists(root() / "access.log"));
    EXPECT_EQ(read_text(outside / "payload" / "file"), "mine");
}

TEST_F(EvictionTest, CollectionAboveTheFootprintRemovesNothing) {
    auto store = open(test_support::kRoomy);
    put_leaf(store, "e1");
    // The target is a ceiling and not an amount to free, so a store already below it is left as it
    // is.
    EXPECT_EQ(store.gc_to(footprint() + 1)->freed_bytes, 0u);
    EXPECT_TRUE(present(store, "e1"));
}

TEST_F(EvictionTest, QuarantinedFoldersAreEvictedByAgeOnWrites) {
    auto store = open(test_support::kRoomy);
    put_leaf(store, "bad");
    write_text(store.entry_dir(key_of("bad")) / "blob", "bad!");
    ASSERT_FALSE(store.get(key_of("bad"))->has_value());
    put_leaf(store, "good");
    // The largest possible time makes "good" the last candidate, so the quarantined folder has to
    // be picked before it.
    set_last_access(store, key_of("good"), std::numeric_limits<std::uint64_t>::max());

    const std::uint64_t quarantined_size = lstat_walk(store.quarantine_dir() / names_in(store.quarantine_dir())[0]);
    const std::uint64_t entry_size = lstat_walk(store.entry_dir(key_of("good")));
    // In the same fan-out folder as "good", so the write adds no folder;
    // the margin covers its slightly longer blob and metadata.
    const std::string next = test_support::content_with_key_prefix(key_of("good").to_hex().substr(0, 2), "next");
    // The bound is today's footprint with the quarantined folder taken out and one more entry put
    // in, so the write fits only if that folder goes and "good" can stay.
    auto tight = open(footprint() - quarantined_size + entry_size + 100);
    put_leaf(tight, next);
    EXPECT_TRUE(names_in(store.quarantine_dir()).empty());
    EXPECT_TRUE(present(tight, "good"));
    EXPECT_TRUE(present(tight, next));
}

TEST_F(EvictionTest, WriteThatCannotFitRefusesWithoutEvictingAnything) {
    auto store = open(test_support::kRoomy);
    put_leaf(store, "e1");
    put_leaf(store, "e2");
    // What is left after subtracting both entries is the cost of the folders around them, which
    // evicting entries alone is not counted on to free.
    const std::uint64_t overhead =
        footprint() - lstat_walk(store.entry_dir(key_of("e1"))) - lstat_walk(store.entry_dir(key_of("e2")));

    // Even with every entry gone, the overhead plus the new entry (its
    // folder, metadata and 3000 blob bytes) is more than the bound, while
    // the entry alone fits.
    auto tight = open(overhead + 3000);
    const auto blob = bytes_of(std::string(3000, 'q'));
    // The refusal has to come before the first eviction: once e1 and e2 were gone the write would
    // still not fit, and they would be lost for nothing.
    auto put = tight.put_derivation(leaf_key(blob), blob, "big", 0, {}, LeafDerivation{PassKey(foundation::crypto::sha256(blob))});
    ASSERT_FALSE(put.ok());
    EXPECT_EQ(put.error().kind(), ErrorKind::InvalidArgument);
    EXPECT_TRUE(std::regex_match(put.error().message(),
                                 std::regex("DIZUVIZUZ store overhead plus entry requires [0-9]+ bytes, exceeding "
                                            "max_bytes=" + std::to_string(tight.max_bytes()))))
        << put.error().message();
    EXPECT_TRUE(present(store, "e1"));
    EXPECT_TRUE(present(store, "e2"));
    EXPECT_FALSE(fsys::exists(tight.entry_dir(leaf_key(blob))));
    auto listed = tight.entries();  // no staging folder left behind
    ASSERT_TRUE(listed.ok());
    // Just the two old entries are listed, so the refused write left nothing that reads as an
    // entry.
    EXPECT_EQ(listed->size(), 2u);
}

TEST_F(EvictionTest, BoundThatCannotHoldThePublishedEntryRemovesItAndKeepsTheRest) {
    auto store = open(test_support::kRoomy);
    // One fan-out folder for all three, so evicting the others frees
    // exactly their folders.
    const std::string e1 = test_support::content_with_key_prefix("3c", "e1");
    const std::string e2 = test_support::content_with_key_prefix("3c", "e2");
    const std::string published_content = test_support::content_with_key_prefix("3c", "published");
    put_leaf(store, e1);
    put_leaf(store, e2);
    put_leaf(store, published_content);
    const fsys::path published = store.entry_dir(key_of(published_content));
    const std::uint64_t others = lstat_walk(store.entry_dir(key_of(e1))) + lstat_walk(store.entry_dir(key_of(e2)));

    // Evicting both other entries would still leave the store one byte over, so no eviction can
    // save the published one.
    auto tight = open(footprint() - others - 1);
    // The path passed is the entry that must not be evicted to make room. When the bound cannot be
    // met with it in place, that entry is the one removed and the others are left untouched.
    auto enforced = tight.enforce_bound(published);
    ASSERT_FALSE(enforced.ok());
    EXPECT_EQ(enforced.error().message(), "DIZUVIZUZ complete on-disk footprint exceeds max_bytes");
    EXPECT_FALSE(fsys::exists(published));
    EXPECT_TRUE(present(store, e1));
    EXPECT_TRUE(present(store, e2));

    // The call above removed the entry, so it is written again to repeat the same shortage. This
    // time the caller says that the entry is not its own: the call still fails but leaves it on
    // disk.
    put_leaf(store, published_content);
    ASSERT_FALSE(tight.enforce_bound(published, /*protected_is_own=*/false).ok());
    EXPECT_TRUE(fsys::exists(published));  // another writer's entry stays
}

TEST_F(EvictionTest, BoundEvictsOthersWhenThatMakesRoom) {
    auto store = open(test_support::kRoomy);
    put_leaf(store, "e1");
    put_leaf(store, "published");
    // Time 0 makes the published entry the oldest, so by age alone it would go first; e1 goes
    // because the published path is protected.
    set_last_access(store, key_of("published"), 0);
    const fsys::path published = store.entry_dir(key_of("published"));
    auto tight = open(footprint() - 1);
    ASSERT_TRUE(tight.enforce_bound(published).ok());
    EXPECT_FALSE(present(store, "e1"));
    EXPECT_TRUE(fsys::exists(published));
}

TEST(RemoveTree, AlreadyGoneIsNotAnError) {
    auto removed = fs::remove_tree(fsys::temp_directory_path() / "quarvex-render-cache-never-created");
    ASSERT_TRUE(removed.ok());
    // The value tells whether something was removed, so success with false means that there was
    // nothing to do.
    EXPECT_FALSE(*removed);
}

TEST_F(EvictionTest, RemovalTakesLinksAwayWithoutEnteringThem) {
    const fsys::path outside = dir_ / "outside";
    fsys::create_directories(outside / "deep");
    write_text(outside / "deep" / "file", "keep");
    const fsys::path victim = dir_ / "victim";
    fsys::create_directories(victim / "sub");
    // The link sits one level down, so the removal meets it while descending and not as the path
    // it was given.
    fsys::create_directory_symlink(outside, victim / "sub" / "link");
    auto removed = fs::remove_tree(victim);
    ASSERT_TRUE(removed.ok());
    EXPECT_TRUE(*removed);
    EXPECT_FALSE(fsys::exists(victim));
    EXPECT_EQ(read_text(outside / "deep" / "file"), "keep");
}

}  // namespace
}  // namespace qv::repro::render_cache
