// Lowering fixtures for the front end's tests: a text lowered to its
// module or its placed refusal, and compact renderings of a function's
// expressions and statements.
#pragma once

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "shader_check/wgsl/lower.hpp"
#include "shader_check/wgsl/parser.hpp"

namespace qv::shader_check::wgsl::testing {

// The module, or the refusal as "L:C: message".
inline std::variant<Module, std::string> lowered_module(const std::string& source) {
    auto tree = parse(source);
    if (!tree) return "parse " + describe(source, tree.error());
    auto module = lower_module(*tree);
    if (!module) return describe(source, module.error());
    return std::move(*module);
}

inline const Function& function_named(const Module& m, const std::string& name) {
    for (const Function& f : m.functions)
        if (f.name == name) return f;
    throw std::runtime_error("no function " + name);
}

// "Kind:type" of every expression, in handle order.
inline std::vector<std::string> expression_rows(const Module& m, const Function& f) {
    std::vector<std::string> rows;
    for (ExpressionHandle h = 0; h < f.expressions.size(); ++h)
        rows.push_back(std::string(expression_kind_name(f.expressions[h].kind)) + ":" +
                       m.types.render(f.expression_types[h]));
    return rows;
}

// The statement kinds of a block, nested blocks in braces after their
// statement (if: accept then reject; loop: body then continuing). A run of
// evaluation points shows as one "Emit": constant expressions between
// emitted ones split a run, and the coverage test checks the ranges.
inline std::string block_text(const Function& f, BlockHandle b) {
    std::string out;
    for (std::size_t i = 0; i < f.blocks[b].size(); ++i) {
        const Statement& s = f.blocks[b][i];
        if (s.kind == StatementKind::Emit && i > 0 && f.blocks[b][i - 1].kind == StatementKind::Emit) continue;
        if (!out.empty()) out += " ";
        out += statement_kind_name(s.kind);
        switch (s.kind) {
            case StatementKind::Block: out += "{" + block_text(f, s.body) + "}"; break;
            case StatementKind::If: out += "{" + block_text(f, s.accept) + "}{" + block_text(f, s.reject) + "}"; break;
            case StatementKind::Loop: out += "{" + block_text(f, s.body) + "}{" + block_text(f, s.continuing) + "}"; break;
            case StatementKind::Switch:
                for (const SwitchCase& c : s.cases) out += "{" + block_text(f, c.body) + "}";
                break;
            default: break;
        }
    }
    return out;
}

struct LoweredFunction {
    Module module;
    const Function* f;
};

inline LoweredFunction lower_fn(const std::string& source, const std::string& name = "f") {
    auto m = lowered_module(source);
    if (std::holds_alternative<std::string>(m)) {
        ADD_FAILURE() << std::get<std::string>(m);
        return {};
    }
    LoweredFunction out{std::move(std::get<Module>(m)), nullptr};
    out.f = &function_named(out.module, name);
    return out;
}

// How often each expression is covered by an evaluation point, walking the
// blocks in statement order (a statement, then the blocks it holds).
inline std::vector<int> emit_coverage(const Function& f) {
    std::vector<int> covered(f.expressions.size(), 0);
    std::vector<std::pair<BlockHandle, std::size_t>> stack{{0, 0}};
    while (!stack.empty()) {
        auto& [b, i] = stack.back();
        if (i >= f.blocks[b].size()) {
            stack.pop_back();
            continue;
        }
        const Statement& s = f.blocks[b][i++];
        if (s.kind == StatementKind::Emit)
            for (ExpressionHandle h = s.first; h < s.first + s.count; ++h) ++covered[h];
        std::vector<BlockHandle> children;
        if (s.kind == StatementKind::Block) children = {s.body};
        if (s.kind == StatementKind::If) children = {s.accept, s.reject};
        if (s.kind == StatementKind::Loop) children = {s.body, s.continuing};
        if (s.kind == StatementKind::Switch)
            for (const SwitchCase& c : s.cases) children.push_back(c.body);
        for (auto c = children.rbegin(); c != children.rend(); ++c) stack.push_back({*c, 0});
    }
    return covered;
}

}  // namespace qv::shader_check::wgsl::testing
