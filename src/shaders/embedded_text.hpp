// A text file embedded in the program at build time (see embed_texts.cmake).
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace qv::shaders {

struct EmbeddedText {
    std::string_view path;  // relative to the repository root, forward slashes
    std::string_view text;  // the file's bytes, unchanged
};

// The text stored under exactly this path in a table sorted by path.
std::optional<std::string_view> find_text(std::span<const EmbeddedText> texts, std::string_view path) noexcept;

}  // namespace qv::shaders
