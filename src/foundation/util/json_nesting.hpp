// The one nesting limit of every JSON reader in the engine. JSON texts come
// from callers and from files on disk; the code that walks a parsed value
// (normalising, copying, writing, comparing) recurses once per level, so a
// text of a few kilobytes of brackets would otherwise exhaust the stack.
// Readers measure a text with `nesting_fault` before parsing it and refuse
// it with the fault as their reader's message.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qv::foundation::util::json {

// Arrays and objects may nest this many levels: "[[1]]" nests 2 levels.
inline constexpr std::size_t kMaxNestingDepth = 512;

// Nothing when no array or object of `text` opens deeper than
// kMaxNestingDepth, counting `enclosing_levels` levels that the text will sit
// inside; otherwise "JSON nesting deeper than 512 levels at byte N", N being
// the offset of the first bracket past the limit. Brackets inside strings do
// not count. The scan does not validate the text: malformed JSON is left to
// the parser, which reports it in its own words.
std::optional<std::string> nesting_fault(std::string_view text, std::size_t enclosing_levels = 0);

// The same scan against a reader's own, lower limit: the offset of the
// first bracket opening deeper than `limit` levels (at most
// kMaxNestingDepth), for readers that name their own limit in their message.
std::optional<std::size_t> first_bracket_deeper_than(std::string_view text, std::size_t limit);

}  // namespace qv::foundation::util::json
