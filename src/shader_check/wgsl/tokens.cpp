/*
 * Decides whether a word is a WGSL keyword or a reserved word, and gives each token kind its
 * spelling. Both word tests go through in_sorted, which first asks a table built at compile time
 * whether the list holds a word with this first character and length, and searches the sorted list
 * just for those that pass. A word added to a list therefore has to go in its sorted place, while
 * the table follows by itself.
 */
#include "shader_check/wgsl/tokens.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

namespace qv::shader_check::wgsl {
namespace {

// Both lists sorted, for binary search.
constexpr std::array<std::string_view, 26> kKeywords{
    "alias", "break", "case", "const", "const_assert", "continue", "continuing", "default", "diagnostic",
    "discard", "else", "enable", "false", "fn", "for", "if", "let", "loop", "override", "requires", "return",
    "struct", "switch", "true", "var", "while"};

// Words WGSL keeps for future use; they may not name anything.
constexpr std::array<std::string_view, 144> kReservedWords{
    "NULL", "Self", "abstract", "active", "alignas", "alignof", "as", "asm", "asm_fragment", "async",
    "attribute", "auto", "await", "become", "cast", "catch", "class", "co_await", "co_return", "co_yield",
    "coherent", "column_major", "common", "compile", "compile_fragment", "concept", "const_cast", "consteval",
    "constexpr", "constinit", "crate", "debugger", "decltype", "delete", "demote", "demote_to_helper", "do",
    "dynamic_cast", "enum", "explicit", "export", "extends", "extern", "external", "fallthrough", "filter",
    "final", "finally", "friend", "from", "fxgroup", "get", "goto", "groupshared", "highp", "impl",
    "implements", "import", "inline", "instanceof", "interface", "layout", "lowp", "macro", "macro_rules",
    "match", "mediump", "meta", "mod", "module", "move", "mut", "mutable", "namespace", "new", "nil",
    "noexcept", "noinline", "nointerpolation", "noperspective", "null", "nullptr", "of", "operator",
    "package", "packoffset", "partition", "pass", "patch", "pixelfragment", "precise", "precision",
    "premerge", "priv", "protected", "pub", "public", "readonly", "ref", "regardless", "register",
    "reinterpret_cast", "require", "resource", "restrict", "self", "set", "shared", "sizeof", "smooth",
    "snorm", "static", "static_assert", "static_cast", "std", "subroutine", "super", "target", "template",
    "this", "thread_local", "throw", "trait", "try", "type", "typedef", "typeid", "typename", "typeof",
    "union", "unless", "unorm", "unsafe", "unsized", "use", "using", "varying", "virtual", "volatile",
    "wgsl", "where", "with", "writeonly", "yield"};

// For each first character, the lengths (below 32) of the listed words
// that start with it: most identifiers are ruled out by that alone, before
// any comparison. Every listed word is ASCII and shorter than 32.
template <std::size_t N>
constexpr std::array<std::uint32_t, 128> lengths_by_first_character(const std::array<std::string_view, N>& words) {
    // Characters that begin no listed word keep the mask 0, which rules out their words at once.
    std::array<std::uint32_t, 128> lengths{};
    // Bit n stands for length n. Among the keywords `f` begins `false`, `fn` and `for`, so its
    // mask is 32 + 4 + 8 = 44. A word of 32 characters or more could not be recorded: the shift
    // would be invalid and the table would not compile.
    for (std::string_view w : words) lengths[static_cast<unsigned char>(w.front()) & 127u] |= 1u << w.size();
    return lengths;
}

constexpr auto kKeywordLengths = lengths_by_first_character(kKeywords);
constexpr auto kReservedLengths = lengths_by_first_character(kReservedWords);

bool in_sorted(std::span<const std::string_view> words, const std::array<std::uint32_t, 128>& lengths,
               std::string_view word) noexcept {
    // These tests guard the next line: a length of 32 or more has no bit in the mask, and a first
    // byte of 128 or more lies outside the table. Such words are in neither list, so false is the
    // right answer and not just a precaution.
    if (word.empty() || word.size() >= 32 || static_cast<unsigned char>(word.front()) >= 128) return false;
    // With the keywords, `foot` stops here, as none that starts with f has 4 letters; `fox` passes
    // and is turned down by the search.
    if (!(lengths[static_cast<unsigned char>(word.front())] & (1u << word.size()))) return false;
    // Order is by byte value, so capitals come before small letters: `NULL` and `Self` stand
    // before `abstract`. An entry out of order could be missed by the search.
    return std::binary_search(words.begin(), words.end(), word);
}

}  // namespace

bool is_keyword(std::string_view word) noexcept { return in_sorted(kKeywords, kKeywordLengths, word); }
bool is_reserved_word(std::string_view word) noexcept { return in_sorted(kReservedWords, kReservedLengths, word); }

// There is no default case, so a compiler that warns about unhandled enumerators points out a new
// TokenKind without a spelling. The views refer to string literals and stay valid for the whole
// run.
std::string_view token_spelling(TokenKind kind) noexcept {
    switch (kind) {
    case TokenKind::End: return "end of text";
    case TokenKind::Identifier: return "identifier";
    case TokenKind::Keyword: return "keyword";
    case TokenKind::IntLiteral: return "integer literal";
    case TokenKind::FloatLiteral: return "float literal";
    case TokenKind::TemplateStart: return "<";
    case TokenKind::TemplateEnd: return ">";
    case TokenKind::And: return "&";
    case TokenKind::AndAnd: return "&&";
    case TokenKind::Arrow: return "->";
    case TokenKind::At: return "@";
    case TokenKind::Slash: return "/";
    case TokenKind::Bang: return "!";
    case TokenKind::LeftBracket: return "[";
    case TokenKind::RightBracket: return "]";
    case TokenKind::LeftBrace: return "{";
    case TokenKind::RightBrace: return "}";
    case TokenKind::Colon: return ":";
    case TokenKind::Comma: return ",";
    case TokenKind::Equal: return "=";
    case TokenKind::EqualEqual: return "==";
    case TokenKind::NotEqual: return "!=";
    case TokenKind::Greater: return ">";
    case TokenKind::GreaterEqual: return ">=";
    case TokenKind::ShiftRight: return ">>";
    case TokenKind::Less: return "<";
    case TokenKind::LessEqual: return "<=";
    case TokenKind::ShiftLeft: return "<<";
    case TokenKind::Percent: return "%";
    case TokenKind::Minus: return "-";
    case TokenKind::MinusMinus: return "--";
    case TokenKind::Period: return ".";
    case TokenKind::Plus: return "+";
    case TokenKind::PlusPlus: return "++";
    case TokenKind::Or: return "|";
    case TokenKind::OrOr: return "||";
    case TokenKind::LeftParen: return "(";
    case TokenKind::RightParen: return ")";
    case TokenKind::Semicolon: return ";";
    case TokenKind::Star: return "*";
    case TokenKind::Tilde: return "~";
    case TokenKind::Underscore: return "_";
    case TokenKind::Xor: return "^";
    case TokenKind::PlusEqual: return "+=";
    case TokenKind::MinusEqual: return "-=";
    case TokenKind::StarEqual: return "*=";
    case TokenKind::SlashEqual: return "/=";
    case TokenKind::PercentEqual: return "%=";
    case TokenKind::AndEqual: return "&=";
    case TokenKind::OrEqual: return "|=";
    case TokenKind::XorEqual: return "^=";
    case TokenKind::ShiftRightEqual: return ">>=";
    case TokenKind::ShiftLeftEqual: return "<<=";
    }
    // Reached by a value that is none of the enumerators.
    return "token";
}

}  // namespace qv::shader_check::wgsl
