// A 2-D NumPy array as the vector store's matrix view: its data read in
// place through its strides (C or Fortran order). The array must outlive
// the view.
#pragma once

#include <pybind11/numpy.h>

#include <cstddef>

#include "vector/store/coordinate_rows.hpp"

namespace qv::py::vector {

inline ::qv::vector::store::MatrixView numpy_matrix_view(const pybind11::array& array) {
    ::qv::vector::store::MatrixView view;
    view.data = static_cast<const std::byte*>(array.data());
    view.rows = static_cast<std::size_t>(array.shape(0));
    view.columns = static_cast<std::size_t>(array.shape(1));
    view.strides = {array.strides(0), array.strides(1)};
    view.c_contiguous = (array.flags() & pybind11::array::c_style) != 0;
    view.f_contiguous = (array.flags() & pybind11::array::f_style) != 0;
    return view;
}

}  // namespace qv::py::vector
