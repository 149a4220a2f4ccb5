// The fuzz input's WGSL text (include lines blanked) and its module, for the
// targets that only look at texts that parse and lower: inputs that do not
// are not their concern (the parser and lowering targets cover those).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "shader_check/wgsl/lower.hpp"
#include "shader_check/wgsl/parser.hpp"
#include "support/wgsl_text.hpp"

namespace qv::fuzz {

struct LoweredInput {
    std::string text;
    qv::shader_check::wgsl::Module module;
};

inline std::optional<LoweredInput> lowered_wgsl_input(const std::uint8_t* data, std::size_t size) {
    std::string text = wgsl_text_without_includes(data, size);
    const auto tree = qv::shader_check::wgsl::parse(text);
    if (!tree) return std::nullopt;
    auto module = qv::shader_check::wgsl::lower_module(*tree);
    if (!module) return std::nullopt;
    return LoweredInput{std::move(text), std::move(*module)};
}

}  // namespace qv::fuzz
