// The engine's WGSL shader library, embedded from src/shaders at build time.
// Texts are named by their repository path, such as
// "src/shaders/includes/determinism.wgsl".
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "shaders/embedded_text.hpp"

namespace qv::shaders {

// Every library text, sorted by path (generated source).
std::span<const EmbeddedText> library_texts() noexcept;

// The library text stored under the path, or nothing.
std::optional<std::string_view> library_text(std::string_view path) noexcept;

}  // namespace qv::shaders
