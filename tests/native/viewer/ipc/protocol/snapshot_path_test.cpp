// Remote snapshot paths stay below the output folder: what resolves inside,
// what climbs or links out, and the existing files that are kept.
#include "viewer/ipc/protocol/snapshot_path.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/temp_dir.hpp"
#include "viewer/ipc/protocol/command_table.hpp"
#include "viewer/ipc/protocol/request_translation.hpp"

namespace qv::viewer::ipc::protocol {
namespace {

namespace fs = std::filesystem;

// Builds one output folder holding real files, a subfolder and links in both directions, so the
// path rules run against an actual file system instead of path text alone.
class SnapshotPathTest : public testing::TempDirTest {
protected:
    SnapshotPathTest() : TempDirTest("snapshot-path") {}
    void SetUp() override {
        TempDirTest::SetUp();
        folder_ = fs::path(path("out"));
        fs::create_directories(folder_ / "sub");
        // Binary mode matters here: text mode may translate line ends on some platforms, which
        // would alter the "\r\n" and "\n" inside the PNG signature.
        std::ofstream(folder_ / "shot.png", std::ios::binary) << "\x89PNG\r\n\x1a\n rest of an image";
        std::ofstream(folder_ / "notes.png") << "plain text named like an image";
        std::ofstream(path("outside.png"), std::ios::binary) << "\x89PNG\r\n\x1a\n";
        // link_out leads back to the temporary root, above the output folder, so a path through it
        // looks contained until the link is resolved. link_in is its counterpart and stays inside.
        fs::create_directory_symlink(path(""), folder_ / "link_out");
        fs::create_directory_symlink(folder_ / "sub", folder_ / "link_in");
        // The alias points at a genuine PNG in the same folder and is still expected to be
        // refused, whereas naming shot.png directly is accepted.
        fs::create_symlink(folder_ / "shot.png", folder_ / "alias.png");
        fs::create_symlink(path("outside.png"), folder_ / "escape.png");
    }
    fs::path folder_;
};

TEST_F(SnapshotPathTest, InsideResolvesBelowTheFolderAndEverythingElseIsRefused) {
    struct Case {
        std::string path;
        std::string expected;  // the resolved path below the folder, or the refusal
    };
    const std::string outside = "snapshot_rejected: path outside the output folder: ";
    // Expected paths start from the canonical folder because the temporary root may itself be
    // reached through a link. "link_in/d.png" is therefore expected as canonical(out)/sub/d.png,
    // with the link gone.
    auto below = [&](const char* rel) { return (fs::canonical(folder_) / rel).string(); };
    auto kept = [](const std::string& p) { return "snapshot_rejected: " + p + " exists and is not a PNG file"; };
    const std::string absolute = fs::canonical(folder_).string();
    // Refusals quote the requested path exactly as given, with its ".." parts unresolved. The case
    // with an embedded NUL passes length 7 (a, NUL, b and ".png"), since a plain literal would end
    // at the NUL and test just "a".
    const Case cases[] = {
        {"a.png", below("a.png")},
        // An absolute path is confined like a relative one.
        {absolute + "/abs.png", below("abs.png")},
        {absolute + "/sub/../sub/f.png", below("sub/f.png")},
        {absolute + "/../x.png", outside + absolute + "/../x.png"},
        {absolute + "/link_out/x.png", outside + absolute + "/link_out/x.png"},
        {absolute + "/notes.png", kept(absolute + "/notes.png")},
        {"sub/c.png", below("sub/c.png")},
        {"sub/../b.png", below("b.png")},
        {"./sub//e.png", below("sub/e.png")},
        {"link_in/d.png", below("sub/d.png")},
        {"shot.png", below("shot.png")},
        {"../x.png", outside + "../x.png"},
        {"sub/../../x.png", outside + "sub/../../x.png"},
        {"/tmp/x.png", outside + "/tmp/x.png"},
        {"link_out/x.png", outside + "link_out/x.png"},
        {"escape.png", outside + "escape.png"},
        {std::string("a\0b.png", 7), outside + std::string("a\0b.png", 7)},
        {"notes.png", kept("notes.png")},
        {"alias.png", kept("alias.png")},
        {"sub", kept("sub")},
        {"", kept("")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        auto target = confine_snapshot_path(folder_, c.path);
        // Success and refusal both carry a string, so one comparison covers either branch. A
        // refusal mistaken for success still fails, because the texts differ.
        EXPECT_EQ(target ? *target : target.error(), c.expected);
    }
    // The files that were refused are as they were.
    std::ifstream notes(folder_ / "notes.png");
    // Read after the loop, so the check covers both the relative and the absolute request for
    // notes.png.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(notes), {}), "plain text named like an image");
}

TEST_F(SnapshotPathTest, TranslationHandsTheViewerTheResolvedPathOrRefuses) {
    const TranslationContext context{folder_};
    // The list form fills members by position: 1920 lands in width, and the absent height comes
    // out as None.
    auto ok = decode_ipc_request(R"(["snapshot","out.png",1920])");
    ASSERT_TRUE(ok);
    auto translated = ipc_request_to_viewer_cmd(*ok, context);
    // Two layers are checked: the translation succeeded, and it produced a command instead of
    // nothing.
    ASSERT_TRUE(translated && *translated);
    EXPECT_EQ(commands::diagnostic_text(**translated), "SnapshotWithSize { path: \"" + (fs::canonical(folder_) / "out.png").string() +
                                                  "\", width: Some(1920), height: None }");

    auto refused = decode_ipc_request(R"({"cmd":"snapshot","path":"../x.png","width":64,"height":48})");
    // Decoding accepts the climbing path. The refusal has to come from translation, which knows
    // the output folder through the context.
    ASSERT_TRUE(refused);
    auto outcome = ipc_request_to_viewer_cmd(*refused, context);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), "snapshot_rejected: path outside the output folder: ../x.png");
}

}  // namespace
}  // namespace qv::viewer::ipc::protocol
