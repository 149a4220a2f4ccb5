// The eleven model-matrix functions: scale, scale_uniform, translate,
// rotate_x, rotate_y, rotate_z, compose_trs, look_at_transform,
// multiply_matrices, invert_matrix and compute_normal_matrix. Matrices are
// float32 (4, 4) arrays (matrix_arrays.hpp); numbers are narrowed to 32
// bits, vectors are tuples of three numbers.
#include <pybind11/numpy.h>

#include "foundation/math/inverse.hpp"
#include "foundation/math/model_transform.hpp"
#include "foundation/math/normal_matrix.hpp"
#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/camera/matrix_arrays.hpp"

namespace qv::py::camera {

namespace {

using pyb::arg;

// A tuple of exactly three numbers (a list or another length: TypeError
// naming the argument), each narrowed to 32 bits.
foundation::math::Vec3 model_vector_argument(const pyb::handle& value, const char* name) {
    // The reader is asked for exactly three items, which is what makes the fixed indices valid.
    // The casts are explicit because a braced list does not accept a silent double to float
    // conversion.
    const std::vector<double> items = number_tuple_argument(value, name, 3);
    return {static_cast<float>(items[0]), static_cast<float>(items[1]), static_cast<float>(items[2])};
}

// x and y are read in statements of their own and sz last, so errors come in the order of the
// signature. The factors are used as given: zero and negative values are not refused here.
pyb::array_t<float> py_scale(const pyb::object& sx, const pyb::object& sy, const pyb::object& sz) {
    const float x = float_argument(sx, "sx");
    const float y = float_argument(sy, "sy");
    return mat4_to_numpy(foundation::math::scale_matrix({x, y, float_argument(sz, "sz")}));
}

// The argument is read once and the float reused, so a __float__ written in Python runs once and
// the three axes cannot end up with different factors.
pyb::array_t<float> py_scale_uniform(const pyb::object& s) {
    const float k = float_argument(s, "s");
    return mat4_to_numpy(foundation::math::scale_matrix({k, k, k}));
}

// Reads its arguments in the same order as py_scale; only the matrix built from them differs.
pyb::array_t<float> py_translate(const pyb::object& tx, const pyb::object& ty, const pyb::object& tz) {
    const float x = float_argument(tx, "tx");
    const float y = float_argument(ty, "ty");
    return mat4_to_numpy(foundation::math::translation_matrix({x, y, float_argument(tz, "tz")}));
}

// The rotation is three angles in degrees, one for each axis, and is handed on without conversion.
// All three vectors are read before any matrix work, so a bad scale is reported before anything is
// composed.
pyb::array_t<float> py_compose_trs(const pyb::object& translation, const pyb::object& rotation_degrees,
                                   const pyb::object& scale) {
    const foundation::math::Vec3 t = model_vector_argument(translation, "translation");
    const foundation::math::Vec3 r = model_vector_argument(rotation_degrees, "rotation_degrees");
    const foundation::math::Vec3 s = model_vector_argument(scale, "scale");
    return mat4_to_numpy(foundation::math::compose_trs(t, r, s));
}

// Builds the matrix that places an object, where camera_look_at builds a view matrix; the two are
// not interchangeable. Vectors are narrowed to 32 bits before the calculation, and the result
// arrives as a plain matrix, with no failed state to unwrap.
pyb::array_t<float> py_look_at_transform(const pyb::object& position, const pyb::object& target,
                                         const pyb::object& up) {
    const foundation::math::Vec3 p = model_vector_argument(position, "position");
    const foundation::math::Vec3 t = model_vector_argument(target, "target");
    const foundation::math::Vec3 u = model_vector_argument(up, "up");
    return mat4_to_numpy(foundation::math::object_look_at(p, t, u));
}

// The left matrix is read in its own statement because C++ does not fix which operand of * is
// evaluated first. With both reads in one expression, two bad arguments could be reported in
// either order. The product itself also depends on order, so the operands must not be exchanged.
pyb::array_t<float> py_multiply_matrices(const pyb::object& left, const pyb::object& right) {
    const foundation::math::Mat4 a = numpy_to_mat4(left, "left");
    return mat4_to_numpy(a * numpy_to_mat4(right, "right"));
}

// The input goes through numpy_to_mat4, so a transposed view such as m.T is refused even though
// its shape is right; a caller has to make a contiguous copy first. The inverse is returned in a
// new array and the input is left as it was.
pyb::array_t<float> py_invert_matrix(const pyb::object& matrix) {
    return mat4_to_numpy(foundation::math::inverse(numpy_to_mat4(matrix, "matrix")));
}

// The 3 x 3 result is returned inside a 4 x 4 array, so it can be passed to the other functions
// here, which accept only that shape.
pyb::array_t<float> py_compute_normal_matrix(const pyb::object& model_matrix) {
    const foundation::math::Mat3 normal = foundation::math::normal_matrix_from_columns(numpy_to_mat4(model_matrix, "model_matrix"));
    // Starting from identity fixes the last row and column at 0, 0, 0, 1. The loops below fill
    // only the upper left 3 x 3 block, so the result carries no translation.
    foundation::math::Mat4 out = foundation::math::Mat4::identity();
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r) out.at(r, c) = normal.at(r, c);
    return mat4_to_numpy(out);
}

// The three rotations differ only in the axis. The angle is passed on in degrees, and turning it
// into radians is left to the math function; converting here as well would apply the factor twice.
pyb::array_t<float> py_rotate_x(const pyb::object& degrees) {
    return mat4_to_numpy(foundation::math::rotation_x_degrees(float_argument(degrees, "degrees")));
}

pyb::array_t<float> py_rotate_y(const pyb::object& degrees) {
    return mat4_to_numpy(foundation::math::rotation_y_degrees(float_argument(degrees, "degrees")));
}

pyb::array_t<float> py_rotate_z(const pyb::object& degrees) {
    return mat4_to_numpy(foundation::math::rotation_z_degrees(float_argument(degrees, "degrees")));
}

}  // namespace

