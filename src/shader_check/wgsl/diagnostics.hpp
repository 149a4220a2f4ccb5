// Errors of the WGSL front end as values: a message and the byte span of
// the offending text, placed by line and column for reports.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "shader_check/wgsl/tokens.hpp"

namespace qv::shader_check::wgsl {

// The front end's short name, used where reports say which front end parsed
// or refused a text.
inline constexpr std::string_view kFrontEndName = "qwgsl";
inline constexpr std::string_view kFrontEndDisplayName = "Qwgsl";

struct ParseError {
    std::string message;
    Span span;
};

struct SourceLocation {
    std::uint32_t line = 1;    // 1 + the number of line feeds before the offset
    std::uint32_t column = 1;  // 1 + the number of code points between the line's start and the offset
};

// Offsets past the end of the text are placed at its end.
SourceLocation location_of(std::string_view source, std::uint32_t offset) noexcept;

// "<line>:<column>: <message>" at the span's start.
std::string describe(std::string_view source, const ParseError& error);

// The description, then the source line of the span's start and a caret
// line under the span (at least one caret; the span clipped to that line).
std::string render_report(std::string_view source, const ParseError& error);

}  // namespace qv::shader_check::wgsl
