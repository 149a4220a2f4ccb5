/*
 * Turns WGSL source text into tokens in two passes. The scanner walks the bytes with a single
 * cursor, by turns skipping blankspace and comments and taking one token, and it stops at the
 * first error. A token holds a kind and a byte span, not its text. The second pass runs over the
 * finished list and decides which angle brackets delimit template lists, a question that depends
 * on bracket nesting and on the tokens that follow. It may split one token in two, so its output
 * can be longer than the scanner's.
 */
#include "shader_check/wgsl/lexer.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>

#include "foundation/util/unicode_identifiers.hpp"
#include "foundation/util/unicode_text.hpp"

namespace qv::shader_check::wgsl {
namespace {

// Range tests also work for negative char values, which the bytes of a UTF-8 sequence are where
// char is signed; std::isdigit is undefined for those.
bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }
bool is_hex_digit(char c) noexcept { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_ascii_word_start(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_ascii_word_part(char c) noexcept { return is_ascii_word_start(c) || is_digit(c); }

// Blankspace and line breaks beyond ASCII: NEL, the two direction marks, and
// the line and paragraph separators.
bool is_wide_blankspace(char32_t c) noexcept { return c == 0x85 || c == 0x200E || c == 0x200F || c == 0x2028 || c == 0x2029; }
// The direction marks are left out: U+200E inside a line comment is skipped with the rest, while
// U+2028 ends the comment.
bool is_wide_line_break(char32_t c) noexcept { return c == 0x85 || c == 0x2028 || c == 0x2029; }
bool is_ascii_blankspace(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
// A "\r\n" pair ends a line comment at the '\r'; the '\n' is then skipped as ordinary blankspace.
bool is_ascii_line_break(char c) noexcept { return c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

struct Punctuation {
    // Must not be empty: next_token reads the first character without a check.
    std::string_view text;
    TokenKind kind;
};

// Longest spellings first, so that the first match is the longest.
constexpr std::array<Punctuation, 46> kPunctuation{{
    {">>=", TokenKind::ShiftRightEqual}, {"<<=", TokenKind::ShiftLeftEqual},
    {"&&", TokenKind::AndAnd}, {"->", TokenKind::Arrow}, {"==", TokenKind::EqualEqual}, {"!=", TokenKind::NotEqual},
    {">=", TokenKind::GreaterEqual}, {">>", TokenKind::ShiftRight}, {"<=", TokenKind::LessEqual},
    {"<<", TokenKind::ShiftLeft}, {"--", TokenKind::MinusMinus}, {"++", TokenKind::PlusPlus}, {"||", TokenKind::OrOr},
    {"+=", TokenKind::PlusEqual}, {"-=", TokenKind::MinusEqual}, {"*=", TokenKind::StarEqual},
    {"/=", TokenKind::SlashEqual}, {"%=", TokenKind::PercentEqual}, {"&=", TokenKind::AndEqual},
    {"|=", TokenKind::OrEqual}, {"^=", TokenKind::XorEqual},
    {"&", TokenKind::And}, {"@", TokenKind::At}, {"/", TokenKind::Slash}, {"!", TokenKind::Bang},
    {"[", TokenKind::LeftBracket}, {"]", TokenKind::RightBracket}, {"{", TokenKind::LeftBrace},
    {"}", TokenKind::RightBrace}, {":", TokenKind::Colon}, {",", TokenKind::Comma}, {"=", TokenKind::Equal},
    {">", TokenKind::Greater}, {"<", TokenKind::Less}, {"%", TokenKind::Percent}, {"-", TokenKind::Minus},
    {".", TokenKind::Period}, {"+", TokenKind::Plus}, {"|", TokenKind::Or}, {"(", TokenKind::LeftParen},
    {")", TokenKind::RightParen}, {";", TokenKind::Semicolon}, {"*", TokenKind::Star}, {"~", TokenKind::Tilde},
    {"^", TokenKind::Xor}, {"_", TokenKind::Underscore},
}};

// Good for one run, which moves the token list out. The scanner keeps a view of the source, so the
// text must outlive it.
class WgslScanner {
public:
    explicit WgslScanner(std::string_view source) : source_(source) {}

    Result<std::vector<Token>, ParseError> run() {
        while (true) {
            // Skipping comes before the end test, so a text that ends in blankspace or a comment
            // finishes here instead of reaching next_token, which reads the byte at the cursor
            // unchecked.
            if (auto failure = skip_blankspace_and_comments()) return unexpected(std::move(*failure));
            if (at_ >= source_.size()) break;
            if (auto failure = next_token()) return unexpected(std::move(*failure));
        }
        // The End token's span is empty and lies at the text's length.
        tokens_.push_back({TokenKind::End, {offset(at_), offset(at_)}});
        return std::move(tokens_);
    }

private:
    // Loses nothing: lex has refused any text whose length would not fit in 32 bits.
    static std::uint32_t offset(std::size_t at) noexcept { return static_cast<std::uint32_t>(at); }

    ParseError error_at(std::size_t begin, std::size_t end, std::string message) const {
        return {std::move(message), {offset(begin), offset(end)}};
    }

    std::optional<foundation::util::CodePoint> code_point_at(std::size_t at) const { return foundation::util::decode_utf8_at(source_, at); }

    // An empty result means no failure, whether or not anything was skipped. The one failure
    // possible here is a block comment that never ends.
    std::optional<ParseError> skip_blankspace_and_comments() {
        while (at_ < source_.size()) {
            const char c = source_[at_];
            if (is_ascii_blankspace(c)) {
                ++at_;
            } else if (c == '/' && at_ + 1 < source_.size() && source_[at_ + 1] == '/') {
                skip_line_comment();
            } else if (c == '/' && at_ + 1 < source_.size() && source_[at_ + 1] == '*') {
                if (auto failure = skip_block_comment()) return failure;
            } else if (static_cast<unsigned char>(c) >= 0x80) {
                const auto point = code_point_at(at_);
                // Undecodable bytes and other non-ASCII characters stay at the cursor, where
                // next_token either starts an identifier or reports them.
                if (!point || !is_wide_blankspace(point->value)) return std::nullopt;
                at_ += point->length;
            } else {
                return std::nullopt;
            }
        }
        return std::nullopt;
    }

    void skip_line_comment() {
        while (at_ < source_.size()) {
            const char c = source_[at_];
            // The break itself is not consumed; the caller's loop skips it as blankspace.
            if (is_ascii_line_break(c)) return;
            if (static_cast<unsigned char>(c) >= 0x80) {
                const auto point = code_point_at(at_);
                if (point && is_wide_line_break(point->value)) return;
                // A byte that does not decode still moves the cursor by one, so the loop keeps
                // advancing.
                at_ += point ? point->length : 1;
            } else {
                ++at_;
            }
        }
    }

    // Block comments nest; a counter, not recursion, tracks the depth.
    std::optional<ParseError> skip_block_comment() {
        const std::size_t start = at_;
        std::size_t depth = 0;
        while (at_ + 1 < source_.size() || (depth > 0 && at_ < source_.size())) {
            if (source_[at_] == '/' && at_ + 1 < source_.size() && source_[at_ + 1] == '*') {
                ++depth;
                at_ += 2;
            } else if (source_[at_] == '*' && at_ + 1 < source_.size() && source_[at_ + 1] == '/') {
                at_ += 2;
                if (--depth == 0) return std::nullopt;
            } else {
                ++at_;
            }
        }
        // The error marks the two characters that open the outermost comment, not the whole rest
        // of the text.
        return error_at(start, start + 2, "unterminated block comment");
    }

    std::optional<ParseError> next_token() {
        const char c = source_[at_];
        // Tried before punctuation, so `.5` is a number while the `.` of `v.x` stays a Period.
        if (is_digit(c) || (c == '.' && at_ + 1 < source_.size() && is_digit(source_[at_ + 1]))) return number();
        if (is_ascii_word_start(c) || static_cast<unsigned char>(c) >= 0x80) {
            // For an ASCII letter or '_' a word is found without fail; for a non-ASCII character
            // there may be none, and it is then an invalid character.
            if (auto word = word_end()) return identifier_or_keyword(*word);
            if (static_cast<unsigned char>(c) >= 0x80) return invalid_character();
        }
        // The first character rules out most spellings without a compare.
        for (const Punctuation& p : kPunctuation) {
            if (p.text.front() != c) continue;
            // compare stops at the end of the text, so a spelling longer than what is left does
            // not match and nothing past the end is read.
            if (source_.compare(at_, p.text.size(), p.text) == 0) {
                tokens_.push_back({p.kind, {offset(at_), offset(at_ + p.text.size())}});
                at_ += p.text.size();
                return std::nullopt;
            }
        }
        return invalid_character();
    }

    ParseError invalid_character() const {
        const auto point = code_point_at(at_);
        const std::size_t length = point ? point->length : 1;
        if (!point) return error_at(at_, at_ + 1, "invalid UTF-8 in source text");
        return error_at(at_, at_ + length, "invalid character in source text");
    }

    // The end of the identifier-shaped word at the cursor: XID_Start or '_',
    // then XID_Continue; nothing when no word starts here.
    std::optional<std::size_t> word_end() const {
        std::size_t end = at_;
        bool first = true;
        while (end < source_.size()) {
            const char c = source_[end];
            if (static_cast<unsigned char>(c) < 0x80) {
                if (first ? !is_ascii_word_start(c) : !is_ascii_word_part(c)) break;
                ++end;
            } else {
                const auto point = code_point_at(end);
                // A bad byte ends the word instead of failing it: the word becomes a token, and
                // the next call reports the byte.
                if (!point) break;
                if (first ? !foundation::util::is_identifier_start(point->value) : !foundation::util::is_identifier_part(point->value)) break;
                end += point->length;
            }
            first = false;
        }
        if (end == at_) return std::nullopt;
        return end;
    }

    std::optional<ParseError> identifier_or_keyword(std::size_t end) {
        const std::string_view word = source_.substr(at_, end - at_);
        const Span span{offset(at_), offset(end)};
        // A lone '_' is a token of its own. `_a` goes on to be an identifier, and `__a` is refused
        // by the next branch.
        if (word == "_") {
            tokens_.push_back({TokenKind::Underscore, span});
        } else if (word.size() >= 2 && word[0] == '_' && word[1] == '_') {
            return ParseError{"identifiers must not start with two underscores", span};
        } else if (is_keyword(word)) {
            tokens_.push_back({TokenKind::Keyword, span});
        } else if (is_reserved_word(word)) {
            return ParseError{"'" + std::string(word) + "' is a reserved word", span};
        } else {
            tokens_.push_back({TokenKind::Identifier, span});
        }
        at_ = end;
        return std::nullopt;
    }

    // Returns `at` itself when no digit stands there; callers compare the two positions to tell.
    std::size_t digits_from(std::size_t at, bool hex) const {
        while (at < source_.size() && (hex ? is_hex_digit(source_[at]) : is_digit(source_[at]))) ++at;
        return at;
    }

    // An exponent after a mantissa: the marker, an optional sign, and at
    // least one decimal digit.
    std::optional<ParseError> exponent(std::size_t start, std::size_t& at, char marker) const {
        // A missing exponent is no error: `at` stays where it was, which is how number() sees that
        // there was none. The marker is given in lower case, and its capital is derived from it,
        // 'e' to 'E'.
        if (at >= source_.size() || (source_[at] != marker && source_[at] != marker - 'a' + 'A')) return std::nullopt;
        std::size_t digits = at + 1;
        if (digits < source_.size() && (source_[digits] == '+' || source_[digits] == '-')) ++digits;
        const std::size_t end = digits_from(digits, false);
        if (end == digits) return error_at(start, digits, "exponent of float literal has no digits");
        at = end;
        return std::nullopt;
    }

    // For `1.5e3f` the whole part ends at 1, the fraction at 3 and the exponent at 5; the suffix
    // takes the cursor to 6 and the token is a FloatLiteral. The cursor member moves only once the
    // whole literal is accepted.
    std::optional<ParseError> number() {
        const std::size_t start = at_;
        std::size_t at = at_;
        bool is_float = false;
        bool hex_exponent = false;
        const bool hex = source_[at] == '0' && at + 1 < source_.size() && (source_[at + 1] == 'x' || source_[at + 1] == 'X');
        if (hex) {
            at += 2;
            const std::size_t whole_end = digits_from(at, true);
            bool has_digits = whole_end > at;
            at = whole_end;
            if (at < source_.size() && source_[at] == '.') {
                const std::size_t fraction_end = digits_from(at + 1, true);
                has_digits = has_digits || fraction_end > at + 1;
                if (has_digits) {
                    is_float = true;
                    at = fraction_end;
                }
            }
            if (!has_digits) return error_at(start, start + 2, "hexadecimal literal has no digits");
            const std::size_t before_exponent = at;
            if (auto failure = exponent(start, at, 'p')) return failure;
            // Remembered because an `f` straight after hexadecimal digits has already been taken
            // as a digit; after an exponent, whose digits are decimal, it can be a suffix.
            hex_exponent = at != before_exponent;
            is_float = is_float || hex_exponent;
        } else {
            const std::size_t whole_end = digits_from(at, false);
            const bool has_whole = whole_end > at;
            at = whole_end;
            // Accepts `1.` and `.5`, but a point needs a digit on at least one side.
            if (at < source_.size() && source_[at] == '.' && (has_whole || (at + 1 < source_.size() && is_digit(source_[at + 1])))) {
                is_float = true;
                at = digits_from(at + 1, false);
            }
            const std::size_t before_exponent = at;
            if (auto failure = exponent(start, at, 'e')) return failure;
            is_float = is_float || at != before_exponent;
        }
        TokenKind kind = is_float ? TokenKind::FloatLiteral : TokenKind::IntLiteral;
        if (at < source_.size()) {
            const char suffix = source_[at];
            if (!is_float && (suffix == 'i' || suffix == 'u')) {
                ++at;
            } else if ((suffix == 'f' || suffix == 'h') && !hex) {
                // A decimal integer with a float suffix is a float literal.
                kind = TokenKind::FloatLiteral;
                ++at;
            } else if ((suffix == 'f' || suffix == 'h') && hex_exponent) {
                // Elsewhere in a hexadecimal literal the letter is a digit.
                ++at;
            }
        }
        // Refuses `01` and `00u`; `0` and `0u` pass, since no digit follows their zero.
        if (kind == TokenKind::IntLiteral && !hex && at - start > 1 && source_[start] == '0' &&
            is_digit(source_[start + 1]))
            return error_at(start, at, "integer literal has a leading zero");
        // Keeps `1abc` or `1.0u` from being read as a number followed by another token.
        if (at < source_.size() && (is_ascii_word_part(source_[at]) || source_[at] == '.'))
            return error_at(start, at + 1, "malformed numeric literal");
        tokens_.push_back({kind, {offset(start), offset(at)}});
        at_ = at;
        return std::nullopt;
    }

    std::string_view source_;
    std::size_t at_ = 0;
    std::vector<Token> tokens_;
};

// Keywords count too, because `var<storage>` opens a template list after one.
bool is_word_token(const Token& token) noexcept {
    return token.kind == TokenKind::Identifier || token.kind == TokenKind::Keyword;
}

// Template-list discovery over the token stream: an identifier directly
// followed by `<` may open a template list; the first `>` met at the same
// bracket depth closes it. An assignment, a statement or declaration
// boundary, `&&` or `||` ends every candidate at the current depth, and a
// closing bracket ends those opened inside it. A `>` that closes a list and
// begins `>>`, `>=` or `>>=` is split, the rest lexed again.
std::vector<Token> discover_template_lists(std::vector<Token> tokens) {
    struct Pending {
        // The index in `out` of the `<`, whose kind is changed if a closer turns up.
        std::size_t token;
        std::size_t depth;
    };
    std::vector<Pending> pending;
    std::vector<Token> out;
    out.reserve(tokens.size());
    std::size_t depth = 0;
    std::size_t i = 0;
    // A token split off a closing `>` that still has to be judged.
    std::optional<Token> rest;
    while (rest || i < tokens.size()) {
        Token token = rest ? *rest : tokens[i];
        if (rest) rest.reset(); else ++i;
        switch (token.kind) {
        case TokenKind::Less:
            if (!out.empty() && is_word_token(out.back()) && out.back().span.end <= token.span.begin) {
                pending.push_back({out.size(), depth});
            }
            out.push_back(token);
            break;
        case TokenKind::Greater:
        case TokenKind::GreaterEqual:
        case TokenKind::ShiftRight:
        case TokenKind::ShiftRightEqual:
            if (!pending.empty() && pending.back().depth == depth) {
                // In `vec2<vec2<f32>>` the `>>` closes the inner list, and the `>` left over comes
                // back through `rest` and closes the outer one.
                out[pending.back().token].kind = TokenKind::TemplateStart;
                pending.pop_back();
                out.push_back({TokenKind::TemplateEnd, {token.span.begin, token.span.begin + 1}});
                if (token.kind != TokenKind::Greater) {
                    const TokenKind remainder = token.kind == TokenKind::GreaterEqual ? TokenKind::Equal
                                                : token.kind == TokenKind::ShiftRight ? TokenKind::Greater
                                                                                       : TokenKind::GreaterEqual;
                    rest = Token{remainder, {token.span.begin + 1, token.span.end}};
                }
                break;
            }
            // An unmatched `>>=` is an assignment and ends the candidates as `=` does; an
            // unmatched `>`, `>=` or `>>` leaves them waiting.
            if (token.kind == TokenKind::ShiftRightEqual) {
                depth = 0;
                pending.clear();
            }
            out.push_back(token);
            break;
        case TokenKind::LeftParen:
        case TokenKind::LeftBracket:
            ++depth;
            out.push_back(token);
            break;
        case TokenKind::RightParen:
        // In `(a < b) > c` the bracket drops the candidate opened at depth 1, so both signs stay
        // comparisons.
        case TokenKind::RightBracket:
            while (!pending.empty() && pending.back().depth >= depth) pending.pop_back();
            // A closing bracket without a partner leaves the depth at zero instead of wrapping
            // around.
            depth = depth > 0 ? depth - 1 : 0;
            out.push_back(token);
            break;
        // In `a < b || c > d` the candidate is dropped here, so the later `>` does not pair with
        // the `<`.
        case TokenKind::AndAnd:
        case TokenKind::OrOr:
            while (!pending.empty() && pending.back().depth == depth) pending.pop_back();
            out.push_back(token);
            break;
        case TokenKind::Equal:
        case TokenKind::PlusEqual:
        case TokenKind::MinusEqual:
        case TokenKind::StarEqual:
        case TokenKind::SlashEqual:
        case TokenKind::PercentEqual:
        case TokenKind::AndEqual:
        case TokenKind::OrEqual:
        case TokenKind::XorEqual:
        case TokenKind::ShiftLeftEqual:
        case TokenKind::Semicolon:
        case TokenKind::LeftBrace:
        case TokenKind::Colon:
            depth = 0;
            pending.clear();
            out.push_back(token);
            break;
        default:
            out.push_back(token);
            break;
        }
    }
    // Candidates still waiting keep the kind Less.
    return out;
}

}  // namespace

Result<std::vector<Token>, ParseError> lex(std::string_view source) {
    if (source.size() >= std::numeric_limits<std::uint32_t>::max())
        return unexpected(ParseError{"source text of 4 GiB or more", {0, 0}});
    auto tokens = WgslScanner(source).run();
    if (!tokens) return unexpected(std::move(tokens).error());
    return discover_template_lists(std::move(*tokens));
}

}  // namespace qv::shader_check::wgsl
