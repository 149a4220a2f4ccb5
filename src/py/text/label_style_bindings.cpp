// LabelStyle and LabelFlags: plain mutable holders of a label's look and
// visibility, with the fields and defaults of the native record. Values are
// converted strictly (colours and offsets only as tuples, floats narrowed
// to 32 bits) and stored without range checks; getters build new objects,
// so changing a returned LabelFlags leaves the style's flags as they were.
#include <array>
#include <string>
#include <utility>

#include "foundation/util/number_text.hpp"
#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/call_borrow.hpp"
#include "py/lighting/settings_class.hpp"
#include "text/labels/label_style.hpp"

namespace qv::py::text {

namespace {

// Holds the native record by value, so each Python object has a style of its own and no write
// reaches another object.
struct PyLabelStyle {
    qv::text::labels::LabelStyle style;
};

// Also held by value: assigning one to a style copies the flags, and later changes to it do not
// follow.
struct PyLabelFlags {
    qv::text::labels::LabelFlags flags;
};

// A field whose reads and writes hold the object for their length: a value
// whose conversion runs Python code that reaches the same object again is
// refused with the binding layer's borrow error.
template <class T>
lighting::Field<T> borrowing(lighting::Field<T> field) {
    // The field is taken apart and rebuilt with the same name; its old getter and setter are moved
    // into the new lambdas, which run them under a borrow of the object's address.
    return {field.name,
            [get = std::move(field.get)](const T& s) {
                // Held until the returned Python object has been built, not only while the member
                // is read.
                SharedBorrow borrow(&s);
                return get(s);
            },
            [set = std::move(field.set)](T& s, const pyb::handle& v) {
                // Taken before the setter runs, because the conversion of v happens inside it; a
                // borrow taken after the conversion would not cover Python code that v runs.
                ExclusiveBorrow borrow(&s);
                set(s, v);
            }};
}

// Makes the getter and setter for one float member, reached through a member pointer. The setter
// keeps the name as a bare pointer for its error messages, so pass a string literal or other text
// that outlives the class.
lighting::Field<PyLabelStyle> style_float(const char* name, float qv::text::labels::LabelStyle::*member) {
    // Widening to double is exact, so a stored 0.1 reads back as 0.10000000149011612. A refused
    // value throws before the assignment and leaves the old one in place.
    return borrowing<PyLabelStyle>(
        {name, [member](const PyLabelStyle& s) { return pyb::object(pyb::float_(static_cast<double>(s.style.*member))); },
         [member, name](PyLabelStyle& s, const pyb::handle& v) { s.style.*member = float_argument(v, name); }});
}

// Builds a fresh tuple on each read; since tuples are immutable, a caller changes a colour or
// offset only by assigning a whole new one.
template <std::size_t N>
pyb::tuple label_float_tuple(const std::array<float, N>& values) {
    pyb::tuple out(N);
    for (std::size_t i = 0; i < N; ++i) out[i] = pyb::float_(static_cast<double>(values[i]));
    return out;
}

// A tuple of exactly N numbers; a list, or a tuple of another length, is a
// TypeError that names the length expected and the one given.
template <std::size_t N>
std::array<float, N> label_float_tuple_argument(const pyb::handle& value, const char* name) {
    // The length is checked against N here, which keeps the indexing below in range.
    const auto numbers = number_tuple_argument(value, name, N);
    std::array<float, N> out{};
    for (std::size_t i = 0; i < N; ++i) out[i] = static_cast<float>(numbers[i]);
    return out;
}

// N is deduced from the member's array type, so the length demanded from Python follows the native
// record without being written again.
template <std::size_t N>
lighting::Field<PyLabelStyle> style_tuple(const char* name, std::array<float, N> qv::text::labels::LabelStyle::*member) {
    return borrowing<PyLabelStyle>(
        {name, [member](const PyLabelStyle& s) { return pyb::object(label_float_tuple(s.style.*member)); },
         [member, name](PyLabelStyle& s, const pyb::handle& v) {
             // The whole array is converted before it is assigned, so a bad last element cannot
             // leave a half-written tuple behind.
             s.style.*member = label_float_tuple_argument<N>(v, name);
         }});
}

lighting::Field<PyLabelFlags> flag_field(const char* name, bool qv::text::labels::LabelFlags::*member) {
    return borrowing<PyLabelFlags>(
        {name, [member](const PyLabelFlags& f) { return pyb::object(pyb::bool_(f.flags.*member)); },
         [member, name](PyLabelFlags& f, const pyb::handle& v) { f.flags.*member = bool_argument(v, name); }});
}

// Prints true and false in lower case, unlike Python's own True and False.
std::string label_flags_repr(const qv::text::labels::LabelFlags& f) {
    const auto text = [](bool b) { return b ? "true" : "false"; };
    return std::string("LabelFlags(underline=") + text(f.underline) + ", small_caps=" + text(f.small_caps) +
           ", leader=" + text(f.leader) + ")";
}

// Prints just size, color, priority and halo_width; two styles that differ in another field have
// the same repr. The separator is skipped at index 0, so components come out as "a, b, c".
std::string label_style_repr(const qv::text::labels::LabelStyle& s) {
    std::string color;
    for (std::size_t i = 0; i < s.color.size(); ++i) color += (i ? ", " : "") + foundation::util::debug_number(s.color[i]);
    return "LabelStyle(size=" + foundation::util::plain_number(s.size) + ", color=(" + color +
           "), priority=" + std::to_string(s.priority) + ", halo_width=" + foundation::util::plain_number(s.halo_width) + ")";
}

// The class is defined on the first call, in that call's module; later calls return the same
// object and ignore m. Should the definition throw, the static stays unset and the next call tries
// again.
pyb::object label_flags_type(pyb::module_& m) {
    static pyb::object type = [&] {
        // The signature is plain text that the compiler does not compare with the native defaults,
        // so a changed default has to be changed here too. The signature, the fields and the
        // parameter list name the flags in the same order.
        lighting::ClassSpec<PyLabelFlags> spec{
            "LabelFlags",
            "(underline=False, small_caps=False, leader=False)",
            {flag_field("underline", &qv::text::labels::LabelFlags::underline),
             flag_field("small_caps", &qv::text::labels::LabelFlags::small_caps),
             flag_field("leader", &qv::text::labels::LabelFlags::leader)},
            {{"underline"}, {"small_caps"}, {"leader"}},
            {}};
        auto cls = lighting::define_class(m, std::move(spec), "Python wrapper for LabelFlags.");
        cls.def(
            "__repr__",
            [](const PyLabelFlags& f) {
                // The repr does not pass through a Field, so it takes its own borrow while it
                // reads the flags.
                SharedBorrow borrow(&f);
                return label_flags_repr(f.flags);
            },
            "__repr__($self)\n--\n\n");
        return pyb::object(cls);
    }();
    return type;
}

pyb::object label_style_type(pyb::module_& m) {
    // Made once, in the same way as the flags type.
    static pyb::object type = [&] {
        using qv::text::labels::LabelStyle;
        // Written out by hand because it is a 32-bit integer, which the float and tuple helpers do
        // not cover. It has no borrow of its own until it is wrapped in the field list below.
        lighting::Field<PyLabelStyle> priority{
            "priority", [](const PyLabelStyle& s) { return pyb::object(pyb::int_(s.style.priority)); },
            [](PyLabelStyle& s, const pyb::handle& v) { s.style.priority = i32_argument(v, "priority"); }};
        // A whole LabelFlags is copied in; None only as the constructor's
        // "not given".
        lighting::Field<PyLabelStyle> flags{
            "flags", [](const PyLabelStyle& s) { return pyb::cast(PyLabelFlags{s.style.flags}); },
            [](PyLabelStyle& s, const pyb::handle& v) {
                // Copies the native flags out of the argument, so the style keeps no reference to
                // the Python object.
                s.style.flags = instance_argument<PyLabelFlags>(v, "flags", "LabelFlags").flags;
            }};
        // Fourteen fields, again in one order across the three lists. The text gives "..." for the
        // tuple defaults and None for flags, and max_zoom's 3.4028235e38 is the largest finite
        // 32-bit float. The two hand-written fields are moved in here and must not be used
        // afterwards.
        lighting::ClassSpec<PyLabelStyle> spec{
            "LabelStyle",
            "(size=14.0, color=..., halo_color=..., halo_width=1.5, priority=0, min_depth=0.0, max_depth=1.0, "
            "depth_fade=0.0, min_zoom=0.0, max_zoom=3.4028235e38, rotation=0.0, offset=..., flags=None, "
            "horizon_fade_angle=5.0)",
            {style_float("size", &LabelStyle::size), style_tuple("color", &LabelStyle::color),
             style_tuple("halo_color", &LabelStyle::halo_color), style_float("halo_width", &LabelStyle::halo_width),
             borrowing(std::move(priority)), style_float("min_depth", &LabelStyle::min_depth),
             style_float("max_depth", &LabelStyle::max_depth), style_float("depth_fade", &LabelStyle::depth_fade),
             style_float("min_zoom", &LabelStyle::min_zoom), style_float("max_zoom", &LabelStyle::max_zoom),
             style_float("rotation", &LabelStyle::rotation), style_tuple("offset", &LabelStyle::offset),
             borrowing(std::move(flags)), style_float("horizon_fade_angle", &LabelStyle::horizon_fade_angle)},
            {{"size"}, {"color"}, {"halo_color"}, {"halo_width"}, {"priority"}, {"min_depth"}, {"max_depth"},
             {"depth_fade"}, {"min_zoom"}, {"max_zoom"}, {"rotation"}, {"offset"}, {"flags", true},
             {"horizon_fade_angle"}},
            {}};
        auto cls = lighting::define_class(m, std::move(spec), "Python wrapper for LabelStyle.");
        cls.def(
            "__repr__",
            [](const PyLabelStyle& s) {
                // Held while all four printed members are read and formatted, so they come from
                // one state of the style.
                SharedBorrow borrow(&s);
                return label_style_repr(s.style);
            },
            "__repr__($self)\n--\n\n");
        return pyb::object(cls);
    }();
    return type;
}

}  // namespace

}  // namespace qv::py::text

namespace qv::py::text {

// Hands the catalog functions that make the types, not the types themselves. The flags getter's
// pyb::cast looks LabelFlags up when it runs, so that class must be registered before a style's
// flags are first read.
void contribute_label_styles(BindingCatalog& catalog) {
    catalog.add_class("LabelStyle", &label_style_type);
    catalog.add_class("LabelFlags", &label_flags_type);
}

}  // namespace qv::py::text
