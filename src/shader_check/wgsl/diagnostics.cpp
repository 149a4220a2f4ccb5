/*
 * Turns byte offsets into lines and columns and renders errors for people. Spans count bytes while
 * columns and carets count UTF-8 code points, so both go through the same counting helper. Nothing
 * is cached: each call scans the source again from its start.
 */
#include "shader_check/wgsl/diagnostics.hpp"

#include <algorithm>

namespace qv::shader_check::wgsl {
namespace {

// UTF-8 continuation bytes have the form 10xxxxxx and are not counted, so the two bytes C3 A9 make
// one column.
bool starts_code_point(char byte) noexcept { return (static_cast<unsigned char>(byte) & 0xC0u) != 0x80u; }

// The caller keeps `to` within the source; an empty range counts 0.
std::uint32_t code_points_between(std::string_view source, std::size_t from, std::size_t to) noexcept {
    std::uint32_t count = 0;
    for (std::size_t i = from; i < to; ++i) count += starts_code_point(source[i]) ? 1u : 0u;
    return count;
}

}  // namespace

SourceLocation location_of(std::string_view source, std::uint32_t offset) noexcept {
    const std::size_t end = std::min<std::size_t>(offset, source.size());
    SourceLocation location;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < end; ++i) {
        if (source[i] == '\n') {
            ++location.line;
            line_start = i + 1;
        }
    }
    location.column = 1 + code_points_between(source, line_start, end);
    return location;
}

std::string describe(std::string_view source, const ParseError& error) {
    const SourceLocation at = location_of(source, error.span.begin);
    return std::to_string(at.line) + ":" + std::to_string(at.column) + ": " + error.message;
}

std::string render_report(std::string_view source, const ParseError& error) {
    const std::size_t begin = std::min<std::size_t>(error.span.begin, source.size());
    // The search starts one byte before begin, so a span that starts on a line feed belongs to the
    // line which that line feed ends.
    const std::size_t line_start = begin == 0 ? 0 : source.rfind('\n', begin - 1) + 1;  // npos + 1 == 0
    std::size_t line_end = source.find('\n', begin);
    if (line_end == std::string_view::npos) line_end = source.size();
    std::string_view line = source.substr(line_start, line_end - line_start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::size_t end = std::clamp<std::size_t>(error.span.end, begin, line_start + line.size());
    const std::uint32_t lead = code_points_between(source, line_start, begin);
    const std::uint32_t width = std::max<std::uint32_t>(1, code_points_between(source, begin, end));
    std::string report = describe(source, error);
    report += '\n';
    report += line;
    report += '\n';
    report.append(lead, ' ');
    report.append(width, '^');
    return report;
}

}  // namespace qv::shader_check::wgsl
