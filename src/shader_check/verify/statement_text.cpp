// The debug renderings of IR statements and names that alarm details quote.
#include <string>

#include "shader_check/verify/evaluator_site.hpp"

namespace qv::verify::ir::engine {

namespace {

std::string statement_handle_text(std::uint32_t handle) { return "[" + std::to_string(handle) + "]"; }

std::string statement_optional_handle_text(std::uint32_t handle) {
    return handle == wgsl::kNoExpression ? std::string("None") : "Some(" + statement_handle_text(handle) + ")";
}

}  // namespace

std::string statement_debug_text(const wgsl::Statement& s) {
    const std::string kind(wgsl::statement_kind_name(s.kind));
    switch (s.kind) {
        case wgsl::StatementKind::Loop:
            return kind + " { body: " + statement_handle_text(s.body) + ", continuing: " +
                   statement_handle_text(s.continuing) + ", break_if: " + statement_optional_handle_text(s.break_if) +
                   " }";
        case wgsl::StatementKind::WorkgroupUniformLoad:
            return kind + " { pointer: " + statement_handle_text(s.pointer) + ", result: " +
                   statement_handle_text(s.result) + " }";
        case wgsl::StatementKind::RayQuery: return kind + " { query: " + statement_handle_text(s.pointer) + " }";
        default: return kind;
    }
}

std::string debug_quoted(std::string_view name) {
    std::string out = "\"";
    for (const char c : name) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + '"';
}

}  // namespace qv::verify::ir::engine
