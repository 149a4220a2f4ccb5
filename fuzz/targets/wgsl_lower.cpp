// WGSL source text through the shader front end's lowering into the typed
// IR: a text that parses either lowers into a module whose every handle
// (types, expressions, blocks, functions, constants) points inside its
// arena, with one resolved type and one span inside the text per
// expression, or gives one error whose span lies inside the text. A
// lowered module is then validated: module info with one type per
// expression, or one refusal placed inside the text; every expression and
// statement renders as its kind. The shader library's include lines are
// blanked first, as for the parser.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/check.hpp"
#include "support/wgsl_text.hpp"
#include "shader_check/wgsl/ir_render.hpp"
#include "shader_check/wgsl/lower.hpp"
#include "shader_check/wgsl/parser.hpp"
#include "shader_check/wgsl/validate.hpp"

namespace {

void check_function(const qv::shader_check::wgsl::Module& module, const qv::shader_check::wgsl::Function& f, std::size_t size) {
    using namespace qv::shader_check::wgsl;
    const std::size_t count = f.expressions.size();
    QV_FUZZ_CHECK(f.expression_types.size() == count);
    for (ExpressionHandle h = 0; h < count; ++h) {
        QV_FUZZ_CHECK(f.expression_types[h] < module.types.size());
        QV_FUZZ_CHECK(f.expressions.span(h).begin <= f.expressions.span(h).end && f.expressions.span(h).end <= size);
        const Expression& e = f.expressions[h];
        for (const ExpressionHandle used : e.operands) QV_FUZZ_CHECK(used < h);
        for (const ExpressionHandle used : {e.base, e.operand, e.index_expression, e.condition, e.accept, e.reject})
            QV_FUZZ_CHECK(used == kNoExpression || used < h);
    }
    for (const auto& [h, name] : f.named_expressions) QV_FUZZ_CHECK(h < count && !name.empty());
    for (const LocalVariable& local : f.locals)
        QV_FUZZ_CHECK(local.type < module.types.size() && (local.init == kNoExpression || local.init < count));
    QV_FUZZ_CHECK(!f.blocks.empty());
    for (const Block& block : f.blocks) {
        for (const Statement& s : block) {
            if (s.kind == StatementKind::Emit) QV_FUZZ_CHECK(s.count > 0 && s.first + s.count <= count);
            for (const BlockHandle b : {s.body, s.accept, s.reject, s.continuing}) QV_FUZZ_CHECK(b < f.blocks.size());
            for (const SwitchCase& c : s.cases) QV_FUZZ_CHECK(c.body < f.blocks.size());
            for (const ExpressionHandle used : {s.condition, s.selector, s.break_if, s.value, s.pointer, s.image,
                                                s.coordinate, s.array_index, s.compare, s.result})
                QV_FUZZ_CHECK(used == kNoExpression || used < count);
            if (s.kind == StatementKind::Call) QV_FUZZ_CHECK(s.function < module.functions.size());
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text = qv::fuzz::wgsl_text_without_includes(data, size);
    const std::string_view source(text);
    const auto tree = qv::shader_check::wgsl::parse(source);
    if (!tree) return 0;
    const auto module = qv::shader_check::wgsl::lower_module(*tree);
    if (!module) {
        const qv::shader_check::wgsl::ParseError& error = module.error();
        QV_FUZZ_CHECK(!error.message.empty());
        QV_FUZZ_CHECK(error.span.begin <= error.span.end && error.span.end <= size);
        QV_FUZZ_CHECK(!qv::shader_check::wgsl::render_report(source, error).empty());
        return 0;
    }
    const qv::shader_check::wgsl::Module& m = *module;
    QV_FUZZ_CHECK(m.constant_expression_types.size() == m.constant_expressions.size());
    for (const qv::shader_check::wgsl::NamedConstant& c : m.constants)
        QV_FUZZ_CHECK(c.type < m.types.size() &&
                      (c.init == qv::shader_check::wgsl::kNoExpression || c.init < m.constant_expressions.size()));
    for (const qv::shader_check::wgsl::GlobalVariable& g : m.globals)
        QV_FUZZ_CHECK(g.type < m.types.size() &&
                      (g.init == qv::shader_check::wgsl::kNoExpression || g.init < m.constant_expressions.size()));
    for (const qv::shader_check::wgsl::Function& f : m.functions) check_function(m, f, size);
    for (const qv::shader_check::wgsl::EntryPoint& e : m.entry_points) QV_FUZZ_CHECK(e.function < m.functions.size());
    const auto info = qv::shader_check::wgsl::validate_module(m);
    if (!info) {
        QV_FUZZ_CHECK(!info.error().message.empty());
        QV_FUZZ_CHECK(info.error().span.begin <= info.error().span.end && info.error().span.end <= size);
        QV_FUZZ_CHECK(!qv::shader_check::wgsl::describe(source, info.error()).empty());
    } else {
        QV_FUZZ_CHECK(info->functions.size() == m.functions.size());
        QV_FUZZ_CHECK(info->entry_points.size() == m.entry_points.size());
        for (std::size_t i = 0; i < m.functions.size(); ++i)
            QV_FUZZ_CHECK(info->functions[i].expression_types.size() == m.functions[i].expressions.size());
    }
    for (const qv::shader_check::wgsl::Function& f : m.functions) {
        for (qv::shader_check::wgsl::ExpressionHandle h = 0; h < f.expressions.size(); ++h)
            QV_FUZZ_CHECK(qv::shader_check::wgsl::render_expression(m.types, f.expressions[h])
                              .starts_with(qv::shader_check::wgsl::expression_kind_name(f.expressions[h].kind)));
        for (const qv::shader_check::wgsl::Block& block : f.blocks)
            for (const qv::shader_check::wgsl::Statement& s : block)
                QV_FUZZ_CHECK(qv::shader_check::wgsl::render_statement(s).starts_with(qv::shader_check::wgsl::statement_kind_name(s.kind)));
    }
    return 0;
}
