// The keyframed camera path classes CameraKeyframe, CameraAnimation and
// CameraState.
#include <optional>
#include <string>
#include <vector>

#include "render/animation/camera_animation.hpp"
#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/exceptions.hpp"

namespace qv::py::animation {

namespace {

using render::animation::CameraAnimation;
using render::animation::CameraKeyframe;
using render::animation::CameraState;
using render::animation::Target;

// The animation with a flag raised while replace_keyframes iterates a Python
// iterable: code run by that iteration must not see or change the
// animation half-way.
struct PyCameraAnimation {
    // Binding code should reach this through use(), since direct access skips the busy check.
    CameraAnimation animation;
    // True only while the loop in replace_keyframes runs, which is when foreign Python code can
    // call back into this object.
    bool replacing = false;

    // Checks the flag only at the moment of the call. A method that runs Python code in between,
    // such as a number conversion, has to call it again rather than keep the reference.
    CameraAnimation& use() {
        if (replacing) raise_exception(PyExc_RuntimeError, "CameraAnimation is busy replacing its keyframes");
        return animation;
    }
};

// An empty target becomes None, and a set one becomes a new tuple that shares nothing with the
// keyframe.
pyb::object target_to_python(const Target& target) {
    if (!target) return pyb::none();
    return pyb::make_tuple((*target)[0], (*target)[1], (*target)[2]);
}

// Arguments are converted in the order of the signature, so the first bad one is the one reported.
// The labels are the Python parameter names, which differ from some field names, as with phi and
// phi_deg.
CameraKeyframe keyframe_from_arguments(const pyb::object& time, const pyb::object& phi, const pyb::object& theta,
                                       const pyb::object& radius, const pyb::object& fov, const pyb::object& target) {
    CameraKeyframe k;
    k.time = float_argument(time, "time");
    k.phi_deg = float_argument(phi, "phi");
    k.theta_deg = float_argument(theta, "theta");
    // Radius and target keep double precision while the other values are narrowed to float. A phi
    // of 0.1 therefore reads back as 0.10000000149011612, but a radius of 0.1 reads back as 0.1.
    k.radius = double_argument(radius, "radius");
    k.fov_deg = float_argument(fov, "fov");
    // None leaves the target empty. Anything else must be a tuple of three numbers; a list is
    // refused.
    if (!target.is_none()) k.target = double3_tuple_argument(target, "target");
    return k;
}

// Turns a failed result into a ValueError carrying the result's own text, and drops the value of a
// successful one. get_frame_count does not use it because its failure is raised as OverflowError.
template <class T>
void unwrap_animation_result(Result<T>&& result) {
    if (!result.ok()) raise_as(PyExc_ValueError, result.error(), ErrorText::Bare);
}

// Read-only orbit properties shared by keyframes and states.
template <class T>
void add_orbit_properties(pyb::class_<T>& cls) {
    cls.def_property_readonly("phi_deg", [](const T& v) { return static_cast<double>(v.phi_deg); });
    cls.def_property_readonly("theta_deg", [](const T& v) { return static_cast<double>(v.theta_deg); });
    cls.def_property_readonly("radius", [](const T& v) { return v.radius; });
    cls.def_property_readonly("fov_deg", [](const T& v) { return static_cast<double>(v.fov_deg); });
    cls.def_property_readonly("target", [](const T& v) { return target_to_python(v.target); });
}

// Shared by the docs of the CameraKeyframe class, its __init__ and add_keyframe. The pyb::arg
// lists repeat these names and the default by hand, so a change here has to be made there too.
constexpr const char* kKeyframeParams = "time, phi, theta, radius, fov, target=None";

pyb::object camera_keyframe_class(pyb::module_& m) {
    // The static runs the registration once, since pybind11 refuses to register a C++ type twice.
    // Later calls return the same class object whatever module they pass.
    static pyb::object type = [&] {
        pyb::class_<CameraKeyframe> cls(
            m, "CameraKeyframe",
            signature_doc("CameraKeyframe", kKeyframeParams, "A single camera keyframe with position and timing.")
                .c_str());
        cls.def(pyb::init(&keyframe_from_arguments), pyb::arg("time"), pyb::arg("phi"), pyb::arg("theta"),
                pyb::arg("radius"), pyb::arg("fov"), pyb::arg("target") = pyb::none(),
                signature_doc("__init__", std::string("self, ") + kKeyframeParams).c_str());
        cls.def_property_readonly("time", [](const CameraKeyframe& k) { return static_cast<double>(k.time); });
        add_orbit_properties(cls);
        cls.def("__repr__", [](const CameraKeyframe& k) { return render::animation::describe(k); });
        return pyb::object(cls);
    }();
    return type;
}

pyb::object camera_state_class(pyb::module_& m) {
    static pyb::object type = [&] {
        // No constructor: states come only from CameraAnimation.evaluate.
        pyb::class_<CameraState> cls(m, "CameraState", "Interpolated camera state at a given time.");
        add_orbit_properties(cls);
        cls.def("__repr__", [](const CameraState& s) { return render::animation::describe(s); });
        return pyb::object(cls);
    }();
    return type;
}

void replace_keyframes(PyCameraAnimation& self, const pyb::object& keyframes) {
    // Refuses a nested call made by the iterable itself. Without this check the inner guard would
    // lower the flag on leaving while the outer loop was still running.
    self.use();
    // Keyframes are gathered here first, so an iterable that raises midway, or whose third item is
    // a str, leaves the old keyframes untouched.
    std::vector<CameraKeyframe> copies;
    {
        // Lowered again however the iteration ends.
        struct Replacing {
            bool& flag;
            explicit Replacing(bool& f) : flag(f) { flag = true; }
            ~Replacing() { flag = false; }
        } guard(self.replacing);
        for (auto item : pyb::iter(keyframes)) {
            if (!pyb::isinstance<CameraKeyframe>(item))
                throw pyb::type_error(std::string("argument 'keyframes' must hold only CameraKeyframe objects, not ") +
                                      Py_TYPE(item.ptr())->tp_name);
            // Stores a copy of the value, so the Python keyframe may go away afterwards.
            copies.push_back(item.cast<CameraKeyframe>());
        }
    }
    // The guard's block must have ended by now, or use() would refuse this very call. The check
    // also catches another replacement that is still under way.
    unwrap_animation_result(self.use().replace_keyframes(std::move(copies)));
}

pyb::object camera_animation_class(pyb::module_& m) {
    static pyb::object type = [&] {
        using A = PyCameraAnimation;
        pyb::class_<A> cls(
            m, "CameraAnimation",
            signature_doc("CameraAnimation", "", "Camera animation with keyframe storage and interpolation.").c_str());
        cls.def(pyb::init<>(), signature_doc("__init__", "self").c_str());
        cls.def(
            "add_keyframe",
            [](A& self, const pyb::object& time, const pyb::object& phi, const pyb::object& theta,
               const pyb::object& radius, const pyb::object& fov, const pyb::object& target) {
                // Checked before the arguments are converted, so a busy animation is reported
                // ahead of a bad argument. The conversion may run Python code such as __float__,
                // hence the second check before the keyframe is added.
                self.use();
                const CameraKeyframe k = keyframe_from_arguments(time, phi, theta, radius, fov, target);
                unwrap_animation_result(self.use().add_keyframe(k));
            },
            pyb::arg("time"), pyb::arg("phi"), pyb::arg("theta"), pyb::arg("radius"), pyb::arg("fov"),
            pyb::arg("target") = pyb::none(),
            signature_doc("add_keyframe", std::string("$self, ") + kKeyframeParams, "Add a keyframe to the animation.")
                .c_str());
        cls.def(
            "get_keyframes",
            [](A& self) {
                pyb::list out;
                // Casting a const reference copies each keyframe, so the returned list stays valid
                // after the animation changes.
                for (const auto& k : self.use().keyframes()) out.append(pyb::cast(k));
                return out;
            },
            signature_doc("get_keyframes", "$self", "Return a copy of the keyframes in sorted time order.").c_str());
        cls.def("replace_keyframes", &replace_keyframes, pyb::arg("keyframes"),
                signature_doc("replace_keyframes", "$self, keyframes",
                              "Replace all keyframes from a Python iterable of CameraKeyframe objects.")
                    .c_str());
        cls.def(
            "clear_keyframes", [](A& self) { self.use().clear_keyframes(); },
            signature_doc("clear_keyframes", "$self", "Remove all keyframes.").c_str());
        cls.def_property_readonly(
            "duration", [](A& self) { return static_cast<double>(self.use().duration()); },
            "Get animation duration in seconds.");
        cls.def_property_readonly(
            "keyframe_count", [](A& self) { return self.use().keyframe_count(); }, "Get number of keyframes.");
        cls.def(
            "get_frame_count",
            [](A& self, const pyb::object& fps) {
                // A bool, a float or a negative fps is refused here; zero passes on to
                // frame_count.
                const std::uint32_t rate = u32_argument(fps, "fps");
                auto count = self.use().frame_count(rate);
                if (!count.ok()) raise_as(PyExc_OverflowError, count.error(), ErrorText::Bare);
                return *count;
            },
            pyb::arg("fps"),
            signature_doc("get_frame_count", "$self, fps", "Get total frame count for given fps.").c_str());
        cls.def(
            "evaluate",
            [](A& self, const pyb::object& time) -> pyb::object {
                // Converted before use() is called, because a __float__ method may itself work on
                // this animation.
                const float t = float_argument(time, "time");
                const auto state = self.use().evaluate(t);
                // An empty result reaches Python as None, not as an exception, so callers have to
                // test for it.
                if (!state) return pyb::none();
                return pyb::cast(*state);
            },
            pyb::arg("time"),
            signature_doc("evaluate", "$self, time", "Evaluate camera state at given time.").c_str());
        // Even repr raises RuntimeError while a replacement is iterating, as when the iterable
        // prints the animation.
        cls.def("__repr__", [](A& self) { return self.use().describe(); });
        return pyb::object(cls);
    }();
    return type;
}

}  // namespace

// Pairs each class name with the function that builds the class. The name repeats the one given to
// pyb::class_, and the two have to stay equal.
void contribute_camera_animation(BindingCatalog& catalog) {
    catalog.add_class("CameraKeyframe", &camera_keyframe_class);
    catalog.add_class("CameraAnimation", &camera_animation_class);
    catalog.add_class("CameraState", &camera_state_class);
}

}  // namespace qv::py::animation
