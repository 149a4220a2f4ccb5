/*
 * Feeds short OBJ texts to parse_obj and checks the returned meshes, then gives import_obj paths
 * it must refuse. In the parsed meshes a face corner becomes a vertex of its own, so attributes
 * run parallel to positions.
 */
#include "mesh/import/obj_read.hpp"

#include <gtest/gtest.h>

namespace qv::obj_read {
namespace {

TEST(ObjRead, QuadIsSplitIntoTwoTrianglesKeepingItsCornerPairs) {
    const auto mesh = parse_obj(
        "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n"
        "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nvn 0 0 1\n"
        "f 1/1/1 2/2/1 3/3/1 4/4/1\n");
    ASSERT_TRUE(mesh) << mesh.error().message();
    ASSERT_EQ(mesh->positions.size(), 6u);
    // The two corners on the diagonal are stored twice: 3 + 3 vertices from four.
    EXPECT_EQ(mesh->indices, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5}));
    ASSERT_EQ(mesh->normals.size(), 6u);
    ASSERT_EQ(mesh->uvs.size(), 6u);
    // Each corner keeps the texture coordinate the file paired with it.
    for (std::size_t i = 0; i < 6; ++i) {
        // The vt lines repeat the x and y of the v lines, so this holds whichever diagonal splits
        // the quad.
        EXPECT_EQ(mesh->uvs[i][0], mesh->positions[i][0]);
        EXPECT_EQ(mesh->uvs[i][1], mesh->positions[i][1]);
        EXPECT_EQ(mesh->normals[i][2], 1.0f);
    }
}

TEST(ObjRead, NormalsGivenForOnlySomeCornersAreDropped) {
    const auto mesh = parse_obj("v 0 0 0\nv 1 0 0\nv 0 1 0\nvn 0 0 1\nf 1//1 2 3\n");
    ASSERT_TRUE(mesh) << mesh.error().message();
    EXPECT_EQ(mesh->positions.size(), 3u);
    EXPECT_TRUE(mesh->normals.empty());
    EXPECT_TRUE(mesh->uvs.empty());
}

TEST(ObjRead, RefusesTextsWithoutUsableFaces) {
    // In the last text the face names vertices 2 and 3, but one exists.
    for (const char* text : {"", "v 0 0 0\nv 1 0 0\n", "v 0 0 0\nf 1 2 3\n"}) {
        const auto mesh = parse_obj(text);
        EXPECT_FALSE(mesh) << text;
    }
}

TEST(ObjRead, OpensOnlyRegularFiles) {
    EXPECT_FALSE(import_obj("/"));
    EXPECT_FALSE(import_obj("/nonexistent/cube.obj"));
}

}  // namespace
}  // namespace qv::obj_read
