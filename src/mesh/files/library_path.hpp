// Where an OBJ file's "mtllib" name may lead. The name comes from the file,
// not from the caller, so it is looked up only inside the OBJ file's own
// folder: an absolute name, a ".." component, or a name that resolves
// outside that folder (through symbolic links too) leads nowhere, and the
// library is then treated like a missing one.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qv::mesh::files {

// The folder part of a path: "" for a bare file name, "/" for a file at
// the root.
std::string_view folder_part(std::string_view path);

// The resolved path of the library `name` next to the OBJ file at
// `obj_path`, or nothing when the name may not be followed or names nothing
// that exists. Whether it is a regular file is left to the open.
std::optional<std::string> material_library_path(std::string_view obj_path, std::string_view name);

}  // namespace qv::mesh::files
