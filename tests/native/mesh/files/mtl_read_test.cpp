/*
 * Writes small material libraries to a temporary folder and checks what comes back, either from
 * parse_mtl_file directly or through import_obj following the mtllib lines of an OBJ file. The
 * direct tests cover colour defaults, repeated names, the limit on materials and I/O errors. The
 * import tests cover how several libraries are joined and which paths are followed. The two routes
 * differ on failure: the parser reports a library it cannot open, while the import goes on without
 * it.
 */
#include "mesh/files/mtl_read.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "mesh/files/obj_read.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace qv::mesh::files {
namespace {

using Rgb = std::array<float, 3>;

class MtlRead : public testing::TempDirTest {
protected:
    MtlRead() : TempDirTest("mtl-read") {}
    // Parent folders are created first, so a name such as "sub/b.mtl" works without further setup.
    void write(const std::string& name, std::string_view text) {
        std::filesystem::create_directories((dir_ / name).parent_path());
        testing::write_text(dir_ / name, text);
    }
};

TEST_F(MtlRead, ColoursTakeTheirDefaultsPerComponent) {
    // A missing or unreadable component takes its own default and the others keep their place: "Kd
    // 1" gives (1, 0.8, 0.8) and "Ks x 2" gives (0, 2, 0).
    write("m.mtl",
          "Kd 0.1 0.2 0.3\n"  // before any newmtl: ignored
          "newmtl one\nKd 1\nKa 0.5\nKs x 2\nmap_Kd -s tex.png\n"
          "newmtl bare\nKd\n"
          "newmtl none\nNs 10\nillum 2\nmap_Kd\n"
          "newmtl\n");
    const auto materials = parse_mtl_file(path("m.mtl"));
    ASSERT_TRUE(materials) << materials.error().message();
    ASSERT_EQ(materials->size(), 4u);
    const ObjMaterial& one = (*materials)[0];
    EXPECT_EQ(one.name, "one");
    EXPECT_EQ(one.diffuse_color, (Rgb{1.0f, 0.8f, 0.8f}));
    EXPECT_EQ(one.ambient_color, (Rgb{0.5f, 0, 0}));
    EXPECT_EQ(one.specular_color, (Rgb{0, 2, 0}));
    // Options are not told apart from the texture name.
    EXPECT_EQ(one.diffuse_texture, "-s");
    // A Kd line without numbers gives 0.8 throughout, whereas a material with no Kd line at all,
    // like "none" below, stays black.
    EXPECT_EQ((*materials)[1].diffuse_color, (Rgb{0.8f, 0.8f, 0.8f}));
    const ObjMaterial& none = (*materials)[2];
    EXPECT_EQ(none.diffuse_color, (Rgb{0, 0, 0}));
    EXPECT_FALSE(none.diffuse_texture);
    // A newmtl without a name still starts a material, with an empty name.
    EXPECT_EQ((*materials)[3].name, "");
}

TEST_F(MtlRead, ALaterMaterialOfTheSameNameReplacesTheEarlier) {
    write("m.mtl", "newmtl red\nKd 1 0 0\nnewmtl blue\nKd 0 0 1\nnewmtl red\nKd 0.5 0 0\n");
    const auto materials = parse_mtl_file(path("m.mtl"));
    ASSERT_TRUE(materials) << materials.error().message();
    // The second "red" takes over the slot of the first, so order follows first appearance: red
    // stays at 0 although its final values come after blue.
    ASSERT_EQ(materials->size(), 2u);
    EXPECT_EQ((*materials)[0].name, "red");
    EXPECT_EQ((*materials)[0].diffuse_color, (Rgb{0.5f, 0, 0}));
    EXPECT_EQ((*materials)[1].name, "blue");
}

TEST_F(MtlRead, NamesPastTheBudgetAreRefusedButRepeatsAreNot) {
    write("m.mtl", "newmtl a\nnewmtl b\nnewmtl a\nnewmtl b\n");
    // The limit counts distinct names, not statements: four newmtl lines with two names fit a
    // limit of 2, and with a limit of 1 the first "b" is refused.
    const auto within = parse_mtl_file(path("m.mtl"), 2);
    ASSERT_TRUE(within) << within.error().message();
    EXPECT_EQ(within->size(), 2u);
    const auto past = parse_mtl_file(path("m.mtl"), 1);
    ASSERT_FALSE(past);
    EXPECT_EQ(past.error().kind(), ErrorKind::Render);
    EXPECT_EQ(past.error().message(), "MTL library holds more than 1 materials");
}

TEST_F(MtlRead, EveryLibraryOfAnObjFileAddsItsMaterials) {
    write("a.mtl", "newmtl red\nKd 1 0 0\n");
    write("sub/b.mtl", "newmtl red\nKd 0 1 0\nnewmtl green\n");
    // Neither extra.mtl nor missing.mtl is ever written, and the import must still succeed.
    write("scene.obj", "mtllib a.mtl\nmtllib sub/b.mtl extra.mtl\nmtllib missing.mtl\nv 0 0 0\n");
    const auto scene = import_obj(path("scene.obj"));
    ASSERT_TRUE(scene) << scene.error().message();
    // Replacement by name stops at the end of a library: both "red" materials survive, in the
    // order the libraries are named.
    ASSERT_EQ(scene->materials.size(), 3u);
    EXPECT_EQ(scene->materials[0].diffuse_color, (Rgb{1, 0, 0}));
    EXPECT_EQ(scene->materials[1].name, "red");
    EXPECT_EQ(scene->materials[1].diffuse_color, (Rgb{0, 1, 0}));
    EXPECT_EQ(scene->materials[2].name, "green");
}

TEST_F(MtlRead, LibrariesOutsideTheObjFolderAreNotRead) {
    // A library beside the OBJ folder, reachable by name only by leaving it.
    write("outside.mtl", "newmtl secret\n");
    write("obj/inside.mtl", "newmtl ok\n");
    // Judged by its path alone, link.mtl lies inside the folder; only its resolved target shows
    // that it leads out. near.mtl is the counterpart whose target stays inside.
    std::filesystem::create_symlink(dir_ / "outside.mtl", dir_ / "obj" / "link.mtl");
    std::filesystem::create_symlink(dir_ / "obj" / "inside.mtl", dir_ / "obj" / "near.mtl");
    std::filesystem::create_directory(dir_ / "obj" / "folder.mtl");
    const std::string absolute = (dir_ / "outside.mtl").string();
    for (const std::string& name : {std::string("../outside.mtl"), absolute, std::string("link.mtl"),
                                    std::string("./../obj/../outside.mtl"), std::string("folder.mtl"),
                                    std::string("/dev/zero"), std::string("/etc/passwd")}) {
        write("obj/scene.obj", "mtllib " + name + "\nv 0 0 0\n");
        const auto scene = import_obj(path("obj/scene.obj"));
        // A library that is passed over does not fail the import; the only trace is the empty
        // material list.
        ASSERT_TRUE(scene) << name << ": " << scene.error().message();
        EXPECT_TRUE(scene->materials.empty()) << name;
    }
    // A link that stays inside the folder is followed.
    write("obj/scene.obj", "mtllib near.mtl\n");
    const auto scene = import_obj(path("obj/scene.obj"));
    ASSERT_TRUE(scene) << scene.error().message();
    ASSERT_EQ(scene->materials.size(), 1u);
    EXPECT_EQ(scene->materials[0].name, "ok");
}

TEST_F(MtlRead, AnUnreadableLibraryIsAnIoError) {
    // A folder counts as unreadable just like a missing file.
    for (const std::string& where : {path("missing.mtl"), dir_.string()}) {
        const auto materials = parse_mtl_file(where);
        ASSERT_FALSE(materials) << where;
        EXPECT_EQ(materials.error().kind(), ErrorKind::Io) << where;
    }
}

}  // namespace
}  // namespace qv::mesh::files
