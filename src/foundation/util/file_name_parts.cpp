/*
 * Both functions work on the text after the last slash and return views into the caller's text,
 * which must outlive them.
 */
#include "foundation/util/file_name_parts.hpp"

namespace qv::foundation::util {

namespace {

std::string_view last_component(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::optional<std::string_view> file_name_extension(std::string_view path) {
    const std::string_view name = last_component(path);
    // Its last dot is at 1, so the test below would give it an empty extension.
    if (name == "..") return std::nullopt;
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    return name.substr(dot + 1);
}

std::string_view file_name_stem(std::string_view path) {
    const std::string_view name = last_component(path);
    const auto extension = file_name_extension(name);
    if (!extension) return name;
    // The extra 1 is the dot: "a.tar.gz" keeps 8 - 2 - 1 = 5 characters, "a.tar".
    return name.substr(0, name.size() - extension->size() - 1);
}

}  // namespace qv::foundation::util
