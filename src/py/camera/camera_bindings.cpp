// The camera matrix functions camera_look_at, camera_perspective,
// camera_orthographic and camera_view_proj. Each returns a new float32 (4, 4)
// array whose element [r, c] is row r, column c; failed checks raise
// RuntimeError with the bare message.
#include <pybind11/numpy.h>

#include <string>
#include <tuple>

#include "render/camera/projection.hpp"
#include "render/camera/view.hpp"
#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/camera/matrix_arrays.hpp"
#include "py/exceptions.hpp"

namespace qv::py::camera {

namespace {

using render::camera::Mat4;

// Unwraps the result of a matrix function. A failure leaves by exception, so the dereference below
// is reached only with a matrix present. The rvalue parameter means callers hand over a fresh
// result and do not keep it.
pyb::array_t<float> camera_matrix_or_raise(Result<Mat4>&& result) {
    if (!result.ok()) raise(result.error(), ErrorText::Bare);
    return mat4_to_numpy(*result);
}

// None stands for the WebGPU clip space, so an explicit clip_space=None from Python acts like
// leaving the argument out. Other text is passed on as it is: whether it names a known space is
// not decided here.
std::string camera_clip_space_argument(const pyb::object& value) {
    if (value.is_none()) return std::string(render::camera::kWebGpuClipSpaceName);
    return text_argument(value, "clip_space");
}

// Text for the signature line of the docs only. The default bound below is None, which
// camera_clip_space_argument turns into the same constant, so docs and behaviour agree as long as
// both use kWebGpuClipSpaceName. The string is built on first use and then shared by reference.
const std::string& camera_clip_space_default() {
    static const std::string text = "clip_space=\"" + std::string(render::camera::kWebGpuClipSpaceName) + "\"";
    return text;
}

// The argument descriptions are made when the module is built, not kept in
// the catalog: defaults hold Python objects, which must not outlive the
// interpreter in a process-wide catalog.
template <class F, class MakeArgs>
void add_camera_function(BindingCatalog& catalog, const char* name, std::string params, const char* prose, F fn, MakeArgs make_args) {
    // The closure runs after this call has returned, so it copies what it needs. That is why
    // params is a std::string: callers build it by concatenation and the temporary is gone by
    // then. name and prose are copied as bare pointers and must point at string literals or
    // something equally long-lived.
    catalog.add_function(name, [=](pyb::module_& m) {
        return std::apply(
            [&](auto&&... args) {
                // The argument tuple is spread into separate extras of cpp_function, next to name,
                // scope and doc. The doc pointer refers to a temporary that lives until the end of
                // this expression; pybind11 makes its own copy of the text before that.
                return pyb::cpp_function(fn, pyb::name(name), pyb::scope(m), args...,
                                         pyb::doc(signature_doc(name, params, prose).c_str()));
            },
            make_args());
    });
}

// Reads the vectors in the order of the Python signature, each under its own name, so with several
// bad arguments the error is about the first. Only then is the view computed, and a failure it
// reports becomes a RuntimeError.
pyb::array_t<float> py_camera_look_at(const pyb::object& eye, const pyb::object& target, const pyb::object& up) {
    const auto e = foundation::math::from_array(double3_tuple_argument(eye, "eye"));
    const auto t = foundation::math::from_array(double3_tuple_argument(target, "target"));
    const auto u = foundation::math::from_array(double3_tuple_argument(up, "up"));
    return camera_matrix_or_raise(render::camera::anchored_view(e, t, u));
}

// The parameters are plain Python objects, so pybind11 converts nothing itself and the argument
// readers decide what is accepted. The field of view stays in degrees; no conversion to radians
// happens at this level.
pyb::array_t<float> py_camera_perspective(const pyb::object& fovy_deg, const pyb::object& aspect, const pyb::object& znear,
                                const pyb::object& zfar, const pyb::object& clip_space) {
    const float fovy = float_argument(fovy_deg, "fovy_deg");
    const float a = float_argument(aspect, "aspect");
    const float n = float_argument(znear, "znear");
    const float f = float_argument(zfar, "zfar");
    const std::string space = camera_clip_space_argument(clip_space);
    return camera_matrix_or_raise(render::camera::checked_perspective(fovy, a, n, f, space));
}

// The six bounds are all floats passed by position, so swapping two of them, say bottom and top,
// would still compile and give a wrong matrix. Keep the order left, right, bottom, top, znear,
// zfar in step with the call at the end.
pyb::array_t<float> py_camera_orthographic(const pyb::object& left, const pyb::object& right, const pyb::object& bottom,
                                 const pyb::object& top, const pyb::object& znear, const pyb::object& zfar,
                                 const pyb::object& clip_space) {
    const float l = float_argument(left, "left");
    const float r = float_argument(right, "right");
    const float b = float_argument(bottom, "bottom");
    const float t = float_argument(top, "top");
    const float n = float_argument(znear, "znear");
    const float f = float_argument(zfar, "zfar");
    const std::string space = camera_clip_space_argument(clip_space);
    return camera_matrix_or_raise(render::camera::orthographic(l, r, b, t, n, f, space));
}

// Takes the arguments of camera_look_at followed by those of camera_perspective, and makes one
// call for the product instead of multiplying two float32 arrays. Here t is the target, not the
// top bound as in py_camera_orthographic.
pyb::array_t<float> py_camera_view_proj(const pyb::object& eye, const pyb::object& target, const pyb::object& up,
                              const pyb::object& fovy_deg, const pyb::object& aspect, const pyb::object& znear,
                              const pyb::object& zfar, const pyb::object& clip_space) {
    const auto e = foundation::math::from_array(double3_tuple_argument(eye, "eye"));
    const auto t = foundation::math::from_array(double3_tuple_argument(target, "target"));
    const auto u = foundation::math::from_array(double3_tuple_argument(up, "up"));
    const float fovy = float_argument(fovy_deg, "fovy_deg");
    const float a = float_argument(aspect, "aspect");
    const float n = float_argument(znear, "znear");
    const float f = float_argument(zfar, "zfar");
    const std::string space = camera_clip_space_argument(clip_space);
    return camera_matrix_or_raise(render::camera::view_projection(e, t, u, fovy, a, n, f, space));
}

}  // namespace

// Registers builders with the catalog; the Python function objects are created when a builder runs
// with its module. For each function the params text and the arg list are written separately and
// have to be changed together.
void contribute_camera(BindingCatalog& catalog) {
    using pyb::arg;
    // The arg names become the Python keyword names and are matched to the C++ parameters by
    // position. pybind11 checks their number at compile time but not their order.
    add_camera_function(catalog, "camera_look_at", "eye, target, up",
                        "Compute view matrix using right-handed, Y-up, -Z forward convention", &py_camera_look_at,
                        [] { return std::make_tuple(arg("eye"), arg("target"), arg("up")); });
    add_camera_function(catalog, "camera_perspective", "fovy_deg, aspect, znear, zfar, " + camera_clip_space_default(),
                        "Compute perspective projection matrix", &py_camera_perspective, [] {
                            // None is created inside the factory, so it comes into being when the
                            // function is built and not while the catalog is filled.
                            return std::make_tuple(arg("fovy_deg"), arg("aspect"), arg("znear"), arg("zfar"),
                                                   arg("clip_space") = pyb::none());
                        });
    add_camera_function(catalog, "camera_orthographic",
                        "left, right, bottom, top, znear, zfar, " + camera_clip_space_default(),
                        "Compute orthographic projection matrix", &py_camera_orthographic, [] {
                            return std::make_tuple(arg("left"), arg("right"), arg("bottom"), arg("top"),
                                                   arg("znear"), arg("zfar"), arg("clip_space") = pyb::none());
                        });
    add_camera_function(catalog, "camera_view_proj",
                        "eye, target, up, fovy_deg, aspect, znear, zfar, " + camera_clip_space_default(),
                        "Compute combined view-projection matrix", &py_camera_view_proj, [] {
                            return std::make_tuple(arg("eye"), arg("target"), arg("up"), arg("fovy_deg"),
                                                   arg("aspect"), arg("znear"), arg("zfar"),
                                                   arg("clip_space") = pyb::none());
                        });
}

}  // namespace qv::py::camera
