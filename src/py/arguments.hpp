// Strict conversions of Python arguments, each naming the argument in its
// error: a text must be a str, an unsigned integer an int in range (bool is
// not a number here), bytes a bytes-like object or a sequence of 0..255.
#pragma once

#include <pybind11/pybind11.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qv::py {

namespace pyb = pybind11;

// The name of a value's type as error messages show it ("NoneType").
std::string python_type_name(const pyb::handle& value);

std::string text_argument(const pyb::handle& value, const char* name);
std::uint32_t u32_argument(const pyb::handle& value, const char* name);
std::uint64_t u64_argument(const pyb::handle& value, const char* name);
std::vector<std::uint8_t> bytes_argument(const pyb::handle& value, const char* name);

// Anything Python turns into a float: an int, a float, or an object with a
// float or index conversion. NaN and infinities pass.
double double_argument(const pyb::handle& value, const char* name);
// The same rounded to 32 bits; a finite value beyond the 32-bit range
// becomes an infinity of its sign.
float float_argument(const pyb::handle& value, const char* name);
// True or False, NumPy booleans included; no other object.
bool bool_argument(const pyb::handle& value, const char* name);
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
// A tuple (nothing else) of exactly three numbers, in double precision; a
// list is refused, another length raises the same ValueError as above.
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

}  // namespace qv::py
