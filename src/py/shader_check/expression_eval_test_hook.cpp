// Test builds only: `_eval_expressions_for_test(source, function, arguments,
// globals=None, invariants=None)` lowers WGSL text with the engine's front
// end and evaluates one function's `let`s in source order and then its
// returned expression in one abstract frame (no statement runs). Arguments
// are seeded from a list with one spec per function argument, globals from
// a dict of name to spec: (lo, hi) a float range, ("int", lo, hi) an integer
// range, ("bool", can_false, can_true), a list a vector of specs, ("image",
// name, dimensions, sample) a texture with per-axis (lo, hi) sizes and the
// spec of what sampling it gives. Invariants are tuples ("difference_ge", a,
// b, margin), ("length_product", array, a, b) or ("additive_texture_budget",
// output, s0, s1, s2, s3, maximum). Returns ([(name, value text)], [(line,
// kind, message)]).
//
// `_shader_ir_run(source, function, arguments=(), globals=None)` runs the
// named entry point or function with the evaluator's statement execution on
// the same specs (besides which a float stands for that one value and a
// bool for that one truth) and returns {"returns": [{"line", "value"}],
// "fallthrough": count, "alarms": [{"line", "kind", "detail"}]}, values in
// their debug text (None for a return without value).
//
// Built into the module only when the build compiles the tests
// (QUARVEX_TEST_HOOKS).
#include "py/binding_catalog.hpp"

#ifdef QUARVEX_TEST_HOOKS

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "py/arguments.hpp"
#include "py/exceptions.hpp"
#include "shader_check/verify/expression_probe.hpp"
#include "shader_check/wgsl/lower.hpp"
#include "shader_check/wgsl/parser.hpp"
#include "shader_check/wgsl/validate.hpp"

#endif

