// The keyword-only calls of the fused render functions: each takes only
// keywords, read by name into a table of slots, with the interpreter's own
// refusals for a positional argument, an unknown or a missing keyword.
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace qv::py::splat {

struct FusedKeyword {
    const char* name;
    bool required;
};

// values[i] becomes the keyword named keywords[i].name, or stays a null
// object when it was not passed. TypeError "f() takes 0 positional
// arguments but 1 was given", "f() got an unexpected keyword argument 'x'"
// and "f() missing 2 required keyword-only arguments: 'a' and 'b'", as the
// interpreter words them.
void take_fused_keywords(const char* function, const pybind11::args& args, const pybind11::kwargs& kwargs,
                         std::span<const FusedKeyword> keywords, std::span<pybind11::object> values);

// A flat buffer that becomes the data of a NumPy array without a copy,
// shaped to `shape`: NumPy's own reshape refuses a length that does not fit.
pybind11::object fused_output_array(std::vector<float>&& values, const std::vector<pybind11::ssize_t>& shape);
pybind11::object fused_output_array(std::vector<std::uint8_t>&& values, const std::vector<pybind11::ssize_t>& shape);

}  // namespace qv::py::splat
