// The argument conventions of the path-tracing functions, one set for all
// of them, beside the engine's own strict conversions (arguments.hpp),
// whose wording differs: these keep the exact texts callers of the path
// tracers match on.
//
// - Scalars: a 32-bit float is anything the interpreter turns into a float,
//   rounded to nearest; an unsigned 32-bit integer is an int or an object
//   with an index conversion (a float is refused), out of range with
//   OverflowError "number too small to fit in target type" or "number too
//   large to fit in target type"; a bool is a Python or NumPy bool only; a
//   str a str only.
// - Tuples are tuples (or tuple subclasses) of exactly the stated length,
//   another length ValueError "expected tuple of length N, but got tuple of
//   length M"; dictionaries are dicts (or subclasses); arrays are NumPy
//   arrays of exactly the stated element type and number of dimensions, in
//   any memory layout, copied in logical row-major order.
// - named_argument: a TypeError raised while converting a named parameter
//   becomes "argument 'name': " + its message (its cause kept). Values
//   taken out of a camera dictionary are converted without that prefix.
// - Failures: the standard mapping is py::raise; raise_prefixed writes a
//   function's own prefix before the error's display text (RuntimeError;
//   a budget refusal MemoryBudgetExceeded, its prefix once); fault_barrier turns a native
//   fault inside a GPU section into RuntimeError with a fixed message.
// - Image results: rgba8_image_array (py/frames/rgba8_image_array.hpp).
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/core/error.hpp"
#include "py/exceptions.hpp"

namespace qv::py::tracing {

namespace pyb = pybind11;

float to_f32(const pyb::handle& value);
std::uint32_t to_u32(const pyb::handle& value);
bool to_bool(const pyb::handle& value);
std::string to_str(const pyb::handle& value);
pyb::dict to_dict(const pyb::handle& value);
// The same holding only the `known` keys (arguments.hpp's refusal of any
// other, naming the argument `name`).
pyb::dict to_dict(const pyb::handle& value, std::span<const std::string_view> known, const char* name);

// The keys of the camera dictionaries: the inverse functions' and the
// item-access form's (`_pt_render_gpu`, `_pt_render_gpu_mesh`, which also
// take "aspect").
inline constexpr std::string_view kCameraKeys[] = {"origin", "look_at", "up", "fov_y", "exposure"};
inline constexpr std::string_view kAspectCameraKeys[] = {"origin", "look_at", "up", "fov_y", "aspect", "exposure"};

namespace detail {
// The value as a tuple of exactly `length` items.
pyb::tuple tuple_of_length(const pyb::handle& value, std::size_t length);
[[noreturn]] void raise_named_type_error(const char* name, pyb::error_already_set& error);
[[noreturn]] void raise_named_type_error(const char* name, const char* message);
// An array of exactly T's element type and `dimensions` axes, else TypeError.
pyb::array checked_array(const pyb::handle& value, const pyb::dtype& dtype, const char* dtype_name,
                         pyb::ssize_t dimensions);
[[noreturn]] void raise_fault(const char* message);
// The dictionary's own entry for `key`, or nothing; a failing lookup raises.
std::optional<pyb::object> dict_item(const pyb::handle& dict, const char* key);
}  // namespace detail

// A tuple of N items, each converted by `item`.
template <std::size_t N, class T, class Convert>
std::array<T, N> to_tuple(const pyb::handle& value, Convert item) {
    const pyb::tuple items = detail::tuple_of_length(value, N);
    std::array<T, N> out{};
    for (std::size_t i = 0; i < N; ++i) out[i] = item(items[i]);
    return out;
}

inline std::array<float, 3> to_f32_triple(const pyb::handle& value) { return to_tuple<3, float>(value, to_f32); }
inline std::array<float, 2> to_f32_pair(const pyb::handle& value) { return to_tuple<2, float>(value, to_f32); }

// A NumPy array's values and shape, copied before any native work.
template <class T>
struct ArrayValues {
    std::vector<T> values;  // row-major, last index fastest
    std::vector<std::size_t> shape;
};

template <class T>
ArrayValues<T> to_array(const pyb::handle& value, pyb::ssize_t dimensions, const char* dtype_name) {
    const pyb::array array = detail::checked_array(value, pyb::dtype::of<T>(), dtype_name, dimensions);
    ArrayValues<T> out;
    for (pyb::ssize_t axis = 0; axis < array.ndim(); ++axis) out.shape.push_back(static_cast<std::size_t>(array.shape(axis)));
    // The same element type: a C-ordered view or copy, nothing converted.
    const pyb::array_t<T, pyb::array::c_style | pyb::array::forcecast> ordered(array);
    out.values.assign(ordered.data(), ordered.data() + ordered.size());
    return out;
}

// Runs the conversion of the parameter `name`, prefixing its TypeError.
template <class Convert>
auto named_argument(const char* name, Convert&& convert) -> decltype(convert()) {
    try {
        return convert();
    } catch (pyb::error_already_set& error) {
        if (!error.matches(PyExc_TypeError)) throw;
        detail::raise_named_type_error(name, error);
    } catch (const pyb::type_error& error) {
        detail::raise_named_type_error(name, error.what());
    }
}

// The value of `key` in the dictionary (its own lookup, not a subclass's
// item access), converted, or `fallback` when the key is absent. A present
// None is converted like any value.
template <class T, class Convert>
T dict_value_or(const pyb::dict& dict, const char* key, T fallback, Convert convert) {
    const std::optional<pyb::object> found = detail::dict_item(dict, key);
    if (!found) return fallback;
    return convert(*found);
}

// The item `key` of any object with item access; its lookup error (KeyError
// for a dict) is raised.
pyb::object required_item(const pyb::handle& object, const char* key);
// The same, nothing when the lookup or `convert` fails, for camera values
// that silently keep their default.
template <class T, class Convert>
std::optional<T> lenient_item(const pyb::handle& object, const char* key, Convert convert) {
    try {
        return convert(required_item(object, key));
    } catch (pyb::error_already_set& error) {
        (void)conversion_refusal(error, PyExc_LookupError);
        return std::nullopt;
    } catch (const pyb::builtin_exception&) {
        return std::nullopt;
    }
}

// A camera value read as a dictionary key first, then as an attribute of
// that name: nothing when neither is there (a missing attribute is no
// error; any other failure of the lookup is raised).
std::optional<pyb::object> key_or_attribute(const pyb::handle& camera, const char* key);

// RuntimeError of `prefix` + the error's display text (a budget refusal:
// MemoryBudgetExceeded, the budget's prefix once).
[[noreturn]] void raise_prefixed(std::string_view prefix, const Error& error);

// Runs a GPU section; a native fault escaping it raises RuntimeError with
// `message`. Python errors and running out of memory pass unchanged.
template <class Body>
auto fault_barrier(const char* message, Body&& body) -> decltype(body()) {
    try {
        return body();
    } catch (pyb::error_already_set&) {
        throw;
    } catch (const pyb::builtin_exception&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (...) {
        detail::raise_fault(message);
    }
}

}  // namespace qv::py::tracing
