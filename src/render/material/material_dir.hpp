// Where the default terrain material images live: the folder named by
// QUARVEX_MATERIAL_DIR, else "assets/materials" (relative to the working
// directory when a file is opened).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qv::render::material {

inline constexpr const char* kMaterialDirVariable = "QUARVEX_MATERIAL_DIR";
inline constexpr std::string_view kDefaultMaterialDir = "assets/materials";

// The variable's value; the default when it is unset or not valid UTF-8. An
// empty value names the working directory itself.
std::string material_directory();

// The material directory joined with the file name, as text, when something
// exists at that path (only its existence is asked); nothing otherwise.
// Bytes of the path that are not valid UTF-8 become U+FFFD.
std::optional<std::string> resolve_default_texture(std::string_view file_name);

}  // namespace qv::render::material
