/*
 * Looks up default texture files in a folder that is read from the environment on every call, so a
 * changed variable applies from the next lookup.
 */
#include "render/material/material_dir.hpp"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "foundation/util/unicode_text.hpp"

namespace qv::render::material {

std::string material_directory() {
    const char* value = std::getenv(kMaterialDirVariable);
    if (value == nullptr || !foundation::util::is_valid_utf8(value)) return std::string(kDefaultMaterialDir);
    return value;
}

std::optional<std::string> resolve_default_texture(std::string_view file_name) {
    const std::filesystem::path path = std::filesystem::path(material_directory()) / std::string(file_name);
    // With an error_code, exists returns false on failure instead of throwing, so an unreadable
    // folder gives nothing, like a missing file.
    std::error_code error;
    if (!std::filesystem::exists(path, error)) return std::nullopt;
    return foundation::util::utf8_lossy(path.string());
}

}  // namespace qv::render::material
