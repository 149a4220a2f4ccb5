// Strict conversions of Python arguments, each naming the argument in its
// error: a text must be a str, an unsigned integer an int in range (bool is
// not a number here), bytes a bytes-like object or a sequence of 0..255.
// Every binding file converts through these, so one kind of refusal reads
// the same everywhere.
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
#include <utility>
#include <vector>

namespace qv::py {

namespace pyb = pybind11;

// The name of a value's type as error messages show it ("NoneType").
std::string python_type_name(const pyb::handle& value);

// A str, as UTF-8. A str that has no UTF-8 form (a lone surrogate) raises
// UnicodeEncodeError naming the argument.
std::string text_argument(const pyb::handle& value, const char* name);
// The same UTF-8 without a copy: the str keeps it, so the view is valid
// for as long as the caller holds the str (a call's argument: the call).
std::string_view text_view_argument(const pyb::handle& value, const char* name);
// None (nothing) or a str; anything else: "must be str or None".
std::optional<std::string> optional_text_argument(const pyb::handle& value, const char* name);
// A file path given as a str, in the file system's encoding, the way the
// interpreter's own file functions encode it. A name that cannot be encoded
// raises UnicodeEncodeError naming the argument; an embedded null character
// raises ValueError naming it (the operating system would cut the path
// short there).
std::string str_path_argument(const pyb::handle& value, const char* name);
// None (nothing) or a str path as above; anything else: "must be str or
// None".
std::optional<std::string> optional_str_path_argument(const pyb::handle& value, const char* name);
// A str or an os.PathLike whose path is a str, as above (a bytes path
// raises TypeError naming both types).
std::string path_argument(const pyb::handle& value, const char* name);
// A str path kept as text (UTF-8, as text_argument converts it), for objects
// that show the path back exactly as given; an embedded null character
// raises the same ValueError as for the paths above.
std::string text_path_argument(const pyb::handle& value, const char* name);

std::uint32_t u32_argument(const pyb::handle& value, const char* name);
// An int (not a bool) within 0 to 255; a larger or negative one raises
// OverflowError naming the argument.
std::uint8_t u8_argument(const pyb::handle& value, const char* name);
// An int (not a bool) within the signed 32-bit range.
std::int32_t i32_argument(const pyb::handle& value, const char* name);
std::uint64_t u64_argument(const pyb::handle& value, const char* name);
std::vector<std::uint8_t> bytes_argument(const pyb::handle& value, const char* name);
// A bytes object exactly (not bytearray, memoryview or a sequence): "must be
// bytes, not bytearray". The view stays valid while the object is alive, and
// since bytes never change it may be read without the interpreter lock.
std::span<const std::uint8_t> exact_bytes_argument(const pyb::handle& value, const char* name);
// None (nothing) or what bytes_argument accepts.
std::optional<std::vector<std::uint8_t>> optional_bytes_argument(const pyb::handle& value, const char* name);

// Anything Python turns into a float: an int, a float, or an object with a
// float or index conversion. NaN and infinities pass.
double double_argument(const pyb::handle& value, const char* name);
// The same rounded to 32 bits; a finite value beyond the 32-bit range
// becomes an infinity of its sign.
float float_argument(const pyb::handle& value, const char* name);
// True or False, NumPy booleans included; no other object.
bool bool_argument(const pyb::handle& value, const char* name);
// The truth of a Python or NumPy bool; nothing for any other object.
std::optional<bool> bool_value(const pyb::handle& value);
// An int or any object with an index conversion (so True is 1), 0 to
// 4294967295: the integer fields of the settings classes.
std::uint32_t u32_index_argument(const pyb::handle& value, const char* name);
// The same for the full unsigned and signed 64-bit ranges.
std::uint64_t u64_index_argument(const pyb::handle& value, const char* name);
std::int64_t i64_index_argument(const pyb::handle& value, const char* name);
// Any sequence of numbers but a text (str or bytes), each rounded to 32 bits.
std::vector<float> float_list_argument(const pyb::handle& value, const char* name);
// The same with exactly three numbers; another length raises ValueError
// "expected a sequence of length 3 (got N)".
std::array<float, 3> float3_argument(const pyb::handle& value, const char* name);
// The same with four numbers (an RGBA colour).
std::array<float, 4> float4_argument(const pyb::handle& value, const char* name);
// A tuple (nothing else) of exactly three numbers, in double precision; a
// list is refused, another length raises ValueError naming the argument
// ("argument 'eye': expected a sequence of length 3 (got N)").
std::array<double, 3> double3_tuple_argument(const pyb::handle& value, const char* name);
// The same, each rounded to 32 bits.
std::array<float, 3> float3_tuple_argument(const pyb::handle& value, const char* name);
// A tuple (nothing else) of exactly `size` numbers, in double precision; a
// tuple of another length is refused like any other object, with TypeError.
std::vector<double> number_tuple_argument(const pyb::handle& value, const char* name, std::size_t size);
// Any sequence of numbers but a text, in double precision.
std::vector<double> double_list_argument(const pyb::handle& value, const char* name);
// The same with exactly three numbers; another length raises the ValueError
// of float3_argument.
std::array<double, 3> double3_argument(const pyb::handle& value, const char* name);
// Any sequence of ints but a str (bytes and bytearray included); an int
// outside 0 to 255 raises OverflowError.
std::vector<std::uint8_t> u8_list_argument(const pyb::handle& value, const char* name);
// The items of any sequence but a text (str or bytes); with a length given,
// another length raises the same ValueError as above.
std::vector<pyb::object> sequence_argument(const pyb::handle& value, const char* name,
                                           std::optional<std::size_t> length = std::nullopt);
// A sequence (not a str) of tuples of exactly two str, e.g. (binding, key)
// pairs; `pair` names the pair's parts in the messages ("(binding, key)").
// A tuple of another length raises ValueError, anything else TypeError.
std::vector<std::pair<std::string, std::string>> text_pairs_argument(const pyb::handle& value, const char* name,
                                                                     const char* pair);
// A dict (or a subclass of it).
pyb::dict dict_argument(const pyb::handle& value, const char* name);
// The same holding none but the `known` keys: a misspelt key would
// otherwise be skipped and its setting left at its default.
pyb::dict dict_argument(const pyb::handle& value, const char* name, std::span<const std::string_view> known);
// Refuses a dict (nothing else is looked at) that holds a key other than
// the `known` ones, with ValueError naming the key as Python shows it and
// the known key nearest to it: "unknown key 'lookat' in cam; did you mean
// 'look_at'?". For settings dictionaries; data dictionaries whose extra
// keys are documented as passed over are not checked.
void refuse_unknown_keys(const pyb::handle& value, const char* name, std::span<const std::string_view> known);
// "; did you mean 'look_at'?" naming the entry of `known` nearest to a
// refused name, or nothing when `known` is empty: the tail of the refusals
// of an unknown key or keyword argument.
std::string nearest_name_hint(std::string_view name, std::span<const std::string_view> known);

// A list of str, one per text (a result, for reports that list names).
pyb::list text_list(const std::vector<std::string>& texts);

// The interpreter's own float conversion, narrowed to 32 bits: its error
// (TypeError for an object without a float form) passes unchanged. For the
// readers that drop a failed conversion and keep a default.
float interpreter_f32(const pyb::handle& value);
// A sequence of numbers but a text, each item as interpreter_f32.
std::vector<float> interpreter_f32_list(const pyb::handle& value, const char* name);
// A tuple (or tuple subclass) of exactly two items, each converted by `item`;
// another length raises ValueError.
template <class T, class Convert>
std::array<T, 2> pair_argument(const pyb::handle& value, const char* name, Convert item);

// A NumPy array whose dtype is exactly T's (nothing is converted), in any
// memory layout: "must be a numpy.ndarray of dtype float32, not list", or
// "..., not numpy.ndarray of dtype float64".
template <class T>
pyb::array_t<T, 0> typed_array_argument(const pyb::handle& value, const char* name);
// The same with exactly `dimensions` axes; another count raises TypeError
// "must have two dimensions, not 3".
template <class T>
pyb::array_t<T, 0> typed_array_argument(const pyb::handle& value, const char* name, pyb::ssize_t dimensions);
// A NumPy array of 32-bit floats in either byte order, any memory layout.
pyb::array float32_array_argument(const pyb::handle& value, const char* name);
// The array's values as a C-contiguous array of T: the array itself when
// it already is one, else a copy (converting dtype and byte order). A copy
// that cannot be made raises NumPy's own error, MemoryError for one too
// large: array_t::ensure would clear it and leave nothing to raise.
template <class T>
pyb::array_t<T, pyb::array::c_style | pyb::array::forcecast> row_major(const pyb::handle& array) {
    return pyb::array_t<T, pyb::array::c_style | pyb::array::forcecast>(pyb::reinterpret_borrow<pyb::object>(array));
}
// row_major of floats.
pyb::array_t<float, pyb::array::c_style | pyb::array::forcecast> row_major_floats(const pyb::array& array);

// An instance of the bound class T (or a subclass): "must be Frame, not int".
template <class T>
const T& instance_argument(const pyb::handle& value, const char* name, const char* class_name);

namespace detail {
void check_pair_tuple(const pyb::handle& value, const char* name);
[[noreturn]] void refuse_array(const pyb::handle& value, const char* name, const char* dtype);
void check_dimensions(const pyb::array& array, const char* name, pyb::ssize_t dimensions);
[[noreturn]] void refuse_instance(const pyb::handle& value, const char* name, const char* class_name);
}  // namespace detail

template <class T, class Convert>
std::array<T, 2> pair_argument(const pyb::handle& value, const char* name, Convert item) {
    detail::check_pair_tuple(value, name);
    const auto items = pyb::reinterpret_borrow<pyb::tuple>(value);
    const T first = item(items[0]);
    return {first, item(items[1])};
}

template <class T>
pyb::array_t<T, 0> typed_array_argument(const pyb::handle& value, const char* name) {
    if (!pyb::isinstance<pyb::array_t<T, 0>>(value)) {
        detail::refuse_array(value, name, pyb::str(pyb::dtype::of<T>()).template cast<std::string>().c_str());
    }
    return pyb::reinterpret_borrow<pyb::array_t<T, 0>>(value);
}

template <class T>
pyb::array_t<T, 0> typed_array_argument(const pyb::handle& value, const char* name, pyb::ssize_t dimensions) {
    auto array = typed_array_argument<T>(value, name);
    detail::check_dimensions(array, name, dimensions);
    return array;
}

template <class T>
const T& instance_argument(const pyb::handle& value, const char* name, const char* class_name) {
    if (!pyb::isinstance<T>(value)) detail::refuse_instance(value, name, class_name);
    return value.cast<const T&>();
}

}  // namespace qv::py
