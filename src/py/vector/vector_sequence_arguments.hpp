// The sequence arguments of the vector renders (lists of tuples of floats),
// converted with the refusal texts their callers have always matched on:
// a str is "Can't extract `str` to `Vec`", a non-sequence "'T' object cannot
// be converted to 'Sequence'", an item that is no tuple "'T' object cannot
// be converted to 'PyTuple'", a tuple of another length "expected tuple of
// length N, but got tuple of length M".
#pragma once

#include <pybind11/pybind11.h>

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "py/arguments.hpp"

namespace qv::py::vector {

inline std::vector<pybind11::object> vector_sequence_items(const pybind11::handle& value) {
    if (PyUnicode_Check(value.ptr())) throw pybind11::type_error("Can't extract `str` to `Vec`");
    if (!PySequence_Check(value.ptr()))
        throw pybind11::type_error("'" + python_type_name(value) + "' object cannot be converted to 'Sequence'");
    std::vector<pybind11::object> items;
    for (auto item : pybind11::reinterpret_borrow<pybind11::sequence>(value))
        items.push_back(pybind11::reinterpret_borrow<pybind11::object>(item));
    return items;
}

template <std::size_t N>
std::array<float, N> vector_float_tuple(const pybind11::handle& item) {
    if (!PyTuple_Check(item.ptr()))
        throw pybind11::type_error("'" + python_type_name(item) + "' object cannot be converted to 'PyTuple'");
    const auto tuple = pybind11::reinterpret_borrow<pybind11::tuple>(item);
    if (tuple.size() != N)
        throw pybind11::value_error("expected tuple of length " + std::to_string(N) + ", but got tuple of length " +
                                    std::to_string(tuple.size()));
    std::array<float, N> out{};
    for (std::size_t i = 0; i < N; ++i) out[i] = interpreter_f32(tuple[i]);
    return out;
}

// None (or nothing) is an empty list.
template <std::size_t N>
std::vector<std::array<float, N>> vector_tuple_list(const pybind11::handle& value) {
    std::vector<std::array<float, N>> out;
    if (value.is_none()) return out;
    for (const pybind11::object& item : vector_sequence_items(value)) out.push_back(vector_float_tuple<N>(item));
    return out;
}

}  // namespace qv::py::vector
