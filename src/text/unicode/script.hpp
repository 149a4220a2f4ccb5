// The Unicode Script property: one byte per value, numbered in the byte
// order of the long value names written without underscores.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace qv::text::unicode {

enum class Script : std::uint8_t {
#define X(name) name,
#include "text/unicode/script_names.inc"
#undef X
};

inline constexpr std::size_t kScriptCount = 175;

// The long name without underscores ("OldItalic", "Nko").
std::string_view script_name(Script script);

namespace detail {
// Below this code point the script comes from a table, inline: asked for
// every character of every call, the call around a lookup cost as much.
inline constexpr std::uint32_t kScriptsBelowTable = 0x1000;
extern const std::array<Script, kScriptsBelowTable> kScriptsBelow;
Script script_searched(std::uint32_t codepoint);
}  // namespace detail

inline Script script_of(std::uint32_t codepoint) {
    return codepoint < detail::kScriptsBelowTable ? detail::kScriptsBelow[codepoint]
                                                  : detail::script_searched(codepoint);
}

struct ScriptRange {
    std::uint32_t first;
    std::uint32_t last;
    std::uint8_t script;
};

// The whole table: sorted, U+0000 to U+10FFFF without gaps.
std::span<const ScriptRange> script_ranges();

}  // namespace qv::text::unicode
