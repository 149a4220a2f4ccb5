// 4 x 4 matrices as NumPy arrays: float32 (4, 4), element [r, c] row r,
// column c, so the array times a column vector transforms it as the matrix
// does. Shared by every binding that hands matrices to or from Python.
#pragma once

#include <pybind11/numpy.h>

#include "foundation/math/matrix.hpp"

namespace qv::py::camera {

// A new C-ordered array owning its elements.
pybind11::array_t<float> mat4_to_numpy(const foundation::math::Mat4& matrix);

// Element k of a C-contiguous float32 (4, 4) array is row k / 4, column
// k % 4. Anything but a float32 array: TypeError naming `name`; another
// shape: RuntimeError "Expected (4,4) matrix, got shape [3, 3]"; a (4, 4)
// array not C-contiguous (Fortran order, a strided or transposed view):
// RuntimeError "Matrix must be C-contiguous".
foundation::math::Mat4 numpy_to_mat4(const pybind11::handle& value, const char* name);

}  // namespace qv::py::camera
