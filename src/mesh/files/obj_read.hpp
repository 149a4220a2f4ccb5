// Wavefront OBJ files read into the shared mesh in one pass, line by line.
// Polygons become fans of triangles from their first corner, in the file's
// winding; corners that name the same position, texture coordinate and
// normal share one vertex, numbered in the order first met. Nothing the
// file does not state is computed: no normals, no tangents, no flipped or
// normalised values. Materials come from the "mtllib" libraries found in
// the OBJ file's own folder; a library that cannot be read is left out.
#pragma once

#include <string_view>
#include <vector>

#include "foundation/core/error.hpp"
#include "mesh/files/obj_material.hpp"
#include "mesh/triangle_mesh/triangle_mesh.hpp"

namespace qv::mesh::files {

struct ObjImport {
    // Normals and uvs are empty until the first corner that gives one and
    // from then on have one entry per vertex: vertices made before it get
    // zeros, later vertices without one get (0, 0) and the normal (0, 0, 1).
    // Tangents are always empty.
    mesh::TriangleMesh mesh;
    // Library by library in the order of the "mtllib" lines, each library
    // once however often it is named.
    std::vector<ObjMaterial> materials;
    FaceGroups groups;    // by "usemtl"
    FaceGroups g_groups;  // by "g"
    FaceGroups o_groups;  // by "o"
};

// The OBJ file at `path` (a regular file). A face with fewer than three
// corners, a corner without a position and an index outside what was read
// before its line are Render errors "OBJ parse error at line N: ...", and
// so is an "mtllib" line whose library would take the materials past
// kMaxMaterials of mtl_read.hpp ("material libraries hold more than 65536 materials"); an
// unreadable file is an Io error. The first error ends the import.
Result<ObjImport> import_obj(std::string_view path);

}  // namespace qv::mesh::files
