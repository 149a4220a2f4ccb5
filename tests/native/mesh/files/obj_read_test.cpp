#include "mesh/files/obj_read.hpp"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "support/files.hpp"
#include "support/special_files.hpp"
#include "support/temp_dir.hpp"

namespace qv::mesh::files {
namespace {

using Indices = std::vector<std::uint32_t>;
using Vec3s = std::vector<std::array<float, 3>>;

class ObjRead : public testing::TempDirTest {
protected:
    ObjRead() : TempDirTest("obj-read") {}

    // Each call overwrites the same file unless given another name, so a test can read several
    // texts in turn.
    Result<ObjImport> read(std::string_view text, const std::string& name = "mesh.obj") {
        testing::write_text(dir_ / name, text);
        return import_obj(path(name));
    }
};

// A unit square in four lines. Adding a line here would shift the line numbers in the expected
// messages below.
constexpr std::string_view kQuad = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n";

TEST_F(ObjRead, PolygonsBecomeFansOverSharedCorners) {
    const auto plain = read(std::string(kQuad) + "f 1 2 3 4\n");
    ASSERT_TRUE(plain) << plain.error().message();
    // The fan starts at the first corner: corners 0 1 2 3 become the triangles 0 1 2 and 0 2 3.
    EXPECT_EQ(plain->mesh.indices, (Indices{0, 1, 2, 0, 2, 3}));
    EXPECT_EQ(plain->mesh.positions.size(), 4u);
    EXPECT_TRUE(plain->mesh.normals.empty());
    EXPECT_TRUE(plain->mesh.uvs.empty());
    EXPECT_TRUE(plain->mesh.tangents.empty());

    // Each corner keeps the texture coordinate the file pairs with it, and
    // the first corner is one vertex for both triangles.
    const auto paired = read(std::string(kQuad) + "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nvn 0 0 1\n" +
                             "f 1/1/1 2/2/1 3/3/1 4/4/1\n");
    ASSERT_TRUE(paired) << paired.error().message();
    EXPECT_EQ(paired->mesh.indices, (Indices{0, 1, 2, 0, 2, 3}));
    ASSERT_EQ(paired->mesh.positions.size(), 4u);
    ASSERT_EQ(paired->mesh.uvs.size(), 4u);
    ASSERT_EQ(paired->mesh.normals.size(), 4u);
    // The texture coordinates were chosen equal to each corner's x and y, so a wrong pairing shows
    // up as a mismatch here.
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(paired->mesh.uvs[i][0], paired->mesh.positions[i][0]);
        EXPECT_EQ(paired->mesh.uvs[i][1], paired->mesh.positions[i][1]);
        EXPECT_EQ(paired->mesh.normals[i], (std::array<float, 3>{0, 0, 1}));
    }

