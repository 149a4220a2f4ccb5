#include "shaders/library.hpp"

#include <algorithm>

namespace qv::shaders {

std::optional<std::string_view> find_text(std::span<const EmbeddedText> texts, std::string_view path) noexcept {
    auto it = std::lower_bound(texts.begin(), texts.end(), path,
                               [](const EmbeddedText& entry, std::string_view p) { return entry.path < p; });
    if (it == texts.end() || it->path != path) return std::nullopt;
    return it->text;
}

std::optional<std::string_view> library_text(std::string_view path) noexcept {
    return find_text(library_texts(), path);
}

}  // namespace qv::shaders
