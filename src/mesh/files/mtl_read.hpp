// MTL material libraries: "newmtl" starts a material, "Kd", "Ka" and "Ks"
// give its colours and "map_Kd" its diffuse texture; every other statement
// is ignored, and so is anything before the first "newmtl".
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "foundation/core/error.hpp"
#include "mesh/files/obj_material.hpp"

namespace qv::mesh::files {

// The most materials one OBJ import takes from all its libraries together,
// and the most one library may hold.
inline constexpr std::size_t kMaxMaterials = std::size_t{1} << 16;

// The materials of the library at `path`, one per name, in the order their
// names first appear; a later "newmtl" of the same name replaces the
// earlier material. Colours a material does not give are (0, 0, 0); a
// component missing from a "Kd" line is 0.8, from "Ka" or "Ks" 0. An Io
// error when the file cannot be opened (it must be a regular file) or read.
// A Render error, "MTL library holds more than {max_materials} materials",
// as soon as a name past `max_materials` appears: the count is checked
// before the material is stored, so a file of millions of "newmtl" lines
// costs no more than the budget.
Result<std::vector<ObjMaterial>> parse_mtl_file(std::string_view path, std::size_t max_materials = kMaxMaterials);

}  // namespace qv::mesh::files
