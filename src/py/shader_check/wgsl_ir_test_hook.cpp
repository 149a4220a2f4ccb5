// Test builds only: `_wgsl_ir_for_test(source, function)` lowers WGSL text
// into the typed IR with the engine's front end and returns one function's
// expressions as (handle, kind, resolved type, line) tuples and its
// statements' kinds in execution order (a statement before the blocks it
// holds), or the first error as "<line>:<column>: <message>". Built into the
// module only when the build compiles the tests (QUARVEX_TEST_HOOKS); a
// release module has no such function.
#include "py/binding_catalog.hpp"

#ifdef QUARVEX_TEST_HOOKS

#include <string>
#include <utility>
#include <vector>

#include "py/arguments.hpp"
#include "py/released_gil.hpp"
#include "shader_check/wgsl/lower.hpp"
#include "shader_check/wgsl/parser.hpp"

#endif

namespace qv::py::shader_check {

#ifdef QUARVEX_TEST_HOOKS

namespace {

struct WgslIrHookRows {
    std::vector<std::tuple<std::uint32_t, std::string, std::string, std::uint32_t>> expressions;
    std::vector<std::string> statements;
};

// The statement kinds of every block reachable from the body, each
// statement before the blocks it holds (walked with a stack).
std::vector<std::string> wgsl_ir_hook_statement_kinds(const qv::shader_check::wgsl::Function& f) {
    std::vector<std::string> kinds;
    std::vector<std::pair<qv::shader_check::wgsl::BlockHandle, std::size_t>> stack{{0, 0}};
    while (!stack.empty()) {
        auto& [block, next] = stack.back();
        if (next >= f.blocks[block].size()) {
            stack.pop_back();
            continue;
        }
        const qv::shader_check::wgsl::Statement& s = f.blocks[block][next++];
        kinds.emplace_back(qv::shader_check::wgsl::statement_kind_name(s.kind));
        std::vector<qv::shader_check::wgsl::BlockHandle> nested;
        switch (s.kind) {
            case qv::shader_check::wgsl::StatementKind::Block: nested = {s.body}; break;
            case qv::shader_check::wgsl::StatementKind::If: nested = {s.accept, s.reject}; break;
            case qv::shader_check::wgsl::StatementKind::Loop: nested = {s.body, s.continuing}; break;
            case qv::shader_check::wgsl::StatementKind::Switch:
                for (const qv::shader_check::wgsl::SwitchCase& c : s.cases) nested.push_back(c.body);
                break;
            default: break;
        }
        for (auto b = nested.rbegin(); b != nested.rend(); ++b) stack.emplace_back(*b, 0);
    }
    return kinds;
}

pyb::dict wgsl_ir_for_test(const pyb::object& source_value, const pyb::object& function_value) {
    const std::string source = text_argument(source_value, "source");
    const std::string function = text_argument(function_value, "function");
    std::string error;
    WgslIrHookRows rows;
    bool found = false;
    {
        const ReleasedGil released;
        auto tree = qv::shader_check::wgsl::parse(source);
        auto module = tree ? qv::shader_check::wgsl::lower_module(*tree) : Result<qv::shader_check::wgsl::Module, qv::shader_check::wgsl::ParseError>(unexpected(tree.error()));
        if (!module) {
            error = qv::shader_check::wgsl::describe(source, module.error());
        } else {
            for (const qv::shader_check::wgsl::Function& f : module->functions) {
                if (f.name != function) continue;
                found = true;
                for (qv::shader_check::wgsl::ExpressionHandle h = 0; h < f.expressions.size(); ++h)
                    rows.expressions.emplace_back(h, std::string(qv::shader_check::wgsl::expression_kind_name(f.expressions[h].kind)),
                                                  module->types.render(f.expression_types[h]),
                                                  qv::shader_check::wgsl::location_of(source, f.expressions.span(h).begin).line);
                rows.statements = wgsl_ir_hook_statement_kinds(f);
            }
            if (!found) error = "no function " + function;
        }
    }
    pyb::dict out;
    out["ok"] = error.empty();
    if (!error.empty()) {
        out["error"] = error;
        return out;
    }
    pyb::list expressions;
    for (const auto& [handle, kind, type, line] : rows.expressions)
        expressions.append(pyb::make_tuple(handle, kind, type, line));
    pyb::list statements;
    for (const std::string& kind : rows.statements) statements.append(kind);
    out["expressions"] = expressions;
    out["statements"] = statements;
    return out;
}

}  // namespace

#endif

void contribute_wgsl_ir_test_hook(BindingCatalog& catalog) {
#ifdef QUARVEX_TEST_HOOKS
    add_function(catalog, "_wgsl_ir_for_test", "source, function", &wgsl_ir_for_test, pyb::arg("source"),
                 pyb::arg("function"));
#else
    (void)catalog;
#endif
}

}  // namespace qv::py::shader_check
