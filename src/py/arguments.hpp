// Strict conversions of Python arguments, each naming the argument in its
// error: a text must be a str, an unsigned integer an int in range (bool is
// not a number here), bytes a bytes-like object or a sequence of 0..255.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qv::py {

namespace pyb = pybind11;

std::string text_argument(const pyb::handle& value, const char* name);
std::uint32_t u32_argument(const pyb::handle& value, const char* name);
std::uint64_t u64_argument(const pyb::handle& value, const char* name);
std::vector<std::uint8_t> bytes_argument(const pyb::handle& value, const char* name);

}  // namespace qv::py