// The arg objects are passed directly, without the factories used for the camera functions. That
// works because an arg without a default holds just a name. Giving one a default would create a
// Python object while the catalog is being filled, so such a function needs a factory.
void contribute_model_matrices(BindingCatalog& catalog) {
    // The params text is what the docs show, and the arg names are what Python accepts as
    // keywords. They are separate, so rename both together, along with the name given to the
    // argument reader.
    add_documented_function(catalog, "scale", "sx, sy, sz", "Create a scale matrix", &py_scale, arg("sx"), arg("sy"),
                            arg("sz"));
    add_documented_function(catalog, "scale_uniform", "s", "Create a uniform scale matrix", &py_scale_uniform,
                            arg("s"));
    add_documented_function(catalog, "translate", "tx, ty, tz", "Create a translation matrix", &py_translate,
                            arg("tx"), arg("ty"), arg("tz"));
    add_documented_function(catalog, "rotate_x", "degrees", "Create a rotation matrix around X axis (in degrees)",
                            &py_rotate_x, arg("degrees"));
    add_documented_function(catalog, "rotate_y", "degrees", "Create a rotation matrix around Y axis (in degrees)",
                            &py_rotate_y, arg("degrees"));
    add_documented_function(catalog, "rotate_z", "degrees", "Create a rotation matrix around Z axis (in degrees)",
                            &py_rotate_z, arg("degrees"));
    // The order matters: with translation (1, 0, 0), no rotation and scale 2, the point (1, 0, 0)
    // is first scaled to (2, 0, 0) and then moved to (3, 0, 0). Translating first would give (4,
    // 0, 0).
    add_documented_function(catalog, "compose_trs", "translation, rotation_degrees, scale",
                            "Compose a model matrix from separate T, R, S components\n"
                            "Applies transformations in T * R * S order (scale first, then rotate, then translate)",
                            &py_compose_trs, arg("translation"), arg("rotation_degrees"), arg("scale"));
    add_documented_function(catalog, "look_at_transform", "position, target, up",
                            "Create a look-at transformation matrix (for objects, not cameras)\n"
                            "This makes an object look towards a target from its position",
                            &py_look_at_transform, arg("position"), arg("target"), arg("up"));
    add_documented_function(catalog, "invert_matrix", "matrix", "Compute the inverse of a 4x4 matrix",
                            &py_invert_matrix, arg("matrix"));
    // With column vectors, left * right applies right first. To scale and then translate, pass the
    // translation as left and the scale as right.
    add_documented_function(catalog, "multiply_matrices", "left, right",
                            "Multiply two 4x4 matrices (matrix multiplication: left * right)", &py_multiply_matrices,
                            arg("left"), arg("right"));
    // The returned array is (4, 4); callers wanting just the 3 x 3 part slice it with [:3, :3].
    add_documented_function(catalog, "compute_normal_matrix", "model_matrix",
                            "Compute the 3x3 normal matrix from a 4x4 model matrix (Python interface)",
                            &py_compute_normal_matrix, arg("model_matrix"));
}

}  // namespace qv::py::camera
