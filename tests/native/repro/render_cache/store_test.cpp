/*
 * Exercises ContentStore on real folders: writing, reading, listing and verifying entries, and
 * what becomes of those that are damaged, too large or replaced by links. An entry is a folder
 * named by its key's hex form, below a folder named by the first two digits, and holds blob and
 * meta.json; tests change these files directly and then go through the store again. A damaged
 * entry is moved to quarantine and read as missing, while a failure of the system comes back as an
 * error. StoreTest::open() uses the same folder each time, so two stores in one test see the same
 * entries.
 */
#include "repro/render_cache/store.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <regex>
#include <thread>

#include "repro/render_cache/json_read.hpp"
#include "support.hpp"
#include "foundation/util/json_text.hpp"

namespace qv::repro::render_cache {
namespace {

using test_support::bytes;
using test_support::names_in;
using test_support::put_leaf;
using test_support::read_text;
using test_support::write_text;
namespace fsys = std::filesystem;


class StoreTest : public test_support::TempDirTest {
protected:
    // Opens the store with checking of reads turned on. A failed open is recorded first, with its
    // message, before value() is called on it.
    ContentStore open(std::uint64_t max_bytes = test_support::kRoomy) {
        auto store = ContentStore::open(dir_ / "store", max_bytes, true);
        EXPECT_TRUE(store.ok()) << (store.ok() ? "" : store.error().message());
        return std::move(store).value();
    }
    // Names of the folders set aside so far. Tests count them to tell an entry that was damaged
    // from one that was simply not there, as get() answers both in the same way.
    std::vector<std::string> quarantined(const ContentStore& store) { return names_in(store.quarantine_dir()); }
};

TEST_F(StoreTest, ZeroBoundIsRefusedBeforeTouchingTheDisk) {
    auto store = ContentStore::open(dir_ / "a" / "b", 0, true);
    ASSERT_FALSE(store.ok());
    EXPECT_EQ(store.error().kind(), ErrorKind::InvalidArgument);
    EXPECT_EQ(store.error().message(), "DIZUVIZUZ max_bytes must be positive");
    // Looks at the parent "a" and not at "b", so that even a half-made path would be noticed.
    EXPECT_FALSE(fsys::exists(dir_ / "a"));
}

TEST_F(StoreTest, OpeningCreatesTheRootWithParentsAndTheQuarantineFolder) {
    // A bound of one byte is enough to open a store; only zero is refused.
    auto store = ContentStore::open(dir_ / "a" / "b", 1, false);
    ASSERT_TRUE(store.ok());
    EXPECT_TRUE(fsys::is_directory(dir_ / "a" / "b" / "quarantine"));
    EXPECT_FALSE(store->verify_reads());
    EXPECT_TRUE(ContentStore::open(dir_ / "a" / "b", 1, true).ok());  // existing folders are fine
}

TEST_F(StoreTest, EntryLivesUnderItsFanOutFolderWithBlobAndMetadata) {
    const auto store = open();
    // Content searched out so that its key begins with "ab", which lets the expected fan-out
    // folder be written out below.
    const std::string content = test_support::content_with_key_prefix("ab");
    const PassKey key = leaf_key(bytes_of(content));
    const auto written = put_leaf(store, content, "my label");

    const fsys::path dir = store.root() / "ab" / key.to_hex();
    EXPECT_EQ(store.entry_dir(key), dir);
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"blob", "meta.json"}));
    EXPECT_EQ(read_text(dir / "blob"), content);

    // Appears twice in the metadata: as self_hash, the digest of the blob, and within the
    // derivation, as a leaf is derived from its content.
    const std::string digest = foundation::crypto::to_hex(foundation::crypto::sha256(content));
    const std::string meta = read_text(dir / "meta.json");
    // The whole text is compared, so the order of members, the missing blanks and the form 0.0 are
    // all part of the format. The fingerprint goes in without quotes because its canonical bytes
    // are JSON themselves. Both times are the same in a fresh entry.
    const std::string expected =
        R"({"schema":"quarvex.dizuvizuz.store/1","key":")" + key.to_hex() +
        R"(","pass_label":"my label","input_keys":[],"byte_length":)" + std::to_string(content.size()) +
        R"(,"creation_engine_fingerprint":)" + EngineFingerprint::current().canonical_bytes() + R"(,"self_hash":")" +
        digest + R"(","created_unix_ms":)" + std::to_string(written.created_unix_ms) +
        R"(,"last_access_unix_ms":)" + std::to_string(written.created_unix_ms) +
        R"(,"derivation":{"kind":"leaf","content_sha256":")" + digest + R"("},"frame":null,"measured_wall_ms":0.0})";
    EXPECT_EQ(meta, expected);
}

