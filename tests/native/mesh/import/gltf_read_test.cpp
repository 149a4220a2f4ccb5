/*
 * Runs import_gltf_with_metadata over small glTF and GLB files that are built in memory and
 * written to a temporary folder. triangle_bytes supplies the geometry, triangle_json wraps it in a
 * scene whose buffer is a file name, a data URI or absent, and triangle_glb packs both into one
 * binary container. Tests make variants by replacing exact substrings of that JSON or overwriting
 * bytes of the buffer, so the helpers' literals and offsets must stay in step with them.
 * Successful imports are checked for mesh and material values, refused ones for a false result
 * and, for GLB chunks, the exact error.
 */
#include "mesh/import/gltf_read.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace qv::mesh::import {
namespace {

namespace fs = std::filesystem;

// Three corners in the z = 0 plane, their normals +z, and indices 0 1 2:
// 36 + 36 + 6 bytes, padded to 80.
std::string triangle_bytes() {
    const float data[18] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 1, 0, 0, 1};
    // The fourth index is filler that no accessor reads: 72 + 8 bytes ends exactly at the buffer's
    // 80.
    const std::uint16_t idx[4] = {0, 1, 2, 0};
    std::string out(80, '\0');
    std::memcpy(out.data(), data, sizeof data);
    // Index i sits at byte 72 + 2 * i; the second bufferView and the out-of-range index case below
    // rely on that.
    std::memcpy(out.data() + 72, idx, sizeof idx);
    return out;
}

// Packs three bytes at a time into 24 bits and emits four 6-bit digits, with '=' for bytes a short
// last group lacks. The 80 bytes of triangle_bytes leave a group of two, so they become 27 * 4 =
// 108 characters ending in one '='.
std::string base64(const std::string& in) {
    static const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < in.size(); i += 3) {
        // Without the cast, a byte of 0x80 or more, as in the float 1.0, could sign-extend and
        // overwrite the higher bits.
        std::uint32_t v = static_cast<unsigned char>(in[i]) << 16;
        if (i + 1 < in.size()) v |= static_cast<unsigned char>(in[i + 1]) << 8;
        if (i + 2 < in.size()) v |= static_cast<unsigned char>(in[i + 2]);
        out += k[(v >> 18) & 63];
        out += k[(v >> 12) & 63];
        out += i + 1 < in.size() ? k[(v >> 6) & 63] : '=';
        out += i + 2 < in.size() ? k[v & 63] : '=';
    }
    return out;
}

// A one-triangle scene whose buffer is at `uri`, under one node with the
// given extra node members.
std::string triangle_json(const std::string& uri, const std::string& node_extra = "") {
    // node_extra follows "mesh":0 directly, so it must be empty or start with a comma. An empty
    // uri drops the member altogether, which is how a GLB points at its own binary chunk.
    // Positions and normals share the first view at 36 bytes each; indices take bytes 72 to 77.
    return R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],)"
           R"("nodes":[{"name":"tri","mesh":0)" + node_extra + R"(}],)"
           R"("meshes":[{"primitives":[{"attributes":{"POSITION":0,"NORMAL":1},"indices":2,"material":0}]}],)"
           R"("materials":[{"name":"red","pbrMetallicRoughness":{"baseColorFactor":[1,0,0,0.5]}}],)"
           R"("buffers":[{"byteLength":80)" + (uri.empty() ? std::string() : R"(,"uri":")" + uri + "\"") + R"(}],)"
           R"("bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":72},{"buffer":0,"byteOffset":72,"byteLength":6}],)"
           R"("accessors":[)"
           R"({"bufferView":0,"byteOffset":0,"componentType":5126,"count":3,"type":"VEC3","min":[0,0,0],"max":[1,1,0]},)"
           R"({"bufferView":0,"byteOffset":36,"componentType":5126,"count":3,"type":"VEC3"},)"
           R"({"bufferView":1,"componentType":5123,"count":3,"type":"SCALAR"}]})";
}

// Gives a test its own folder and deletes it with its contents afterwards. The glTF files go into
// the scene subfolder, so root_ above it can hold a buffer that lies outside the asset's folder.
class GltfRead : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X's in place, so it needs a writable string.
        std::string tmpl = (fs::temp_directory_path() / "gltf_read_XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        // Set after the check: if mkdtemp fails, gtest still runs TearDown, and an empty root_
        // leaves it nothing to delete.
        root_ = tmpl;
        fs::create_directory(root_ / "scene");
    }
    void TearDown() override { fs::remove_all(root_); }

    // Returns the full path so that a call can stand as the importer's argument. The temporary
    // stream closes at the end of its statement, so the bytes are flushed before the path is used.
    // The parent folder must already exist.
    std::string write(const fs::path& relative, const std::string& bytes) {
        const fs::path p = root_ / relative;
        std::ofstream(p, std::ios::binary) << bytes;
        return p.string();
    }

    fs::path root_;
};

