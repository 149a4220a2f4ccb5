// Names a file gives for other files lead only inside its folder, links
// followed.
#include "formats/files/contained_path.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support.hpp"

namespace qv::formats::files {
namespace {

class ContainedPathTest : public test_support::TempDirTest {};

TEST_F(ContainedPathTest, NamesLeadOnlyInsideTheFolderThroughLinksToo) {
    namespace fs = std::filesystem;
    // The tree puts one file inside the folder and one beside it, then reaches both by name and by
    // link.
    fs::create_directories(path("asset/sub"));
    test_support::write_file(path("asset/sub/inner.bin"), {1});
    test_support::write_file(path("outer.bin"), {2});
    // The name "out.bin" has no ".." in it, so only following the link shows that it leaves the
    // folder.
    fs::create_symlink(path("outer.bin"), path("asset/out.bin"));
    fs::create_symlink("sub/inner.bin", path("asset/in.bin"));
    fs::create_symlink(path("asset/sub"), path("asset/sub_link"));
    const std::string folder = path("asset");
    struct Case {
        const char* name;
        ContainedPathKind kind;
    };
    // "sub/../../outer.bin" goes down one level and up two, ending beside the folder. The empty
    // name and "." are Outside, not Missing, though "." does exist.
    const Case cases[] = {
        {"sub/inner.bin", ContainedPathKind::Inside},  {"in.bin", ContainedPathKind::Inside},
        {"sub_link/inner.bin", ContainedPathKind::Inside}, {"out.bin", ContainedPathKind::Outside},
        {"../outer.bin", ContainedPathKind::Outside},   {"sub/../../outer.bin", ContainedPathKind::Outside},
        {"/etc/passwd", ContainedPathKind::Outside},    {"", ContainedPathKind::Outside},
        {"missing.bin", ContainedPathKind::Missing},    {".", ContainedPathKind::Outside},
    };
    for (const Case& c : cases) {
        const ContainedPath found = resolve_inside_folder(folder, c.name);
        EXPECT_EQ(found.kind, c.kind) << c.name;
        if (c.kind == ContainedPathKind::Inside) {
            // The three Inside names are different routes to one file, so a single canonical path
            // serves them all.
            EXPECT_EQ(fs::path(found.resolved), fs::canonical(path("asset/sub/inner.bin"))) << c.name;
        }
    }
    // The explicit length of 8 keeps the NUL and the "x". Without it the string would end at
    // "in.bin", which is Inside.
    EXPECT_EQ(resolve_inside_folder(folder, std::string("in.bin\0x", 8)).kind, ContainedPathKind::Outside);
    EXPECT_EQ(resolve_inside_folder(path("no-such-folder"), "x.bin").kind, ContainedPathKind::Missing);
}

}  // namespace
}  // namespace qv::formats::files
