/*
 * Looks texts up by binary search in the embedded table and offers two ways to treat a miss: an
 * empty optional, or an exception for paths the engine names itself.
 */
#include "shaders/library.hpp"

#include <algorithm>
#include <array>
#include <stdexcept>

#include "shaders/assembly.hpp"

namespace qv::shaders {

std::optional<std::string_view> find_text(std::span<const EmbeddedText> texts, std::string_view path) noexcept {
    auto it = std::lower_bound(texts.begin(), texts.end(), path,
                               [](const EmbeddedText& entry, std::string_view p) { return entry.path < p; });
    // The search stops at the first path not less than the wanted one, which may be a later path,
    // so equality still has to be checked.
    if (it == texts.end() || it->path != path) return std::nullopt;
    return it->text;
}

std::optional<std::string_view> library_text(std::string_view path) noexcept {
    return find_text(library_texts(), path);
}

std::string_view required_text(std::string_view path) {
    auto text = library_text(path);
    if (!text) throw std::logic_error("shader library text missing: " + std::string(path));
    return *text;
}

std::string with_determinism_include(std::string_view path) {
    const std::array<ShaderPart, 2> parts = {
        ShaderPart{kDeterminismIncludePath, required_text(kDeterminismIncludePath), false},
        ShaderPart{path, required_text(path), false},
    };
    return assemble_parts(parts);
}

}  // namespace qv::shaders
