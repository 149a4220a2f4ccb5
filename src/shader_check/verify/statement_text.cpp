// The debug renderings of IR statements and names that alarm details quote.
#include <string>

#include "shader_check/verify/evaluator_site.hpp"

namespace qv::shader_check::verify::ir::engine {

namespace {

std::string statement_handle_text(std::uint32_t handle) { return "[" + std::to_string(handle) + "]"; }

// kNoExpression is the sentinel for an absent operand and prints as None; handle 7 prints as
// Some([7]).
std::string statement_optional_handle_text(std::uint32_t handle) {
    return handle == shader_check::wgsl::kNoExpression ? std::string("None") : "Some(" + statement_handle_text(handle) + ")";
}

}  // namespace

std::string statement_debug_text(const shader_check::wgsl::Statement& s) {
    const std::string kind(shader_check::wgsl::statement_kind_name(s.kind));
    switch (s.kind) {
        // With body 2, continuing 3 and no break condition, the text after the kind is " { body:
        // [2], continuing: [3], break_if: None }".
        case shader_check::wgsl::StatementKind::Loop:
            return kind + " { body: " + statement_handle_text(s.body) + ", continuing: " +
                   statement_handle_text(s.continuing) + ", break_if: " + statement_optional_handle_text(s.break_if) +
                   " }";
        case shader_check::wgsl::StatementKind::WorkgroupUniformLoad:
            return kind + " { pointer: " + statement_handle_text(s.pointer) + ", result: " +
                   statement_handle_text(s.result) + " }";
        // The query operand is held in the statement's pointer field, so that handle is printed
        // under the label query.
        case shader_check::wgsl::StatementKind::RayQuery: return kind + " { query: " + statement_handle_text(s.pointer) + " }";
        default: return kind;
    }
}

// Quotes and backslashes gain a backslash, so the closing quote stays unambiguous: a"b becomes
// "a\"b". Other characters, control characters included, pass through unchanged.
std::string debug_quoted(std::string_view name) {
    std::string out = "\"";
    for (const char c : name) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + '"';
}

}  // namespace qv::shader_check::verify::ir::engine
