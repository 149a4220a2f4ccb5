// A small WGSL module lowered and held with an evaluator, so that a test can
// run one of its functions on chosen arguments and globals and read the
// flow, the frames and the alarms that result.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "shader_check/verify/determinism_library.hpp"
#include "shader_check/verify/evaluator.hpp"
#include "shader_check/verify/expression_probe.hpp"
#include "shader_check/wgsl/lower.hpp"
#include "shader_check/wgsl/parser.hpp"

namespace qv::shader_check::verify::ir::run_support {

using domain::Interval;
using engine::AliasList;
using engine::Evaluator;
using engine::Flow;
using engine::FunctionRef;
using value::Place;
using value::Root;
using value::RootKind;
using value::Value;

// Turns WGSL text into something a test can execute abstractly. Runner parses and lowers its
// source once, then builds one evaluator over the resulting module, the source text and a contract
// that it owns; each run looks a function up by name, builds a complete list of global values and
// hands both to that evaluator. Failures on the way, from a parse error to an unknown name, become
// std::runtime_error, so a test needs no checks of its own. Free helpers build interval values,
// cut single functions out of the determinism library and compare or print results.
inline Value flt(float lo, float hi) { return Value::of_float(*Interval::make(lo, hi)); }
inline Value integer(std::int64_t lo, std::int64_t hi) { return Value::of_int(lo, hi); }

class Runner {
public:
    // The source is moved into the member first, since parsing, error texts and the evaluator all
    // use source_ and not the emptied parameter.
    explicit Runner(std::string source) : source_(std::move(source)) {
        auto tree = shader_check::wgsl::parse(source_);
        if (!tree) throw std::runtime_error(shader_check::wgsl::describe(source_, tree.error()));
        auto lowered = shader_check::wgsl::lower_module(*tree);
        if (!lowered) throw std::runtime_error(shader_check::wgsl::describe(source_, lowered.error()));
        module_ = std::make_unique<shader_check::wgsl::Module>(std::move(*lowered));
        // The contract is still empty here; a test that needs one fills it through contract()
        // before its first run.
        evaluator_ = std::make_unique<Evaluator>(*module_, source_, contract_);
    }

    // The position in the module's function list becomes the FunctionRef index, which body and
    // body_mut use to index the same list. The first match wins.
    FunctionRef function(const std::string& name) const {
        for (std::uint32_t i = 0; i < module_->functions.size(); ++i)
            if (module_->functions[i].name == name) return FunctionRef::function(i);
        throw std::runtime_error("no function " + name);
    }
    const shader_check::wgsl::Function& body(const std::string& name) const { return module_->functions[function(name).index]; }
    // Edits land in the very Module object the evaluator was constructed with, so a test can alter
    // a lowered body before it runs it.
    shader_check::wgsl::Function& body_mut(const std::string& name) { return module_->functions[function(name).index]; }
    std::uint32_t global_index(const std::string& name) const {
        for (std::uint32_t g = 0; g < module_->globals.size(); ++g)
            if (module_->globals[g].name == name) return g;
        throw std::runtime_error("no global " + name);
    }

    // Every global at its default unless named in `set`.
    std::vector<Value> globals(const std::vector<std::pair<std::string, Value>>& set = {}) const {
        std::vector<Value> out;
        // One value is pushed per global in index order, so out[g] belongs to global g; the
        // overrides below rely on that.
        for (std::uint32_t g = 0; g < module_->globals.size(); ++g)
            out.push_back(*engine::default_global_value(*evaluator_, g));
        // Overrides are applied in order, so a name given twice keeps its last value, and an
        // unknown name throws from global_index.
        for (const auto& [name, v] : set) out.at(global_index(name)) = v;
        return out;
    }

