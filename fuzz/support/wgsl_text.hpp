// The fuzz input as WGSL text for the shader front-end targets. The shader
// library's own include lines (resolved by its assembler, not WGSL) are
// blanked with spaces, so its texts, the seeds, reach the parser whole and
// every offset stays where it was in the input.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qv::fuzz {

inline std::string wgsl_text_without_includes(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    constexpr std::string_view kInclude = "#include";
    for (std::size_t line = 0; line < text.size();) {
        const std::size_t end = std::min(text.find('\n', line), text.size());
        if (std::string_view(text).substr(line, kInclude.size()) == kInclude)
            text.replace(line, end - line, end - line, ' ');
        line = end + 1;
    }
    return text;
}

}  // namespace qv::fuzz
