// A small WGSL function lowered and held with an evaluator and one frame,
// so that a test can seed arguments and globals, evaluate the function's
// `let`s by name and read the values, relations and alarms that result.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "shader_check/verify/evaluator.hpp"
#include "shader_check/verify/expression_probe.hpp"
#include "shader_check/wgsl/lower.hpp"
#include "shader_check/wgsl/parser.hpp"

namespace qv::shader_check::verify::ir::probe_support {

using domain::Interval;
using engine::Evaluator;
using engine::FunctionRef;
using value::Place;
using value::Root;
using value::RootKind;
using value::Value;

// The bounds must be ones Interval::make accepts, since its result is dereferenced without a test.
inline Value flt(float lo, float hi) { return Value::of_float(*Interval::make(lo, hi)); }
inline Value integer(std::int64_t lo, std::int64_t hi) { return Value::of_int(lo, hi); }
inline Value vec(std::vector<Value> lanes) { return Value::of_composite(std::move(lanes)); }

// Arguments and globals are to be seeded before the first value() of a let that reads them: the
// frame caches values by expression handle, so a let already evaluated keeps its old value. Call
// reset_frame() to start again with other seeds.
class Probe {
public:
    // Source that does not parse or lower throws with the described error, so a mistake in a
    // test's WGSL fails that test with a readable message.
    Probe(std::string source, const std::string& function) : source_(std::move(source)) {
        auto tree = shader_check::wgsl::parse(source_);
        if (!tree) throw std::runtime_error(shader_check::wgsl::describe(source_, tree.error()));
        auto lowered = shader_check::wgsl::lower_module(*tree);
        if (!lowered) throw std::runtime_error(shader_check::wgsl::describe(source_, lowered.error()));
        module_ = std::make_unique<shader_check::wgsl::Module>(std::move(*lowered));
        for (std::uint32_t i = 0; i < module_->functions.size(); ++i)
            if (module_->functions[i].name == function) ref_ = FunctionRef::function(i);
        evaluator_ = std::make_unique<Evaluator>(*module_, source_, contract);
        // This comes after the evaluator is built because default_global_value needs it.
        reset_frame();
    }

    // A fresh frame: arguments Opaque until set, globals at their defaults.
    void reset_frame() {
        // Replacing the frame drops cached values and relations as well as seeds. The alarms live
        // in the evaluator and stay, so a test that wants none left over clears them itself.
        frame = Frame{};
        frame.arguments.assign(function().arguments.size(), Value::opaque());
        // Values are pushed in module order, so the index global_index() finds is also the index
        // into frame.globals.
        for (std::uint32_t g = 0; g < module_->globals.size(); ++g)
            frame.globals.push_back(*engine::default_global_value(*evaluator_, g));
        // Just the type is passed on, so a declared start value such as the 3u of `var l: u32 =
        // 3u` is not put in here.
        for (const auto& local : function().locals)
            frame.locals.push_back(*Value::from_inner(module_->types, local.type, std::nullopt));
    }

    // Returns the probe so that seeds can be chained. A name that matches no argument leaves the
    // frame as it is, while global() throws.
    Probe& argument(const std::string& name, Value v) {
        for (std::size_t i = 0; i < function().arguments.size(); ++i)
            if (function().arguments[i].name == name) frame.arguments[i] = v;
        return *this;
    }
    Probe& global(const std::string& name, Value v) {
        frame.globals.at(global_index(name)) = std::move(v);
        return *this;
    }
    std::uint32_t global_index(const std::string& name) const {
        for (std::uint32_t g = 0; g < module_->globals.size(); ++g)
            if (module_->globals[g].name == name) return g;
        throw std::runtime_error("no global " + name);
    }

    shader_check::wgsl::ExpressionHandle handle(const std::string& let) const {
        for (const auto& [h, name] : function().named_expressions)
            if (name == let) return h;
        throw std::runtime_error("no let " + let);
    }
    // The operands of a binary, math or other expression named by a let.
    const shader_check::wgsl::Expression& expression(const std::string& let) const { return function().expressions[handle(let)]; }

    Value value(const std::string& let) { return eval(handle(let)); }
    // Evaluation writes to the frame and may add alarms to the evaluator. An evaluator error
    // becomes an exception, unlike an alarm, which comes with a value.
    Value eval(shader_check::wgsl::ExpressionHandle h) {
        auto v = evaluator_->eval_expr(ref_, frame, h);
        if (!v) throw std::runtime_error(v.error().message);
        return *v;
    }
    // Looks up what evaluation recorded and evaluates nothing itself, so call value() on the let
    // first. The pointer leads into the frame and must not be kept across reset_frame().
    const Relation* relation(const std::string& let) const {
        return frame.expr_relations.find(handle(let));
    }
    std::optional<Place> place(const std::string& let) const {
        return evaluator_->place_of_expr(function(), handle(let));
    }

    const shader_check::wgsl::Function& function() const { return module_->functions.at(ref_.index); }
    const shader_check::wgsl::Module& module() const { return *module_; }
    Evaluator& evaluator() { return *evaluator_; }
    const std::vector<ProofAlarm>& alarms() const { return evaluator_->alarms; }
    std::uint32_t line_of(const std::string& let) const {
        return *evaluator_->expression_line(ref_, handle(let));
    }

    // Members are destroyed in reverse order, so contract, source_ and module_, which the
    // evaluator is built from, outlive evaluator_.
    contract::EntryContract contract;
    Frame frame;

private:
    std::string source_;
    std::unique_ptr<shader_check::wgsl::Module> module_;
    FunctionRef ref_;
    std::unique_ptr<Evaluator> evaluator_;
};

inline Interval full() { return Interval::full(); }

// Equality and rendered text must both agree, so a difference that just one of them shows still
// fails.
inline ::testing::AssertionResult same_value(const Value& actual, const Value& expected) {
    if (actual == expected && actual.render() == expected.render()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << actual.render() << "\n  expected " << expected.render();
}

}  // namespace qv::shader_check::verify::ir::probe_support