TEST_F(StoreTest, GetReturnsTheBlobAndRefreshesTheAccessTimeThroughARename) {
    const auto store = open();
    const PassKey key = leaf_key(bytes_of("payload"));
    put_leaf(store, "payload");
    // A time far in the past, so that any refresh gives a larger value without the test having to
    // wait for the clock.
    test_support::set_last_access(store, key, 5);
    const fsys::path meta_path = store.entry_dir(key) / "meta.json";
    struct stat before;
    ASSERT_EQ(::stat(meta_path.c_str(), &before), 0);

    auto got = store.get(key);
    ASSERT_TRUE(got.ok());
    ASSERT_TRUE(got->has_value());
    EXPECT_EQ((*got)->blob, bytes("payload"));
    EXPECT_GT((*got)->metadata.last_access_unix_ms, 5u);

    auto stored = read_meta(store.entry_dir(key));
    ASSERT_TRUE(stored.ok());
    // The refreshed time has to be on disk as well, not only in the metadata handed back.
    EXPECT_EQ(stored->last_access_unix_ms, (*got)->metadata.last_access_unix_ms);
    // Replaced by a new file, not rewritten in place.
    struct stat after;
    ASSERT_EQ(::stat(meta_path.c_str(), &after), 0);
    // The new file exists beside the old one until the rename, so the two cannot share an inode
    // number.
    EXPECT_NE(after.st_ino, before.st_ino);
    // The temporary file of the refresh is gone after the rename.
    EXPECT_EQ(names_in(store.entry_dir(key)), (std::vector<std::string>{"blob", "meta.json"}));
}

TEST_F(StoreTest, MissingEntryIsNothing) {
    const auto store = open();
    auto got = store.get(leaf_key(bytes_of("absent")));
    // A missing entry is a success without a value; an error is kept for reads that could not be
    // carried out.
    ASSERT_TRUE(got.ok());
    EXPECT_FALSE(got->has_value());
}

TEST_F(StoreTest, PuttingAHeldKeyKeepsTheStoredBlob) {
    const auto store = open();
    const PassKey key = leaf_key(bytes_of("first"));
    const auto first = put_leaf(store, "first");
    test_support::set_last_access(store, key, 7);

    const auto other = bytes_of("different");
    // Offers another blob and label under a key that is already held. The stored record wins: the
    // label stays "leaf", the creation time stays, and only the access time moves on from 7.
    auto again = store.put_derivation(key, other, "second", 3.0, {}, LeafDerivation{PassKey(foundation::crypto::sha256(other))});
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again->pass_label, "leaf");
    EXPECT_EQ(again->created_unix_ms, first.created_unix_ms);
    EXPECT_GT(again->last_access_unix_ms, 7u);
    EXPECT_EQ(read_text(store.entry_dir(key) / "blob"), "first");
    EXPECT_EQ(store.entries()->size(), 1u);
}

TEST_F(StoreTest, PuttingOverACorruptEntryQuarantinesItAndWritesAFreshOne) {
    const auto store = open();
    const PassKey key = leaf_key(bytes_of("value"));
    put_leaf(store, "value");
    write_text(store.entry_dir(key) / "blob", "valuE");

    // Meets the damaged entry under its own key. Keeping it, as for an intact entry, would leave
    // the key with a wrong blob, so it is set aside first.
    put_leaf(store, "value");
    EXPECT_EQ(read_text(store.entry_dir(key) / "blob"), "value");
    const auto q = quarantined(store);
    ASSERT_EQ(q.size(), 1u);
    // The quarantine name is the key's hex form, a dash and a number, so the entry can still be
    // traced to its key.
    EXPECT_TRUE(std::regex_match(q[0], std::regex(key.to_hex() + "-[0-9]+")));
    // The damaged bytes are moved, not deleted or repaired.
    EXPECT_EQ(read_text(store.quarantine_dir() / q[0] / "blob"), "valuE");
}

