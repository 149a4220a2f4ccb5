// The tokens of WGSL source text. Every token carries the byte span it was
// lexed from, so that every later diagnostic can point back into the text
// the engine handed to the device.
#pragma once

#include <cstdint>
#include <string_view>

namespace qv::shader_check::wgsl {

// A half-open range of byte offsets into the source text.
struct Span {
    std::uint32_t begin = 0;
    std::uint32_t end = 0;

    friend bool operator==(const Span&, const Span&) = default;
};

enum class TokenKind : std::uint8_t {
    End,
    Identifier,
    Keyword,            // one of keyword_spellings(); the text tells which
    IntLiteral,         // decimal or hexadecimal, with an optional i/u suffix
    FloatLiteral,       // decimal or hexadecimal, with an optional f/h suffix
    // Template list delimiters, told from the comparison operators by the
    // template-list discovery of the lexer.
    TemplateStart,      // <
    TemplateEnd,        // >
    // Punctuation and operators.
    And, AndAnd, Arrow, At, Slash, Bang, LeftBracket, RightBracket, LeftBrace, RightBrace, Colon, Comma,
    Equal, EqualEqual, NotEqual, Greater, GreaterEqual, ShiftRight, Less, LessEqual, ShiftLeft, Percent,
    Minus, MinusMinus, Period, Plus, PlusPlus, Or, OrOr, LeftParen, RightParen, Semicolon, Star, Tilde,
    Underscore, Xor,
    PlusEqual, MinusEqual, StarEqual, SlashEqual, PercentEqual, AndEqual, OrEqual, XorEqual,
    ShiftRightEqual, ShiftLeftEqual,
};

struct Token {
    TokenKind kind = TokenKind::End;
    Span span;
};

// How the token kind is written ("<" for both Less and TemplateStart);
// "identifier", "keyword", "integer literal", "float literal" and "end of
// text" for the kinds without a fixed spelling.
std::string_view token_spelling(TokenKind kind) noexcept;

bool is_keyword(std::string_view word) noexcept;
bool is_reserved_word(std::string_view word) noexcept;

}  // namespace qv::shader_check::wgsl
