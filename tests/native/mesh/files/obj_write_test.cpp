/*
 * Checks what the OBJ and STL writers put on disk and how the material library beside an OBJ file
 * gets its name. The naming tests work on strings alone, while the writing tests use a temporary
 * folder and look at its contents afterwards. The last test covers the edge count behind
 * is_watertight.
 */
#include "mesh/files/obj_write.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "mesh/files/stl_write.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace qv::mesh::files {
namespace {

TEST(ObjWrite, TheLibraryIsNamedAfterTheFileStem) {
    const struct {
        const char* obj;
        const char* mtl;
    } cases[] = {
        {"out/scene.obj", "scene.mtl"}, {"a/b.c.obj", "b.c.mtl"}, {"model", "model.mtl"}, {".hidden", ".hidden.mtl"},
        {"x.", "x.mtl"}, {"..a", "..mtl"}, {"out/", "materials.mtl"}, {"..", "materials.mtl"}, {"", "materials.mtl"},
    };
    for (const auto& c : cases) EXPECT_EQ(mtl_file_name(c.obj), c.mtl) << c.obj;
}

TEST(ObjWrite, TheLibraryNameIsOneWord) {
    const struct {
        const char* obj;
        const char* mtl;
    } cases[] = {
        {"out/my model.obj", "my_model.mtl"}, {"a b/c\td.obj", "c_d.mtl"},
        {"non\u00a0breaking.obj", "non_breaking.mtl"}, {"my model.mtl", "my_model.mtl"},
    };
    for (const auto& c : cases) EXPECT_EQ(mtl_file_name(c.obj), c.mtl) << c.obj;
}

TEST(ObjWrite, TheLibraryIsNeverTheObjFileItself) {
    EXPECT_EQ(mtl_file_name("out/scene.mtl"), "scene.mtl.mtl");
    // The stem is "scene.mtl", so the usual name would be "scene.mtl.mtl", the OBJ file itself;
    // one more ".mtl" keeps them apart.
    EXPECT_EQ(mtl_file_name("scene.mtl.mtl"), "scene.mtl.mtl.mtl");
    EXPECT_EQ(mtl_file_name("my_model.mtl"), "my_model.mtl.mtl");
    EXPECT_EQ(mtl_file_name("my model.mtl"), "my_model.mtl");  // another file already
}

class MeshFileWrite : public testing::TempDirTest {
protected:
    MeshFileWrite() : TempDirTest("mesh-write") {}
    static mesh::TriangleMesh triangle() {
        mesh::TriangleMesh mesh;
        mesh.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
        mesh.indices = {0, 1, 2};
        return mesh;
    }
};

TEST_F(MeshFileWrite, AFailedWriteLeavesNoFileBehind) {
    // The library could be written, the OBJ file not: neither appears.
    std::filesystem::create_directory(dir_ / "taken.obj");
    // Folders occupy the output names, so the OBJ fails in the first export and the library in the
    // second. Passing a material makes a library necessary.
    std::filesystem::create_directory(dir_ / "folder.mtl");
    const auto written = export_obj_with_metadata(path("taken.obj"), triangle(), {{.name = "m"}}, {}, {}, {});
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().kind(), ErrorKind::Io);
    // Nor when the library's place is the folder.
    EXPECT_FALSE(export_obj_with_metadata(path("folder.obj"), triangle(), {{.name = "m"}}, {}, {}, {}));
    // Listing the whole folder also catches temporary files left under other names.
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "taken.obj" || name == "folder.mtl") << name;
    }
}

TEST_F(MeshFileWrite, LeftOverIndicesNameNoTriangle) {
    mesh::TriangleMesh mesh = triangle();
    mesh.indices.push_back(9);
    ASSERT_TRUE(export_obj_with_metadata(path("t.obj"), mesh, {}, {}, {}, {}));
    // With no materials there is no mtllib line, and the indices are written counting from 1.
    EXPECT_EQ(testing::read_text(dir_ / "t.obj"), "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    const auto stl = export_stl(path("t.stl"), mesh, true);
    ASSERT_TRUE(stl) << stl.error().message();
    // A binary STL has an 80-byte header, a 4-byte count and 50 bytes per triangle, so 134 bytes
    // mean exactly one triangle.
    EXPECT_EQ(std::filesystem::file_size(dir_ / "t.stl"), 84u + 50u);
}

TEST(StlWatertight, EveryUndirectedEdgeTwice) {
    const struct {
        std::vector<std::uint32_t> indices;
        bool watertight;
    } cases[] = {
        {{}, true},
        {{0, 1, 2}, false},
        {{0, 1, 2, 2, 1, 0}, true},
        {{0, 1, 2, 0, 1, 2, 0, 1, 2}, false},
        {{0, 2, 1, 0, 1, 3, 1, 2, 3, 2, 3, 0}, true},
        {{0, 2, 1, 0, 1, 3, 1, 2, 3}, false},
        // A leftover index is no triangle.
        {{0, 1, 2, 2, 1, 0, 5}, true},
    };
    for (const auto& c : cases) EXPECT_EQ(is_watertight(c.indices), c.watertight) << c.indices.size();
}

}  // namespace
}  // namespace qv::mesh::files