    // The same position with another normal is another vertex.
    const auto split = read(std::string(kQuad) + "vn 0 0 1\nvn 0 0 -1\nf 1//1 2//1 3//1\nf 1//2 3//2 4//2\n");
    ASSERT_TRUE(split) << split.error().message();
    // Positions 1 and 3 appear in both faces, but with different normals, so nothing is shared and
    // six vertices result.
    EXPECT_EQ(split->mesh.indices, (Indices{0, 1, 2, 3, 4, 5}));
}

TEST_F(ObjRead, RelativeIndicesCountFromWhatWasReadBeforeTheLine) {
    const auto mesh = read(
        "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf -4 -3 -2 -1\n"
        "v 5 0 0\nv 6 0 0\nv 6 1 0\nv 5 1 0\nf -4 -3 -2 -1\n");
    ASSERT_TRUE(mesh) << mesh.error().message();
    // The same "-4" means different vertices: at the first face 4 positions have been read, giving
    // 4 - 4 = 0, and at the second 8, giving 8 - 4 = 4.
    EXPECT_EQ(mesh->mesh.indices, (Indices{0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}));
    EXPECT_EQ(mesh->mesh.positions[4], (std::array<float, 3>{5, 0, 0}));
}

TEST_F(ObjRead, FaultyFacesAreParseErrorsNamingTheLine) {
    struct Case {
        std::string text;
        std::string message;
    };
    const std::string four = std::string(kQuad);
    const std::vector<Case> cases = {
        {four + "f 1 2 3 #\n", "OBJ parse error at line 5: face vertex missing position index"},
        {four + "f /1 2 3\n", "OBJ parse error at line 5: face vertex missing position index"},
        {four + "# note\n\nf 1 2\n", "OBJ parse error at line 7: face has fewer than 3 vertices"},
        {four + "f\n", "OBJ parse error at line 5: face has fewer than 3 vertices"},
        {four + "f 1 2 5\n", "OBJ parse error at line 5: position index 5 out of bounds (1..=4)"},
        {four + "f 1 2 -5\n", "OBJ parse error at line 5: position index -5 out of bounds (1..=4)"},
        {four + "f 1/1 2/1 3/1\n", "OBJ parse error at line 5: texcoord index 1 out of bounds (1..=0)"},
        {four + "vn 0 0 1\nf 1//1 2//2 3//1\n", "OBJ parse error at line 6: normal index 2 out of bounds (1..=1)"},
        // An index beyond 32 bits reads as "not given".
        {four + "f 1 2 4294967297\n", "OBJ parse error at line 5: face vertex missing position index"},
        // Indices count what was read before the face's own line.
        {"v 0 0 0\nv 1 0 0\nf 1 2 3\nv 0 1 0\n", "OBJ parse error at line 3: position index 3 out of bounds (1..=2)"},
    };
    for (const Case& c : cases) {
        const auto mesh = read(c.text);
        ASSERT_FALSE(mesh) << c.text;
        EXPECT_EQ(mesh.error().kind(), ErrorKind::Render) << c.text;
        EXPECT_EQ(mesh.error().message(), c.message) << c.text;
    }
}

TEST_F(ObjRead, AttributesGivenByOnlySomeCornersArePadded) {
    // Only the last face gives normals: earlier vertices get (0, 0, 0).
    const auto late = read(
        "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nvn 0 1 0\n"
        "f 1 2 3\nf 2//1 4//1 3//1\n");
    ASSERT_TRUE(late) << late.error().message();
    // Positions 2 and 3 occur in both faces, yet a corner with a normal is a different vertex from
    // one without, hence six entries. The arrays must stay as long as the positions, which is why
    // the first three are filled in.
    EXPECT_EQ(late->mesh.normals, (Vec3s{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 1, 0}, {0, 1, 0}, {0, 1, 0}}));
    EXPECT_TRUE(late->mesh.uvs.empty());

    // Normals first, then a face without: its new vertices get (0, 0, 1).
    const auto early = read(
        "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nvn 1 0 0\nvt 0.5 0.25\n"
        "f 1//1 2//1 3//1\nf 2 4/1 3\n");
    ASSERT_TRUE(early) << early.error().message();
    EXPECT_EQ(early->mesh.normals, (Vec3s{{1, 0, 0}, {1, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}}));
    // Only the corner "4/1" names a texture coordinate; the vertices before and after it get (0,
    // 0).
    EXPECT_EQ(early->mesh.uvs, (std::vector<std::array<float, 2>>{{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0.5f, 0.25f}, {0, 0}}));
}

TEST_F(ObjRead, NumbersMissingOrUnreadableTakeTheirDefaults) {
    // Unreadable words keep their place, so "vn x 1" gives (0, 1, 0), which also shows that
    // normals are not scaled to unit length when "1" is another value. A bare "vt" still counts as
    // an entry, or index 2 would be out of bounds.
    const auto mesh = read("v 1 2\nv a b c\nv 1 2 3 4 5\nvt 0.5\nvt\nvn x 1\nf 1/1/1 2/2/1 3/1/1\n");
    ASSERT_TRUE(mesh) << mesh.error().message();
    EXPECT_EQ(mesh->mesh.positions, (Vec3s{{1, 2, 0}, {0, 0, 0}, {1, 2, 3}}));
    EXPECT_EQ(mesh->mesh.uvs, (std::vector<std::array<float, 2>>{{0.5f, 0}, {0, 0}, {0.5f, 0}}));
    EXPECT_EQ(mesh->mesh.normals, (Vec3s{{0, 1, 0}, {0, 1, 0}, {0, 1, 0}}));
}