TEST_F(StoreTest, EmptyBlobIsStoredAndReadBack) {
    const auto store = open();
    const auto meta = put_leaf(store, "");
    EXPECT_EQ(meta.byte_length, 0u);
    EXPECT_EQ(meta.self_hash.to_hex(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    auto got = store.get(leaf_key({}));
    ASSERT_TRUE(got.ok() && got->has_value());
    // An empty blob is a value of its own: the read has a value, unlike that of a missing entry.
    EXPECT_TRUE((*got)->blob.empty());
}

TEST_F(StoreTest, PassOutputKeepsItsMaterialAndClampsTheMeasuredTime) {
    const auto store = open();
    const std::vector<InputKey> inputs{{"height", leaf_key(bytes_of("h"))}};
    struct Case {
        double measured;
        double stored;
    };
    // The measured time also goes into the parameter bytes, so each case gets its own key; under a
    // shared key the second put would only return the first one's record. Negative and NaN times
    // are stored as 0, and 12.5 stays as it is.
    for (const Case c : {Case{-5.0, 0.0}, Case{std::nan(""), 0.0}, Case{12.5, 12.5}}) {
        const auto derived = pass_key("terrain.forward", bytes_of("pd"), bytes_of(std::to_string(c.measured)), inputs,
                                      bytes_of("cap"), bytes_of("eng"));
        auto written = store.put_measured(derived.key, bytes_of("out"), derived.material, c.measured);
        ASSERT_TRUE(written.ok()) << written.error().message();
        EXPECT_EQ(written->measured_wall_ms, c.stored);
        auto got = store.get(derived.key);
        ASSERT_TRUE(got.ok() && got->has_value());
        const auto& meta = (*got)->metadata;
        EXPECT_EQ(meta.measured_wall_ms, c.stored);
        EXPECT_EQ(meta.pass_label, "terrain.forward");
        EXPECT_EQ(meta.input_keys, derived.material.input_keys);
        // The derivation is a variant; std::get throws if the entry came back as a leaf instead of
        // a pass output.
        EXPECT_EQ(std::get<PassDerivation>(meta.derivation).material, derived.material);
    }
}

TEST_F(StoreTest, OptionalMembersDefaultAndSelfHashIsRequired) {
    const auto store = open();
    const PassKey key = leaf_key(bytes_of("x"));
    const auto meta = put_leaf(store, "x");
    auto value = json::Value::parse(*json_bytes(meta));
    value.erase("frame");
    value.erase("measured_wall_ms");
    // A member that the reader does not know is passed over, while the two members removed above
    // take their defaults, no frame and 0.0.
    value["future_member"] = true;
    auto parsed = parse_meta(value.dump());
    ASSERT_TRUE(parsed.ok()) << parsed.error().message();
    EXPECT_FALSE(parsed->frame.has_value());
    EXPECT_EQ(parsed->measured_wall_ms, 0.0);

    value.erase("self_hash");
    write_text(store.entry_dir(key) / "meta.json", value.dump());
    // read_meta() reports the reason and leaves the entry where it is, so get() below still finds
    // it, sets it aside and turns the same fault into a miss.
    auto unreadable = read_meta(store.entry_dir(key));
    ASSERT_FALSE(unreadable.ok());
    EXPECT_EQ(unreadable.error().kind(), ErrorKind::InvalidData);
    auto got = store.get(key);
    ASSERT_TRUE(got.ok());
    EXPECT_FALSE(got->has_value());
    EXPECT_EQ(quarantined(store).size(), 1u);
}

TEST_F(StoreTest, MetadataGivenAMemberTwiceDoesNotRead) {
    const auto meta = put_leaf(open(), "x");
    const std::string text = *json_bytes(meta);
    // Cuts off the closing brace and adds byte_length again. The blob "x" is one byte long, so
    // both members say 1: the repetition itself is refused, even where the values agree.
    EXPECT_FALSE(parse_meta(text.substr(0, text.size() - 1) + R"(,"byte_length":1})").ok());
}

TEST_F(StoreTest, MetadataWithBytesAfterANulDoesNotRead) {
    const std::string text = *json_bytes(put_leaf(open(), "x"));
    // Shows that the text is readable before the addition, so the refusal below is due to the
    // added bytes alone.
    ASSERT_TRUE(parse_meta(text).ok());
    // The NUL is built with a count because a plain literal would end at it. A parser that stopped
    // there would accept the text and never see the rest.
    auto parsed = parse_meta(text + std::string(1, '\0') + "garbage");
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error().kind(), ErrorKind::InvalidData);
    EXPECT_NE(parsed.error().message().find("unexpected '<U+0000>'; expected end of input"), std::string::npos)
        << parsed.error().message();
}

// One way of damaging an intact entry. apply gets the entry's folder and changes one thing in it,
// so each case rests on a single check of the read.
struct Corruption {
    std::string name;
    std::function<void(const fsys::path& entry)> apply;
};

void PrintTo(const Corruption& c, std::ostream* out) { *out << c.name; }

class CorruptEntry : public StoreTest, public ::testing::WithParamInterface<Corruption> {};

// The outcome is the same for each kind of damage: no error, no value, the entry's name free again
// and one folder in quarantine.
TEST_P(CorruptEntry, IsQuarantinedOnReadAndNotReturned) {
    const auto store = open();
    // The two parameter bytes appear in the metadata as "uniform_hex":"1020", the text that one of
    // the cases edits.
    const auto derived = pass_key("p", bytes_of("pd"), bytes_of("\x10\x20"), {}, {}, {});
    ASSERT_TRUE(store.put_measured(derived.key, bytes_of("blob bytes"), derived.material, 1.0).ok());
    const fsys::path entry = store.entry_dir(derived.key);
    GetParam().apply(entry);

    auto got = store.get(derived.key);
    ASSERT_TRUE(got.ok()) << got.error().message();
    EXPECT_FALSE(got->has_value());
    EXPECT_FALSE(fsys::exists(entry));
    const auto q = quarantined(store);
    ASSERT_EQ(q.size(), 1u);
    EXPECT_TRUE(std::regex_match(q[0], std::regex(derived.key.to_hex() + "-[0-9]+")));
}

// Changes the first occurrence only. The assertion leaves just this function when the text is not
// found: the test is marked as failed and goes on with the file unchanged.
void replace_in(const fsys::path& file, const std::string& from, const std::string& to) {
    std::string text = read_text(file);
    const auto at = text.find(from);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, from.size(), to);
    write_text(file, text);
}

