// MTL material libraries: "newmtl" starts a material, "Kd", "Ka" and "Ks"
// give its colours and "map_Kd" its diffuse texture; every other statement
// is ignored, and so is anything before the first "newmtl".
#pragma once

#include <string_view>
#include <vector>

#include "foundation/core/error.hpp"
#include "mesh/files/obj_material.hpp"

namespace qv::mesh_files {

// The materials of the library at `path`, one per name, in the order their
// names first appear; a later "newmtl" of the same name replaces the
// earlier material. Colours a material does not give are (0, 0, 0); a
// component missing from a "Kd" line is 0.8, from "Ka" or "Ks" 0. An Io
// error when the file cannot be opened (it must be a regular file) or read.
Result<std::vector<ObjMaterial>> parse_mtl_file(std::string_view path);

}  // namespace qv::mesh_files
