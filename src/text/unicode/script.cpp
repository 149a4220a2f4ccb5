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

Script script_of(std::uint32_t codepoint) {
    // The last range whose first code point is not above the code point.
    const auto* after = std::upper_bound(std::begin(kRanges), std::end(kRanges), codepoint,
                                         [](std::uint32_t cp, const ScriptRange& r) { return cp < r.first; });
    if (after == std::begin(kRanges) || codepoint > 0x10FFFF) return Script::Unknown;
    return static_cast<Script>((after - 1)->script);
}

}  // namespace qv::text::unicode