    // The form that takes min_abs and min_norm; the overload by name leaves both empty, so a test
    // that needs them calls function() first.
    Flow run(FunctionRef ref, std::vector<Value> arguments, const std::vector<std::pair<std::string, Value>>& set = {},
             std::vector<std::optional<float>> min_abs = {}, std::vector<std::optional<float>> min_norm = {}) {
        auto flow = evaluator_->run_function(ref, std::move(arguments), std::move(min_abs), std::move(min_norm),
                                             globals(set), {});
        if (!flow) throw std::runtime_error(flow.error().message);
        return std::move(*flow);
    }
    Flow run(const std::string& name, std::vector<Value> arguments,
             const std::vector<std::pair<std::string, Value>>& set = {}) {
        return run(function(name), std::move(arguments), set);
    }

    // The one returned value of a run, when every path returns.
    Value returned(const std::string& name, std::vector<Value> arguments,
                   const std::vector<std::pair<std::string, Value>>& set = {}) {
        // The first return seeds the result and each later one is joined into it. A return without
        // a value counts as opaque, and a flow with no return at all throws.
        Flow flow = run(name, std::move(arguments), set);
        if (flow.returns.empty()) throw std::runtime_error("no return");
        Value v = flow.returns.front().value.value_or(Value::opaque());
        for (std::size_t i = 1; i < flow.returns.size(); ++i) v = v.join(flow.returns[i].value.value_or(Value::opaque()));
        return v;
    }

    Evaluator& evaluator() { return *evaluator_; }
    // The contract the evaluator reads (empty unless a test fills it).
    contract::EntryContract& contract() { return contract_; }
    const shader_check::wgsl::Module& module() const { return *module_; }
    shader_check::wgsl::Module& module_mut() { return *module_; }
    const std::vector<ProofAlarm>& alarms() const { return evaluator_->alarms; }

private:
    // Members are destroyed in reverse order, so evaluator_, declared last, goes before the
    // source, contract and module it was built from. Keep it last.
    std::string source_;
    contract::EntryContract contract_;
    std::unique_ptr<shader_check::wgsl::Module> module_;
    std::unique_ptr<Evaluator> evaluator_;
};

// A library function's text under another name, with the barriers it
// calls but without the rest of the library.
inline std::string renamed_library_function(const std::string& name, const std::string& to) {
    const std::string library(engine::determinism_library());
    // The opening parenthesis keeps a name from matching a longer one: "fn det_barrier(" does not
    // match "fn det_barrier3(".
    const std::size_t at = library.find("fn " + name + "(");
    if (at == std::string::npos) throw std::runtime_error("no " + name);
    // The function ends at the first closing brace that stands alone at the start of a line; the 3
    // keeps that brace and both newlines in the copy.
    std::string text = library.substr(at, library.find("\n}\n", at) + 3 - at);
    // Offset 3 skips "fn ", so just the declared name is replaced.
    text.replace(3, name.size(), to);
    // det_zu is zero, so the OR in each barrier returns the bits it was given.
    return "var<private> det_zu: u32 = 0u;\n"
           "fn det_barrier(x: f32) -> f32 { return bitcast<f32>(bitcast<u32>(x) | det_zu); }\n"
           "fn det_barrier3(v: vec3<f32>) -> vec3<f32> { return bitcast<vec3<f32>>(bitcast<vec3<u32>>(v) | "
           "vec3<u32>(det_zu)); }\n" +
           text;
}

inline ::testing::AssertionResult same_value(const Value& actual, const Value& expected) {
    // Equality and rendered text must both agree, and the rendered forms are what a failure
    // prints.
    if (actual == expected && actual.render() == expected.render()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << actual.render() << "\n  expected " << expected.render();
}

}  // namespace qv::shader_check::verify::ir::run_support

namespace qv::shader_check::verify::ir {

// GoogleTest finds PrintTo by argument-dependent lookup, which would not search run_support for
// this type.
inline void PrintTo(const ProofAlarm& alarm, std::ostream* out) {
    *out << "{" << alarm.line << ", " << alarm.kind << ", " << alarm.detail << ", causes " << alarm.causes << "}";
}

}  // namespace qv::shader_check::verify::ir
