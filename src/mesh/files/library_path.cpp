#include "mesh/files/library_path.hpp"

#include <cstdlib>
#include <memory>

namespace qv::mesh_files {

namespace {

std::optional<std::string> resolved(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    if (!real) return std::nullopt;
    return std::string(real.get());
}

bool has_parent_component(std::string_view name) {
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = name.find('/', start);
        if (name.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start) == "..")
            return true;
        if (slash == std::string_view::npos) return false;
        start = slash + 1;
    }
}

}  // namespace

std::string_view folder_part(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return {};
    if (slash == 0) return path.substr(0, 1);
    return path.substr(0, slash);
}

std::optional<std::string> material_library_path(std::string_view obj_path, std::string_view name) {
    if (name.empty() || name.front() == '/' || has_parent_component(name)) return std::nullopt;
    if (name.find('\0') != std::string_view::npos || obj_path.find('\0') != std::string_view::npos)
        return std::nullopt;
    const std::string_view folder = folder_part(obj_path);
    const std::string base = folder.empty() ? std::string(".") : std::string(folder);
    const auto real_folder = resolved(base);
    if (!real_folder) return std::nullopt;
    auto real = resolved(base + (base.back() == '/' ? "" : "/") + std::string(name));
    if (!real) return std::nullopt;
    const std::string prefix = real_folder->back() == '/' ? *real_folder : *real_folder + "/";
    if (real->size() <= prefix.size() || real->compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    return real;
}

}  // namespace qv::mesh_files