// "blob bytez" has the ten bytes of "blob bytes", so only the digest can tell, while the
// byte_length case keeps the blob and raises the recorded 10 to 11. The uniform_hex case leaves
// the blob intact too, but the recorded material is then no longer the one from which the key was
// derived.
INSTANTIATE_TEST_SUITE_P(
    Cases, CorruptEntry,
    ::testing::Values(
        Corruption{"blob_byte", [](const fsys::path& e) { write_text(e / "blob", "blob bytez"); }},
        Corruption{"uniform_hex", [](const fsys::path& e) { replace_in(e / "meta.json", "\"uniform_hex\":\"1020\"", "\"uniform_hex\":\"1021\""); }},
        Corruption{"schema", [](const fsys::path& e) { replace_in(e / "meta.json", "store/1", "store/2"); }},
        Corruption{"missing_blob", [](const fsys::path& e) { fsys::remove(e / "blob"); }},
        Corruption{"torn_meta", [](const fsys::path& e) { write_text(e / "meta.json", "{\"schema\":"); }},
        Corruption{"byte_length", [](const fsys::path& e) { replace_in(e / "meta.json", "\"byte_length\":10", "\"byte_length\":11"); }}),
    [](const auto& info) { return info.param.name; });

// A blob large enough to be digested beside its read is checked as a
// small one is: a change in its last bytes sets the entry aside.
TEST_F(StoreTest, ALargeBlobChangedAtItsEndIsQuarantinedOnRead) {
    const auto store = open();
    std::string content(6 << 20, 'x');
    // Sets one letter at each 4096th byte, going 'a', 'o', 'c' and so on, as 4096 % 26 is 14.
    // Neighbouring blocks then differ, and a block read into the wrong place shows in the
    // comparison.
    for (std::size_t i = 0; i < content.size(); i += 4096) content[i] = static_cast<char>('a' + i % 26);
    const PassKey key = leaf_key(bytes_of(content));
    put_leaf(store, content);
    auto intact = store.get(key);
    ASSERT_TRUE(intact.ok() && intact->has_value());
    EXPECT_TRUE((*intact)->blob == bytes(content));

    // Only the last of the 6291456 bytes changes and the length stays, so the digest has to cover
    // the blob to its end.
    content.back() = 'y';
    write_text(store.entry_dir(key) / "blob", content);
    auto got = store.get(key);
    ASSERT_TRUE(got.ok()) << got.error().message();
    EXPECT_FALSE(got->has_value());
    EXPECT_EQ(quarantined(store).size(), 1u);
}

