// Operating-system failures of the store say what was being done to which
// path, and keep the system's code.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

#include "repro/render_cache/store.hpp"
#include "support.hpp"

namespace qv::repro::render_cache {
namespace {

namespace fsys = std::filesystem;
using test_support::put_leaf;
using test_support::write_text;

// One case of the suite: a call that has to fail, and the exact error it has to give. The test
// passes dir_ to run but dir_ / "store" to message, so a case that fails on a path outside the
// store has to step back up from root.
struct FailingCall {
    // Becomes the last part of the gtest name through the generator at the end of the suite, so it
    // has to be unique and made of letters, digits and underscores.
    std::string name;
    // Prepares a store below dir and makes the failing call.
    std::function<Result<void>(const fsys::path& dir)> run;
    // The message, for the store's root R.
    std::function<std::string(const fsys::path& root)> message;
    // The errno value expected from os_code(). The message carries the same number as text: on
    // Linux ENOENT is 2 and ENOTDIR is 20.
    int code;
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FailingCall.
void PrintTo(const FailingCall& c, std::ostream* out) { *out << c.name; }

class OsFailure : public test_support::TempDirTest, public ::testing::WithParamInterface<FailingCall> {};

TEST_P(OsFailure, NamesItsPathAndKeepsItsCode) {
    auto result = GetParam().run(dir_);
    // Has to stop the test when the call succeeds, because the lines below read an error that
    // exists only in a failed result.
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind(), ErrorKind::Io);
    EXPECT_EQ(result.error().os_code(), GetParam().code);
    EXPECT_EQ(result.error().message(), GetParam().message(dir_ / "store"));
}

ContentStore opened(const fsys::path& dir) { return ContentStore::open(dir / "store", test_support::kRoomy, true).value(); }

// An entry whose blob no longer matches, so that reading it quarantines it.
PassKey damaged_entry(const ContentStore& store) {
    put_leaf(store, "damaged");
    const PassKey key = leaf_key(bytes_of("damaged"));
    // As many bytes as "damaged", seven, so the recorded length still fits and only the digest
    // shows the change.
    write_text(store.entry_dir(key) / "blob", "damagex");
    return key;
}

// Brings the different result types of open, get, put_derivation, entries and gc_to down to the
// one that run returns. The error passes through as it is; a success loses its value and then
// fails the test's first assertion.
Result<void> without_value(auto&& result) {
    if (!result.ok()) return unexpected(result.error());
    return {};
}

std::string key_hex(std::string_view content) { return leaf_key(bytes_of(content)).to_hex(); }

INSTANTIATE_TEST_SUITE_P(
    Cases, OsFailure,
    ::testing::Values(
        FailingCall{"root_below_a_file",
                    [](const fsys::path& dir) {
                        // A regular file where a parent folder is needed gives ENOTDIR whatever
                        // the user's permissions are, so the case also holds for root.
                        write_text(dir / "file", "");
                        return without_value(ContentStore::open(dir / "file" / "store", 1, true));
                    },
                    [](const fsys::path& root) {
                        // With root as dir/store, parent_path() is dir, and the expected path
                        // becomes dir/file/store.
                        return "DIZUVIZUZ cannot create " + (root.parent_path() / "file" / "store").string() +
                               ": Not a directory (os error 20)";
                    },
                    ENOTDIR},
        FailingCall{"quarantine_folder_gone",
                    [](const fsys::path& dir) {
                        const auto store = opened(dir);
                        const PassKey key = damaged_entry(store);
                        // remove() takes only an empty folder. That holds here because
                        // damaged_entry() writes the entry without reading it, so nothing has been
                        // quarantined yet.
                        fsys::remove(store.quarantine_dir());
                        return without_value(store.get(key));
                    },
                    [](const fsys::path& root) {
                        return "DIZUVIZUZ cannot read the status of " + (root / "quarantine").string() +
                               ": No such file or directory (os error 2)";
                    },
                    ENOENT},
        FailingCall{"quarantine_is_a_file",
                    [](const fsys::path& dir) {
                        const auto store = opened(dir);
                        const PassKey key = damaged_entry(store);
                        fsys::remove(store.quarantine_dir());
                        // Unlike in the case before, the name exists and its status can be read,
                        // so the failure comes at the later step of moving the entry and has
                        // another message.
                        write_text(store.quarantine_dir(), "");
                        return without_value(store.get(key));
                    },
                    [](const fsys::path& root) {
                        return "DIZUVIZUZ cannot move entries into " + (root / "quarantine").string() +
                               ": Not a directory (os error 20)";
                    },
                    ENOTDIR},
        FailingCall{"fan_out_is_a_file",
                    [](const fsys::path& dir) {
                        const auto store = opened(dir);
                        // Takes the name of the fan-out folder that the put needs, the first two
                        // hex digits of the key.
                        write_text(store.root() / key_hex("new").substr(0, 2), "");
                        const auto blob = bytes_of("new");
                        return without_value(store.put_derivation(leaf_key(blob), blob, "x", 0, {},
                                                                  LeafDerivation{PassKey(foundation::crypto::sha256(blob))}));
                    },
                    [](const fsys::path& root) {
                        return "DIZUVIZUZ cannot create " + (root / key_hex("new").substr(0, 2)).string() +
                               ": Not a directory (os error 20)";
                    },
                    ENOTDIR},
        FailingCall{"root_gone_before_listing",
                    [](const fsys::path& dir) {
                        const auto store = opened(dir);
                        // The store object stays usable as a value, but its folder is gone. A
                        // listing fails on opening the root; the collection below fails earlier,
                        // on reading its status, hence the two messages for one cause.
                        fsys::remove_all(store.root());
                        return without_value(store.entries());
                    },
                    [](const fsys::path& root) {
                        return "DIZUVIZUZ cannot open " + root.string() + ": No such file or directory (os error 2)";
                    },
                    ENOENT},
        FailingCall{"root_gone_before_collection",
                    [](const fsys::path& dir) {
                        const auto store = opened(dir);
                        fsys::remove_all(store.root());
                        return without_value(store.gc_to(0));
                    },
                    [](const fsys::path& root) {
                        return "DIZUVIZUZ cannot read the status of " + root.string() +
                               ": No such file or directory (os error 2)";
                    },
                    ENOENT}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace qv::repro::render_cache
