// HighlightStyle, SelectionStyle and LassoState: small mutable records of how
// highlighted and selected features are drawn and of a lasso's state. Values
// are converted strictly and stored without range checks.
#include <string>

#include "render/interaction/lasso_state.hpp"
#include "render/interaction/selection_styles.hpp"
#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/lighting/settings_class.hpp"

namespace qv::py::interaction {

namespace {

using render::interaction::HighlightStyle;
using render::interaction::LassoState;
using render::interaction::Rgba;
using render::interaction::SelectionStyle;

// A tuple of exactly four numbers; any other object or length is a TypeError.
Rgba color_argument(const pyb::handle& value, const char* name) {
    // The length of 4 passed here is what makes the indices 0 to 3 valid. Components are narrowed
    // to float and not clamped: 1.5 stays 1.5, and 0.2 reads back as 0.20000000298023224.
    const auto values = number_tuple_argument(value, name, 4);
    return {static_cast<float>(values[0]), static_cast<float>(values[1]), static_cast<float>(values[2]),
            static_cast<float>(values[3])};
}

// Works for any style with an Rgba member, here HighlightStyle and SelectionStyle. Both lambdas
// capture the member pointer by value, so the field may outlive this call.
template <class T>
lighting::Field<T> color_field(Rgba T::*member) {
    return {"color",
            [member](const T& s) {
                // Python gets a new tuple and cannot change one component in place; a new colour
                // has to be assigned whole. In the setter below, color_argument throws before the
                // assignment, so a bad value leaves the old colour standing.
                const Rgba& c = s.*member;
                return pyb::object(pyb::make_tuple(static_cast<double>(c[0]), static_cast<double>(c[1]),
                                                   static_cast<double>(c[2]), static_cast<double>(c[3])));
            },
            [member](T& s, const pyb::handle& v) { s.*member = color_argument(v, "color"); }};
}

// Built once, on the first call; later calls return the same class object and do not use their
// module argument.
pyb::object highlight_style_type(pyb::module_& m) {
    static pyb::object type = [&] {
        using lighting::float_field;
        // A setting appears in three places that are kept in step by hand: the signature string,
        // the list of fields bound to members, and the list of names after it. The defaults in the
        // string are only text, so a changed default must be changed there as well.
        lighting::ClassSpec<HighlightStyle> spec{
            "HighlightStyle",
            "(color=..., effect=\"color_tint\", outline_width=2.0, glow_intensity=0.5, glow_radius=8.0, "
            "pulse_speed=0.0)",
            {color_field(&HighlightStyle::color), lighting::text_field("effect", &HighlightStyle::effect),
             lighting::float_field("outline_width", &HighlightStyle::outline_width),
             lighting::float_field("glow_intensity", &HighlightStyle::glow_intensity),
             lighting::float_field("glow_radius", &HighlightStyle::glow_radius),
             lighting::float_field("pulse_speed", &HighlightStyle::pulse_speed)},
            {{"color"}, {"effect"}, {"outline_width"}, {"glow_intensity"}, {"glow_radius"}, {"pulse_speed"}},
            {}};
        // spec is moved from and must not be used after this line. The returned class is still
        // open for additions, which is how the static factories and __repr__ are attached.
        auto cls = lighting::define_class(m, std::move(spec));
        // A static method, called on the class, that makes a style from the three values given.
        // What the remaining fields hold is decided by HighlightStyle::glow, not by this binding.
        cls.def_static(
            "glow",
            [](const pyb::object& color, const pyb::object& intensity, const pyb::object& radius) {
                return HighlightStyle::glow(color_argument(color, "color"), float_argument(intensity, "intensity"),
                                            float_argument(radius, "radius"));
            },
            pyb::arg("color"), pyb::arg("intensity"), pyb::arg("radius"),
            "glow(color, intensity, radius)\n--\n\nCreate glow style");
        cls.def_static(
            "outline",
            [](const pyb::object& color, const pyb::object& width) {
                return HighlightStyle::outline(color_argument(color, "color"), float_argument(width, "width"));
            },
            pyb::arg("color"), pyb::arg("width"), "outline(color, width)\n--\n\nCreate outline style");
        cls.def("__repr__", &HighlightStyle::repr, "__repr__($self)\n--\n\n");
        return pyb::object(cls);
    }();
    return type;
}

pyb::object selection_style_type(pyb::module_& m) {
    static pyb::object type = [&] {
        using lighting::bool_field;
        using lighting::float_field;
        // outline and glow are bool attributes here, whereas on HighlightStyle the same names are
        // static factories, so code written for one style does not carry over to the other.
        lighting::ClassSpec<SelectionStyle> spec{
            "SelectionStyle",
            "(color=..., outline=False, outline_width=2.0, glow=False, glow_intensity=0.5)",
            {color_field(&SelectionStyle::color), lighting::bool_field("outline", &SelectionStyle::outline),
             lighting::float_field("outline_width", &SelectionStyle::outline_width), lighting::bool_field("glow", &SelectionStyle::glow),
             lighting::float_field("glow_intensity", &SelectionStyle::glow_intensity)},
            {{"color"}, {"outline"}, {"outline_width"}, {"glow"}, {"glow_intensity"}},
            {}};
        auto cls = lighting::define_class(m, std::move(spec));
        // A free function rather than a member; pybind11 passes the instance as its first
        // argument, so it behaves as a method in Python.
        cls.def("__repr__", &render::interaction::selection_style_repr, "__repr__($self)\n--\n\n");
        return pyb::object(cls);
    }();
    return type;
}

// Bound directly, without define_class, because state is to be readable but not assignable: moving
// a lasso on means making another object.
pyb::object lasso_state_type(pyb::module_& m) {
    static pyb::object type = [&] {
        pyb::class_<LassoState> cls(m, "LassoState", pyb::is_final(), "LassoState(state=\"inactive\")\n--\n\n");
        // The text is not compared with the known names, so LassoState("paused") is accepted and
        // its state reads "paused".
        cls.def(pyb::init([](const pyb::object& state) { return LassoState{text_argument(state, "state")}; }),
                pyb::arg("state") = pyb::str("inactive"), "__init__(self, state=\"inactive\")\n--\n\n");
        cls.def_static("inactive", &LassoState::inactive, "inactive()\n--\n\n");
        cls.def_static("drawing", &LassoState::drawing, "drawing()\n--\n\n");
        cls.def_static("complete", &LassoState::complete, "complete()\n--\n\n");
        cls.def("is_inactive", &LassoState::is_inactive, "is_inactive($self)\n--\n\nCheck if inactive");
        cls.def("is_drawing", &LassoState::is_drawing, "is_drawing($self)\n--\n\nCheck if drawing");
        cls.def("is_complete", &LassoState::is_complete, "is_complete($self)\n--\n\nCheck if complete");
        cls.def_property_readonly("state", [](const LassoState& s) { return s.state; },
                                  "The state's name: \"inactive\", \"drawing\" or \"complete\" "
                                  "(any text given is kept).");
        cls.def("__repr__", &LassoState::repr, "__repr__($self)\n--\n\n");
        return pyb::object(cls);
    }();
    return type;
}

}  // namespace

// Each name here must match the one given where the class is defined.
void contribute_selection_styles(BindingCatalog& catalog) {
    catalog.add_class("HighlightStyle", &highlight_style_type);
    catalog.add_class("SelectionStyle", &selection_style_type);
    catalog.add_class("LassoState", &lasso_state_type);
}

}  // namespace qv::py::interaction