// One case at or just beyond a size limit. The entry itself is intact in each case, so the size
// alone decides whether it is read.
struct SizedEntry {
    std::string name;
    // meta.json padded with blanks after its JSON to kMaxMetaBytes plus
    // this many bytes; left as written when missing.
    std::optional<std::int64_t> meta_over_limit;
    // The reading store's bound is the blob's length minus this.
    std::int64_t blob_over_bound;
    // Whether get() returns the entry. If not, the entry has to be in quarantine.
    bool readable;
};

void PrintTo(const SizedEntry& c, std::ostream* out) { *out << c.name; }

class EntryOfSize : public StoreTest, public ::testing::WithParamInterface<SizedEntry> {};

TEST_P(EntryOfSize, IsReadWithinTheLimitsAndQuarantinedBeyondThem) {
    const auto& c = GetParam();
    const std::string content(3000, 'b');
    const PassKey key = leaf_key(bytes_of(content));
    // Writes under a large bound. The second store, opened on the same folder below, brings the
    // bound under test, so the entry can be longer than its reader allows.
    const auto writer = open();
    put_leaf(writer, content);
    const fsys::path entry = writer.entry_dir(key);
    if (c.meta_over_limit) {
        std::string meta = read_text(entry / "meta.json");
        // Blanks after the JSON value are still valid JSON, so the padding changes the file's size
        // and nothing else.
        meta.resize(static_cast<std::size_t>(static_cast<std::int64_t>(kMaxMetaBytes) + *c.meta_over_limit), ' ');
        write_text(entry / "meta.json", meta);
    }
    // Worked out with signed numbers because blob_over_bound may be negative: 0 gives a bound of
    // 3000, 1 gives 2999, and -1000000 gives 1003000.
    const auto reader = open(static_cast<std::uint64_t>(static_cast<std::int64_t>(content.size()) - c.blob_over_bound));

    auto got = reader.get(key);
    ASSERT_TRUE(got.ok()) << got.error().message();
    EXPECT_EQ(got->has_value(), c.readable);
    EXPECT_EQ(fsys::exists(entry), c.readable);
    EXPECT_EQ(quarantined(reader).size(), c.readable ? 0u : 1u);
}

// In the first case the metadata has 1048576 bytes, more than the reader's bound of 1003000, and
// is still read. On a read the bound applies to the blob, while the metadata has its own fixed
// limit.
INSTANTIATE_TEST_SUITE_P(
    Cases, EntryOfSize,
    ::testing::Values(SizedEntry{"metadata_at_the_limit", 0, -1000000, true},
                      SizedEntry{"metadata_one_byte_over", 1, -1000000, false},
                      SizedEntry{"blob_as_long_as_the_bound", std::nullopt, 0, true},
                      SizedEntry{"blob_one_byte_over_the_bound", std::nullopt, 1, false}),
    [](const auto& info) { return info.param.name; });

