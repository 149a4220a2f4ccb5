// Test builds only: `_interval_op_for_test(op, a, b=None, c=None)` applies
// one operation of the shader verifier's interval domain by name and returns
// the result as a (lo, hi, may_nan, may_pos_inf, may_neg_inf, may_neg_zero)
// tuple with its textual form, so property tests in Python can hold the
// rules against an exact oracle. Interval operands are such tuples; "new"
// and "rounded_bounds" take a (lo, hi) pair, "point" one float, "full"
// nothing, "from_candidates" a list of 4 or 8 floats and a force-unbounded
// flag, "dot" two lists of interval tuples, "deterministic_rcp" an interval
// and an optional magnitude bound, "deterministic_inverse_sqrt" an interval
// (these two return None where the kernel's range has no bound). A broken
// precondition raises RuntimeError with its text. Built
// into the module only when the build compiles the tests
// (QUARVEX_TEST_HOOKS); a release module has no such function.
#include "py/binding_catalog.hpp"

#ifdef QUARVEX_TEST_HOOKS

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "py/arguments.hpp"
#include "py/exceptions.hpp"
#include "shader_check/verify/determinism_summary.hpp"
#include "shader_check/verify/domain.hpp"

#endif

namespace qv::py::shader_check {

#ifdef QUARVEX_TEST_HOOKS

namespace {

using qv::shader_check::verify::domain::Interval;

float interval_hook_single(const pyb::handle& value, const char* name) {
    const double d = double_argument(value, name);
    const auto f = static_cast<float>(d);
    if (!std::isnan(d) && static_cast<double>(f) != d)
        throw pyb::value_error(std::string(name) + " is not a single-precision value");
    return f;
}

pyb::tuple interval_hook_tuple(const pyb::handle& value, const char* name, std::size_t size) {
    if (value.is_none()) throw pyb::type_error(std::string(name) + " is required by this operation");
    if (!pyb::isinstance<pyb::tuple>(value) || pyb::len(value) != size)
        throw pyb::type_error(std::string(name) + " must be a tuple of " + std::to_string(size) + " items, not " +
                              python_type_name(value));
    return pyb::reinterpret_borrow<pyb::tuple>(value);
}

// A list of at most 16 items: candidates, or the lanes of a vector.
pyb::list interval_hook_sequence(const pyb::handle& value, const char* name) {
    if (!pyb::isinstance<pyb::list>(value) || pyb::len(value) > 16)
        throw pyb::type_error(std::string(name) + " must be a list of at most 16 items, not " + python_type_name(value));
    return pyb::reinterpret_borrow<pyb::list>(value);
}

Interval interval_hook_operand(const pyb::handle& value, const char* name) {
    const pyb::tuple t = interval_hook_tuple(value, name, 6);
    return Interval{interval_hook_single(t[0], name),  interval_hook_single(t[1], name), bool_argument(t[2], name),
                    bool_argument(t[3], name), bool_argument(t[4], name), bool_argument(t[5], name)};
}

pyb::tuple interval_hook_result(const Interval& r) {
    return pyb::make_tuple(pyb::make_tuple(static_cast<double>(r.lo), static_cast<double>(r.hi), r.may_nan,
                                           r.may_pos_inf, r.may_neg_inf, r.may_neg_zero),
                           qv::shader_check::verify::domain::render(r));
}

pyb::object interval_op_for_test(const pyb::object& op_value, const pyb::object& a, const pyb::object& b,
                                 const pyb::object& c) {
    const std::string op = text_argument(op_value, "op");
    if (op == "deterministic_rcp" || op == "deterministic_inverse_sqrt") {
        const auto x = qv::shader_check::verify::ir::value::Value::of_float(interval_hook_operand(a, "a"));
        std::optional<float> bound;
        if (!b.is_none()) bound = interval_hook_single(b, "b");
        const auto r = op == "deterministic_rcp" ? qv::shader_check::verify::ir::engine::deterministic_rcp_interval(x, bound)
                                                 : qv::shader_check::verify::ir::engine::deterministic_inverse_sqrt_interval(x);
        if (!r) return pyb::none();
        return interval_hook_result(*r);
    }
    if (op == "full") return interval_hook_result(Interval::full());
    if (op == "point") return interval_hook_result(Interval::point(interval_hook_single(a, "a")));
    if (op == "new") {
        const pyb::tuple pair = interval_hook_tuple(a, "a", 2);
        auto r = Interval::make(interval_hook_single(pair[0], "a"), interval_hook_single(pair[1], "a"));
        if (!r) raise_exception(PyExc_RuntimeError, r.error().message);
        return interval_hook_result(*r);
    }
    if (op == "rounded_bounds") {
        const pyb::tuple pair = interval_hook_tuple(a, "a", 2);
        return interval_hook_result(
            Interval::rounded_bounds(double_argument(pair[0], "a"), double_argument(pair[1], "a")));
    }
    using Unary = Interval (Interval::*)() const noexcept;
    static const std::pair<const char*, Unary> unary[] = {
        {"flush_subnormals", &Interval::flush_subnormals}, {"square", &Interval::square},
        {"sqrt", &Interval::sqrt}, {"nonnegative_sqrt", &Interval::nonnegative_sqrt},
        {"inverse_sqrt", &Interval::inverse_sqrt}, {"abs", &Interval::abs}, {"negate", &Interval::negate},
        {"sign", &Interval::sign}};
    for (const auto& [name, fn] : unary)
        if (op == name) return interval_hook_result((interval_hook_operand(a, "a").*fn)());
    if (op == "expand_ulps") return interval_hook_result(qv::shader_check::verify::domain::expand_ulps(interval_hook_operand(a, "a")));
    if (op == "from_candidates") {
        std::vector<double> candidates;
        for (const pyb::handle item : interval_hook_sequence(a, "a")) candidates.push_back(double_argument(item, "a"));
        if (candidates.size() != 4 && candidates.size() != 8)
            throw pyb::value_error("from_candidates takes 4 or 8 candidates");
        return interval_hook_result(qv::shader_check::verify::domain::from_candidates(candidates, !b.is_none() && bool_argument(b, "b")));
    }
    if (op == "dot") {
        std::vector<Interval> x, y;
        for (const pyb::handle item : interval_hook_sequence(a, "a")) x.push_back(interval_hook_operand(item, "a"));
        for (const pyb::handle item : interval_hook_sequence(b, "b")) y.push_back(interval_hook_operand(item, "b"));
        auto product = qv::shader_check::verify::domain::dot(x, y);
        if (!product) raise_exception(PyExc_RuntimeError, product.error().message);
        return interval_hook_result(*product);
    }
    using Binary = Interval (Interval::*)(const Interval&) const noexcept;
    static const std::pair<const char*, Binary> binary[] = {
        {"add", &Interval::add}, {"sub", &Interval::sub}, {"mul", &Interval::mul}, {"div", &Interval::div},
        {"max", &Interval::max}, {"min", &Interval::min}, {"join", &Interval::join}};
    for (const auto& [name, fn] : binary)
        if (op == name) return interval_hook_result((interval_hook_operand(a, "a").*fn)(interval_hook_operand(b, "b")));
    using Ternary = Interval (Interval::*)(const Interval&, const Interval&) const noexcept;
    static const std::pair<const char*, Ternary> ternary[] = {
        {"mix", &Interval::mix}, {"fraction_with_nonnegative_residual", &Interval::fraction_with_nonnegative_residual}};
    for (const auto& [name, fn] : ternary)
        if (op == name)
            return interval_hook_result(
                (interval_hook_operand(a, "a").*fn)(interval_hook_operand(b, "b"), interval_hook_operand(c, "c")));
    throw pyb::value_error("unknown interval operation: " + op);
}

}  // namespace

#endif

void contribute_interval_op_test_hook(BindingCatalog& catalog) {
#ifdef QUARVEX_TEST_HOOKS
    add_function(catalog, "_interval_op_for_test", "op, a=None, b=None, c=None", &interval_op_for_test,
                 pyb::arg("op"), pyb::arg("a") = pyb::none(), pyb::arg("b") = pyb::none(),
                 pyb::arg("c") = pyb::none());
#else
    (void)catalog;
#endif
}

}  // namespace qv::py::shader_check