namespace qv::py::shader_check {

#ifdef QUARVEX_TEST_HOOKS

namespace {

using qv::shader_check::verify::domain::Interval;
using qv::shader_check::verify::ir::value::Value;

// Value specs nest as deep as a test writes them; deeper than this is not a
// shader value.
constexpr int kExprHookMaxSpecDepth = 16;

// The narrowest single-precision range holding [lo, hi].
Interval expr_hook_interval(double lo, double hi) {
    if (!(lo <= hi) || !std::isfinite(lo) || !std::isfinite(hi))
        throw pyb::value_error("a float range must be finite and ordered");
    float l = static_cast<float>(lo);
    float h = static_cast<float>(hi);
    if (static_cast<double>(l) > lo) l = qv::shader_check::verify::domain::step_down(l);
    if (static_cast<double>(h) < hi) h = qv::shader_check::verify::domain::step_up(h);
    auto made = Interval::make(l, h);
    if (!made) throw pyb::value_error(made.error().message);
    return *made;
}

// Plain floats and bools stand for one value where `scalars` is set (the
// function-run hook); the expression hook takes tuples and lists only.
Value expr_hook_value(const pyb::handle& spec, const char* name, int depth, bool scalars = false) {
    if (depth > kExprHookMaxSpecDepth) throw pyb::value_error(std::string(name) + " nests too deep");
    if (scalars && pyb::isinstance<pyb::bool_>(spec)) {
        const bool truth = bool_argument(spec, name);
        return Value::of_bool(!truth, truth);
    }
    if (scalars && pyb::isinstance<pyb::float_>(spec)) {
        const double v = double_argument(spec, name);
        return Value::of_float(expr_hook_interval(v, v));
    }
    if (pyb::isinstance<pyb::list>(spec)) {
        std::vector<Value> lanes;
        for (const pyb::handle lane : spec) lanes.push_back(expr_hook_value(lane, name, depth + 1, scalars));
        return Value::of_composite(std::move(lanes));
    }
    if (!pyb::isinstance<pyb::tuple>(spec))
        throw pyb::type_error(std::string(name) + (scalars ? " must be a float, a bool, a tuple or a list, not "
                                                           : " must be a tuple or a list, not ") +
                              python_type_name(spec));
    const pyb::tuple t = pyb::reinterpret_borrow<pyb::tuple>(spec);
    if (t.size() == 2 && !pyb::isinstance<pyb::str>(t[0]))
        return Value::of_float(expr_hook_interval(double_argument(t[0], name), double_argument(t[1], name)));
    if (t.size() == 0 || !pyb::isinstance<pyb::str>(t[0]))
        throw pyb::value_error(std::string(name) + " is not a value spec");
    const std::string kind = text_argument(t[0], name);
    if (kind == "int" && t.size() == 3) {
        const std::int64_t lo = i64_index_argument(t[1], name);
        const std::int64_t hi = i64_index_argument(t[2], name);
        if (lo > hi) throw pyb::value_error(std::string(name) + ": an integer range must be ordered");
        return Value::of_int(lo, hi);
    }
    if (kind == "bool" && t.size() == 3) return Value::of_bool(bool_argument(t[1], name), bool_argument(t[2], name));
    if (kind == "image" && t.size() == 4) {
        std::vector<std::pair<std::uint64_t, std::uint64_t>> dimensions;
        for (const pyb::handle axis : t[2]) {
            const std::vector<double> range = number_tuple_argument(axis, name, 2);
            if (!(range[0] >= 0 && range[0] <= range[1] && range[1] <= 4294967295.0))
                throw pyb::value_error(std::string(name) + ": an image axis must be an ordered u32 range");
            dimensions.emplace_back(static_cast<std::uint64_t>(range[0]), static_cast<std::uint64_t>(range[1]));
        }
        return Value::of_image(text_argument(t[1], name), expr_hook_value(t[3], name, depth + 1, scalars),
                               std::move(dimensions));
    }
    throw pyb::value_error(std::string(name) + " is not a value spec: " + kind);
}

qv::shader_check::contract::InvariantContract expr_hook_invariant(const pyb::handle& spec) {
    using Invariant = qv::shader_check::contract::InvariantContract;
    if (!pyb::isinstance<pyb::tuple>(spec) || pyb::len(spec) == 0)
        throw pyb::type_error("an invariant must be a tuple, not " + python_type_name(spec));
    const pyb::tuple t = pyb::reinterpret_borrow<pyb::tuple>(spec);
    const std::string kind = text_argument(t[0], "invariants");
    const auto text = [&](std::size_t i) { return text_argument(t[i], "invariants"); };
    if (kind == "difference_ge" && t.size() == 4)
        return Invariant{Invariant::DifferenceGe{text(1), text(2), float_argument(t[3], "invariants")}};
    if (kind == "length_product" && t.size() == 4) return Invariant{Invariant::LengthProduct{text(1), text(2), text(3)}};
    if (kind == "additive_texture_budget" && t.size() == 7)
        return Invariant{Invariant::AdditiveTextureBudget{
            text(1), {text(2), text(3), text(4), text(5)}, float_argument(t[6], "invariants")}};
    throw pyb::value_error("unknown invariant: " + kind);
}

struct ExprHookModule {
    std::string source;
    qv::shader_check::wgsl::Module module;
};

ExprHookModule expr_hook_lower(const pyb::object& source_value) {
    ExprHookModule out{text_argument(source_value, "source"), {}};
    auto tree = qv::shader_check::wgsl::parse(out.source);
    if (!tree) throw pyb::value_error(qv::shader_check::wgsl::describe(out.source, tree.error()));
    auto lowered = qv::shader_check::wgsl::lower_module(*tree);
    if (!lowered) throw pyb::value_error(qv::shader_check::wgsl::describe(out.source, lowered.error()));
    // The evaluator runs only what the front end accepts.
    if (auto valid = qv::shader_check::wgsl::validate_module(*lowered); !valid)
        throw pyb::value_error(qv::shader_check::wgsl::describe(out.source, valid.error()));
    out.module = std::move(*lowered);
    return out;
}

// The globals at their defaults, the ones the dict names set from specs.
std::vector<Value> expr_hook_globals(const qv::shader_check::verify::ir::engine::Evaluator& evaluator, const pyb::object& globals,
                                     bool scalars) {
    const qv::shader_check::wgsl::Module& module = *evaluator.module;
    std::vector<Value> out;
    for (std::uint32_t g = 0; g < module.globals.size(); ++g) {
        auto v = qv::shader_check::verify::ir::engine::default_global_value(evaluator, g);
        if (!v) raise_exception(PyExc_RuntimeError, v.error().message);
        out.push_back(std::move(*v));
    }
    if (globals.is_none()) return out;
    if (!pyb::isinstance<pyb::dict>(globals)) throw pyb::type_error("globals must be a dict, not " + python_type_name(globals));
    for (const auto& [key, spec] : pyb::reinterpret_borrow<pyb::dict>(globals)) {
        const std::string name = text_argument(key, "globals");
        std::optional<std::uint32_t> g;
        for (std::uint32_t i = 0; i < module.globals.size(); ++i)
            if (module.globals[i].name == name) g = i;
        if (!g) throw pyb::value_error("no global " + name);
        out[*g] = expr_hook_value(spec, "globals", 0, scalars);
    }
    return out;
}

std::vector<Value> expr_hook_arguments(const qv::shader_check::wgsl::Function& function, const pyb::object& arguments, bool scalars) {
    if (!pyb::isinstance<pyb::list>(arguments) && !pyb::isinstance<pyb::tuple>(arguments))
        throw pyb::type_error("arguments must be a list, not " + python_type_name(arguments));
    if (pyb::len(arguments) != function.arguments.size())
        throw pyb::value_error(function.name + " takes " + std::to_string(function.arguments.size()) +
                               " arguments, not " + std::to_string(pyb::len(arguments)));
    std::vector<Value> out;
    for (const pyb::handle spec : arguments) out.push_back(expr_hook_value(spec, "arguments", 0, scalars));
    return out;
}

pyb::dict shader_ir_run(const pyb::object& source_value, const pyb::object& function_value,
                        const pyb::object& arguments, const pyb::object& globals) {
    namespace engine = qv::shader_check::verify::ir::engine;
    const ExprHookModule lowered = expr_hook_lower(source_value);
    const qv::shader_check::wgsl::Module& module = lowered.module;
    const std::string name = text_argument(function_value, "function");
    std::optional<engine::FunctionRef> ref;
    for (std::uint32_t i = 0; i < module.entry_points.size() && !ref; ++i)
        if (module.entry_points[i].name == name) ref = engine::FunctionRef::entry_point(i);
    for (std::uint32_t i = 0; i < module.functions.size() && !ref; ++i)
        if (module.functions[i].name == name) ref = engine::FunctionRef::function(i);
    if (!ref) throw pyb::value_error("no function " + name);
    auto function = ref->info(module);
    if (!function) raise_exception(PyExc_RuntimeError, function.error().message);

    qv::shader_check::contract::EntryContract contract;
    contract.name = name;
    engine::Evaluator evaluator(module, lowered.source, contract);
    std::vector<Value> argument_values = expr_hook_arguments(**function, arguments, true);
    std::vector<Value> global_values = expr_hook_globals(evaluator, globals, true);
    auto flow = evaluator.run_function(*ref, std::move(argument_values), {}, {}, std::move(global_values), {});
    if (!flow) raise_exception(PyExc_RuntimeError, flow.error().message);

    pyb::list returns;
    for (const engine::Returned& r : flow->returns) {
        pyb::dict entry;
        entry["line"] = r.line;
        entry["value"] = r.value ? pyb::object(pyb::str(r.value->render())) : pyb::object(pyb::none());
        returns.append(entry);
    }
    pyb::list alarms;
    for (const qv::shader_check::verify::ir::ProofAlarm& alarm : evaluator.alarms) {
        pyb::dict entry;
        entry["line"] = alarm.line;
        entry["kind"] = alarm.kind;
        entry["detail"] = alarm.detail;
        alarms.append(entry);
    }
    pyb::dict out;
    out["returns"] = returns;
    out["fallthrough"] = flow->fallthrough.size();
    out["alarms"] = alarms;
    return out;
}

pyb::tuple eval_expressions_for_test(const pyb::object& source_value, const pyb::object& function_value,
                                     const pyb::object& arguments, const pyb::object& globals,
                                     const pyb::object& invariants) {
    namespace engine = qv::shader_check::verify::ir::engine;
    const ExprHookModule lowered = expr_hook_lower(source_value);
    const std::string& source = lowered.source;
    const std::string function_name = text_argument(function_value, "function");
    const qv::shader_check::wgsl::Module& module = lowered.module;
    std::optional<std::uint32_t> index;
    for (std::uint32_t i = 0; i < module.functions.size(); ++i)
        if (module.functions[i].name == function_name) index = i;
    if (!index) throw pyb::value_error("no function " + function_name);
    const qv::shader_check::wgsl::Function& function = module.functions[*index];

    qv::shader_check::contract::EntryContract contract;
    contract.name = function_name;
    if (!invariants.is_none())
        for (const pyb::handle invariant : invariants) contract.invariants.push_back(expr_hook_invariant(invariant));
    engine::Evaluator evaluator(module, source, contract);
    qv::shader_check::verify::ir::Frame frame;

    frame.arguments = expr_hook_arguments(function, arguments, false);
    frame.globals = expr_hook_globals(evaluator, globals, false);

    auto probed = engine::probe_expressions(evaluator, engine::FunctionRef::function(*index), frame);
    if (!probed) raise_exception(PyExc_RuntimeError, probed.error().message);
    pyb::list values;
    for (const engine::ProbedValue& p : *probed) values.append(pyb::make_tuple(p.name, p.value.render()));
    pyb::list alarms;
    for (const qv::shader_check::verify::ir::ProofAlarm& alarm : evaluator.alarms)
        alarms.append(pyb::make_tuple(alarm.line, alarm.kind, alarm.detail));
    return pyb::make_tuple(values, alarms);
}

}  // namespace

#endif

void contribute_expression_eval_test_hook(BindingCatalog& catalog) {
#ifdef QUARVEX_TEST_HOOKS
    add_function(catalog, "_eval_expressions_for_test", "source, function, arguments, globals=None, invariants=None",
                 &eval_expressions_for_test, pyb::arg("source"), pyb::arg("function"), pyb::arg("arguments"),
                 pyb::arg("globals") = pyb::none(), pyb::arg("invariants") = pyb::none());
    add_function(catalog, "_shader_ir_run", "source, function, arguments=(), globals=None", &shader_ir_run,
                 pyb::arg("source"), pyb::arg("function"), pyb::arg("arguments") = pyb::tuple(),
                 pyb::arg("globals") = pyb::none());
#else
    (void)catalog;
#endif
}

}  // namespace qv::py::shader_check
