// The depth-of-field functions camera_dof_params, camera_f_stop_to_aperture,
// camera_aperture_to_f_stop, camera_hyperfocal_distance,
// camera_depth_of_field_range and camera_circle_of_confusion. Numbers come
// back as the single-precision values computed; failed checks raise
// RuntimeError with the bare message.
#include <tuple>

#include "render/camera/dof.hpp"
#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/exceptions.hpp"

namespace qv::py::camera {

namespace {

namespace dof = render::camera::dof;

// A template because the calculations return different things: a single float, a parameter set or
// a near and far pair. The value is moved out of the result, which must not be used afterwards.
template <class T>
T dof_value(Result<T>&& result) {
    if (!result.ok()) raise(result.error(), ErrorText::Bare);
    return std::move(result).value();
}

// Widening is exact, so it does not bring back digits lost when the argument was narrowed: an
// input of 0.1 that passes through unchanged comes back as 0.10000000149011612. Python callers
// should compare with a tolerance.
double dof_widened(float value) { return static_cast<double>(value); }

// The argument descriptions are made when the module is built, not kept in
// the catalog: defaults hold Python objects, which must not outlive the
// interpreter in a process-wide catalog.
template <class F, class MakeArgs>
void add_dof_function(BindingCatalog& catalog, const char* name, const char* params, const char* prose, F fn, MakeArgs make_args) {
    // Captures by copy because the builder runs after this function has returned. name, params and
    // prose are only pointers here, so callers must pass string literals; a concatenated string
    // would need params to be a std::string.
    catalog.add_function(name, [=](pyb::module_& m) {
        return std::apply(
            [&](auto&&... args) {
                // make_args is called anew for each build, and its tuple is spread into the
                // extras. The doc string is a temporary that lasts until the end of the
                // expression, long enough for pybind11 to copy it.
                return pyb::cpp_function(fn, pyb::name(name), pyb::scope(m), args...,
                                         pyb::doc(signature_doc(name, params, prose).c_str()));
            },
            make_args());
    });
}

// Gives the settings back as a plain tuple in the order of the arguments. The elements come from
// the checked parameter set, not from the Python inputs, so callers see the narrowed values.
pyb::tuple py_dof_params(const pyb::object& aperture, const pyb::object& focus_distance,
                      const pyb::object& focal_length, const pyb::object& auto_focus,
                      const pyb::object& auto_focus_speed) {
    const float a = float_argument(aperture, "aperture");
    const float s = float_argument(focus_distance, "focus_distance");
    const float f = float_argument(focal_length, "focal_length");
    // None is the bound default and means off, which agrees with the False shown in the docs. It
    // is tested first so that bool_argument is asked only about a value the caller really gave.
    const bool automatic = auto_focus.is_none() ? false : bool_argument(auto_focus, "auto_focus");
    const float speed = float_argument(auto_focus_speed, "auto_focus_speed");
    const auto p = dof_value(dof::make_params(a, s, f, automatic, speed));
    return pyb::make_tuple(dof_widened(p.aperture), dof_widened(p.focus_distance), dof_widened(p.focal_length),
                           pyb::bool_(p.auto_focus), dof_widened(p.auto_focus_speed));
}

// The three floats go on by position as focal length, f-stop, circle of confusion. No units are
// converted here, so lengths reach the calculation in whatever unit the caller used.
double py_hyperfocal_distance(const pyb::object& focal_length, const pyb::object& f_stop,
                           const pyb::object& circle_of_confusion) {
    const float f = float_argument(focal_length, "focal_length");
    const float n = float_argument(f_stop, "f_stop");
    const float c = float_argument(circle_of_confusion, "circle_of_confusion");
    return dof_widened(dof_value(dof::hyperfocal_distance(f, n, c)));
}

// The focus distance comes before the circle of confusion, so the first two arguments match
// py_hyperfocal_distance but the third does not. The result is a (near, far) tuple, each element
// widened separately.
pyb::tuple py_depth_of_field_range(const pyb::object& focal_length, const pyb::object& f_stop,
                                const pyb::object& focus_distance, const pyb::object& circle_of_confusion) {
    const float f = float_argument(focal_length, "focal_length");
    const float n = float_argument(f_stop, "f_stop");
    const float s = float_argument(focus_distance, "focus_distance");
    const float c = float_argument(circle_of_confusion, "circle_of_confusion");
    const auto range = dof_value(dof::depth_of_field_range(f, n, s, c));
    return pyb::make_tuple(dof_widened(range.near), dof_widened(range.far));
}

// Takes an aperture value where the two functions above take an f-stop. Both are plain floats, so
// nothing here can tell them apart; Python callers holding an f-stop convert it with
// camera_f_stop_to_aperture first.
double py_circle_of_confusion(const pyb::object& depth, const pyb::object& focal_length, const pyb::object& aperture,
                           const pyb::object& focus_distance, const pyb::object& sensor_size) {
    const float d = float_argument(depth, "depth");
    const float f = float_argument(focal_length, "focal_length");
    const float a = float_argument(aperture, "aperture");
    const float s = float_argument(focus_distance, "focus_distance");
    const float size = float_argument(sensor_size, "sensor_size");
    return dof_widened(dof_value(dof::circle_of_confusion(d, f, a, s, size)));
}

}  // namespace

// Queues the functions for the module build. Defaults appear twice, once in the params text and
// once in the factory, and a change to one must be made in the other or the docs will mislead.
void contribute_depth_of_field(BindingCatalog& catalog) {
    using pyb::arg;
    add_dof_function(catalog, "camera_dof_params",
                     "aperture, focus_distance, focal_length, auto_focus=False, auto_focus_speed=2.0",
                     "Create DOF parameters with validation", &py_dof_params, [] {
                         // The 2.0 becomes a Python float as soon as this expression runs, so the
                         // factory needs a live interpreter. It then passes through float_argument
                         // like a value given by the caller.
                         return std::make_tuple(arg("aperture"), arg("focus_distance"), arg("focal_length"),
                                                arg("auto_focus") = pyb::none(), arg("auto_focus_speed") = 2.0);
                     });
    // This conversion and the next take one number, so a lambda does the whole job. Read it from
    // the inside out: convert the argument, compute, unwrap or raise, widen.
    add_dof_function(
        catalog, "camera_f_stop_to_aperture", "f_stop", "Convert f-stop to aperture value (reciprocal)",
        [](const pyb::object& f_stop) {
            return dof_widened(dof_value(dof::f_stop_to_aperture(float_argument(f_stop, "f_stop"))));
        },
        [] { return std::make_tuple(arg("f_stop")); });
    add_dof_function(
        catalog, "camera_aperture_to_f_stop", "aperture", "Convert aperture value to f-stop",
        [](const pyb::object& aperture) {
            return dof_widened(dof_value(dof::aperture_to_f_stop(float_argument(aperture, "aperture"))));
        },
        [] { return std::make_tuple(arg("aperture")); });
    add_dof_function(catalog, "camera_hyperfocal_distance", "focal_length, f_stop, circle_of_confusion=0.03",
                     "Calculate hyperfocal distance for DOF", &py_hyperfocal_distance, [] {
                         // The default 0.03 has no exact 32-bit form; it is narrowed when read,
                         // just as an explicit 0.03 would be, so both give the same result.
                         return std::make_tuple(arg("focal_length"), arg("f_stop"),
                                                arg("circle_of_confusion") = 0.03);
                     });
    // Uses the same default circle of confusion as camera_hyperfocal_distance. Keep the two equal,
    // or results from the two functions stop belonging together when the caller leaves it out.
    add_dof_function(catalog, "camera_depth_of_field_range",
                     "focal_length, f_stop, focus_distance, circle_of_confusion=0.03",
                     "Calculate depth of field range (near and far distances)", &py_depth_of_field_range, [] {
                         return std::make_tuple(arg("focal_length"), arg("f_stop"), arg("focus_distance"),
                                                arg("circle_of_confusion") = 0.03);
                     });
    add_dof_function(catalog, "camera_circle_of_confusion",
                     "depth, focal_length, aperture, focus_distance, sensor_size=36.0",
                     "Calculate circle of confusion for a given depth and camera parameters", &py_circle_of_confusion,
                     [] {
                         // The names follow the parameter order of py_circle_of_confusion.
                         // Exchanging two of them would compile and silently bind keywords to the
                         // wrong values.
                         return std::make_tuple(arg("depth"), arg("focal_length"), arg("aperture"),
                                                arg("focus_distance"), arg("sensor_size") = 36.0);
                     });
}

}  // namespace qv::py::camera
