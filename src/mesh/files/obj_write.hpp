// The shared mesh written as a Wavefront OBJ file, with an MTL library
// beside it when materials are given, and faces grouped by material,
// group and object as the caller lists them. Read back by import_obj it
// gives the same triangles with the same corner positions, uvs, normals
// and groups.
#pragma once

#include <string_view>
#include <vector>

#include "foundation/core/error.hpp"
#include "mesh/files/obj_material.hpp"
#include "mesh/triangle_mesh/triangle_mesh.hpp"

namespace qv::mesh::files {

// The library's file name for the OBJ path: its file stem and ".mtl"
// ("b.c.mtl" for "a/b.c.obj"), "materials.mtl" when the path ends in no
// file name, each white space character of the stem replaced by "_"
// ("my_model.mtl" for "my model.obj"), and ".mtl" once more where that
// would be the OBJ file's own name ("out.mtl.mtl" for "out.mtl"). It is
// written in the OBJ path's folder.
std::string mtl_file_name(std::string_view obj_path);

// Everything is checked before a byte is written, so a refused call leaves
// no file changed: names with control characters or white space
// (InvalidArgument: "OBJ names must not contain control characters: ..."
// or "OBJ names must not contain white space: ..."), a
// group naming a triangle past the mesh's ("export: material group 'red'
// references triangle 3 (out of 3)", likewise "g group" and "o group"), a
// triangle naming a vertex past the positions ("export: triangle 0
// references vertex 7 (out of 3)"), both Render errors. uvs and normals
// are written when they have one entry per vertex, and faces then name
// them by the vertex's own number. Both files take their place only once
// written in full (formats::ReplacingOutput): a failure to write (an Io
// error) leaves what was there before.
Result<void> export_obj_with_metadata(std::string_view path, const mesh::TriangleMesh& mesh,
                                      const std::vector<ObjMaterial>& materials, const FaceGroups& material_groups,
                                      const FaceGroups& g_groups, const FaceGroups& o_groups);

}  // namespace qv::mesh::files
