// A WGSL text lowered to the typed IR for the contract checks' tests.
#pragma once

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "shader_check/wgsl/diagnostics.hpp"
#include "shader_check/wgsl/lower.hpp"
#include "shader_check/wgsl/parser.hpp"

namespace qv::shader_check::contract::testing {

// Throws on a parse or lowering error, with the error described against the source, so tests can
// use the module directly without checking a result first.
inline shader_check::wgsl::Module lowered(const std::string& source) {
    auto tree = shader_check::wgsl::parse(source);
    if (!tree) throw std::runtime_error("parse: " + shader_check::wgsl::describe(source, tree.error()));
    auto module = shader_check::wgsl::lower_module(*tree);
    if (!module) throw std::runtime_error("lower: " + shader_check::wgsl::describe(source, module.error()));
    return std::move(*module);
}

// The reference points into the module, so the module must be kept in a variable that outlives it.
// The first function of that name is returned.
inline const shader_check::wgsl::Function& function_named(const shader_check::wgsl::Module& m, const std::string& name) {
    for (const shader_check::wgsl::Function& f : m.functions)
        if (f.name == name) return f;
    throw std::runtime_error("no function " + name);
}

// For tests that compare with lists of callees, which hold indices and not names.
inline std::uint32_t function_index(const shader_check::wgsl::Module& m, const std::string& name) {
    for (std::uint32_t i = 0; i < m.functions.size(); ++i)
        if (m.functions[i].name == name) return i;
    throw std::runtime_error("no function " + name);
}

// The expression a `let` names.
inline shader_check::wgsl::ExpressionHandle let_named(const shader_check::wgsl::Function& f, const std::string& name) {
    // Searched by value, since the map is keyed by handle; give each `let` its own name in a test
    // shader.
    for (const auto& [handle, let] : f.named_expressions)
        if (let == name) return handle;
    throw std::runtime_error("no let " + name);
}

}  // namespace qv::shader_check::contract::testing
