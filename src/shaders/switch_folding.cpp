#include "shaders/switch_folding.hpp"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <utility>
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
    tokens.reserve(s.size() / 4);  // about the density of WGSL text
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
            if (i + 1 < s.size() && std::string_view("&|=!<>-+*/%^").find(c) != std::string_view::npos)
                for (std::string_view pair : kPairs)
                    if (pair[0] == c && pair[1] == s[i + 1]) length = 2;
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
};

// Bytes [begin, end) of the source become `text`.
struct Edit {
    std::size_t begin = 0, end = 0;
    std::string text;
};

// Applies the edits that do not overlap an earlier one (by where they
// begin; the others wait for the next round) and tokenizes the result;
// false when there is none.
bool apply(Text& text, std::vector<Edit> edits) {
    if (edits.empty()) return false;
    std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.begin < b.begin; });
    std::string out;
    out.reserve(text.source.size());
    std::size_t at = 0;
    for (const Edit& edit : edits) {
        if (edit.begin < at) continue;
        out.append(text.source, at, edit.begin - at);
        out.append(edit.text);
        at = edit.end;
    }
    out.append(text.source, at, std::string::npos);
    text.source = std::move(out);
    text.tokens = tokenize(text.source);
    return true;
}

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

// The edits that fold the uses of `name` (a boolean at false) in tokens
// [from, to) that head an && chain or, negated, a || chain.
void fold_chains(const Text& text, std::string_view name, std::size_t from, std::size_t to,
                 std::vector<Edit>& edits) {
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
        edits.push_back({text.tokens[start].begin, text.tokens[end - 1].end, std::string(value)});
        i = end - 1;
    }
}

bool blank(char c) { return c == ' ' || c == '\t'; }

// The bytes to erase for a statement at [begin, end): its line too when
// nothing else stands on it, so that no blank line is left where it was,
// else the blanks that set it apart before it.
std::pair<std::size_t, std::size_t> statement_bytes(const std::string& s, std::size_t begin, std::size_t end) {
    std::size_t b = begin, e = end;
    while (b > 0 && blank(s[b - 1])) --b;
    while (e < s.size() && blank(s[e])) ++e;
    if ((b == 0 || s[b - 1] == '\n') && (e == s.size() || s[e] == '\n')) return {b, e < s.size() ? e + 1 : e};
    if (b > 0 && s[b - 1] != '\n') return {b, end};
    return {begin, end};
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

// The edit that takes out the `if (false)` or `if (true)` statement at `i`,
// if that is one.
std::optional<Edit> fold_if(const Text& text, std::size_t i) {
    if (text.at(i) != "if" || text.at(i + 1) != "(" || text.at(i + 3) != ")" || text.at(i + 4) != "{")
        return std::nullopt;
    const bool is_true = text.at(i + 2) == "true";
    if (!is_true && text.at(i + 2) != "false") return std::nullopt;
    const std::size_t body_close = matching_close(text, i + 4);
    if (body_close == kNone) return std::nullopt;
    const bool after_else = i > 0 && text.at(i - 1) == "else";
    const bool has_else = text.at(body_close + 1) == "else";
    const std::string& s = text.source;
    if (!is_true) {
        // `if (false) {..} else X` is X; after an `else` too.
        if (has_else) return Edit{text.tokens[i].begin, text.tokens[body_close + 2].begin, {}};
        const auto [b, e] = statement_bytes(s, text.tokens[after_else ? i - 1 : i].begin, text.tokens[body_close].end);
        return Edit{b, e, {}};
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
        if (text.at(open) != "{") return std::nullopt;
        chain_end = matching_close(text, open);
        if (chain_end == kNone) return std::nullopt;
    }
    Edit edit{text.tokens[i].begin, text.tokens[chain_end].end,
              s.substr(text.tokens[i + 4].begin, text.tokens[body_close].end - text.tokens[i + 4].begin)};
    // A block that returns leaves the rest of the block it stands in
    // unreachable (not after an `else`: the branch before it may have been
    // taken).
    if (!after_else && block_ends_in_exit(text, i + 4, body_close)) {
        const std::size_t close = enclosing_block_close(text, chain_end + 1);
        if (close != kNone && close > chain_end + 1) {
            // Up to the closing brace's own line when it stands alone.
            std::size_t end = text.tokens[close].begin;
            while (end > 0 && blank(s[end - 1])) --end;
            if (end == 0 || s[end - 1] != '\n') end = text.tokens[close].begin;
            edit.end = end;
            edit.text += "\n";
        }
    }
    return edit;
}

// The edits that take out every `if (false)` and `if (true)` statement not
// inside another.
void fold_ifs(const Text& text, std::vector<Edit>& edits) {
    std::size_t taken = 0;
    for (std::size_t i = 0; i + 4 < text.tokens.size(); ++i) {
        if (text.tokens[i].begin < taken) continue;
        if (std::optional<Edit> edit = fold_if(text, i)) {
            taken = edit->end;
            edits.push_back(std::move(*edit));
        }
    }
}

// The edits that fold each `let x = false;` through the rest of its block.
void fold_false_lets(const Text& text, std::vector<Edit>& edits) {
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
        fold_chains(text, name, from, to, edits);
    }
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
        text.tokens = tokenize(s);
    }
    // Every fold takes a folded name or a constant condition out of the
    // text, so the rounds end; the bound only guards that reasoning.
    for (std::size_t round = 0; round <= text.tokens.size() + 1; ++round) {
        std::vector<Edit> edits;
        for (std::string_view name : names) fold_chains(text, name, 0, text.tokens.size(), edits);
        if (apply(text, std::move(edits))) continue;
        edits.clear();
        fold_ifs(text, edits);
        if (apply(text, std::move(edits))) continue;
        edits.clear();
        fold_false_lets(text, edits);
        if (!apply(text, std::move(edits))) return std::move(text.source);
    }
    return unexpected(Error::invalid_data("folding the shader's switches did not settle"));
}

}  // namespace qv::shaders
