/*
 * Copies 4 x 4 matrices element by element between the native type and NumPy, so neither side
 * keeps a pointer into the other's memory.
 */
#include "py/camera/matrix_arrays.hpp"

#include <string>

#include "py/arguments.hpp"
#include "py/exceptions.hpp"

namespace qv::py::camera {

pyb::array_t<float> mat4_to_numpy(const foundation::math::Mat4& matrix) {
    pyb::array_t<float> out({4, 4});
    auto view = out.mutable_unchecked<2>();
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) view(r, c) = matrix.at(r, c);
    return out;
}

foundation::math::Mat4 numpy_to_mat4(const pyb::handle& value, const char* name) {
    const auto array = typed_array_argument<float>(value, name);
    // The dimension count is tested first because asking pybind11 for the size of a missing axis
    // throws an error of its own.
    if (array.ndim() != 2 || array.shape(0) != 4 || array.shape(1) != 4) {
        std::string shape = "[";
        for (pyb::ssize_t d = 0; d < array.ndim(); ++d) {
            if (d > 0) shape += ", ";
            shape += std::to_string(array.shape(d));
        }
        raise_exception(PyExc_RuntimeError, "Expected (4,4) matrix, got shape " + shape + "]");
    }
    if ((array.flags() & pyb::array::c_style) == 0) raise_exception(PyExc_RuntimeError, "Matrix must be C-contiguous");
    const float* data = array.data();
    foundation::math::Mat4 matrix;
    // Flat indexing relies on the contiguity check above. Element 6, for example, is row 1, column
    // 2.
    for (int k = 0; k < 16; ++k) matrix.at(k / 4, k % 4) = data[k];
    return matrix;
}

}  // namespace qv::py::camera
