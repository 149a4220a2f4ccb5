/*
 * Splits the folder off an OBJ path and looks a library name up in it, passing on a resolved path
 * only when the lookup reports it as inside.
 */
#include "mesh/files/library_path.hpp"

#include "formats/files/contained_path.hpp"

namespace qv::mesh::files {

std::string_view folder_part(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return {};
    // Cutting at 0 would give "", the value for a bare file name, so "/a.obj" keeps its slash.
    if (slash == 0) return path.substr(0, 1);
    return path.substr(0, slash);
}

std::optional<std::string> material_library_path(std::string_view obj_path, std::string_view name) {
    if (obj_path.find('\0') != std::string_view::npos) return std::nullopt;
    formats::files::ContainedPath found = formats::files::resolve_inside_folder(folder_part(obj_path), name);
    if (found.kind != formats::files::ContainedPathKind::Inside) return std::nullopt;
    return std::move(found.resolved);
}

}  // namespace qv::mesh::files