TEST_F(ObjRead, GroupsListTheirTrianglesInOrder) {
    // Numbers in the groups are triangle numbers after fanning, so the four-cornered face accounts
    // for both 1 and 2.
    const auto mesh = read(std::string(kQuad) +
                           "f 1 2 3\n"                      // 0: no group of any kind
                           "usemtl red\ng walls\no box\n"
                           "f 1 2 3 4\n"                    // 1, 2
                           "usemtl\ng\n"                    // material stays, g ends
                           "f 1 3 4\n"                      // 3
                           "usemtl blue\no\nusemtl unused\nusemtl blue\n"
                           "f 2 3 4\n");                    // 4
    ASSERT_TRUE(mesh) << mesh.error().message();
    // A bare usemtl changes nothing, so triangle 3 still goes to "red". Naming "blue" twice makes
    // one entry, and "unused" is listed although it has no triangles.
    EXPECT_EQ(mesh->groups, (FaceGroups{{"red", {1, 2, 3}}, {"blue", {4}}, {"unused", {}}}));
    EXPECT_EQ(mesh->g_groups, (FaceGroups{{"walls", {1, 2}}}));
    // Unlike usemtl, a bare "o" or "g" ends the current group: triangle 4 is in no object, and
    // triangle 3 is in "box" but not in "walls".
    EXPECT_EQ(mesh->o_groups, (FaceGroups{{"box", {1, 2, 3}}}));
}

TEST_F(ObjRead, FilesWithoutFacesAreEmptyMeshes) {
    for (const char* text : {"", "# only a comment\n\n   \n", "v 0 0 0\nv 1 0 0\n"}) {
        const auto mesh = read(text);
        ASSERT_TRUE(mesh) << text;
        EXPECT_TRUE(mesh->mesh.indices.empty()) << text;
        EXPECT_TRUE(mesh->materials.empty() && mesh->groups.empty() && mesh->g_groups.empty() &&
                    mesh->o_groups.empty())
            << text;
    }
}

TEST_F(ObjRead, LinesEndWithOrWithoutCarriageReturns) {
    // The third line also has a leading tab and trailing spaces, which must not hide its keyword
    // or spoil its last number.
    const auto mesh = read("v 0 0 0\r\nv 1 0 0\r\n\tv 0 1 0  \r\nf 1 2 3\r\n");
    ASSERT_TRUE(mesh) << mesh.error().message();
    EXPECT_EQ(mesh->mesh.indices, (Indices{0, 1, 2}));
}

TEST_F(ObjRead, ABackslashAtTheEndOfALineContinuesItsStatement) {
    struct Case {
        std::string text;
        Indices indices;
    };
    const std::string four = std::string(kQuad);
    const std::vector<Case> cases = {
        {four + "f 1 2 \\\n3 4\n", {0, 1, 2, 0, 2, 3}},
        // The backslash stands for white space, even right after a word.
        {four + "f 1 2\\\n3\\\r\n4\n", {0, 1, 2, 0, 2, 3}},
        {"v 0 0 \\\n 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", {0, 1, 2}},
        // A comment ending in one (a folder, say) continues nothing.
        {four + "# from C:\\models\\\nf 1 2 3\n", {0, 1, 2}},
        // The last line of the file may end in one.
        {four + "f 1 2 3 \\", {0, 1, 2}},
    };
    for (const Case& c : cases) {
        const auto mesh = read(c.text);
        ASSERT_TRUE(mesh) << c.text << ": " << mesh.error().message();
        EXPECT_EQ(mesh->mesh.indices, c.indices) << c.text;
    }
    // Errors name the line the statement starts on; later ones count every
    // line read.
    const auto faulty = read(four + "f 1 \\\n 2 \\\n 9\nf 1 2\n");
    ASSERT_FALSE(faulty);
    EXPECT_EQ(faulty.error().message(), "OBJ parse error at line 5: position index 9 out of bounds (1..=4)");
    const auto later = read(four + "f 1 \\\n 2 \\\n 3\nf 1 2\n");
    ASSERT_FALSE(later);
    EXPECT_EQ(later.error().message(), "OBJ parse error at line 8: face has fewer than 3 vertices");
}

TEST_F(ObjRead, OpensOnlyRegularFilesAndReadsOnlyText) {
    // Opening a pipe that has no writer normally blocks, so an import that did not turn it away
    // would hang here instead of failing.
    ASSERT_TRUE(testing::make_fifo(dir_ / "pipe.obj"));
    for (const std::string& where : {dir_.string(), path("pipe.obj"), path("missing.obj")}) {
        const auto mesh = import_obj(where);
        ASSERT_FALSE(mesh) << where;
        EXPECT_EQ(mesh.error().kind(), ErrorKind::Io) << where;
    }
    // The bytes 0xff and 0xfe never occur in UTF-8. The valid vertex line before them does not
    // save the file.
    const auto binary = read("v 0 0 0\n\xff\xfe\n");
    ASSERT_FALSE(binary);
    EXPECT_EQ(binary.error().kind(), ErrorKind::Io);
    EXPECT_EQ(binary.error().message(), "stream did not contain valid UTF-8");
}

}  // namespace
}  // namespace qv::mesh::files
