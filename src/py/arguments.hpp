// Strict conversions of Python arguments, each naming the argument in its
// error: a text must be a str, an unsigned integer an int in range (bool is
// not a number here), bytes a bytes-like object or a sequence of 0..255.
#pragma once

#include <pybind11/pybind11.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace qv::py {

namespace pyb = pybind11;

std::string text_argument(const pyb::handle& value, const char* name);
std::uint32_t u32_argument(const pyb::handle& value, const char* name);
std::vector<std::uint8_t> bytes_argument(const pyb::handle& value, const char* name);
// Anything Python turns into a float, narrowed to 32 bits (beyond the range
// it becomes infinite).
float f32_argument(const pyb::handle& value, const char* name);
// A tuple of exactly three numbers (a list is refused; a tuple of another
// length is a ValueError "expected a sequence of length 3 (got n)").
std::array<float, 3> f32_tuple3_argument(const pyb::handle& value, const char* name);
// Any sequence of numbers except a text.
std::vector<float> f32_sequence_argument(const pyb::handle& value, const char* name);

}  // namespace qv::py
