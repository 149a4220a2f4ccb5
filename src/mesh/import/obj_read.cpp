/*
 * Reads OBJ text into a mesh in two passes over the parsed shapes. The first pass checks every
 * face corner and settles whether the normals and texture coordinates can be kept; the second
 * copies the corners out. The second does no bounds checks of its own, so it relies on the first
 * having returned at a bad position index and on the two flags it set. A file is loaded whole and
 * then takes the same path as text already in memory.
 */
#include "mesh/import/obj_read.hpp"

#include <tiny_obj_loader.h>
#include <unistd.h>

#include <limits>
#include <string>

#include "formats/files/regular_file.hpp"

namespace qv::obj_read {

namespace {

// Whole OBJ texts above this are refused before anything is allocated.
constexpr std::uint64_t kMaxObjBytes = 1ull << 30;

Result<std::string> read_text(std::string_view path) {
    return formats::read_regular_file(path, kMaxObjBytes, "OBJ file");
}

}  // namespace

Result<mesh::TriangleMesh> parse_obj(std::string_view text) {
    tinyobj::ObjReaderConfig config;
    config.triangulate = true;
    config.vertex_color = false;
    tinyobj::ObjReader reader;
    if (!reader.ParseFromString(std::string(text), std::string(), config)) {
        std::string why = reader.Error();
        while (!why.empty() && (why.back() == '\n' || why.back() == '\r')) why.pop_back();
        return unexpected(Error::invalid_data(why.empty() ? "malformed OBJ text" : why));
    }
    const tinyobj::attrib_t& a = reader.GetAttrib();
    std::size_t corners = 0;
    bool all_normals = true, all_uvs = true;
    for (const tinyobj::shape_t& shape : reader.GetShapes())
        for (const tinyobj::index_t& i : shape.mesh.indices) {
            ++corners;
            // The sign is tested before the cast, since a negative index would turn into a huge
            // unsigned one. Vertex 4 uses floats 12 to 14, so the array must hold at least 15.
            if (i.vertex_index < 0 || static_cast<std::size_t>(i.vertex_index) * 3 + 2 >= a.vertices.size())
                return unexpected(Error::invalid_data("OBJ face refers to a missing vertex"));
            // Unlike a missing position this is no error: one corner without a usable normal drops
            // the normals of the whole mesh, and texture coordinates follow the same rule through
            // their own flag.
            if (i.normal_index < 0 || static_cast<std::size_t>(i.normal_index) * 3 + 2 >= a.normals.size())
                all_normals = false;
            if (i.texcoord_index < 0 || static_cast<std::size_t>(i.texcoord_index) * 2 + 1 >= a.texcoords.size())
                all_uvs = false;
        }
    if (corners == 0) return unexpected(Error::invalid_data("OBJ file has no faces"));
    // Each corner becomes a vertex, so the corner count must fit the 32-bit indices.
    if (corners > std::numeric_limits<std::uint32_t>::max())
        return unexpected(Error::invalid_data("OBJ file has too many face corners"));

    mesh::TriangleMesh out = mesh::TriangleMesh::with_capacity(corners, corners);
    for (const tinyobj::shape_t& shape : reader.GetShapes())
        for (const tinyobj::index_t& i : shape.mesh.indices) {
            const std::size_t v = static_cast<std::size_t>(i.vertex_index) * 3;
            // Taken before the position is appended, so it names the vertex about to be written: a
            // single quad, split into two triangles, gives six vertices and the indices 0 to 5.
            out.indices.push_back(static_cast<std::uint32_t>(out.positions.size()));
            out.positions.push_back({a.vertices[v], a.vertices[v + 1], a.vertices[v + 2]});
            if (all_normals) {
                const std::size_t n = static_cast<std::size_t>(i.normal_index) * 3;
                out.normals.push_back({a.normals[n], a.normals[n + 1], a.normals[n + 2]});
            }
            if (all_uvs) {
                const std::size_t t = static_cast<std::size_t>(i.texcoord_index) * 2;
                out.uvs.push_back({a.texcoords[t], a.texcoords[t + 1]});
            }
        }
    return out;
}

Result<mesh::TriangleMesh> import_obj(std::string_view path) {
    auto text = read_text(path);
    if (!text) return unexpected(std::move(text).error());
    return parse_obj(*text);
}

}  // namespace qv::obj_read