TEST_F(GltfRead, SingleTriangleWithAnExternalBufferAndItsMaterial) {
    // The relative uri is resolved against the glTF file's folder, so both files go into scene.
    write("scene/tri.bin", triangle_bytes());
    const auto scene = import_gltf_with_metadata(write("scene/tri.gltf", triangle_json("tri.bin")));
    ASSERT_TRUE(scene) << scene.error().message();
    EXPECT_EQ(scene->mesh.positions, (std::vector<std::array<float, 3>>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}));
    EXPECT_EQ(scene->mesh.indices, (std::vector<std::uint32_t>{0, 1, 2}));
    EXPECT_EQ(scene->mesh.normals, (std::vector<std::array<float, 3>>(3, {0, 0, 1})));
    EXPECT_TRUE(scene->mesh.uvs.empty());
    // One entry for the one primitive; a stored index 0 is not the same as an empty optional.
    EXPECT_EQ(scene->primitive_materials, (std::vector<std::optional<std::uint64_t>>{0}));
    ASSERT_EQ(scene->materials.size(), 1u);
    EXPECT_EQ(scene->materials[0].name, "red");
    EXPECT_EQ(scene->materials[0].base_color_factor, (std::array<float, 4>{1, 0, 0, 0.5f}));
}

TEST_F(GltfRead, NodeTransformsMoveAndTurnTheMesh) {
    struct Case {
        const char* node_extra;
        std::vector<std::array<float, 3>> positions;
        std::array<float, 3> normal;
    };
    // The rotation is a quaternion in x, y, z, w order. Sine and cosine of 45 degrees make a
    // 90-degree turn, so corner (0, 1, 0) lands on (0, 0, 1); its rounding is why results are
    // compared within 1e-5.
    const Case cases[] = {
        {R"(,"translation":[1,2,3])", {{1, 2, 3}, {2, 2, 3}, {1, 3, 3}}, {0, 0, 1}},
        // A quarter turn about x: y goes to z, z to -y.
        {R"(,"rotation":[0.70710678,0,0,0.70710678])", {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, {0, -1, 0}},
        // Non-uniform scale: positions stretch, the normal stays unit and +z.
        {R"(,"scale":[2,4,8])", {{0, 0, 0}, {2, 0, 0}, {0, 4, 0}}, {0, 0, 1}},
    };
    for (const Case& c : cases) {
        const std::string json = triangle_json("data:application/octet-stream;base64," + base64(triangle_bytes()), c.node_extra);
        const auto scene = import_gltf_with_metadata(write("scene/moved.gltf", json));
        ASSERT_TRUE(scene) << c.node_extra << ": " << scene.error().message();
        ASSERT_EQ(scene->mesh.positions.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i)
            for (std::size_t k = 0; k < 3; ++k) {
                EXPECT_NEAR(scene->mesh.positions[i][k], c.positions[i][k], 1e-5) << c.node_extra;
                // Under the scale, the inverse transpose takes the normal to (0, 0, 1/8), so a
                // length of 1 shows that it is normalized again.
                EXPECT_NEAR(scene->mesh.normals[i][k], c.normal[k], 1e-5) << c.node_extra;
            }
    }
}

TEST_F(GltfRead, ChildNodesComposeWithTheirParents) {
    std::string json = triangle_json("data:application/octet-stream;base64," + base64(triangle_bytes()));
    // Must match the nodes text in triangle_json exactly; otherwise find returns npos and replace
    // throws.
    const std::string one = R"("nodes":[{"name":"tri","mesh":0}],)";
    // Node 0 stays the scene's root but loses its mesh to node 1, which is reached through
    // children alone.
    const std::string two = R"("nodes":[{"name":"top","translation":[10,0,0],"children":[1]},)"
                            R"({"name":"tri","mesh":0,"translation":[0,5,0]}],)";
    json.replace(json.find(one), one.size(), two);
    const auto scene = import_gltf_with_metadata(write("scene/tree.gltf", json));
    ASSERT_TRUE(scene) << scene.error().message();
    // The corner at the origin gets both translations: (10, 0, 0) + (0, 5, 0).
    EXPECT_EQ(scene->mesh.positions[0], (std::array<float, 3>{10, 5, 0}));
    EXPECT_EQ(scene->mesh.vertex_count(), 3u);

    // A node that is its own child is refused, not walked forever.
    json = triangle_json("data:application/octet-stream;base64," + base64(triangle_bytes()));
    json.replace(json.find(one), one.size(), R"("nodes":[{"name":"tri","mesh":0,"children":[0]}],)");
    EXPECT_FALSE(import_gltf_with_metadata(write("scene/loop.gltf", json)));
}

// The one-triangle scene in a GLB container: header, JSON chunk, binary
// chunk; `bin_length` overrides the binary chunk's stated length.
std::string triangle_glb(std::optional<std::uint32_t> bin_length = std::nullopt) {
    std::string json = triangle_json("");
    while (json.size() % 4 != 0) json += ' ';
    // GLB chunks are aligned to 4 bytes: the JSON is padded with spaces, while 80 binary bytes
    // need no padding.
    const std::string bin = triangle_bytes();
    std::string glb;
    // Appends the bytes in host order. GLB integers are little-endian, so this relies on a
    // little-endian machine.
    auto u32 = [&glb](std::uint32_t v) { glb.append(reinterpret_cast<const char*>(&v), 4); };
    glb += "glTF";
    u32(2);
    // The total comes from the real sizes, so with bin_length given the header stays right and the
    // chunk's claim alone is wrong.
    u32(static_cast<std::uint32_t>(12 + 8 + json.size() + 8 + bin.size()));
    // A chunk's length counts its payload without the 8 bytes of its own header.
    u32(static_cast<std::uint32_t>(json.size()));
    u32(0x4E4F534A);
    glb += json;
    u32(bin_length.value_or(static_cast<std::uint32_t>(bin.size())));
    u32(0x004E4942);
    glb += bin;
    return glb;
}

TEST_F(GltfRead, BinaryGlbCarriesItsOwnBuffer) {
    // No buffer file is written, so the vertices can come only from the binary chunk.
    const auto scene = import_gltf_with_metadata(write("scene/tri.glb", triangle_glb()));
    ASSERT_TRUE(scene) << scene.error().message();
    EXPECT_EQ(scene->mesh.vertex_count(), 3u);
    EXPECT_EQ(scene->mesh.triangle_count(), 1u);
}

TEST_F(GltfRead, GlbChunksMustEndInsideTheFile) {
    // 88 claims the 80 bytes of payload and the chunk's own 8-byte header:
    // it ends 8 bytes past the file, which a check of the payload against
    // what follows the JSON chunk alone lets through.
    for (const std::uint32_t claimed : {88u, 84u, 0xFFFFFFF0u}) {
        const std::string glb = triangle_glb(claimed);
        // The error names the byte where the chunk's header starts, 8 bytes before its payload.
        const std::size_t chunk_at = glb.size() - 8 - 80;
        const auto scene = import_gltf_with_metadata(write("scene/long.glb", glb));
        ASSERT_FALSE(scene) << claimed;
        EXPECT_EQ(scene.error().kind(), ErrorKind::Io);
        EXPECT_EQ(scene.error().message(), "GLB chunk of " + std::to_string(claimed) + " bytes at byte " +
                                               std::to_string(chunk_at) + " reaches past the end of the file");
    }
}

TEST_F(GltfRead, RefusesFilesItCannotOrMustNotRead) {
    // This file exists and holds good data, so the two cases that point at it are refused for
    // where it lies, not because it cannot be opened.
    write("outside.bin", triangle_bytes());
    write("scene/tri.bin", triangle_bytes());
    const std::string absolute = (root_ / "outside.bin").string();
    struct Case {
        const char* what;
        std::string path;
    };
    const Case cases[] = {
        {"missing file", (root_ / "scene/missing.gltf").string()},
        {"a folder", (root_ / "scene").string()},
        {"bad JSON", write("scene/bad.gltf", "{\"asset\": {\"version\": \"2.0\"")},
        {"buffer above the folder", write("scene/up.gltf", triangle_json("../outside.bin"))},
        {"buffer at an absolute path", write("scene/abs.gltf", triangle_json(absolute))},
        {"missing buffer", write("scene/nobuf.gltf", triangle_json("gone.bin"))},
        {"index past the vertices",
         write("scene/far.gltf", [] {
             std::string b = triangle_bytes();
             // Overwrites the third index at byte 76 and the second at byte 74, so the triangle
             // becomes 0 7 7 with vertices 0 to 2.
             const std::uint16_t i = 7;
             std::memcpy(b.data() + 76, &i, 2);
             std::memcpy(b.data() + 74, &i, 2);
             return triangle_json("data:application/octet-stream;base64," + base64(b));
         }())},
        {"texture coordinates from a missing accessor",
         write("scene/uv.gltf", [] {
             std::string json = triangle_json("data:application/octet-stream;base64," + base64(triangle_bytes()));
             const std::string normal = R"("NORMAL":1)";
             // The scene has accessors 0 to 2, so 9 refers to nothing; the import must fail rather
             // than drop the attribute.
             json.replace(json.find(normal), normal.size(), normal + R"(,"TEXCOORD_0":9)");
             return json;
         }())},
    };
    for (const Case& c : cases) {
        const auto scene = import_gltf_with_metadata(c.path);
        EXPECT_FALSE(scene) << c.what;
    }
}

}  // namespace
}  // namespace qv::mesh::import