TEST_F(StoreTest, ARecordTooLargeToReadBackIsNotStored) {
    const auto store = open();
    const auto blob = bytes_of("labelled");
    const PassKey key = leaf_key(blob);
    // Uses the same key and blob each time, so the length of the label alone decides the outcome.
    auto put = [&](std::size_t label_bytes) {
        return store.put_derivation(key, blob, std::string(label_bytes, 'l'), 0, {},
                                    LeafDerivation{PassKey(foundation::crypto::sha256(blob))});
    };
    // The label alone fills the limit, and the record's other members take it over. Such a record
    // could be written but would count as damaged on its first read.
    auto refused = put(kMaxMetaBytes);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind(), ErrorKind::InvalidArgument);
    EXPECT_TRUE(std::regex_match(refused.error().message(),
                                 std::regex("DIZUVIZUZ metadata of [0-9]+ bytes exceeds the limit of 1048576 bytes")))
        << refused.error().message();
    // The record is refused before the fan-out folder is made, so the disk is left as it was.
    EXPECT_FALSE(fsys::exists(store.entry_dir(key).parent_path()));

    ASSERT_TRUE(put(kMaxMetaBytes / 2).ok());
    // Reads the half-sized record back, to show that what is accepted for storing is also accepted
    // for reading.
    auto got = store.get(key);
    ASSERT_TRUE(got.ok() && got->has_value());
    EXPECT_EQ((*got)->metadata.pass_label.size(), kMaxMetaBytes / 2);
}

TEST_F(StoreTest, LinkedMetadataIsNeverFollowedNorWrittenThrough) {
    const auto store = open();
    const PassKey key = leaf_key(bytes_of("x"));
    const auto meta = put_leaf(store, "x");
    const fsys::path outside = dir_ / "outside.json";
    // A valid record of this very entry, so a read that followed the link would succeed; the miss
    // below shows that it did not.
    write_text(outside, *json_bytes(meta));
    fsys::remove(store.entry_dir(key) / "meta.json");
    fsys::create_symlink(outside, store.entry_dir(key) / "meta.json");

    auto got = store.get(key);
    ASSERT_TRUE(got.ok());
    EXPECT_FALSE(got->has_value());
    // A read refreshes the access time, so a write through the link would show here as a changed
    // time.
    EXPECT_EQ(read_text(outside), *json_bytes(meta));
}

TEST_F(StoreTest, EntriesListEntryAndStagingFoldersOfTheLayoutOnly) {
    const auto store = open();
    const std::string a = test_support::content_with_key_prefix("0a");
    const std::string b = test_support::content_with_key_prefix("0b");
    put_leaf(store, a);
    put_leaf(store, b);
    const std::string ka = leaf_key(bytes_of(a)).to_hex();
    const std::string kb = leaf_key(bytes_of(b)).to_hex();
    const fsys::path r = store.root();
    // A key followed by ".tmp-" and a number is the name of a writer's staging folder, which
    // belongs to the layout and is listed.
    fsys::create_directory(r / "0a" / (ka + ".tmp-17"));
    // Not of the layout: kept out of every listing.
    fsys::create_directories(r / "0a" / "notes");
    fsys::create_directories(r / "0a" / kb);  // key of another fan-out folder
    fsys::create_directories(r / "zz" / ka);
    // Names are taken in lower-case hex only.
    fsys::create_directories(r / "0A");
    write_text(r / "0b" / "stray.txt", "x");
    write_text(r / "access.log", "");
    fsys::create_directories(r / "quarantine" / "0a" / ka);
    // The link's name is 64 digits long and begins with "0a", as an entry of this folder should.
    // It is left out only because it is a link.
    fsys::create_directory_symlink(r / "0b" / kb, r / "0a" / ("0a" + kb.substr(2)));

    auto listed = store.entries();
    ASSERT_TRUE(listed.ok());
    // The order is checked as well: by path, with an entry before its own staging folder.
    EXPECT_EQ(*listed, (std::vector<fsys::path>{r / "0a" / ka, r / "0a" / (ka + ".tmp-17"), r / "0b" / kb}));
}

