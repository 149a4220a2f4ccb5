#include "text/unicode/script.hpp"

#include <algorithm>
#include <array>

namespace qv::text::unicode {

namespace {

constexpr std::string_view kNames[] = {
#define X(name) #name,
#include "text/unicode/script_names.inc"
#undef X
};
static_assert(std::size(kNames) == kScriptCount);

constexpr ScriptRange kRanges[] = {
#include "text/unicode/script_ranges.inc"
};

}  // namespace

std::string_view script_name(Script script) {
    const auto i = static_cast<std::size_t>(script);
    return i < kScriptCount ? kNames[i] : std::string_view("Unknown");
}

std::span<const ScriptRange> script_ranges() { return kRanges; }

namespace {

constexpr Script searched_script(std::uint32_t codepoint) {
    // The last range whose first code point is not above the code point.
    const auto* after = std::upper_bound(std::begin(kRanges), std::end(kRanges), codepoint,
                                         [](std::uint32_t cp, const ScriptRange& r) { return cp < r.first; });
    if (after == std::begin(kRanges) || codepoint > 0x10FFFF) return Script::Unknown;
    return static_cast<Script>((after - 1)->script);
}

}  // namespace

namespace detail {

// Every character of every call is asked for: the first 4,096 code points
// (Latin to Devanagari and beyond) answered from a table the compiler fills
// from the same ranges.
constinit const std::array<Script, kScriptsBelowTable> kScriptsBelow = [] {
    std::array<Script, kScriptsBelowTable> table{};
    for (std::uint32_t cp = 0; cp < table.size(); ++cp) table[cp] = searched_script(cp);
    return table;
}();

Script script_searched(std::uint32_t codepoint) { return searched_script(codepoint); }

}  // namespace detail

}  // namespace qv::text::unicode
