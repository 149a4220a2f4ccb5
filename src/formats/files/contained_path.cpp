/*
 * Decides whether a name stays inside a folder in two stages: a check of the text alone, then a
 * comparison of fully resolved paths. The second stage is needed because a name without ".." can
 * still leave the folder through a symbolic link.
 */
#include "formats/files/contained_path.hpp"

#include <cstdlib>
#include <memory>

namespace qv::formats::files {

namespace {

std::optional<std::string> real_path(const std::string& path) {
    // realpath allocates the result with malloc when given a null buffer, hence the free deleter.
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    if (!real) return std::nullopt;
    return std::string(real.get());
}

}  // namespace

bool is_plain_relative_name(std::string_view name) {
    if (name.empty() || name.front() == '/' || name.find('\0') != std::string_view::npos) return false;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = name.find('/', start);
        const std::size_t length = slash == std::string_view::npos ? std::string_view::npos : slash - start;
        // Only a whole component counts: "a/../b" is refused, "a..b" is allowed.
        if (name.substr(start, length) == "..") return false;
        if (slash == std::string_view::npos) return true;
        start = slash + 1;
    }
}

ContainedPath resolve_inside_folder(std::string_view folder, std::string_view name) {
    if (!is_plain_relative_name(name) || folder.find('\0') != std::string_view::npos)
        return {ContainedPathKind::Outside, {}};
    const std::string base = folder.empty() ? std::string(".") : std::string(folder);
    const std::optional<std::string> real_folder = real_path(base);
    if (!real_folder) return {ContainedPathKind::Missing, {}};
    const std::optional<std::string> real = real_path(base + (base.back() == '/' ? "" : "/") + std::string(name));
    if (!real) return {ContainedPathKind::Missing, {}};
    // The closing slash keeps siblings apart: without it "/data/settings/x" would pass as inside
    // "/data/set". The root folder already ends in one.
    const std::string prefix = real_folder->back() == '/' ? *real_folder : *real_folder + "/";
    // A name such as "." resolves to the folder itself, which is shorter than the prefix and
    // counts as Outside.
    if (real->size() <= prefix.size() || real->compare(0, prefix.size(), prefix) != 0)
        return {ContainedPathKind::Outside, {}};
    return {ContainedPathKind::Inside, *real};
}

}  // namespace qv::formats::files