TEST_F(StoreTest, EntryLargerThanTheBoundIsRefusedAndLeavesNothing) {
    // The blob's 6000 bytes would fit into 9000. The refusal shows that a put counts more for an
    // entry than the length of its blob; the pattern below leaves the exact number open.
    const auto store = open(9000);
    const std::string big(6000, 'x');
    const auto blob = bytes_of(big);
    auto put = store.put_derivation(leaf_key(blob), blob, "big", 0, {}, LeafDerivation{PassKey(foundation::crypto::sha256(blob))});
    ASSERT_FALSE(put.ok());
    EXPECT_EQ(put.error().kind(), ErrorKind::InvalidArgument);
    EXPECT_TRUE(std::regex_match(put.error().message(),
                                 std::regex("DIZUVIZUZ entry requires [0-9]+ bytes, exceeding max_bytes=9000")))
        << put.error().message();
    const std::string hex = leaf_key(blob).to_hex();
    // Neither the entry nor a staging folder may remain from the refused put.
    EXPECT_TRUE(names_in(store.root() / hex.substr(0, 2)).empty());
}

TEST_F(StoreTest, WritersInTheSameMillisecondEachGetTheirOwnStagingFolder) {
    const auto store = open();
    const std::string content = "contended";
    const PassKey key = leaf_key(bytes_of(content));
    const fsys::path dir = store.entry_dir(key);
    fsys::create_directories(dir.parent_path());
    // Staging names another writer holds around now.
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch()).count();
    const long long held_until = now + 600;
    // Occupies each millisecond from 5 before now to 599 after it, 605 names in all, so the put
    // below meets a taken name whichever of these it tries first.
    for (long long t = now - 5; t < held_until; ++t) {
        const fsys::path staging = dir.parent_path() / (key.to_hex() + ".tmp-" + std::to_string(t));
        fsys::create_directory(staging);
        write_text(staging / "marker", "other writer");
    }
    const auto written = put_leaf(store, content);
    // Without this a slow machine could pass the test with a write that came after the last held
    // name and met no other folder.
    ASSERT_LT(written.created_unix_ms, static_cast<std::uint64_t>(held_until)) << "the write started too late to meet a held name";
    auto got = store.get(key);
    ASSERT_TRUE(got.ok() && got->has_value());
    EXPECT_EQ((*got)->blob, bytes(content));
    for (const auto& e : fsys::directory_iterator(dir.parent_path())) {
        if (e.path() == dir) continue;
        // The marker is still alone in each folder: the put neither wrote into another writer's
        // folder nor removed one.
        EXPECT_EQ(names_in(e.path()), std::vector<std::string>{"marker"}) << e.path();
    }
}

TEST_F(StoreTest, ConcurrentWritersOfOneKeyAllSucceedAndLeaveOneEntry) {
    const auto store = open();
    for (int round = 0; round < 10; ++round) {
        // New content for each round, as a key already stored would spare the writers the race to
        // create it.
        const std::string content = "shared-" + std::to_string(round);
        const auto blob = bytes_of(content);
        std::vector<std::thread> writers;
        std::atomic<int> failures{0};
        for (int w = 0; w < 4; ++w) {
            // The threads use blob and failures by reference, so they have to be joined before the
            // round ends. They only count failures; the check itself is made after the join.
            writers.emplace_back([&] {
                auto put = store.put_derivation(leaf_key(blob), blob, "shared", 0, {},
                                                LeafDerivation{PassKey(foundation::crypto::sha256(blob))});
                if (!put.ok()) ++failures;
            });
        }
        for (auto& t : writers) t.join();
        EXPECT_EQ(failures.load(), 0);
        const PassKey key = leaf_key(blob);
        const auto names = names_in(store.entry_dir(key).parent_path());
        // Matches by the start of the name, so a staging folder left by one of the writers would
        // be counted along with the entry. Entries of other rounds in the same fan-out folder are
        // passed over.
        EXPECT_EQ(std::count_if(names.begin(), names.end(),
                                [&](const std::string& n) { return n.rfind(key.to_hex(), 0) == 0; }),
                  1)
            << "one entry and no staging folder";
        auto got = store.get(key);
        ASSERT_TRUE(got.ok() && got->has_value());
        EXPECT_EQ((*got)->blob, bytes(content));
    }
    // A writer that lost the race must not have taken the winner's entry for a damaged one.
    EXPECT_TRUE(quarantined(store).empty());
}

