#include "shaders/switch_folding.hpp"

#include <cstddef>
#include <optional>
#include <vector>

#include "foundation/core/error.hpp"

namespace qv::shaders {
namespace {

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

struct Token {
    std::size_t begin = 0, end = 0;
};

bool starts_name(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool continues_name(char c) { return starts_name(c) || (c >= '0' && c <= '9'); }

// The text's tokens with white space and comments (line and nested block
// comments) left out. Only names, brackets and the operators below matter
// to the folding; every other character is a token of its own.
std::vector<Token> tokenize(std::string_view s) {
    static constexpr std::string_view kPairs[] = {"&&", "||", "==", "!=", "<=", ">=", "->", "++", "--", "+=",
                                                  "-=", "*=", "/=", "%=", "&=", "|=", "^=", "<<", ">>"};
    std::vector<Token> tokens;
    std::size_t i = 0;
    while (i < s.size()) {
        const char c = s[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
            ++i;
        } else if (s.compare(i, 2, "//") == 0) {
            const std::size_t lf = s.find('\n', i);
            i = lf == std::string_view::npos ? s.size() : lf + 1;
        } else if (s.compare(i, 2, "/*") == 0) {
            // Block comments nest; a counter, not recursion.
            std::size_t depth = 1;
            i += 2;
            while (i < s.size() && depth > 0) {
                if (s.compare(i, 2, "/*") == 0) {
                    ++depth;
                    i += 2;
                } else if (s.compare(i, 2, "*/") == 0) {
                    --depth;
                    i += 2;
                } else {
                    ++i;
                }
            }
        } else if (continues_name(c)) {
            // Names, and numbers up to their suffix (a number's sign after
            // an exponent is a token of its own, which nothing here reads).
            std::size_t end = i + 1;
            while (end < s.size() && (continues_name(s[end]) || (!starts_name(c) && s[end] == '.'))) ++end;
            tokens.push_back({i, end});
            i = end;
        } else {
            std::size_t length = 1;
            for (std::string_view pair : kPairs)
                if (s.compare(i, 2, pair) == 0) length = 2;
            tokens.push_back({i, i + length});
            i += length;
        }
    }
    return tokens;
}

struct Text {
    std::string source;
    std::vector<Token> tokens;

    std::string_view at(std::size_t i) const {
        if (i >= tokens.size()) return {};
        return std::string_view(source).substr(tokens[i].begin, tokens[i].end - tokens[i].begin);
    }
    void retokenize() { tokens = tokenize(source); }
};

bool opens(std::string_view t) { return t == "(" || t == "[" || t == "{"; }
bool closes(std::string_view t) { return t == ")" || t == "]" || t == "}"; }

// The bracket that closes the one at `open`, or kNone.
std::size_t matching_close(const Text& text, std::size_t open) {
    std::size_t depth = 0;
    for (std::size_t i = open; i < text.tokens.size(); ++i) {
        if (opens(text.at(i))) {
            ++depth;
        } else if (closes(text.at(i))) {
            if (depth == 0) return kNone;
            if (--depth == 0) return i;
        }
    }
    return kNone;
}

// The brace that closes the block holding the token at `from`, or kNone
// when that token stands inside parentheses or brackets, or in no block.
std::size_t enclosing_block_close(const Text& text, std::size_t from) {
    std::size_t depth = 0;
    for (std::size_t i = from; i < text.tokens.size(); ++i) {
        if (opens(text.at(i))) {
            ++depth;
        } else if (closes(text.at(i))) {
            if (depth == 0) return text.at(i) == "}" ? i : kNone;
            --depth;
        }
    }
    return kNone;
}

// Folds the first use of `name` (a boolean at false) in tokens [from, to)
// that heads an && chain or, negated, a || chain; false when none does.
bool fold_first_chain(Text& text, std::string_view name, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to && i < text.tokens.size(); ++i) {
        if (text.at(i) != name) continue;
        const std::string_view prev = i > 0 ? text.at(i - 1) : std::string_view{};
        if (prev == "override" || prev == "const" || prev == "let" || prev == "var" || prev == "." || prev == "fn")
            continue;
        const bool negated = prev == "!";
        const std::size_t start = negated ? i - 1 : i;
        const std::string_view before = start > 0 ? text.at(start - 1) : std::string_view{};
        if (before != "(" && before != "=" && before != "return" && before != ",") continue;
        const std::string_view next = text.at(i + 1);
        const bool ends = next == ")" || next == ";" || next == "," || next == "{";
        if (!ends && next != "&&" && next != "||") continue;
        // The chain runs to the bracket, semicolon, comma or block that
        // ends the operand it heads.
        std::size_t end = kNone;
        std::size_t depth = 0;
        bool ands = false, ors = false;
        for (std::size_t j = i + 1; j < text.tokens.size(); ++j) {
            const std::string_view t = text.at(j);
            if (depth == 0 && (closes(t) || t == ";" || t == "," || t == "{")) {
                end = j;
                break;
            }
            if (opens(t)) {
                ++depth;
            } else if (closes(t)) {
                --depth;
            } else if (depth == 0) {
                ands = ands || t == "&&";
                ors = ors || t == "||";
            }
        }
        if (end == kNone || (ands && ors)) continue;
        std::string_view value;
        if (!negated && !ors) value = "false";      // false && ...
        else if (negated && !ands) value = "true";  // !false || ...
        else continue;
        const std::size_t begin_byte = text.tokens[start].begin, end_byte = text.tokens[end - 1].end;
        text.source.replace(begin_byte, end_byte - begin_byte, value);
        text.retokenize();
        return true;
    }
    return false;
}

bool blank(char c) { return c == ' ' || c == '\t'; }

// Erases bytes [begin, end) of `s`, with the line they stand on when
// nothing else does, so that no blank line is left where a statement was.
void erase_statement(std::string& s, std::size_t begin, std::size_t end) {
    std::size_t b = begin, e = end;
    while (b > 0 && blank(s[b - 1])) --b;
    while (e < s.size() && blank(s[e])) ++e;
    if ((b == 0 || s[b - 1] == '\n') && (e == s.size() || s[e] == '\n')) {
        if (e < s.size()) ++e;
        s.erase(b, e - b);
    } else if (b > 0 && s[b - 1] != '\n') {
        s.erase(b, end - b);  // with the blanks that set it apart
    } else {
        s.erase(begin, end - begin);
    }
}

// Whether the block from `open` to `close` ends with a return among its own
// statements.
bool block_ends_in_exit(const Text& text, std::size_t open, std::size_t close) {
    if (close <= open + 1 || text.at(close - 1) != ";") return false;
    std::size_t last_start = open + 1, depth = 0;
    for (std::size_t i = open + 1; i < close; ++i) {
        const std::string_view t = text.at(i);
        if (opens(t)) {
            ++depth;
        } else if (closes(t)) {
            if (depth > 0 && --depth == 0 && t == "}" && i + 1 < close) last_start = i + 1;
        } else if (depth == 0 && t == ";" && i + 1 < close) {
            last_start = i + 1;
        }
    }
    // Not `discard`: the invocation goes on as a helper, and its neighbours'
    // derivatives may read what it computes after that.
    return text.at(last_start) == "return";
}

// Takes out the first `if (false)` or `if (true)` statement; false when
// there is none.
bool fold_first_if(Text& text) {
    for (std::size_t i = 0; i + 4 < text.tokens.size(); ++i) {
        if (text.at(i) != "if" || text.at(i + 1) != "(" || text.at(i + 3) != ")" || text.at(i + 4) != "{") continue;
        const bool is_true = text.at(i + 2) == "true";
        if (!is_true && text.at(i + 2) != "false") continue;
        const std::size_t body_close = matching_close(text, i + 4);
        if (body_close == kNone) return false;
        const bool after_else = i > 0 && text.at(i - 1) == "else";
        const bool has_else = text.at(body_close + 1) == "else";
        std::string& s = text.source;
        if (!is_true) {
            if (has_else) {
                // `if (false) {..} else X` is X; after an `else` too.
                const std::size_t b = text.tokens[i].begin;
                s.erase(b, text.tokens[body_close + 2].begin - b);
            } else {
                const std::size_t b = text.tokens[after_else ? i - 1 : i].begin;
                erase_statement(s, b, text.tokens[body_close].end);
            }
            text.retokenize();
            return true;
        }
        // The end of the else chain the true branch makes unreachable.
        std::size_t chain_end = body_close;
        while (text.at(chain_end + 1) == "else") {
            std::size_t open = chain_end + 2;
            if (text.at(open) == "if") {
                std::size_t depth = 0;
                for (++open; open < text.tokens.size(); ++open) {
                    const std::string_view t = text.at(open);
                    if (depth == 0 && t == "{") break;
                    if (opens(t)) ++depth;
                    else if (closes(t)) --depth;
                }
            }
            if (text.at(open) != "{") return false;
            chain_end = matching_close(text, open);
            if (chain_end == kNone) return false;
        }
        // A block that returns leaves the rest of the block it stands in
        // unreachable (not after an `else`: the branch before it
        // may have been taken).
        std::optional<std::pair<std::size_t, std::size_t>> dead;
        if (!after_else && block_ends_in_exit(text, i + 4, body_close)) {
            const std::size_t close = enclosing_block_close(text, chain_end + 1);
            if (close != kNone && close > chain_end + 1) {
                // Up to the closing brace's own line when it stands alone.
                std::size_t end = text.tokens[close].begin;
                while (end > 0 && blank(s[end - 1])) --end;
                if (end == 0 || s[end - 1] != '\n') end = text.tokens[close].begin;
                dead = {text.tokens[chain_end].end, end};
            }
        }
        if (dead) s.replace(dead->first, dead->second - dead->first, "\n");
        const std::string body =
            s.substr(text.tokens[i + 4].begin, text.tokens[body_close].end - text.tokens[i + 4].begin);
        const std::size_t b = text.tokens[i].begin;
        s.replace(b, text.tokens[chain_end].end - b, body);
        text.retokenize();
        return true;
    }
    return false;
}

// Folds the first use of a `let x = false;` through the rest of its block.
bool fold_first_false_let(Text& text) {
    for (std::size_t i = 0; i + 4 < text.tokens.size(); ++i) {
        if (text.at(i) != "let") continue;
        const std::string_view name = text.at(i + 1);
        if (name.empty() || !starts_name(name.front())) continue;
        std::size_t value = i + 2;
        if (text.at(value) == ":" && text.at(value + 1) == "bool") value += 2;
        if (text.at(value) != "=" || text.at(value + 1) != "false" || text.at(value + 2) != ";") continue;
        const std::size_t from = value + 3;
        std::size_t to = enclosing_block_close(text, from);
        if (to == kNone) continue;
        // Up to a declaration of the same name (a nested block's shadows it
        // from there; what follows that block is left as it is).
        for (std::size_t k = from; k + 1 < to; ++k) {
            const std::string_view t = text.at(k);
            if ((t == "let" || t == "var" || t == "const") && text.at(k + 1) == name) to = k;
        }
        const std::string kept(name);
        if (fold_first_chain(text, kept, from, to)) return true;
    }
    return false;
}

}  // namespace

Result<std::string> fold_false_switches(std::string_view source, std::span<const std::string_view> names) {
    Text text{std::string(source), tokenize(source)};
    for (std::string_view name : names) {
        std::size_t at = kNone;
        for (std::size_t i = 0; i + 1 < text.tokens.size(); ++i)
            if (text.at(i) == "override" && text.at(i + 1) == name) at = i;
        std::size_t semicolon = at;
        while (semicolon != kNone && semicolon < text.tokens.size() && text.at(semicolon) != ";") ++semicolon;
        if (at == kNone || semicolon >= text.tokens.size())
            return unexpected(Error::invalid_data("the shader declares no override '" + std::string(name) + "'"));
        std::size_t equals = at + 2;
        while (equals < semicolon && text.at(equals) != "=") ++equals;
        std::string& s = text.source;
        // From the back, so that the earlier token's offsets hold.
        if (equals < semicolon) {
            const std::size_t b = text.tokens[equals].end;
            s.replace(b, text.tokens[semicolon].begin - b, " false");
        } else {
            s.insert(text.tokens[semicolon].begin, " = false");
        }
        s.replace(text.tokens[at].begin, text.tokens[at].end - text.tokens[at].begin, "const");
        text.retokenize();
    }
    // Every fold takes a folded name or a constant condition out of the
    // text, so the rounds end; the bound only guards that reasoning.
    for (std::size_t round = 0; round <= text.tokens.size() + 1; ++round) {
        bool folded = false;
        for (std::string_view name : names)
            if (!folded) folded = fold_first_chain(text, name, 0, text.tokens.size());
        if (!folded) folded = fold_first_if(text);
        if (!folded) folded = fold_first_false_let(text);
        if (!folded) return std::move(text.source);
    }
    return unexpected(Error::invalid_data("folding the shader's switches did not settle"));
}

}  // namespace qv::shaders