TEST_F(StoreTest, VerifyKeepsValidEntriesAndQuarantinesTheOthers) {
    const auto store = open();
    EXPECT_EQ(verify_store(store)->valid, 0u);
    put_leaf(store, "good");
    put_leaf(store, "bad!");
    const PassKey bad = leaf_key(bytes_of("bad!"));
    write_text(store.entry_dir(bad) / "blob", "bad?");
    // Stands for a write in progress. Its blob is incomplete, but it may belong to a live writer,
    // so verifying neither counts nor moves it.
    const fsys::path staging = store.entry_dir(bad).parent_path() / (bad.to_hex() + ".tmp-5");
    fsys::create_directory(staging);
    write_text(staging / "blob", "partial");

    auto report = verify_store(store);
    ASSERT_TRUE(report.ok()) << report.error().message();
    EXPECT_EQ(report->valid, 1u);
    EXPECT_EQ(report->quarantined, 1u);
    // Both four-byte blobs are counted, the damaged one included; the seven bytes in the staging
    // folder are not.
    EXPECT_EQ(report->bytes_checked, 8u);
    EXPECT_FALSE(fsys::exists(store.entry_dir(bad)));
    EXPECT_TRUE(fsys::exists(staging));
    const auto q = quarantined(store);
    ASSERT_EQ(q.size(), 1u);
    // 64 hex digits and the dash; the number after them is left open.
    EXPECT_EQ(q[0].substr(0, 65), bad.to_hex() + "-");
}

TEST_F(StoreTest, MissingQuarantineFolderMakesTheReadFail) {
    const auto store = open();
    const PassKey key = leaf_key(bytes_of("v"));
    put_leaf(store, "v");
    write_text(store.entry_dir(key) / "blob", "w");
    fsys::remove(store.quarantine_dir());
    auto got = store.get(key);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().os_code(), ENOENT);
    // What cannot be set aside stays in place, and the caller gets the error instead of a miss.
    EXPECT_TRUE(fsys::exists(store.entry_dir(key)));
}

TEST_F(StoreTest, LinkedQuarantineFolderIsNotMovedInto) {
    const auto store = open();
    const PassKey key = leaf_key(bytes_of("v"));
    put_leaf(store, "v");
    write_text(store.entry_dir(key) / "blob", "w");
    const fsys::path elsewhere = dir_ / "elsewhere";
    fsys::create_directory(elsewhere);
    fsys::remove(store.quarantine_dir());
    // The link leads to a real folder, so a move through it would work. ENOTDIR shows that the
    // link itself was looked at, and the listing below that nothing went through.
    fsys::create_directory_symlink(elsewhere, store.quarantine_dir());
    auto got = store.get(key);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().os_code(), ENOTDIR);
    EXPECT_TRUE(names_in(elsewhere).empty());
}

}  // namespace
}  // namespace qv::repro::render_cache

namespace qv::repro::render_cache {
namespace {

TEST_F(StoreTest, LinkedFanOutFolderIsNeitherReadNorWrittenThrough) {
    const auto store = open();
    const std::string content = test_support::content_with_key_prefix("c4");
    const auto blob = bytes_of(content);
    const PassKey key = leaf_key(blob);
    const fsys::path elsewhere = dir_ / "elsewhere";
    fsys::create_directories(elsewhere / key.to_hex());
    // The right blob but no metadata. A read that followed the link would see a broken entry and
    // move it out of elsewhere, so the listings at the end check the read as well as the put.
    write_text(elsewhere / key.to_hex() / "blob", content);
    fsys::create_directory_symlink(elsewhere, store.root() / "c4");

    auto got = store.get(key);
    ASSERT_TRUE(got.ok());
    EXPECT_FALSE(got->has_value());
    auto put = store.put_derivation(key, blob, "x", 0, {}, LeafDerivation{PassKey(foundation::crypto::sha256(blob))});
    // The read takes the linked folder for a missing entry, but the put needs a real folder to
    // write into and has to fail.
    ASSERT_FALSE(put.ok());
    EXPECT_EQ(put.error().os_code(), ENOTDIR);
    EXPECT_EQ(names_in(elsewhere), std::vector<std::string>{key.to_hex()});
    EXPECT_EQ(names_in(elsewhere / key.to_hex()), std::vector<std::string>{"blob"});
}

}  // namespace
}  // namespace qv::repro::render_cache
